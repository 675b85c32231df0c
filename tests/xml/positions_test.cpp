// Where a fault is, as the reader counts it while it reads: the line (ended by LF, CR LF or a
// lone CR) and the column (in characters of the file's encoding), with no second reading of the
// input, whatever the blocks it came in.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoding/forms.h"
#include "encoding/utf16.h"
#include "orq_simple_xml.h"
#include "perf/line_breaks.h"
#include "test_streams.h"

namespace {

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

struct Place {
    std::int64_t line, column;
};

EOrqSimpleXMLError load_error(nivlo::Stream& in) {
    TOrqSimpleXML doc;
    try {
        doc.load_whole_input(in);
    } catch (const EOrqSimpleXMLError& e) {
        return e;
    }
    ADD_FAILURE() << "loaded without an error";
    return EOrqSimpleXMLError("");
}

TEST(Positions, LinesAndColumnsAsRead) {
    struct Case {
        const char* what;
        std::string input;
        Place expected;
    };
    const std::string long_line(20000, 'x');
    // Every row but the first three puts two characters before "</b>", whose ">" the fault is at.
    const std::string shift_jis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\n";
    const Case cases[] = {
        {"LF", "<a>\n<b>\n  </c>", {3, 6}},
        {"CR LF counts once", "<a>\r\n<b>\r\n\r\n</c>", {4, 4}},
        {"lone CR", "<a>\r<b>\r\r</c>", {4, 4}},
        {"UTF-8: characters, not bytes", "<a>\n\xE5\x90\x8D\xE5\x90\x8D</b>", {2, 6}},
        {"UTF-8 after a byte-order mark, which is no character", "\xEF\xBB\xBF<a>\xE5\x90\x8D\xE5\x90\x8D</b>", {1, 9}},
        {"Shift_JIS: a lead byte and its second half", shift_jis + "\x96\xBC\x96\xBC</b>", {3, 6}},
        {"Shift_JIS: second halves that look like markup", shift_jis + "\x83\x5D\x83\x5C</b>", {3, 6}},
        {"Shift_JIS: one-byte katakana", shift_jis + "\xB1\xB2</b>", {3, 6}},
        {"EUC-JP: two and three bytes",
         "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<a>\n\xCC\xBE\x8F\xB0\xA1</b>", {3, 6}},
        {"Big5", "<?xml version=\"1.0\" encoding=\"Big5\"?>\n<a>\n\xA6\x57\xA6\x5D</b>", {3, 6}},
        {"a single-byte encoding: bytes", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\n\xE9\xE9</b>", {3, 6}},
        {"a line longer than a block", "<a>\n" + long_line + "</b>", {2, 20004}},
        {"a character across a block's end", "<a>\n" + std::string(8189, 'x') + "\xE5\x90\x8D</b>", {2, 8194}},
        {"many lines across blocks", "<a>" + std::string(30000, '\n') + "<b x='1' x>", {30001, 11}},
        {"CR at a block's end, LF after it", "<a>" + std::string(8188, ' ') + "\r\n</b>", {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto in = make_input(c.input, chunk);
            const EOrqSimpleXMLError e = load_error(*in);
            EXPECT_EQ(e.line(), c.expected.line) << e.what();
            EXPECT_EQ(e.column(), c.expected.column) << e.what();
        }
    }
}

// When the input ends inside a construct, the fault is named where that construct opened, also
// long after its bytes were let go, and the error says what was left open.
TEST(Positions, WhatWasLeftOpenIsNamedWhereItOpened) {
    using nivlo::LeftOpen;
    struct Case {
        const char* what;
        std::string input;
        Place expected;
        LeftOpen left_open;
    };
    const std::string filler(20000, 'x');
    const Case cases[] = {
        {"an attribute value", "<a>\n<b attr=\"1>\n<c/>\n</a>\n" + filler, {2, 9}, LeftOpen::attribute_value},
        {"an attribute value of the root", "<root a='1\n" + filler, {1, 9}, LeftOpen::attribute_value},
        {"a start tag", "<a>\n <b x=\"1\"\n" + std::string(20000, ' '), {2, 2}, LeftOpen::start_tag},
        {"the root's start tag", "<root a=\"1\"" + std::string(20000, '\n'), {1, 1}, LeftOpen::start_tag},
        {"an element", "<a>\n  <b>\n" + filler, {2, 3}, LeftOpen::element},
        {"the innermost of several elements", "<a><b>\n<c/><d>\t<e/>" + filler, {2, 5}, LeftOpen::element},
        {"a comment", "<a>\n  <!-- " + filler, {2, 3}, LeftOpen::comment},
        {"a comment in the prolog", "\n\n<!--" + filler, {3, 1}, LeftOpen::comment},
        {"a CDATA section", "<a>\n  <![CDATA[" + filler, {2, 3}, LeftOpen::cdata},
        {"a processing instruction", "<a>\n  <?pi " + filler, {2, 3}, LeftOpen::instruction},
        {"the declaration", "<?xml version=\"1.0\" " + std::string(20000, ' '), {1, 1}, LeftOpen::instruction},
        {"a value in the declaration", "<?xml version=\"1.0" + filler, {1, 15}, LeftOpen::attribute_value},
        {"a DOCTYPE", "<!DOCTYPE a [\n<!ENTITY x \"y\">\n" + filler, {1, 1}, LeftOpen::declaration},
        {"an attribute value after Shift_JIS names",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<\x83\x66\x81\x5B\x83\x5E \x96\xBC\x91\x4F=\"\x92\x6C" + filler,
         {2, 9}, LeftOpen::attribute_value},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto in = make_input(c.input, chunk);
            const EOrqSimpleXMLError e = load_error(*in);
            EXPECT_EQ(e.line(), c.expected.line) << e.what();
            EXPECT_EQ(e.column(), c.expected.column) << e.what();
            EXPECT_EQ(e.left_open(), c.left_open) << e.what();
        }
    }
}

// UTF-16 text is read as UTF-8; its columns count characters, a surrogate pair as one.
TEST(Positions, Utf16ColumnsCountCharacters) {
    const std::string utf8 = "<a>\r\n  \xE5\x90\x8D\xE5\x90\x8D\xF0\x9F\x98\x80</b>";
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        // The test text is ASCII, two three-byte characters and one four-byte character.
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0) {
            cp = ((c & 7u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) | (utf8[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0) {
            cp = ((c & 0xFu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            n = 3;
        }
        const auto unit = [&](std::uint32_t u) {
            utf16.push_back(static_cast<char>(u & 0xFF));
            utf16.push_back(static_cast<char>(u >> 8));
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += n;
    }
    nivlo::MemoryStream raw(utf16);
    const nivlo::InputForm form = nivlo::input_form_of(raw);
    auto in = nivlo::readable_as_utf8(std::make_unique<nivlo::MemoryStream>(utf16), form);
    const EOrqSimpleXMLError e = load_error(*in);
    EXPECT_EQ(e.line(), 2);
    // Two blanks, two characters and a pair of surrogates before the "</b>" whose ">" the fault
    // is at.
    EXPECT_EQ(e.column(), 9) << e.what();
}

// The vector count, the eight-byte count and a byte-at-a-time count agree on random runs rich
// in CR and LF, whatever the byte before the run was.
TEST(Positions, EveryWayOfCountingLineBreaksAgrees) {
    std::mt19937 rng(1217);
    const char alphabet[] = {'\n', '\r', 'a', ' ', '\n', '\r', '\t', '\x8D'};
    for (int n = 0; n < 3000; ++n) {
        std::string run(rng() % 70, ' ');
        for (char& c : run)
            c = alphabet[rng() % 8];
        const bool after_cr = rng() % 2 == 0;
        nivlo::perf::LineBreaks expected;
        bool cr_before = after_cr;
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (run[i] == '\r' || (run[i] == '\n' && !cr_before)) ++expected.breaks;
            if (run[i] == '\r' || run[i] == '\n') expected.last_start = i + 1;
            cr_before = run[i] == '\r';
        }
        for (const auto& way : {nivlo::perf::line_breaks_in, nivlo::perf::line_breaks_in_sse2,
                                nivlo::perf::line_breaks_in_avx2, nivlo::perf::line_breaks_in_words}) {
            const nivlo::perf::LineBreaks got = way(run, after_cr);
            ASSERT_EQ(got.breaks, expected.breaks) << run.size();
            ASSERT_EQ(got.last_start, expected.last_start);
            ASSERT_EQ(got.ends_in_cr, run.empty() ? after_cr : run.back() == '\r');
        }
    }
}

} // namespace
