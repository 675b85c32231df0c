// The UTF-16 reader and writer give the same bytes, and stop at the same faults with the same
// message and offset, whichever steps they take: each vector way (those this processor has) is
// held to the character-at-a-time one, on texts built to put every kind of character, and every
// change from one kind to another, at every place in and around the steps' windows.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/utf16.h"
#include "encoding/utf16_steps.h"

namespace {

using nivlo::utf16::Steps;

constexpr Steps kVectorSteps[] = {Steps::ascii, Steps::sse2, Steps::shuffle, Steps::avx2};

// The kinds of character by the length of their forms, with the code points at the edges of each
// (U+0800-0FFF and U+D000-D7FF have the lead bytes E0 and ED, whose second bytes are limited).
const std::vector<char32_t> kKinds[] = {
    {U'a', U'<', U'\n', 0x7F, 0x01},
    {0x80, 0xE9, 0x3B1, 0x7FF},
    {0x800, 0xFFF, 0x3042, 0x540D, 0xD7FF, 0xD000, 0xE000, 0xFF71, 0xFFFD, 0xFFFF},
    {0x10000, 0x1F600, 0x20B9F, 0x10FFFF},
};
constexpr const char* kKindNames[] = {"ASCII", "two-byte", "three-byte", "pair"};

std::u16string units_of(const std::u32string& text) {
    std::u16string units;
    for (char32_t cp : text) {
        if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return units;
}

std::string file_bytes(std::u16string_view units, bool big_endian) {
    std::string out;
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

std::string utf8_of(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                    static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
    }
    return out;
}

// What the reader gives for the file's bytes: the UTF-8, or its fault and where it stands.
std::string decoded(const std::string& bytes, bool big_endian, Steps steps) {
    try {
        nivlo::Utf16Reader reader(std::make_unique<nivlo::MemoryStream>(bytes),
                                  {big_endian ? nivlo::TextForm::utf16_be : nivlo::TextForm::utf16_le, false},
                                  steps);
        std::string out;
        for (std::string_view v = reader.read_view(1 << 20); !v.empty(); v = reader.read_view(1 << 20))
            out.append(v);
        return out;
    } catch (const nivlo::Utf16Error& e) {
        return "fault: " + std::string(e.what()) + " at " + std::to_string(e.offset());
    }
}

// What the writer writes for the UTF-8, given in pieces of the size asked (0: all at once).
std::string encoded(std::string_view utf8, bool big_endian, Steps steps, std::size_t piece = 0) {
    nivlo::MemoryStream out;
    try {
        nivlo::Utf16Writer writer(out, big_endian, false, steps);
        if (piece == 0) piece = utf8.size() + 1;
        for (std::size_t at = 0; at < utf8.size(); at += piece)
            writer.write_all(utf8.substr(at, piece));
        writer.finish();
        return std::string(out.data());
    } catch (const nivlo::StreamError& e) {
        return "fault: " + std::string(e.what());
    }
}

// Each way this processor can take, with a trace naming it.
template <class Check> void for_each_steps(Check&& check) {
    for (Steps steps : kVectorSteps) {
        if (!nivlo::utf16::can_take(steps)) continue;
        SCOPED_TRACE(nivlo::utf16::steps_name(steps));
        check(steps);
    }
}

// Both ways on one text: the reader and the writer of every steps agree with the scalar one and
// with the conversion written out here.
void expect_same_both_ways(const std::u32string& text) {
    const std::string utf8 = utf8_of(text);
    for (bool big_endian : {false, true}) {
        const std::string bytes = file_bytes(units_of(text), big_endian);
        ASSERT_EQ(decoded(bytes, big_endian, Steps::scalar), utf8);
        ASSERT_EQ(encoded(utf8, big_endian, Steps::scalar), bytes);
        for_each_steps([&](Steps steps) {
            ASSERT_EQ(decoded(bytes, big_endian, steps), utf8) << (big_endian ? "BE" : "LE");
            ASSERT_EQ(encoded(utf8, big_endian, steps), bytes) << (big_endian ? "BE" : "LE");
        });
    }
}

// A run of each kind of every length up to past two of the widest steps, after every number of
// ASCII characters up to past one (so the run starts at each place in a window), and followed by
// a character of each kind: every start, end and change of kind falls at each place in a step.
TEST(Utf16Steps, RunsOfEachKindAtEveryPlaceConvertAsTheScalarWay) {
    for (std::size_t kind = 0; kind < std::size(kKinds); ++kind) {
        SCOPED_TRACE(kKindNames[kind]);
        for (std::size_t before = 0; before <= 33; ++before)
            for (std::size_t run = 1; run <= 70; run += before % 3 + 1)
                for (const auto& next : kKinds) {
                    std::u32string text(before, U'x');
                    for (std::size_t k = 0; k < run; ++k)
                        text.push_back(kKinds[kind][k % kKinds[kind].size()]);
                    text.push_back(next[run % next.size()]);
                    text.append(40, U'y');
                    expect_same_both_ways(text);
                }
    }
}

// The vector ways take every character below the surrogates themselves, leaving no more than a
// step's last bytes to the careful way: the edges of each lead byte's range (E0, ED, EF among
// them) are as much theirs as kana and kanji.
TEST(Utf16Steps, CharactersBelowTheSurrogatesAreLeftToNoCarefulWay) {
    for (Steps steps : {Steps::shuffle, Steps::avx2}) {
        if (!nivlo::utf16::can_take(steps)) continue;
        SCOPED_TRACE(nivlo::utf16::steps_name(steps));
        for (std::size_t kind = 0; kind < 3; ++kind)
            for (char32_t cp : kKinds[kind]) {
                SCOPED_TRACE(static_cast<unsigned>(cp));
                std::u32string text;
                for (std::size_t k = 0; k < 200; ++k)
                    text.push_back(k % 3 == 0 ? U'a' : cp);
                const std::string utf8 = utf8_of(text);
                const std::string units = file_bytes(units_of(text), false);
                std::string out(utf8.size() * 2 + nivlo::utf16::kStepSlack, '\0');
                char* o = out.data();
                std::size_t careful = 0;
                const std::size_t took = nivlo::utf16::utf8_to_units(
                    steps, false, reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), o,
                    careful);
                EXPECT_GE(took + 64, utf8.size());
                EXPECT_EQ(took + careful, utf8.size());
                o = out.data();
                EXPECT_GE(nivlo::utf16::units_to_utf8(steps, false,
                                                      reinterpret_cast<const unsigned char*>(units.data()),
                                                      units.size(), o) +
                              64,
                          units.size());
            }
    }
}

// Two kinds taking turns in groups of every size, so that each step holds every mix of them.
TEST(Utf16Steps, EveryMixOfTwoKindsConvertsAsTheScalarWay) {
    for (std::size_t a = 0; a < std::size(kKinds); ++a)
        for (std::size_t b = 0; b < std::size(kKinds); ++b)
            for (std::size_t group_a = 1; group_a <= 5; ++group_a)
                for (std::size_t group_b = 1; group_b <= 5; ++group_b) {
                    SCOPED_TRACE(std::string(kKindNames[a]) + " " + std::to_string(group_a) + ", " +
                                 kKindNames[b] + " " + std::to_string(group_b));
                    std::u32string text;
                    for (std::size_t k = 0; text.size() < 120; ++k) {
                        for (std::size_t j = 0; j < group_a; ++j)
                            text.push_back(kKinds[a][(k + j) % kKinds[a].size()]);
                        for (std::size_t j = 0; j < group_b; ++j)
                            text.push_back(kKinds[b][(k + j) % kKinds[b].size()]);
                    }
                    expect_same_both_ways(text);
                }
}

// Random texts of all kinds, their UTF-8 written in pieces of every size (a character cut
// between two writes is completed by the next, whatever the steps took before it).
TEST(Utf16Steps, RandomTextsInAnyPiecesConvertAsTheScalarWay) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 300; ++round) {
        std::u32string text;
        while (text.size() < 300) {
            const auto& kind = kKinds[rng() % std::size(kKinds)];
            for (std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 40 : 4); run > 0; --run)
                text.push_back(kind[rng() % kind.size()]);
        }
        SCOPED_TRACE(round);
        expect_same_both_ways(text);
        const std::string utf8 = utf8_of(text);
        const std::size_t piece = 1 + rng() % 70;
        for (bool big_endian : {false, true}) {
            const std::string expected = file_bytes(units_of(text), big_endian);
            for_each_steps(
                [&](Steps steps) { ASSERT_EQ(encoded(utf8, big_endian, steps, piece), expected); });
        }
    }
}

