#include "encoding/utf16_steps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "encoding/utf8.h"
#include "perf/switches.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define NIVLO_UTF16_MIXED 1
#include <immintrin.h>
#endif

namespace nivlo::utf16 {

#if defined(NIVLO_UTF16_MIXED)
namespace {

// The reader's step puts each unit's UTF-8 into a 32-bit lane as four bytes: the lead of a
// three-byte form, its middle byte (or, below U+0800, the lead of the two-byte form), the last
// byte, and the unit itself as ASCII. The table, by the lengths of four units (two bits each:
// at least two bytes, three bytes), says which lane bytes make their UTF-8, in order, and how
// many bytes the first one, two, three and four units give.
struct SpreadTable {
    alignas(16) std::int8_t shuffle[256][16];
    std::uint8_t upto[256][4];
};

constexpr SpreadTable make_spread_table() {
    SpreadTable t{};
    for (int m = 0; m < 256; ++m) {
        int at = 0;
        for (int k = 0; k < 4; ++k) {
            const int form = m >> (2 * k) & 3;
            if (form == 0) {
                t.shuffle[m][at++] = static_cast<std::int8_t>(4 * k + 3);
            } else if (form == 1) {
                t.shuffle[m][at++] = static_cast<std::int8_t>(4 * k + 1);
                t.shuffle[m][at++] = static_cast<std::int8_t>(4 * k + 2);
            } else {
                // Three bytes (a unit from U+0800 is also from U+0080 on: 2 never comes).
                for (int b = 0; b < 3; ++b)
                    t.shuffle[m][at++] = static_cast<std::int8_t>(4 * k + b);
            }
            t.upto[m][k] = static_cast<std::uint8_t>(at);
        }
        // A shuffle index with its top bit set gives a zero byte.
        for (; at < 16; ++at)
            t.shuffle[m][at] = -1;
    }
    return t;
}

constexpr SpreadTable kSpread = make_spread_table();

// The writer's step computes a unit at every byte of its sixteen as if a character ended there,
// eight 16-bit lanes a vector; the table, by which of eight bytes end a character, packs those
// lanes together (in the file's byte order) and says how many there are.
struct PackTable {
    alignas(16) std::int8_t shuffle[256][16];
    std::uint8_t count[256];
};

constexpr PackTable make_pack_table(bool big_endian) {
    PackTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((m >> lane & 1) == 0) continue;
            t.shuffle[m][2 * k] = static_cast<std::int8_t>(2 * lane + (big_endian ? 1 : 0));
            t.shuffle[m][2 * k + 1] = static_cast<std::int8_t>(2 * lane + (big_endian ? 0 : 1));
            ++k;
        }
        for (int at = 2 * k; at < 16; ++at)
            t.shuffle[m][at] = -1;
        t.count[m] = static_cast<std::uint8_t>(k);
    }
    return t;
}

constexpr PackTable kPackLe = make_pack_table(false);
constexpr PackTable kPackBe = make_pack_table(true);

// A constant the compiler may no longer see through: left alone, it builds the step's constants
// again at every step (and turns comparisons with them into longer forms), where a register or a
// load folded into the instruction would do.
__attribute__((target("avx2"), always_inline)) inline __m256i opaque(__m256i v) {
    asm("" : "+x"(v));
    return v;
}

// --- UTF-16 to UTF-8 ---------------------------------------------------------------------------

struct UnitLanes {
    __m128i low, high; // units 0-3 and 4-7, a 32-bit lane each
    int forms;         // two bits a unit, as the spread table takes them
    int surrogates;    // two bits a unit
};

__attribute__((target("ssse3"), always_inline)) inline __m128i swap_pairs(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}

