// The UTF-16 reader and writer give the same bytes and the same faults (message and offset)
// whichever steps they take: every vector way this processor has is held to the character-at-a-
// time one, both ways, and what the reader gives is written back to the very bytes it read.
//
// Input: one byte of settings (bit 0: big-endian; bit 1: the rest are characters, one byte each,
// instead of raw bytes; bits 2-7: the size of the writer's pieces, 0 for all at once), then the
// bytes. Raw bytes are read as UTF-16 and, separately, written as if they were UTF-8; characters
// (a byte's top two bits pick ASCII, two-byte, three-byte or a pair, the rest which one, with
// a lone surrogate now and then) make a text whose UTF-16 and UTF-8 both go through.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "encoding/utf16.h"
#include "encoding/utf16_steps.h"
#include "fuzz_support.h"

namespace {

using namespace nivlo;
using utf16::Steps;

constexpr Steps kVectorSteps[] = {Steps::ascii, Steps::sse2, Steps::shuffle, Steps::avx2};

std::string decoded(const std::string& bytes, bool big_endian, Steps steps) {
    try {
        Utf16Reader reader(std::make_unique<MemoryStream>(bytes),
                           {big_endian ? TextForm::utf16_be : TextForm::utf16_le, false}, steps);
        std::string out;
        for (std::string_view v = reader.read_view(1 << 20); !v.empty(); v = reader.read_view(1 << 20))
            out.append(v);
        return out;
    } catch (const Utf16Error& e) {
        return "\xFF fault: " + std::string(e.what()) + " at " + std::to_string(e.offset());
    }
}

std::string encoded(const std::string& utf8, bool big_endian, Steps steps, std::size_t piece) {
    MemoryStream out;
    try {
        Utf16Writer writer(out, big_endian, false, steps);
        if (piece == 0) piece = utf8.size() + 1;
        for (std::size_t at = 0; at < utf8.size(); at += piece)
            writer.write_all(std::string_view(utf8).substr(at, piece));
        writer.finish();
        return std::string(out.data());
    } catch (const StreamError& e) {
        return "\xFF fault: " + std::string(e.what());
    }
}

void check_both_ways(const std::string& units, const std::string& utf8, bool big_endian, std::size_t piece) {
    const std::string read = decoded(units, big_endian, Steps::scalar);
    const std::string written = encoded(utf8, big_endian, Steps::scalar, piece);
    for (Steps steps : kVectorSteps) {
        if (!utf16::can_take(steps)) continue;
        if (decoded(units, big_endian, steps) != read)
            fuzz::broken("the UTF-16 reader's steps read otherwise than a character at a time",
                         utf16::steps_name(steps));
        if (encoded(utf8, big_endian, steps, piece) != written)
            fuzz::broken("the UTF-16 writer's steps write otherwise than a character at a time",
                         utf16::steps_name(steps));
    }
    // What was read is UTF-8, and is written back as the bytes it came from.
    if (!read.starts_with("\xFF fault: ") && encoded(read, big_endian, utf16::chosen_steps(), piece) != units)
        fuzz::broken("UTF-16 read and written again is not the same bytes");
}

// A character from one byte: ASCII, two-byte, three-byte (some next to the limits of their lead
// bytes) or a pair; 0xFE and 0xFF give a lone low and a lone high surrogate.
char32_t character_of(std::uint8_t b) {
    static constexpr char32_t kThree[] = {0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0xCFFF};
    const unsigned low = b & 63u;
    switch (b >> 6) {
    case 0: return U' ' + low;
    case 1: return 0x80 + low * 30;
    case 2: return low < 8 ? kThree[low] : 0x3040 + low * 97;
    default: return b == 0xFE ? 0xDC00 : b == 0xFF ? 0xD800 : 0x10000 + low * 16411;
    }
}

void put_unit(std::string& out, std::uint32_t u, bool big_endian) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool big_endian = (data[0] & 1u) != 0;
    const bool characters = (data[0] & 2u) != 0;
    const std::size_t piece = data[0] >> 2;
    const std::string rest = fuzz::bytes_of(data + 1, size - 1);
    if (!characters) {
        // The raw bytes both ways: as UTF-16 in, and as (most likely broken) UTF-8 out.
        check_both_ways(rest.size() % 2 == 0 ? rest : rest.substr(1), rest, big_endian, piece);
        return 0;
    }
    std::string units, utf8;
    for (const char c : rest) {
        const char32_t cp = character_of(static_cast<std::uint8_t>(c));
        if (cp >= 0x10000) {
            put_unit(units, 0xD800 + ((cp - 0x10000) >> 10), big_endian);
            put_unit(units, 0xDC00 + ((cp - 0x10000) & 0x3FF), big_endian);
        } else {
            put_unit(units, cp, big_endian);
        }
        // A lone surrogate has no UTF-8: its three bytes stand for a fault on the way out too.
        append_utf8(utf8, cp);
    }
    check_both_ways(units, utf8, big_endian, piece);
    return 0;
}