// A broken surrogate at every place of a mixed text is reported where it stands, with the same
// line, by every way.
TEST(Utf16Steps, BrokenSurrogatesAreReportedWhereTheyStand) {
    const std::u16string goods[] = {
        units_of(U"<a>\u3042\u3044 b\u00E9\n\u540D\u5B57x\U0001F600y\u30AB\u30CA\u30AB\u30CA\r\n"
                 U"\u6F22\u5B57\u6F22\u5B57 abc \u00FC\u00DF\u3001\u3002</a>\n"),
        units_of(U"<p>\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C \u00E9t\u00E9\n\u6F22\u5B57"
                 U"\u30AB\u30BF\u30AB\u30CA\u3002 abc def \u00FC\u00DF\u3042\u3044\u3046\u3048\u304A</p>\n"),
    };
    struct Break {
        const char* name;
        std::u16string units; // put in at the place
    };
    const Break breaks[] = {
        {"high surrogate before a character", u"\xD83D"
                                              u"a"},
        {"high surrogate before kana", u"\xDBFF\x3042"},
        {"two high surrogates", u"\xD800\xD800\xDC00"},
        {"low surrogate alone", u"\xDC00"},
        {"low surrogate after a pair", u"\xD83D\xDE00\xDFFF"},
    };
    for (const std::u16string& good : goods)
        for (const Break& broken : breaks)
            for (std::size_t at = 0; at <= good.size(); ++at) {
                SCOPED_TRACE(std::string(broken.name) + " at unit " + std::to_string(at));
                const std::u16string units = good.substr(0, at) + broken.units + good.substr(at);
                for (bool big_endian : {false, true}) {
                    const std::string bytes = file_bytes(units, big_endian);
                    const std::string expected = decoded(bytes, big_endian, Steps::scalar);
                    ASSERT_TRUE(expected.starts_with("fault: "));
                    for_each_steps(
                        [&](Steps steps) { ASSERT_EQ(decoded(bytes, big_endian, steps), expected); });
                }
            }
    // At the very end, where the steps hand the last units over.
    for (std::size_t before = 0; before <= 40; ++before)
        for (bool big_endian : {false, true}) {
            const std::string bytes = file_bytes(std::u16string(before, u'\x3042') + u"\xD83D", big_endian);
            const std::string expected = decoded(bytes, big_endian, Steps::scalar);
            for_each_steps([&](Steps steps) { ASSERT_EQ(decoded(bytes, big_endian, steps), expected); });
        }
}

