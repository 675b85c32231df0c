// The readers' searches for the next byte that matters, sixteen bytes a step with SSE2.
//
// The readers spend much of their time looking for where a run ends: the white space between
// children, an element's name, an end tag's name, an attribute value up to its quote, a text up
// to its "<" or its second blank in a row. Each search here gives exactly what a byte-at-a-time
// loop over the byte-class table gives: the sets of bytes are taken from that table when this is
// compiled (as ranges of byte values), never written out beside it. The readers call these only
// where a byte-at-a-time loop over the same bytes stood before, so what a byte is to them does not
// change: in a double-byte encoding the vector and the scalar search stop at the same byte.
//
// SSE2 is in every x86-64 processor and in the Windows build; elsewhere, and with NIVLO_NO_VECTOR
// set, the loops that stood here before run (a byte at a time for a class, the library's search
// for one byte, eight bytes a step for a text). Most runs are short: a class search looks at its
// first two bytes alone, then sixteen at a step, all inline where the reader calls it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "perf/switches.h"
#include "read/byte_classes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The searches are a few instructions for the usual short run: they are always inlined, so that
// the class a reader names folds into constants where it calls them.
#if defined(__GNUC__) || defined(__clang__)
#define NIVLO_SCAN_INLINE inline __attribute__((always_inline))
#define NIVLO_SCAN_LAMBDA __attribute__((always_inline))
#else
#define NIVLO_SCAN_INLINE inline
#define NIVLO_SCAN_LAMBDA
#endif

namespace nivlo::perf {

// Read once at start-up: whether the vector searches run (see switches.h).
inline const bool kVectorScans = vector_scans_enabled();

// ---------------------------------------------------------------------------------------------
// The byte-at-a-time searches: what runs without the vector paths, and what those are held to.

// The index of the first byte of class k (the size when there is none).
inline std::size_t scan_to_class_bytewise(std::string_view bytes, ByteClass k) {
    std::size_t i = 0;
    while (i < bytes.size() && !has_class(static_cast<unsigned char>(bytes[i]), k))
        ++i;
    return i;
}
// The index of the first byte not of class k.
inline std::size_t scan_past_class_bytewise(std::string_view bytes, ByteClass k) {
    std::size_t i = 0;
    while (i < bytes.size() && has_class(static_cast<unsigned char>(bytes[i]), k))
        ++i;
    return i;
}
inline std::size_t scan_to_byte_bytewise(std::string_view bytes, char b) {
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != b)
        ++i;
    return i;
}
// Where a text stops: at its first "<", or at a blank right after a blank (after_blank: the byte
// before bytes was one). after_blank becomes whether the byte before the returned index is a
// blank (unchanged when that index is 0).
inline std::size_t scan_text_bytewise(std::string_view bytes, bool& after_blank) {
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '<' || (c == ' ' && after_blank)) break;
        after_blank = c == ' ';
    }
    return i;
}

// ---------------------------------------------------------------------------------------------
// The class table as ranges of byte values, which a vector compares sixteen bytes against at once.

struct ByteRanges {
    static constexpr int kMost = 8;
    // count < 0: the class has more ranges than are compared; its searches go a byte at a time.
    int count = 0;
    std::array<unsigned char, kMost> low{}, high{};
};

constexpr ByteRanges ranges_of_class(std::uint8_t k) {
    ByteRanges r;
    int c = 0;
    while (c < 256) {
        if ((kByteClasses[static_cast<std::size_t>(c)] & k) == 0) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 256 && (kByteClasses[static_cast<std::size_t>(last + 1)] & k) != 0)
            ++last;
        if (r.count == ByteRanges::kMost) return ByteRanges{-1, {}, {}};
        r.low[static_cast<std::size_t>(r.count)] = static_cast<unsigned char>(c);
        r.high[static_cast<std::size_t>(r.count)] = static_cast<unsigned char>(last);
        ++r.count;
        c = last + 1;
    }
    return r;
}

template <std::uint8_t K> inline constexpr ByteRanges kClassRanges = ranges_of_class(K);

#if defined(__SSE2__)