template <bool BigEndian>
__attribute__((target("ssse3"), always_inline)) inline UnitLanes unit_lanes(__m128i u) {
    if (BigEndian) u = swap_pairs(u);
    const __m128i top = _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128());
    const __m128i below_800 = _mm_cmpeq_epi16(top, _mm_setzero_si128());
    UnitLanes l;
    l.surrogates = _mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    l.forms = _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(ascii, _mm_set1_epi16(0x00FF)),
                                             _mm_andnot_si128(below_800, _mm_set1_epi16(static_cast<short>(0xFF00)))));
    const __m128i low_six = _mm_set1_epi16(0x3F);
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(0xE0));
    // 0xC0 | u >> 6 below U+0800, where u >> 6 has no more than five bits.
    const __m128i middle = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), low_six), _mm_set1_epi16(0x80)),
                                        _mm_and_si128(below_800, _mm_set1_epi16(0x40)));
    const __m128i last = _mm_or_si128(_mm_and_si128(u, low_six), _mm_set1_epi16(0x80));
    const __m128i first_two = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    const __m128i last_ascii = _mm_or_si128(last, _mm_slli_epi16(u, 8));
    l.low = _mm_unpacklo_epi16(first_two, last_ascii);
    l.high = _mm_unpackhi_epi16(first_two, last_ascii);
    return l;
}

template <bool BigEndian> inline unsigned unit_at(const unsigned char* p) {
    return BigEndian ? unsigned{p[0]} << 8 | p[1] : unsigned{p[1]} << 8 | p[0];
}

template <bool BigEndian>
__attribute__((target("ssse3"))) std::size_t units_to_utf8_ssse3(const unsigned char* p, std::size_t n, char*& out) {
    const __m128i above_7f_units = _mm_set1_epi16(static_cast<short>(BigEndian ? 0x80FF : 0xFF80));
    char* o = out;
    std::size_t i = 0;
    while (i + 16 <= n) {
        // As in the AVX2 steps, only a run of sixteen ASCII units has a shorter way.
        if (i + 32 <= n) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(first, second), above_7f_units),
                                                 _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 BigEndian ? _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8))
                                           : _mm_packus_epi16(first, second));
                o += 16;
                i += 32;
                continue;
            }
        }
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const UnitLanes l = unit_lanes<BigEndian>(u);
        const int first = l.forms & 0xFF, second = l.forms >> 8 & 0xFF;
        const __m128i a =
            _mm_shuffle_epi8(l.low, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.shuffle[first])));
        const __m128i b =
            _mm_shuffle_epi8(l.high, _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.shuffle[second])));
        if (l.surrogates != 0) {
            // The units before the first surrogate are written, then the pair it starts, and the
            // steps go on after it; a surrogate without its pair is the caller's, which reports it.
            const int before = __builtin_ctz(static_cast<unsigned>(l.surrogates)) / 2;
            if (before > 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
            if (before <= 4) {
                if (before > 0) o += kSpread.upto[first][before - 1];
            } else {
                o += kSpread.upto[first][3];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
                o += kSpread.upto[second][before - 5];
            }
            i += static_cast<std::size_t>(2 * before);
            if (i + 4 > n) break;
            const unsigned high = unit_at<BigEndian>(p + i), low = unit_at<BigEndian>(p + i + 2);
            if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) break;
            o = put_utf8(o, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
            i += 4;
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
        o += kSpread.upto[first][3];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
        o += kSpread.upto[second][3];
        i += 16;
    }
    out = o;
    return i;
}

