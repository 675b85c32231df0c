// The readers' vector searches give what a byte-at-a-time loop over the class table gives, for
// every byte value as the stop, at every length around the 16- and 32-byte steps, at every
// alignment of the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "perf/scan.h"

using namespace nivlo;

namespace {

constexpr std::size_t kLongest = 80;

// One class search and its byte-at-a-time form.
struct ClassScan {
    const char* name;
    ByteClass k;
    std::size_t (*vector)(std::string_view);
    bool stop_in_class;
};

template <std::uint8_t K> ClassScan to_class(const char* name) {
    return {name, static_cast<ByteClass>(K), [](std::string_view b) { return perf::scan_to_class<K>(b); },
            true};
}
template <std::uint8_t K> ClassScan past_class(const char* name) {
    return {name, static_cast<ByteClass>(K), [](std::string_view b) { return perf::scan_past_class<K>(b); },
            false};
}

const std::vector<ClassScan>& class_scans() {
    static const std::vector<ClassScan> scans = {
        past_class<kWhite>("past white space"),
        to_class<kWhite>("to white space"),
        to_class<kOpensElement>("to what opens an element"),
        to_class<kElementNameStop>("to an element name's end"),
        to_class<kEndTagStop>("to an end-tag name's end"),
        to_class<kAttributeStop>("to an attribute list's end"),
        past_class<kAttributeName>("past attribute-name bytes"),
        past_class<kNameChar>("past name characters"),
    };
    return scans;
}

std::size_t bytewise(const ClassScan& s, std::string_view b) {
    return s.stop_in_class ? perf::scan_to_class_bytewise(b, s.k) : perf::scan_past_class_bytewise(b, s.k);
}

// A byte the scan runs over: one of the class when it stops outside it, and the other way round.
char filler_for(const ClassScan& s) {
    for (int c = 0; c < 256; ++c)
        if (has_class(static_cast<unsigned char>(c), s.k) != s.stop_in_class) return static_cast<char>(c);
    return 0;
}

// Where the text searches stop, looked at the slow way, and what they leave in after_blank.
struct TextStop {
    std::size_t at;
    bool after_blank;
    bool operator==(const TextStop&) const = default;
};
using TextScan = std::size_t (*)(std::string_view, bool&);
TextStop run_text(TextScan scan, std::string_view b, bool after_blank) {
    const std::size_t at = scan(b, after_blank);
    return {at, after_blank};
}

// The whole search, its part past the first sixteen bytes on its own (so that its steps start at
// every alignment too), and the eight-bytes-a-step form that runs without the vector paths.
std::vector<std::pair<const char*, TextScan>> text_scans() {
    return {{"text", perf::scan_text},
            {"text past its first bytes", perf::scan_text_long},
            {"text eight bytes a step", perf::scan_text_words}};
}

} // namespace

TEST(Scan, ClassSearchesStopWhereTheTableSaysForEveryByteLengthAndAlignment) {
    std::string room(kLongest + 64, '\0');
    for (const ClassScan& s : class_scans()) {
        SCOPED_TRACE(s.name);
        const char filler = filler_for(s);
        for (std::size_t align = 0; align < 32; ++align) {
            for (std::size_t length = 0; length <= kLongest; ++length) {
                // No stop at all, then each byte value as the last byte.
                room.assign(room.size(), filler);
                const std::string_view b(room.data() + align, length);
                ASSERT_EQ(s.vector(b), bytewise(s, b)) << "align " << align << ", length " << length;
                if (length == 0) continue;
                for (int c = 0; c < 256; ++c) {
                    room[align + length - 1] = static_cast<char>(c);
                    ASSERT_EQ(s.vector(b), bytewise(s, b))
                        << "align " << align << ", length " << length << ", byte " << c;
                }
            }
        }
    }
}

TEST(Scan, ByteSearchFindsEveryByteValueAtEveryPlace) {
    std::string room(kLongest + 64, '\0');
    for (int target : {0, int{'"'}, int{'\''}, int{'<'}, int{'>'}, int{']'}, 0x80, 0xFF}) {
        const auto b = static_cast<char>(target);
        for (std::size_t align = 0; align < 32; ++align) {
            for (std::size_t length = 0; length <= kLongest; ++length) {
                room.assign(room.size(), static_cast<char>(target ^ 1));
                const std::string_view v(room.data() + align, length);
                ASSERT_EQ(perf::scan_to_byte(v, b), length);
                for (std::size_t at = 0; at < length; ++at) {
                    room[align + at] = b;
                    ASSERT_EQ(perf::scan_to_byte(v, b), at) << "align " << align << ", length " << length;
                    room[align + at] = static_cast<char>(target ^ 1);
                }
            }
        }
    }
}

TEST(Scan, TextSearchesStopAtTheFirstLessThanOrSecondBlank) {
    // Each stop at each place of each length and alignment, over letters or over single blanks
    // (which stop nothing but a blank right after them), with a blank before the run or not.
    struct Stop {
        const char* name;
        std::string_view bytes;
    };
    const Stop stops[] = {
        {"a less-than sign", "<"}, {"a second blank", "  "}, {"a blank", " "}, {"a line break", "\n"}};
    std::string room(kLongest + 64, 'x');
    for (const char background : {'x', ' '}) {
        for (const Stop& stop : stops) {
            for (std::size_t align = 0; align < 32; ++align) {
                for (std::size_t length = 0; length <= kLongest; ++length) {
                    for (std::size_t at = 0; at + stop.bytes.size() <= std::max<std::size_t>(length, 1);
                         ++at) {
                        // Single blanks: every other byte.
                        for (std::size_t i = 0; i < room.size(); ++i)
                            room[i] = background == ' ' && i % 2 == 0 ? ' ' : 'x';
                        if (at + stop.bytes.size() <= length)
                            room.replace(align + at, stop.bytes.size(), stop.bytes);
                        const std::string_view b(room.data() + align, length);
                        for (bool after_blank : {false, true}) {
                            const TextStop expected = run_text(perf::scan_text_bytewise, b, after_blank);
                            for (const auto& [name, scan] : text_scans())
                                ASSERT_EQ(run_text(scan, b, after_blank), expected)
                                    << name << ", " << stop.name << " at " << at << ": \"" << b
                                    << "\", after a blank " << after_blank;
                        }
                    }
                }
            }
        }
    }
}