// 0xFF in every byte of x that is in range I of class K, its bounds constants.
template <std::uint8_t K, std::size_t I> NIVLO_SCAN_INLINE __m128i in_range16(__m128i x) {
    constexpr unsigned char kLow = kClassRanges<K>.low[I];
    constexpr auto kSpan = static_cast<unsigned char>(kClassRanges<K>.high[I] - kLow);
    if constexpr (kSpan == 0) {
        return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kLow)));
    } else {
        // x - low, wrapping, is at most high - low exactly for the bytes of the range.
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(kLow)));
        return _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(kSpan))), _mm_setzero_si128());
    }
}

// 0xFF in every byte of x that is of class K.
template <std::uint8_t K, std::size_t... I>
NIVLO_SCAN_INLINE __m128i members16(__m128i x, std::index_sequence<I...>) {
    return (_mm_setzero_si128() | ... | in_range16<K, I>(x));
}
template <std::uint8_t K> NIVLO_SCAN_INLINE __m128i members16(__m128i x) {
    return members16<K>(x, std::make_index_sequence<static_cast<std::size_t>(kClassRanges<K>.count)>());
}

// Whether every byte of class K is compared (a few ranges) or only a span that holds them all,
// each byte in it then checked with the table: a name's stops are six ranges, and the letters
// of names all lie above the span of its stops.
template <std::uint8_t K> inline constexpr bool kCheckSpan = kClassRanges<K>.count > 2;

// 0xFF in every byte of x from the class's lowest member to its highest.
template <std::uint8_t K> NIVLO_SCAN_INLINE __m128i in_span16(__m128i x) {
    constexpr const ByteRanges& R = kClassRanges<K>;
    constexpr unsigned char kLow = R.low[0];
    constexpr auto kSpan = static_cast<unsigned char>(R.high[static_cast<std::size_t>(R.count - 1)] - kLow);
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(kLow)));
    return _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(static_cast<char>(kSpan))), _mm_setzero_si128());
}

// The first byte of bytes that is of class K (StopInClass) or that is not.
template <std::uint8_t K, bool StopInClass>
NIVLO_SCAN_INLINE std::size_t scan_ranges(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    const auto stops_at = [&](std::size_t at) {
        return has_class(static_cast<unsigned char>(p[at]), static_cast<ByteClass>(K)) == StopInClass;
    };
    // Many runs end at once or after one byte (no white space between tags, one blank between
    // attributes, a name's stop right after a prefix): the first two bytes are looked at alone.
    if (n == 0 || stops_at(0)) return 0;
    if (n == 1 || stops_at(1)) return 1;
    std::size_t i = 2;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if constexpr (StopInClass && kCheckSpan<K>) {
            for (auto candidates = static_cast<unsigned>(_mm_movemask_epi8(in_span16<K>(x))); candidates != 0;
                 candidates &= candidates - 1) {
                const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
                if (stops_at(at)) return at;
            }
        } else {
            const auto in = static_cast<unsigned>(_mm_movemask_epi8(members16<K>(x)));
            const unsigned stops = StopInClass ? in : ~in & 0xFFFFu;
            if (stops != 0) return i + static_cast<std::size_t>(std::countr_zero(stops));
        }
    }
    // The last few bytes, fewer than sixteen, one at a time.
    for (; i < n; ++i)
        if (stops_at(i)) return i;
    return n;
}

#endif

// ---------------------------------------------------------------------------------------------
// The searches the readers call.

// The index of the first byte of class K in bytes (the size when there is none).
template <std::uint8_t K> NIVLO_SCAN_INLINE std::size_t scan_to_class(std::string_view bytes) {
#if defined(__SSE2__)
    if constexpr (kClassRanges<K>.count >= 0)
        if (kVectorScans) return scan_ranges<K, true>(bytes);
#endif
    return scan_to_class_bytewise(bytes, static_cast<ByteClass>(K));
}

// The index of the first byte of bytes that is not of class K.
template <std::uint8_t K> NIVLO_SCAN_INLINE std::size_t scan_past_class(std::string_view bytes) {
#if defined(__SSE2__)
    if constexpr (kClassRanges<K>.count >= 0)
        if (kVectorScans) return scan_ranges<K, false>(bytes);
#endif
    return scan_past_class_bytewise(bytes, static_cast<ByteClass>(K));
}

