#include "perf/scan.h"

#include "read/reading.h"

namespace nivlo::perf {

// A text scan that found no stop in its first sixteen bytes goes on here, sixteen at a step. An
// AVX2 form of it, thirty-two at a step, was measured and bought nothing on the 100 MiB text
// document (CPU 1.00 of this one's in alternating runs): the text is held and copied, not
// searched, for most of the time.
std::size_t scan_text_long(std::string_view bytes, bool& after_blank) {
#if defined(__SSE2__)
    const std::size_t n = bytes.size();
    const char* p = bytes.data();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::size_t at = scan_text_step16(p + i, after_blank);
        if (at < 16) return i + at;
    }
    return i + scan_text_bytewise(bytes.substr(i), after_blank);
#else
    return scan_text_bytewise(bytes, after_blank);
#endif
}

std::size_t scan_text_words(std::string_view bytes, bool& after_blank) {
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= n; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            const std::uint64_t blanks = bytes_equal(word, ' ');
            const std::uint64_t stops =
                (blanks & ((blanks << 8) | (after_blank ? 0x80u : 0u))) | bytes_equal(word, '<');
            if (stops != 0) {
                const int k = std::countr_zero(stops) / 8;
                if (k > 0) after_blank = (blanks >> (8 * k - 1) & 1u) != 0;
                return at + static_cast<std::size_t>(k);
            }
            after_blank = (blanks >> 63) != 0;
        }
    }
    return at + scan_text_bytewise(bytes.substr(at), after_blank);
}

} // namespace nivlo::perf
