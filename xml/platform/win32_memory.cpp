// The Windows build's own memchr, memmove and memcpy, linked in place of the C run-time's.
//
// The run-time DLL the cross build links to searches a byte at a time and reaches even a
// three-byte copy through a call into the DLL and a dispatch on the size. Under Wine, a 100 MiB
// text spent about a third of its time in those two (the search for the end of each 1 MiB piece
// of text, and the copies of names, values and pieces). Defined here, every caller in the
// program - ours, the C++ library's, the run-time's start-up - takes these instead, as the
// linker finds them before the DLL's import library.
//
// Only SSE2, which every x86-64 processor has, and one "rep movsb" for long forward copies,
// which processors since about 2012 run as fast as any loop. This file is compiled without the
// compiler's own knowledge of these functions (see xml/CMakeLists.txt), so that no loop here is
// turned back into a call to itself.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// From a copy this long on, the processor's string move is faster than the 16-byte loop.
constexpr std::size_t kStringMoveFrom = 2048;
// The smallest page of the system: a read that stays within one cannot fault.
constexpr std::uintptr_t kPage = 4096;

inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load_aligned16(const unsigned char* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <class T> inline T load_word(const unsigned char* p) {
    T value;
    __builtin_memcpy(&value, p, sizeof value);
    return value;
}
template <class T> inline void store_word(unsigned char* p, T value) {
    __builtin_memcpy(p, &value, sizeof value);
}

// Up to 64 bytes as two overlapping moves of the largest width that fits, every load before any
// store: right whichever way the two ranges overlap.
inline void copy_up_to_64(unsigned char* d, const unsigned char* s, std::size_t n) {
    if (n > 32) {
        const __m128i a = load16(s), b = load16(s + 16), c = load16(s + n - 32), e = load16(s + n - 16);
        store16(d, a);
        store16(d + 16, b);
        store16(d + n - 32, c);
        store16(d + n - 16, e);
    } else if (n >= 16) {
        const __m128i a = load16(s), b = load16(s + n - 16);
        store16(d, a);
        store16(d + n - 16, b);
    } else if (n >= 8) {
        const auto a = load_word<std::uint64_t>(s), b = load_word<std::uint64_t>(s + n - 8);
        store_word(d, a);
        store_word(d + n - 8, b);
    } else if (n >= 4) {
        const auto a = load_word<std::uint32_t>(s), b = load_word<std::uint32_t>(s + n - 4);
        store_word(d, a);
        store_word(d + n - 4, b);
    } else if (n > 0) {
        const unsigned char a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

} // namespace

extern "C" void* memmove(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n <= 64) {
        copy_up_to_64(d, s, n);
        return to;
    }
    // Forward whenever the destination does not start inside the source: a block is read
    // before anything is written over it.
    if (static_cast<std::size_t>(d - s) >= n) {
        if (n >= kStringMoveFrom) {
            asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
            return to;
        }
        const __m128i last = load16(s + n - 16);
        unsigned char* const end = d + n - 16;
        for (; d < end; d += 16, s += 16)
            store16(d, load16(s));
        store16(end, last);
        return to;
    }
    // The destination starts inside the source: from the end back.
    const __m128i first = load16(s);
    for (std::size_t left = n; left > 16; left -= 16)
        store16(d + left - 16, load16(s + left - 16));
    store16(d, first);
    return to;
}

extern "C" void* memcpy(void* to, const void* from, std::size_t n) {
    return memmove(to, from, n);
}

extern "C" void* memchr(const void* from, int c, std::size_t n) {
    const auto* s = static_cast<const unsigned char*>(from);
    const __m128i w = _mm_set1_epi8(static_cast<char>(c));
    const auto hits_in = [&w](__m128i bytes) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, w)));
    };
    const auto found = [](const unsigned char* p, unsigned hits) {
        return const_cast<unsigned char*>(p + __builtin_ctz(hits));
    };
    // Most searches are short, and most find nothing (is there a quote in this value?).
    if (n < 16) {
        if (n == 0) return nullptr;
        // Sixteen bytes read at once when they stay within one page, which cannot fault; those
        // past the end are masked off.
        if ((reinterpret_cast<std::uintptr_t>(s) & (kPage - 1)) <= kPage - 16) {
            const unsigned hits = hits_in(load16(s)) & ((1u << n) - 1);
            return hits != 0 ? found(s, hits) : nullptr;
        }
        for (; n > 0; --n, ++s)
            if (*s == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(s);
        return nullptr;
    }
    const unsigned char* const end = s + n;
    if (const unsigned hits = hits_in(load16(s)); hits != 0) return found(s, hits);
    if (n > 32) {
        // On from the next 16-byte boundary, sixty-four bytes a step, the match's place read from
        // the four masks of the step that has one.
        const unsigned char* p = s + 16 - (reinterpret_cast<std::uintptr_t>(s) & 15);
        for (; p + 64 <= end; p += 64) {
            const unsigned a = hits_in(load_aligned16(p)), b = hits_in(load_aligned16(p + 16));
            const unsigned e = hits_in(load_aligned16(p + 32)), f = hits_in(load_aligned16(p + 48));
            if ((a | b | e | f) == 0) continue;
            const std::uint64_t all = a | std::uint64_t{b} << 16 | std::uint64_t{e} << 32 | std::uint64_t{f} << 48;
            return const_cast<unsigned char*>(p + __builtin_ctzll(all));
        }
        for (; p + 16 <= end; p += 16)
            if (const unsigned hits = hits_in(load_aligned16(p)); hits != 0) return found(p, hits);
    }
    // The last sixteen, some of them looked at already without a match: a match here is the first.
    const unsigned hits = hits_in(load16(end - 16));
    return hits != 0 ? found(end - 16, hits) : nullptr;
}
