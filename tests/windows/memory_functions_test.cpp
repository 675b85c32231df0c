// The Windows build's own memchr, memmove and memcpy (xml/platform/win32_memory.cpp), held to
// byte-at-a-time references at every length where their paths change, at every offset within a
// vector, and for ranges that overlap either way. Built and run only in the Windows build.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Called through pointers, so that the compiler cannot put its own inline code in their place.
void* (*volatile g_memmove)(void*, const void*, std::size_t) = std::memmove;
void* (*volatile g_memcpy)(void*, const void*, std::size_t) = std::memcpy;
void* (*volatile g_memchr)(const void*, int, std::size_t) = ::memchr;

// The references copy a byte at a time through volatile pointers: a plain loop, or a copy of a
// vector, would itself become a call to the memmove under test.
void byte_copy(unsigned char* to, const unsigned char* from, std::size_t n) {
    volatile unsigned char* d = to;
    const volatile unsigned char* s = from;
    for (std::size_t i = 0; i < n; ++i)
        d[i] = s[i];
}

std::vector<unsigned char> copy_of(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> out(bytes.size());
    byte_copy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Lengths around each step of the copies and the search (16, 32, 64, the string move's 2048),
// and a long one.
std::vector<std::size_t> lengths() {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n <= 200; ++n)
        out.push_back(n);
    for (std::size_t n : {255, 256, 257, 1000, 2047, 2048, 2049, 4095, 4097, 65536 + 7, (1 << 20) + 3})
        out.push_back(n);
    return out;
}

// A pattern with no period short enough to hide a block copied to the wrong place.
std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    std::uint32_t x = 2463534242u;
    for (unsigned char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

// What memmove must leave: the source as it was before, at the destination.
std::vector<unsigned char> moved(const std::vector<unsigned char>& before, std::size_t to, std::size_t from,
                                 std::size_t n) {
    std::vector<unsigned char> after = copy_of(before);
    byte_copy(after.data() + to, before.data() + from, n);
    return after;
}

TEST(MemoryFunctions, TheProgramsUseTheseAndNotTheRunTimes) {
    HMODULE crt = ::GetModuleHandleW(L"msvcrt.dll");
    if (crt == nullptr) GTEST_SKIP() << "msvcrt.dll is not loaded";
    for (const char* name : {"memmove", "memcpy", "memchr"}) {
        const auto theirs = reinterpret_cast<void*>(::GetProcAddress(crt, name));
        const void* ours = std::string(name) == "memmove"  ? reinterpret_cast<void*>(g_memmove)
                           : std::string(name) == "memcpy" ? reinterpret_cast<void*>(g_memcpy)
                                                           : reinterpret_cast<void*>(g_memchr);
        EXPECT_NE(ours, theirs) << name << " is the run-time DLL's";
    }
}

TEST(MemoryFunctions, CopiesEveryLengthAtEveryAlignment) {
    for (std::size_t n : lengths()) {
        const std::size_t shift_limit = n > 4096 ? 2 : 16;
        const std::vector<unsigned char> source = pattern(n + 32);
        for (std::size_t from = 0; from < shift_limit; from += n > 300 ? 7 : 1) {
            for (std::size_t to : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{15}}) {
                // Guard bytes on both sides of the destination must stay as they were.
                std::vector<unsigned char> out(n + 48, 0xA5);
                for (auto* copy : {g_memmove, g_memcpy}) {
                    std::fill(out.begin(), out.end(), 0xA5);
                    void* result = copy(out.data() + 16 + to, source.data() + from, n);
                    ASSERT_EQ(result, out.data() + 16 + to) << n;
                    std::vector<unsigned char> expected(n + 48, 0xA5);
                    byte_copy(expected.data() + 16 + to, source.data() + from, n);
                    ASSERT_EQ(out, expected) << "length " << n << ", from +" << from << " to +" << to;
                }
            }
        }
    }
}

TEST(MemoryFunctions, MovesOverlappingRangesEitherWay) {
    // Distances below, at and beyond each width the copies move at once.
    const std::size_t distances[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 2047, 2049};
    for (std::size_t n : lengths()) {
        if (n == 0 || n > 70000) continue;
        for (std::size_t distance : distances) {
            if (distance >= n) continue;
            const std::vector<unsigned char> start = pattern(n + distance + 8);
            struct Way {
                std::size_t to, from;
            };
            for (const Way way : {Way{distance, 3}, Way{3, distance}}) {
                if (way.to + n > start.size() || way.from + n > start.size()) continue;
                std::vector<unsigned char> buffer = copy_of(start);
                void* result = g_memmove(buffer.data() + way.to, buffer.data() + way.from, n);
                ASSERT_EQ(result, buffer.data() + way.to);
                ASSERT_EQ(buffer, moved(start, way.to, way.from, n))
                    << "length " << n << ", to +" << way.to << " from +" << way.from;
            }
        }
        // Onto itself: nothing changes.
        std::vector<unsigned char> buffer = pattern(n);
        g_memmove(buffer.data(), buffer.data(), n);
        ASSERT_EQ(buffer, pattern(n)) << n;
    }
}

TEST(MemoryFunctions, FindsTheFirstMatchWithinTheLengthOnly) {
    // Bytes above 0x7F too, asked for as the int of a signed char as std::string_view does; the
    // search starts at every place within a 16-byte step.
    for (const unsigned char wanted : {'<', '\0', '\xE3', '\xFF'}) {
        const auto other = static_cast<unsigned char>(wanted ^ 0x5A);
        const int asked = static_cast<int>(static_cast<char>(wanted));
        for (std::size_t n : lengths()) {
            if (n > 70000) continue;
            for (std::size_t start = 0; start < 16; start += n > 300 ? 5 : 1) {
                // The buffer goes on past n with the byte wanted, which must not be found.
                std::vector<unsigned char> buffer(start + n + 32, other);
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(start + n), buffer.end(), wanted);
                unsigned char* bytes = buffer.data() + start;
                ASSERT_EQ(g_memchr(bytes, asked, n), nullptr) << "length " << n << ", from +" << start;
                for (std::size_t at = 0; at < n; at += n > 300 ? 61 : 1) {
                    bytes[at] = wanted;
                    // A second match later must not be the one found.
                    if (at + 5 < n) bytes[at + 5] = wanted;
                    ASSERT_EQ(g_memchr(bytes, asked, n), bytes + at)
                        << "length " << n << ", at " << at << ", from +" << start;
                    bytes[at] = other;
                    if (at + 5 < n) bytes[at + 5] = other;
                }
            }
        }
    }
}

TEST(MemoryFunctions, ReadNothingPastTheEndOfTheLastPage) {
    // Two pages, the second one closed to any access: every search and copy ending right at the
    // boundary must stay before it.
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* pages = static_cast<unsigned char*>(::VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD was = 0;
    ASSERT_TRUE(::VirtualProtect(pages + page, page, PAGE_NOACCESS, &was));
    unsigned char* const boundary = pages + page;
    std::fill(pages, boundary, 'x');
    std::vector<unsigned char> out(300);
    for (std::size_t n = 0; n <= 256; ++n) {
        unsigned char* const from = boundary - n;
        EXPECT_EQ(g_memchr(from, '<', n), nullptr) << n;
        if (n > 0) {
            from[n - 1] = '<';
            EXPECT_EQ(g_memchr(from, '<', n), from + n - 1) << n;
            from[n - 1] = 'x';
        }
        g_memmove(out.data(), from, n);
        g_memmove(from, out.data(), n);
    }
    ::VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
