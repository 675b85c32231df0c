// Copying the short runs of bytes a document is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Whether any of the eight bytes of w is b8's byte (b8: that byte in all eight). A byte equal to
// it becomes zero in the difference, and only a zero byte borrows its top bit in from below the
// first zero, so the test is exact for "any", if not for "which".
inline bool word_holds(std::uint64_t w, std::uint64_t b8) noexcept {
    const std::uint64_t x = w ^ b8;
    return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
}

// Whether bytes holds b. An attribute value is mostly a few bytes long and holds no double quote:
// up to 16 bytes this is two word loads that may overlap (the bytes copy_bytes loads), with no
// call into the C library; longer runs take its search.
inline bool holds_byte(std::string_view bytes, char b) noexcept {
    const std::size_t n = bytes.size();
    const char* p = bytes.data();
    if (n > 16) return std::memchr(p, b, n) != nullptr;
    const std::uint64_t b8 = 0x0101010101010101u * static_cast<unsigned char>(b);
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
        return word_holds(head, b8) || word_holds(tail, b8);
    }
    if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        return word_holds(static_cast<std::uint64_t>(tail) << 32 | head, b8);
    }
    return n > 0 && (p[0] == b || p[n / 2] == b || p[n - 1] == b);
}

} // namespace nivlo