// Sixteen units a step; a step holding a surrogate is left to the eight-unit steps, which take
// the units before it.
template <bool BigEndian>
__attribute__((target("avx2"))) std::size_t units_to_utf8_avx2(const unsigned char* p, std::size_t n, char*& out) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                          6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i low_six = opaque(_mm256_set1_epi16(0x3F));
    const __m256i top_five = opaque(_mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i surrogate = opaque(_mm256_set1_epi16(static_cast<short>(0xD800)));
    const __m256i above_7f = opaque(_mm256_set1_epi16(static_cast<short>(0xFF80)));
    const __m256i low_byte = opaque(_mm256_set1_epi16(0x00FF));
    const __m256i high_byte = opaque(_mm256_set1_epi16(static_cast<short>(0xFF00)));
    const __m256i lead_bits = opaque(_mm256_set1_epi16(0xE0)), follow_bit = opaque(_mm256_set1_epi16(0x80));
    const __m256i lead2_bit = opaque(_mm256_set1_epi16(0x40));
    // The bits that are not ASCII's in units of either order.
    const __m256i above_7f_units = opaque(_mm256_set1_epi16(static_cast<short>(BigEndian ? 0x80FF : 0xFF80)));
    char* o = out;
    std::size_t i = 0;
    // No step takes a shorter way for sixteen units of one length (ASCII, or three bytes each): in
    // mixed text the branch to it is mispredicted so often that the table's way is faster (the
    // Japanese text: 8.4 ms for its 41 MB with both such ways, 2.9 ms without). Only a run of
    // thirty-two ASCII units, which mixed text seldom has, is taken whole.
    while (i + 32 <= n) {
        if (i + 64 <= n) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
            if (_mm256_testz_si256(_mm256_or_si256(first, second), above_7f_units)) {
                const __m256i packed = _mm256_permute4x64_epi64(
                    BigEndian ? _mm256_packus_epi16(_mm256_srli_epi16(first, 8), _mm256_srli_epi16(second, 8))
                              : _mm256_packus_epi16(first, second),
                    0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
                o += 32;
                i += 64;
                continue;
            }
        }
        __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        i += 32;
        if (BigEndian) u = _mm256_shuffle_epi8(u, swap);
        const __m256i top = _mm256_and_si256(u, top_five);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(top, surrogate)) != 0) {
            // The eight-unit steps take these units and their pairs; the wide steps go on after
            // them unless those stopped at a surrogate without its pair (or near the end).
            i -= 32;
            out = o;
            const std::size_t took = units_to_utf8_ssse3<BigEndian>(p + i, std::min<std::size_t>(n - i, 48), out);
            o = out;
            i += took;
            if (took < 32) break;
            continue;
        }
        const __m256i ascii = _mm256_cmpeq_epi16(
            _mm256_and_si256(u, above_7f), _mm256_setzero_si256());
        const __m256i below_800 = _mm256_cmpeq_epi16(top, _mm256_setzero_si256());
        const auto forms = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_andnot_si256(ascii, low_byte),
                            _mm256_andnot_si256(below_800, high_byte))));
        const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(u, 12), lead_bits);
        const __m256i middle = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(u, 6), low_six), follow_bit),
            _mm256_and_si256(below_800, lead2_bit));
        const __m256i last = _mm256_or_si256(_mm256_and_si256(u, low_six), follow_bit);
        const __m256i first_two = _mm256_or_si256(lead, _mm256_slli_epi16(middle, 8));
        const __m256i last_ascii = _mm256_or_si256(last, _mm256_slli_epi16(u, 8));
        // Per 128-bit half: units 0-3 and 8-11 in lanes_a, 4-7 and 12-15 in lanes_b.
        const __m256i lanes_a = _mm256_unpacklo_epi16(first_two, last_ascii);
        const __m256i lanes_b = _mm256_unpackhi_epi16(first_two, last_ascii);
        const unsigned f0 = forms & 0xFF, f1 = forms >> 8 & 0xFF, f2 = forms >> 16 & 0xFF, f3 = forms >> 24;
        const auto table = [](unsigned f) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.shuffle[f]));
        };
        const __m256i a = _mm256_shuffle_epi8(lanes_a, _mm256_inserti128_si256(_mm256_castsi128_si256(table(f0)), table(f2), 1));
        const __m256i b = _mm256_shuffle_epi8(lanes_b, _mm256_inserti128_si256(_mm256_castsi128_si256(table(f1)), table(f3), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(a));
        o += kSpread.upto[f0][3];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(b));
        o += kSpread.upto[f1][3];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(a, 1));
        o += kSpread.upto[f2][3];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(b, 1));
        o += kSpread.upto[f3][3];
    }
    out = o;
    return i + units_to_utf8_ssse3<BigEndian>(p + i, n - i, out);
}

// --- UTF-8 to UTF-16 ---------------------------------------------------------------------------

__attribute__((target("ssse3"), always_inline)) inline __m128i opaque(__m128i v) {
    asm("" : "+x"(v));
    return v;
}

