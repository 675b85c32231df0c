// Every vector search of the readers stops where its byte-at-a-time form stops, on any bytes, from
// any start, at any length and alignment. The bytes sit at the very end of a block of their own
// size, so that a search reading past them is caught by the address sanitizer.
//
// Input: one byte of settings (bits 0-4: the alignment of the bytes; bit 5: a blank stands before
// them; bits 6-7: the byte the byte search looks for, among four), then the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "perf/scan.h"

namespace {

using namespace nivlo;

template <std::uint8_t K> void check_class(std::string_view b) {
    if (perf::scan_to_class<K>(b) != perf::scan_to_class_bytewise(b, static_cast<ByteClass>(K)))
        fuzz::broken("a search to a byte of a class stops elsewhere than the table says", b);
    if (perf::scan_past_class<K>(b) != perf::scan_past_class_bytewise(b, static_cast<ByteClass>(K)))
        fuzz::broken("a search past the bytes of a class stops elsewhere than the table says", b);
}

void check_text(std::size_t (*scan)(std::string_view, bool&), std::string_view b, bool after_blank) {
    bool expected_blank = after_blank, blank = after_blank;
    const std::size_t expected = perf::scan_text_bytewise(b, expected_blank);
    if (scan(b, blank) != expected || blank != expected_blank)
        fuzz::broken("a text search stops elsewhere than a byte at a time", b);
}

void check_all(std::string_view b, bool after_blank, char wanted) {
    check_class<kWhite>(b);
    check_class<kAttributeName>(b);
    check_class<kAttributeStop>(b);
    check_class<kElementNameStop>(b);
    check_class<kEndTagStop>(b);
    check_class<kOpensElement>(b);
    check_class<kNameStart>(b);
    check_class<kNameChar>(b);
    if (perf::scan_to_byte(b, wanted) != perf::scan_to_byte_bytewise(b, wanted))
        fuzz::broken("the byte search stops elsewhere than a byte at a time", b);
    check_text(perf::scan_text, b, after_blank);
    check_text(perf::scan_text_long, b, after_blank);
    check_text(perf::scan_text_words, b, after_blank);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t align = data[0] & 31u;
    const bool after_blank = (data[0] & 32u) != 0;
    static constexpr char kWanted[] = {'"', '\'', '<', ']'};
    const char wanted = kWanted[data[0] >> 6];
    const std::size_t n = size - 1;
    // malloc's blocks are 16-byte aligned: the bytes then start align bytes into one.
    const std::unique_ptr<char[]> block(new char[align + n]);
    std::memcpy(block.get() + align, data + 1, n);
    const std::string_view all(block.get() + align, n);
    // Every start within the first 32-byte step (so every alignment of it), each to the end of
    // the bytes and cut short.
    for (std::size_t from = 0; from <= n && from <= 32; ++from) {
        const std::string_view rest = all.substr(from);
        check_all(rest, after_blank, wanted);
        check_all(rest.substr(0, rest.size() / 2), after_blank, wanted);
    }
    return 0;
}
