#include "perf/scan.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NIVLO_SCAN_AVX2 1
#endif

namespace nivlo::perf {

namespace {

#if defined(__SSE2__)
// The stops in 16 bytes (bit i for byte i), and whether the last of them is a blank.
inline unsigned text_stops16(const char* p, bool& after_blank) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
    const auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('<'))));
    const unsigned stops = lts | (blanks & (blanks << 1 | (after_blank ? 1u : 0u)));
    if (stops != 0) {
        const int at = std::countr_zero(stops);
        if (at > 0) after_blank = (blanks >> (at - 1) & 1u) != 0;
        return stops;
    }
    after_blank = (blanks >> 15) != 0;
    return 0;
}
#endif

} // namespace

std::size_t scan_text_sse2(std::string_view bytes, bool& after_blank) {
#if defined(__SSE2__)
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (const unsigned stops = text_stops16(bytes.data() + i, after_blank); stops != 0)
            return i + static_cast<std::size_t>(std::countr_zero(stops));
    return i + scan_text_bytewise(bytes.substr(i), after_blank);
#else
    return scan_text_bytewise(bytes, after_blank);
#endif
}

#if defined(NIVLO_SCAN_AVX2)
__attribute__((target("avx2"))) std::size_t scan_text_avx2(std::string_view bytes, bool& after_blank) {
    const std::size_t n = bytes.size();
    const char* p = bytes.data();
    std::size_t i = 0;
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i lt = _mm256_set1_epi8('<');
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const auto blanks = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, blank)));
        const auto lts = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lt)));
        const std::uint32_t stops = lts | (blanks & (blanks << 1 | (after_blank ? 1u : 0u)));
        if (stops != 0) {
            const int at = std::countr_zero(stops);
            if (at > 0) after_blank = (blanks >> (at - 1) & 1u) != 0;
            return i + static_cast<std::size_t>(at);
        }
        after_blank = (blanks >> 31) != 0;
    }
    return i + scan_text_sse2(bytes.substr(i), after_blank);
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
std::size_t scan_text_avx2(std::string_view bytes, bool& after_blank) {
    return scan_text_sse2(bytes, after_blank);
}
bool has_avx2() {
    return false;
}
#endif

namespace {
using TextScan = std::size_t (*)(std::string_view, bool&);
const TextScan kLongTextScan = wide_scans_enabled() && has_avx2() ? scan_text_avx2 : scan_text_sse2;
} // namespace

std::size_t scan_text_long(std::string_view bytes, bool& after_blank) {
    return kLongTextScan(bytes, after_blank);
}

} // namespace nivlo::perf