// Sixteen bytes a step, the steps a fixed distance apart, so that no step waits for where the
// one before it stopped. A step writes the characters that end just before each character start
// in it, reading their bytes where they stand (up to three back, in the previous step), and
// checks each of its bytes against the three before it: whether it must continue a character,
// and whether it may. So every character it writes has had all of its bytes, and the byte after
// it, checked; the one cut by the step's end is the next step's. At a fault the characters before
// it are written and the rest, from the first one not written through the faulty byte, is left
// to the caller, as are the last bytes.
template <bool BigEndian>
__attribute__((target("ssse3"))) std::size_t utf8_to_units_ssse3(const unsigned char* p, std::size_t n, char*& out,
                                                                 std::size_t& careful) {
    const PackTable& pack = BigEndian ? kPackBe : kPackLe;
    const __m128i zero = _mm_setzero_si128();
    // As signed bytes, 80-BF are below -64, C0-C1 below -62, C2-EF above -63 and below -16,
    // E0-EF above -33 and below -16, F0-FF above -17.
    const __m128i below_80 = opaque(_mm_set1_epi8(-64)), from_c2 = opaque(_mm_set1_epi8(-63));
    const __m128i below_c2 = opaque(_mm_set1_epi8(-62)), from_e0 = opaque(_mm_set1_epi8(-33));
    const __m128i from_f0 = opaque(_mm_set1_epi8(-17)), below_f0 = opaque(_mm_set1_epi8(-16));
    const __m128i low_seven = opaque(_mm_set1_epi8(0x7F)), low_six = opaque(_mm_set1_epi8(0x3F));
    const __m128i low_four = opaque(_mm_set1_epi8(0x0F));
    const __m128i byte_e0 = opaque(_mm_set1_epi8(static_cast<char>(0xE0)));
    const __m128i byte_ed = opaque(_mm_set1_epi8(static_cast<char>(0xED)));
    // A unit's two low fields are joined by one multiply-add: the last byte's bits once, the one
    // before's 64 times.
    const __m128i weights = opaque(_mm_set1_epi16(0x4001));
    char* o = out;
    // Where the first character not yet written starts.
    std::size_t taken = 0;
    careful = 0;
    for (std::size_t i = 0; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i back1, back2, back3;
        if (i == 0) {
            // p starts a character: nothing stands before it.
            back1 = _mm_slli_si128(x, 1);
            back2 = _mm_slli_si128(x, 2);
            back3 = _mm_slli_si128(x, 3);
        } else {
            back1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
            back2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 2));
            back3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 3));
            if (_mm_movemask_epi8(_mm_or_si128(x, back1)) == 0) {
                // ASCII: the characters ending at the 16 bytes from the one before.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 BigEndian ? _mm_unpacklo_epi8(zero, back1) : _mm_unpacklo_epi8(back1, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                                 BigEndian ? _mm_unpackhi_epi8(zero, back1) : _mm_unpackhi_epi8(back1, zero));
                o += 32;
                taken = i + 15;
                continue;
            }
        }
        const __m128i cont = _mm_cmpgt_epi8(below_80, x);
        const __m128i cont1 = _mm_cmpgt_epi8(below_80, back1);
        const __m128i cont2 = _mm_cmpgt_epi8(below_80, back2);
        // A byte continues a character exactly where the one before is a lead (C2-EF) or the
        // one before that leads three bytes (E0-EF); C0, C1 and F0-FF are not taken here.
        const __m128i lead1 = _mm_and_si128(_mm_cmpgt_epi8(back1, from_c2), _mm_cmpgt_epi8(below_f0, back1));
        const __m128i lead3 = _mm_and_si128(_mm_cmpgt_epi8(back2, from_e0), _mm_cmpgt_epi8(below_f0, back2));
        const __m128i c0_c1 = _mm_andnot_si128(cont, _mm_cmpgt_epi8(below_c2, x));
        const auto high_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(x));
        const auto f0_up = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, from_f0))) & high_bits;
        // E0 must be followed by A0-BF (no overlong forms), ED by 80-9F (no surrogates).
        const __m128i e0 = _mm_cmpeq_epi8(back1, byte_e0), ed = _mm_cmpeq_epi8(back1, byte_ed);
        const __m128i below_a0 = _mm_cmpgt_epi8(_mm_set1_epi8(-96), x);
        const __m128i wrong = _mm_or_si128(_mm_or_si128(_mm_xor_si128(cont, _mm_or_si128(lead1, lead3)), c0_c1),
                                           _mm_or_si128(_mm_and_si128(e0, below_a0), _mm_andnot_si128(below_a0, ed)));
        const std::uint32_t bad = static_cast<std::uint32_t>(_mm_movemask_epi8(wrong)) | f0_up;
        std::uint32_t starts = ~static_cast<std::uint32_t>(_mm_movemask_epi8(cont)) & 0xFFFFu;
        if (i == 0) starts &= ~1u;
        if (bad != 0) {
            // The characters whose bytes and the byte after them come before the first fault.
            const int first_bad = __builtin_ctz(bad);
            starts &= (1u << first_bad) - 1;
            if (starts != 0) taken = i + 31 - static_cast<std::size_t>(__builtin_clz(starts));
            careful = i + static_cast<std::size_t>(first_bad) + 1 - taken;
        }
        // The last byte's low seven bits; the one before's low six where the last continues a
        // character; the one before that's low four, shifted up by four in its byte, where that
        // one continues it too.
        const __m128i a = _mm_and_si128(back1, low_seven);
        const __m128i b = _mm_and_si128(_mm_and_si128(back2, low_six), cont1);
        const __m128i c = _mm_slli_epi16(_mm_and_si128(_mm_and_si128(back3, low_four), _mm_and_si128(cont1, cont2)), 4);
        const __m128i units_low = _mm_or_si128(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), _mm_unpacklo_epi8(zero, c));
        const __m128i units_high = _mm_or_si128(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), _mm_unpackhi_epi8(zero, c));
        const unsigned m0 = starts & 0xFF, m1 = starts >> 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(units_low, _mm_load_si128(reinterpret_cast<const __m128i*>(pack.shuffle[m0]))));
        o += 2 * pack.count[m0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_shuffle_epi8(units_high, _mm_load_si128(reinterpret_cast<const __m128i*>(pack.shuffle[m1]))));
        o += 2 * pack.count[m1];
        if (bad != 0) break;
        if (starts != 0) taken = i + 31 - static_cast<std::size_t>(__builtin_clz(starts));
    }
    if (careful == 0) careful = n - taken;
    out = o;
    return taken;
}