// Bytes that are not UTF-8, at every place of a mixed text, are refused at the same offset by
// every way; so are characters cut off by the end of what is written.
TEST(Utf16Steps, BytesThatAreNotUtf8AreRefusedAtTheSameOffset) {
    // One text with a four-byte character, which the steps leave to the careful way, and one
    // without, long enough for several of the widest steps.
    const std::string goods[] = {
        utf8_of(U"<p>\u3042\u3044\u3046 ok\u00E9\u540D\u5B57\n\u0800\uD7FF\uFFFD "
                U"\U0001F600\u30AB\u30CA\u30AB\u30CA\u30AB\u30CA abc\u00FC\u00DF</p>\n"),
        utf8_of(U"<p a=\"\u540D\">\u3053\u3093\u306B\u3061\u306F\u3001\u4E16\u754C \u00E9t\u00E9\n"
                U"\u0900\uD000\u6F22\u5B57\u6F22\u5B57\u30AB\u30BF\u30AB\u30CA\u3002 abc def ghi "
                U"\u00FC\u00DF\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053</p>\n"),
    };
    const std::string bad[] = {
        "\x80",             // a continuation byte alone
        "\xBF\xBF",         // two of them
        "\xC0\xAF",         // an overlong two-byte form
        "\xC1\xBF",         //
        "\xC0",             // bytes that only ever start overlong forms, alone
        "\xC1",             //
        "\xC3",             // a lead without its continuation
        "\xE3\x81",         // a three-byte form cut short
        "\xEF",             //
        "\xEF\xBC",         //
        "\xE3\x81\x82\x82", // one continuation too many
        "\xE0\x80\x80",     // an overlong three-byte form
        "\xE0\x9F\xBF",     //
        "\xED\xA0\x80",     // a surrogate
        "\xED\xBF\xBF",     //
        "\xF0\x80\x80\x80", // an overlong four-byte form
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF5\x80\x80\x80", // bytes no character starts with
        "\xF0",             // a four-byte lead alone
        "\xF8",             //
        "\xFF",             //
    };
    for (const std::string& good : goods)
        for (const std::string& b : bad)
            for (std::size_t at = 0; at <= good.size(); ++at) {
                if (at < good.size() && (static_cast<unsigned char>(good[at]) & 0xC0) == 0x80) continue;
                SCOPED_TRACE("bytes " + std::to_string(static_cast<unsigned char>(b[0])) + " at " +
                             std::to_string(at));
                const std::string utf8 = good.substr(0, at) + b + good.substr(at);
                for (bool big_endian : {false, true}) {
                    const std::string expected = encoded(utf8, big_endian, Steps::scalar);
                    ASSERT_TRUE(expected.starts_with("fault: "));
                    for_each_steps([&](Steps steps) {
                        ASSERT_EQ(encoded(utf8, big_endian, steps), expected);
                        ASSERT_EQ(encoded(utf8, big_endian, steps, 7), expected);
                    });
                }
            }
    // A character the written bytes end inside.
    for (std::size_t before = 0; before <= 40; ++before)
        for (std::string_view cut : {"\xE3\x81", "\xF0\x9F\x98", "\xC3"}) {
            const std::string utf8 = utf8_of(std::u32string(before, U'\u3042')) + std::string(cut);
            const std::string expected = encoded(utf8, false, Steps::scalar);
            ASSERT_TRUE(expected.starts_with("fault: "));
            for_each_steps([&](Steps steps) { ASSERT_EQ(encoded(utf8, false, steps), expected); });
        }
}

} // namespace
