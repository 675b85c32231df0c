// Small helpers the tokenizer's readers share: raising an error at an offset, and finding runs of
// bytes in a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "errors.h"
#include "messages.h"
#include "perf/scan.h"
#include "read/byte_classes.h"
#include "read/source.h"

namespace nivlo {

inline std::string_view one_byte(const unsigned char& c) {
    return {reinterpret_cast<const char*>(&c), 1};
}

// The offending character at offset at, as a message names it (msg::shown_character); c is the
// byte read there, named alone when the input no longer holds it.
inline std::string found_at(Source& source, std::int64_t at, unsigned char c) {
    std::string_view bytes = source.peek(at, 4);
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != c) bytes = one_byte(c);
    return msg::shown_character(bytes);
}

// The length of the run at the start of bytes that holds no byte of class k. These are inlined
// wherever they are called, so that the class named there picks its search as it is compiled.
NIVLO_SCAN_INLINE std::size_t run_without(std::string_view bytes, ByteClass k) {
    return perf::scan_to_class(bytes, k);
}

NIVLO_SCAN_INLINE std::size_t run_with(std::string_view bytes, ByteClass k) {
    return perf::scan_past_class(bytes, k);
}

// Where byte b first stands in bytes, or the size when it does not.
NIVLO_SCAN_INLINE std::size_t find_byte(std::string_view bytes, char b) {
    return perf::scan_to_byte(bytes, b);
}

// 0x80 in every byte of word that equals b, 0 in every other byte (exact, with no carries
// between bytes): eight bytes are looked at in one step.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char b) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t t = word ^ (0x0101010101010101ull * b);
    return ~(((t & kLow7) + kLow7) | t | kLow7);
}

} // namespace nivlo