// The bytes Back before each of the 32 at at, shifted in from before's (zero: none stand there).
template <int Back>
__attribute__((target("avx2"), always_inline)) inline __m256i bytes_back(__m256i at, __m256i before) {
    return _mm256_alignr_epi8(at, _mm256_permute2x128_si256(before, at, 0x21), 16 - Back);
}

// Thirty-two bytes a step, the steps a fixed distance apart, so that no step waits for where
// the one before it stopped. A step writes the characters that end just before each character
// start in it, reading their bytes where they stand (up to three back, in the previous step),
// and checks each of its bytes against the three before it: whether it must continue a
// character, and whether it may. So every character it writes has had all of its bytes, and the
// byte after it, checked; the one cut by the step's end is the next step's. At a step the checks
// fail, what is left from the last character written goes to the sixteen-byte steps, which take
// what comes before the fault.
template <bool BigEndian>
__attribute__((target("avx2"))) std::size_t utf8_to_units_avx2(const unsigned char* p, std::size_t n, char*& out,
                                                              std::size_t& careful) {
    const PackTable& pack = BigEndian ? kPackBe : kPackLe;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below_80 = opaque(_mm256_set1_epi8(-64)), from_c2 = opaque(_mm256_set1_epi8(-63));
    const __m256i below_c2 = opaque(_mm256_set1_epi8(-62));
    const __m256i from_e0 = opaque(_mm256_set1_epi8(-33)), from_f0 = opaque(_mm256_set1_epi8(-17));
    const __m256i below_f0 = opaque(_mm256_set1_epi8(-16));
    const __m256i low_seven = opaque(_mm256_set1_epi8(0x7F)), low_six = opaque(_mm256_set1_epi8(0x3F));
    const __m256i low_four = opaque(_mm256_set1_epi8(0x0F));
    const __m256i byte_e0 = opaque(_mm256_set1_epi8(static_cast<char>(0xE0)));
    const __m256i byte_ed = opaque(_mm256_set1_epi8(static_cast<char>(0xED)));
    // A unit's two low fields are joined by one multiply-add: the last byte's bits once, the one
    // before's 64 times.
    const __m256i weights = opaque(_mm256_set1_epi16(0x4001));
    char* o = out;
    // Where the first character not yet written starts.
    std::size_t taken = 0;
    // A step starts again after a four-byte character, which the careful way writes; there, as at
    // p, no character ends just before the step.
    std::size_t i = 0, again = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i back1, back2, back3;
        if (i == 0) {
            // p starts a character: nothing stands before it.
            back1 = bytes_back<1>(x, zero);
            back2 = bytes_back<2>(x, zero);
            back3 = bytes_back<3>(x, zero);
        } else {
            back1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1));
            back2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 2));
            back3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 3));
            if (_mm256_movemask_epi8(_mm256_or_si256(x, back1)) == 0) {
                // ASCII: the characters ending at the 32 bytes from the one before.
                const __m256i a = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(back1));
                const __m256i b = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(back1, 1));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), BigEndian ? _mm256_slli_epi16(a, 8) : a);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), BigEndian ? _mm256_slli_epi16(b, 8) : b);
                o += 64;
                taken = i + 31;
                continue;
            }
        }
        const __m256i cont = _mm256_cmpgt_epi8(below_80, x);
        const __m256i cont1 = _mm256_cmpgt_epi8(below_80, back1);
        const __m256i cont2 = _mm256_cmpgt_epi8(below_80, back2);
        // A byte continues a character exactly where the one before is a lead (C2-EF) or the
        // one before that leads three bytes (E0-EF); C0, C1 and F0-FF are not taken here.
        const __m256i lead1 = _mm256_and_si256(_mm256_cmpgt_epi8(back1, from_c2), _mm256_cmpgt_epi8(below_f0, back1));
        const __m256i lead3 = _mm256_and_si256(_mm256_cmpgt_epi8(back2, from_e0), _mm256_cmpgt_epi8(below_f0, back2));
        const __m256i c0_c1 = _mm256_andnot_si256(cont, _mm256_cmpgt_epi8(below_c2, x));
        const auto wrong = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_xor_si256(cont, _mm256_or_si256(lead1, lead3)), c0_c1)));
        const auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
        const auto f0_up = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, from_f0))) & high_bits;
        std::uint32_t bad = wrong;
        // E0 must be followed by A0-BF (no overlong forms), ED by 80-9F (no surrogates).
        const __m256i e0 = _mm256_cmpeq_epi8(back1, byte_e0);
        const __m256i ed = _mm256_cmpeq_epi8(back1, byte_ed);
        if (!_mm256_testz_si256(_mm256_or_si256(e0, ed), _mm256_or_si256(e0, ed))) {
            const __m256i below_a0 = _mm256_cmpgt_epi8(_mm256_set1_epi8(-96), x);
            bad |= static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_and_si256(e0, below_a0), _mm256_andnot_si256(below_a0, ed))));
        }
        std::uint32_t starts = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(cont));
        if (i == again) starts &= ~1u;
        // Where a four-byte character starts before any other fault, the characters before it
        // are written here and it by the careful way, if it is whole and valid.
        int four_at = -1;
        if (f0_up != 0 && (bad == 0 || __builtin_ctz(f0_up) < __builtin_ctz(bad))) {
            const int at = __builtin_ctz(f0_up);
            std::uint32_t cp = 0;
            if (utf8_character(p + i + static_cast<std::size_t>(at), n - i - static_cast<std::size_t>(at), cp) == 4) {
                four_at = at;
                starts &= (2u << at) - 1;
            }
        }
        bad |= f0_up;
        if (bad != 0 && four_at < 0) {
            // The characters whose bytes and the byte after them come before the first fault.
            const int first_bad = __builtin_ctz(bad);
            starts &= first_bad == 0 ? 0u : (1u << first_bad) - 1;
        }
        // The last byte's low seven bits; the one before's low six where the last continues a
        // character; the one before that's low four, shifted up by four in its byte, where that
        // one continues it too.
        const __m256i a = _mm256_and_si256(back1, low_seven);
        const __m256i b = _mm256_and_si256(_mm256_and_si256(back2, low_six), cont1);
        const __m256i c = _mm256_slli_epi16(_mm256_and_si256(_mm256_and_si256(back3, low_four), _mm256_and_si256(cont1, cont2)), 4);
        // Bytes 0-7 and 16-23 in units_a, 8-15 and 24-31 in units_b.
        const __m256i units_a = _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights),
                                                _mm256_unpacklo_epi8(zero, c));
        const __m256i units_b = _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights),
                                                _mm256_unpackhi_epi8(zero, c));
        const unsigned m0 = starts & 0xFF, m1 = starts >> 8 & 0xFF, m2 = starts >> 16 & 0xFF, m3 = starts >> 24;
        const auto table = [&](unsigned m) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(pack.shuffle[m]));
        };
        const __m256i packed_a = _mm256_shuffle_epi8(units_a, _mm256_inserti128_si256(_mm256_castsi128_si256(table(m0)), table(m2), 1));
        const __m256i packed_b = _mm256_shuffle_epi8(units_b, _mm256_inserti128_si256(_mm256_castsi128_si256(table(m1)), table(m3), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed_a));
        o += 2 * pack.count[m0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed_b));
        o += 2 * pack.count[m1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(packed_a, 1));
        o += 2 * pack.count[m2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(packed_b, 1));
        o += 2 * pack.count[m3];
        if (starts != 0) taken = i + 31 - static_cast<std::size_t>(__builtin_clz(starts));
        if (four_at >= 0) {
            std::uint32_t cp = 0;
            utf8_character(p + taken, n - taken, cp);
            cp -= 0x10000;
            const std::uint32_t high = 0xD800 + (cp >> 10), low = 0xDC00 + (cp & 0x3FF);
            const unsigned char pair[4] = {
                static_cast<unsigned char>(BigEndian ? high >> 8 : high & 0xFF),
                static_cast<unsigned char>(BigEndian ? high & 0xFF : high >> 8),
                static_cast<unsigned char>(BigEndian ? low >> 8 : low & 0xFF),
                static_cast<unsigned char>(BigEndian ? low & 0xFF : low >> 8)};
            std::memcpy(o, pair, 4);
            o += 4;
            taken += 4;
            // The loop adds its 32.
            i = again = taken;
            i -= 32;
            continue;
        }
        if (bad != 0) break;
    }
    out = o;
    return taken + utf8_to_units_ssse3<BigEndian>(p + taken, n - taken, out, careful);
}

