#include "perf/line_breaks.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "perf/switches.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace nivlo::perf {

namespace {

// 0x80 in every byte of word that equals b, 0 elsewhere (exact: no carries between bytes).
std::uint64_t bytes_equal(std::uint64_t word, unsigned char b) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t t = word ^ (0x0101010101010101ull * b);
    return ~(((t & kLow7) + kLow7) | t | kLow7);
}

// The bytes from i on, one at a time.
void finish_bytewise(std::string_view bytes, std::size_t i, bool cr_before, LineBreaks& out) {
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            if (!(c == '\n' && cr_before)) ++out.breaks;
            out.last_start = i + 1;
        }
        cr_before = c == '\r';
    }
}

// The set bits of mask, one step per bit: breaks are a few in every line's bytes, and this needs
// no population-count instruction, which the x86-64 baseline lacks (a library call instead).
template <class Mask> std::size_t bits_in(Mask mask) {
    std::size_t count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

} // namespace

LineBreaks line_breaks_in_words(std::string_view bytes, bool after_cr) {
    LineBreaks out;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // Bit 7 of a word's first byte: the byte before it was a CR.
    std::uint64_t cr_before = after_cr ? 0x80 : 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        const std::uint64_t lf = bytes_equal(word, '\n');
        const std::uint64_t cr = bytes_equal(word, '\r');
        const std::uint64_t any = lf | cr;
        if (any != 0) {
            // An LF right after a CR ends no line of its own.
            const std::uint64_t pairs = lf & ((cr << 8) | cr_before);
            out.breaks += bits_in(any & ~pairs);
            out.last_start = i + static_cast<std::size_t>(63 - std::countl_zero(any)) / 8 + 1;
        }
        cr_before = (cr >> 56) & 0x80;
    }
    finish_bytewise(bytes, i, cr_before != 0, out);
    out.ends_in_cr = n > 0 ? bytes[n - 1] == '\r' : after_cr;
    return out;
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two bytes a step, and the breaks of a step counted with one instruction: every processor
// with AVX2 also has the population count.
__attribute__((target("avx2,popcnt"))) LineBreaks line_breaks_in_avx2(std::string_view bytes, bool after_cr) {
    LineBreaks out;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::uint32_t cr_before = after_cr ? 1u : 0u;
    const __m256i lf_bytes = _mm256_set1_epi8('\n');
    const __m256i cr_bytes = _mm256_set1_epi8('\r');
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + i));
        const auto lf = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf_bytes)));
        const auto cr = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr_bytes)));
        const std::uint32_t any = lf | cr;
        if (any != 0) {
            const std::uint32_t pairs = lf & ((cr << 1) | cr_before);
            out.breaks += static_cast<std::size_t>(__builtin_popcount(any & ~pairs));
            out.last_start = i + static_cast<std::size_t>(31 - std::countl_zero(any)) + 1;
        }
        cr_before = cr >> 31;
    }
    LineBreaks rest = line_breaks_in_sse2(bytes.substr(i), cr_before != 0);
    out.breaks += rest.breaks;
    if (rest.last_start != std::string_view::npos) out.last_start = i + rest.last_start;
    out.ends_in_cr = n > 0 ? bytes[n - 1] == '\r' : after_cr;
    return out;
}

namespace {
bool avx2_counts() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && beyond_sse2_enabled();
}
} // namespace
#else
LineBreaks line_breaks_in_avx2(std::string_view bytes, bool after_cr) {
    return line_breaks_in_sse2(bytes, after_cr);
}
namespace {
bool avx2_counts() {
    return false;
}
} // namespace
#endif

namespace {
const bool kAvx2Counts = avx2_counts();
} // namespace

LineBreaks line_breaks_in(std::string_view bytes, bool after_cr) {
    // A run of white space between two tags is counted sixteen bytes a step; a block let go, in
    // wider steps where the processor allows.
    if (kAvx2Counts && bytes.size() >= 64) return line_breaks_in_avx2(bytes, after_cr);
    return line_breaks_in_sse2(bytes, after_cr);
}

LineBreaks line_breaks_in_sse2(std::string_view bytes, bool after_cr) {
#if defined(__SSE2__)
    LineBreaks out;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    unsigned cr_before = after_cr ? 1u : 0u;
    const __m128i lf_bytes = _mm_set1_epi8('\n');
    const __m128i cr_bytes = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_bytes)));
        const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr_bytes)));
        const unsigned any = lf | cr;
        if (any != 0) {
            const unsigned pairs = lf & ((cr << 1) | cr_before);
            out.breaks += bits_in(any & ~pairs);
            out.last_start = i + static_cast<std::size_t>(31 - std::countl_zero(any)) + 1;
        }
        cr_before = (cr >> 15) & 1u;
    }
    LineBreaks rest = line_breaks_in_words(bytes.substr(i), cr_before != 0);
    out.breaks += rest.breaks;
    if (rest.last_start != std::string_view::npos) out.last_start = i + rest.last_start;
    out.ends_in_cr = n > 0 ? bytes[n - 1] == '\r' : after_cr;
    return out;
#else
    return line_breaks_in_words(bytes, after_cr);
#endif
}

} // namespace nivlo::perf
