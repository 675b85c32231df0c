// Copying the short runs of bytes a document is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nivlo {

// Copies n bytes between buffers that do not overlap. Names, tags, indents and most values are a
// few bytes long, and for those a call into the C library costs more than the copy itself: up to
// 16 bytes are moved here, as two loads and two stores that may overlap each other.
inline void copy_bytes(char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        const char first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

} // namespace nivlo