bool processor_has(Steps steps) {
    __builtin_cpu_init();
    if (steps == Steps::avx2) return __builtin_cpu_supports("avx2");
    return __builtin_cpu_supports("ssse3");
}

} // namespace
#endif

bool can_take(Steps steps) {
    if (steps != Steps::shuffle && steps != Steps::avx2) return true;
#if defined(NIVLO_UTF16_MIXED)
    static const bool shuffle = processor_has(Steps::shuffle), avx2 = shuffle && processor_has(Steps::avx2);
    return steps == Steps::avx2 ? avx2 : shuffle;
#else
    return false;
#endif
}

Steps chosen_steps() {
    static const Steps chosen = [] {
        if (!perf::vector_scans_enabled()) return Steps::ascii;
        if (!perf::beyond_sse2_enabled()) return Steps::sse2;
        if (can_take(Steps::avx2)) return Steps::avx2;
        if (can_take(Steps::shuffle)) return Steps::shuffle;
        return Steps::sse2;
    }();
    return chosen;
}

const char* steps_name(Steps steps) {
    switch (steps) {
    case Steps::scalar: return "scalar";
    case Steps::ascii: return "ascii";
    case Steps::sse2: return "sse2";
    case Steps::shuffle: return "shuffle";
    case Steps::avx2: return "avx2";
    }
    return "?";
}