// The same for a class named by a value: the readers name it as a constant, so the choice is
// made when they are compiled.
template <bool StopInClass> NIVLO_SCAN_INLINE std::size_t scan_class(std::string_view bytes, ByteClass k) {
    const auto scan = [&]<std::uint8_t K>() NIVLO_SCAN_LAMBDA {
        return StopInClass ? scan_to_class<K>(bytes) : scan_past_class<K>(bytes);
    };
    switch (k) {
    case kWhite: return scan.template operator()<kWhite>();
    case kAttributeName: return scan.template operator()<kAttributeName>();
    case kAttributeStop: return scan.template operator()<kAttributeStop>();
    case kElementNameStop: return scan.template operator()<kElementNameStop>();
    case kEndTagStop: return scan.template operator()<kEndTagStop>();
    case kOpensElement: return scan.template operator()<kOpensElement>();
    case kNameStart: return scan.template operator()<kNameStart>();
    case kNameChar: return scan.template operator()<kNameChar>();
    }
    return StopInClass ? scan_to_class_bytewise(bytes, k) : scan_past_class_bytewise(bytes, k);
}
NIVLO_SCAN_INLINE std::size_t scan_to_class(std::string_view bytes, ByteClass k) {
    return scan_class<true>(bytes, k);
}
NIVLO_SCAN_INLINE std::size_t scan_past_class(std::string_view bytes, ByteClass k) {
    return scan_class<false>(bytes, k);
}

// The index of the first b in bytes (the size when there is none). The first 64 bytes (an
// attribute value, mostly) are looked at inline; the library's own search, with wider steps than
// SSE2's, takes the rest of a longer run.
NIVLO_SCAN_INLINE std::size_t scan_to_byte(std::string_view bytes, char b) {
#if defined(__SSE2__)
    if (kVectorScans) {
        const std::size_t n = bytes.size();
        // Spread through a general register: a reader's quote byte sits on the stack, and a
        // vector load of it right after it was stored as a byte waits for the store to retire.
        const auto four = static_cast<int>(static_cast<unsigned char>(b) * 0x01010101u);
        const __m128i wanted = _mm_shuffle_epi32(_mm_cvtsi32_si128(four), 0);
        std::size_t i = 0;
        for (; i + 16 <= n && i < 64; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            if (const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, wanted))); hits != 0)
                return i + static_cast<std::size_t>(std::countr_zero(hits));
        }
        const void* hit = std::memchr(bytes.data() + i, b, n - i);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : n;
    }
#endif
    // Without the vector paths: the library's own search, as before them.
    const void* hit = std::memchr(bytes.data(), b, bytes.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : bytes.size();
}

// Where a text stops, as scan_text_bytewise says: the first sixteen bytes inline, the rest (a
// long text's words between double blanks) in scan_text_long; without the vector paths, eight
// bytes a step in a general register (scan_text_words), as before them.
std::size_t scan_text_long(std::string_view bytes, bool& after_blank);
std::size_t scan_text_words(std::string_view bytes, bool& after_blank);
#if defined(__SSE2__)
// One step of the text search over the sixteen bytes at p: where in them the text stops, or 16
// when it goes on past them.
NIVLO_SCAN_INLINE std::size_t scan_text_step16(const char* p, bool& after_blank) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' '))));
    const auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('<'))));
    // A blank stops the text when the byte before it is a blank too.
    const unsigned stops = lts | (blanks & (blanks << 1 | (after_blank ? 1u : 0u)));
    if (stops != 0) {
        const int at = std::countr_zero(stops);
        if (at > 0) after_blank = (blanks >> (at - 1) & 1u) != 0;
        return static_cast<std::size_t>(at);
    }
    after_blank = (blanks >> 15) != 0;
    return 16;
}
#endif
NIVLO_SCAN_INLINE std::size_t scan_text(std::string_view bytes, bool& after_blank) {
#if defined(__SSE2__)
    if (kVectorScans && bytes.size() >= 16) {
        const std::size_t at = scan_text_step16(bytes.data(), after_blank);
        return at < 16 ? at : 16 + scan_text_long(bytes.substr(16), after_blank);
    }
    if (kVectorScans) return scan_text_bytewise(bytes, after_blank);
#endif
    return scan_text_words(bytes, after_blank);
}

} // namespace nivlo::perf
