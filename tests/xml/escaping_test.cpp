// Value and entity encoding: what each encoder writes, what each decoder accepts and leaves
// alone, and that every byte string survives a round trip through either pair.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "orq_simple_xml.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

std::string unescape_value(std::string text) {
    UnescapeValue(text);
    return text;
}

std::string byte(int b) {
    return std::string(1, static_cast<char>(b));
}

} // namespace

TEST(Escaping, EncodersWriteTheFiveEntitiesAndHighBytes) {
    const Case value_cases[] = {
        {"empty", "", ""},
        {"plain text", "abc 123", "abc 123"},
        {"markup", "a<b&c", "a&lt;b&amp;c"},
        {"all five", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"byte 233 in upper-case hex", byte(233), "&#xE9;"},
        {"byte 128", byte(128), "&#x80;"},
        {"byte 255", byte(255), "&#xFF;"},
        {"two-byte character", "\x82\xA0", "&#x82;&#xA0;"},
        {"controls pass", std::string("\t\r\n\0\x7F", 5), std::string("\t\r\n\0\x7F", 5)},
        {"existing reference is escaped again", "&#65;", "&amp;#65;"},
    };
    for (const Case& c : value_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeValue(c.input), c.expected);
    }

    const Case markup_cases[] = {
        {"empty", "", ""},
        {"markup", "a<b&c", "a&lt;b&amp;c"},
        {"all five", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"byte 233 passes", byte(233), byte(233)},
        {"utf-8 passes", "\xE3\x81\x82", "\xE3\x81\x82"},
        {"controls pass", std::string("\t\r\n\0\x7F", 5), std::string("\t\r\n\0\x7F", 5)},
    };
    for (const Case& c : markup_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeMarkup(c.input), c.expected);
    }
}

TEST(Escaping, UnescapeValueDecodesEntitiesAndReferences) {
    const Case cases[] = {
        {"empty", "", ""},
        {"decimal", "&#65;", "A"},
        {"hex lower x", "&#x41;", "A"},
        {"hex upper X", "&#X41;", "A"},
        {"hex leading zeros", "&#x0041;", "A"},
        {"hex lower-case digits", "&#xff;", byte(255)},
        {"decimal leading zeros", "&#0065;", "A"},
        {"decimal leading spaces", "&#  65;", "A"},
        {"decimal plus sign", "&#+65;", "A"},
        {"dollar makes hex", "&#$41;", "A"},
        {"0x makes hex", "&#0x41;", "A"},
        {"byte 1", "&#1;", byte(1)},
        {"byte 255", "&#255;", byte(255)},
        {"references side by side", "&#65;&#x42;C", "ABC"},
        {"entities any case", "&AMP;&Lt;&gT;&apos;&QuOt;", "&<>'\""},
        {"decoding goes one level", "&amp;lt;", "&lt;"},
        {"numeric amp goes one level", "&#38;lt;", "&lt;"},
        {"double ampersand", "&&amp;", "&&"},
        {"nul byte kept", std::string("x\0&lt;", 6), std::string("x\0<", 3)},
        {"valid then invalid", "&lt;&#;", "<&#;"},
        {"invalid then valid", "&#;&lt;", "&#;<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unescape_value(c.input), c.expected);
    }
}

TEST(Escaping, UnescapeValueLeavesInvalidAndWideReferencesExactlyAsWritten) {
    // A reference that cannot become one byte must survive untouched: a load and save must not
    // turn it into some other character.
    const char* const unchanged[] = {
        "&amp",   // no ";"
        "&ampx;", // not an entity
        "&nbsp;", // not one of the five
        "&",      // last byte
        "a&",
        "&;",
        "&#",    // ends after "#"
        "&#;",   // empty digits
        "&# ;",  // blanks only
        "&#0;",  // zero
        "&#-5;", // negative
        "&#-0;",
        "&#x;",    // no hex digits
        "&#x 41;", // blank in hex form
        "&#xx41;", // second x
        "&#xG1;",  // not a hex digit
        "&#65",    // no ";" before the end
        "&#x41",
        "&#65 ;", // trailing blank
        "&#6a;",  // letter in decimal
        "&#256;", // above one byte
        "&#x100;",
        "&#$100;",
        "&#x3042;",
        "&#2147483647;", // largest 32-bit value, still above 255
        "&#x7FFFFFFF;",
        "&#2147483648;", // beyond 32 bits
        "&#4294967361;", // 2^32 + 65: must not wrap to "A"
        "&#x100000041;", // likewise in hex
        "&#99999999999999999999;",
        "&#-4294967231;", // -(2^32) + 65
    };
    for (const char* text : unchanged) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unescape_value(text), text);
        EXPECT_EQ(unescape_value(std::string("<") + text + "&lt;"), std::string("<") + text + "<")
            << "decoding must go on normally after the invalid reference";
    }
}

TEST(Escaping, UnescapeMarkupDecodesTheFiveEntitiesOnly) {
    const Case cases[] = {
        {"empty", "", ""},
        {"numeric passes", "&#65;", "&#65;"},
        {"hex passes", "&#x41;", "&#x41;"},
        {"quot any case", "&QUOT;", "\""},
        {"all five", "&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
        {"one level", "&amp;lt;", "&lt;"},
        {"incomplete", "&lt", "&lt"},
        {"unknown", "&nbsp;", "&nbsp;"},
        {"trailing ampersand", "a&", "a&"},
        {"high bytes pass", "\xE9&lt;\xFF", "\xE9<\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = c.input;
        EXPECT_EQ(UnescapeMarkup(input), c.expected);
        EXPECT_EQ(input, c.input);
    }
}

TEST(Escaping, EveryByteSurvivesBothPairs) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));

    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(unescape_value(EscapeValue(byte(b))), byte(b));
        EXPECT_EQ(UnescapeMarkup(EscapeMarkup(byte(b))), byte(b));
    }
    EXPECT_EQ(unescape_value(EscapeValue(all)), all);
    EXPECT_EQ(UnescapeMarkup(EscapeMarkup(all)), all);

    // Every pair of bytes, so that a byte next to "&", "#" or ";" cannot change how the other decodes.
    int failures = 0;
    for (int a = 0; a < 256 && failures < 5; ++a) {
        for (int b = 0; b < 256 && failures < 5; ++b) {
            const std::string two = byte(a) + byte(b);
            if (unescape_value(EscapeValue(two)) != two || UnescapeMarkup(EscapeMarkup(two)) != two) {
                ADD_FAILURE() << "bytes " << a << ", " << b << " do not survive";
                ++failures;
            }
        }
    }
}

TEST(Escaping, EscapeValueOutputIsPlainAscii) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string out = EscapeValue(all);
    for (char c : out) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_LT(u, 128u);
        EXPECT_TRUE(c != '<' && c != '>' && c != '"' && c != '\'') << "byte " << int(u) << " left raw";
    }
    EXPECT_NE(out.find("&#xE9;"), std::string::npos);
    EXPECT_EQ(out.find("&#xe9;"), std::string::npos) << "hex digits are upper case";
}