std::size_t units_to_utf8(Steps steps, bool big_endian, const unsigned char* p, std::size_t n, char*& o) {
#if defined(NIVLO_UTF16_MIXED)
    if (steps == Steps::avx2)
        return big_endian ? units_to_utf8_avx2<true>(p, n, o) : units_to_utf8_avx2<false>(p, n, o);
    if (steps == Steps::shuffle)
        return big_endian ? units_to_utf8_ssse3<true>(p, n, o) : units_to_utf8_ssse3<false>(p, n, o);
#else
    (void)steps, (void)big_endian, (void)p, (void)o;
#endif
    (void)n;
    return 0;
}

std::size_t utf8_to_units(Steps steps, bool big_endian, const unsigned char* p, std::size_t n, char*& o,
                          std::size_t& careful) {
#if defined(NIVLO_UTF16_MIXED)
    if (steps == Steps::avx2)
        return big_endian ? utf8_to_units_avx2<true>(p, n, o, careful) : utf8_to_units_avx2<false>(p, n, o, careful);
    if (steps == Steps::shuffle)
        return big_endian ? utf8_to_units_ssse3<true>(p, n, o, careful)
                          : utf8_to_units_ssse3<false>(p, n, o, careful);
#else
    (void)steps, (void)big_endian, (void)p, (void)o;
#endif
    careful = n;
    return 0;
}

} // namespace nivlo::utf16
