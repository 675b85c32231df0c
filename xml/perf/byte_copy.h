// Copying the short runs of bytes a document is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nivlo {

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two loads and two stores that may
// overlap each other.
template <class Word> inline void copy_two_words(char* to, const char* from, std::size_t n) noexcept {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Copies n bytes between buffers that do not overlap. Names, tags, indents and most values are a
// few bytes long, and for those a call into the C library costs more than the copy itself. Up
// to 16 bytes every byte is loaded before any is stored, so those lengths may overlap.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy_two_words<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_two_words<std::uint32_t>(to, from, n);
    } else if (n > 0) {
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

} // namespace nivlo
