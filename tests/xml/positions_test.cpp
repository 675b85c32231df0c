// Where a fault is, as the reader counts it while it reads: the line (ended by LF, CR LF or a
// lone CR) and the column (in bytes; in characters for text converted from UTF-16), with no
// second reading of the input, whatever the blocks it came in.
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
    const Case cases[] = {
        {"LF", "<a>\n<b>\n  </c>", {3, 6}},
        {"CR LF counts once", "<a>\r\n<b>\r\n\r\n</c>", {4, 4}},
        {"lone CR", "<a>\r<b>\r\r</c>", {4, 4}},
        {"columns in bytes", "<a>\n\xE5\x90\x8D\xE5\x90\x8D</b>", {2, 10}},
        {"a line longer than a block", "<a>\n" + long_line + "</b>", {2, 20004}},
        {"many lines across blocks", "<a>" + std::string(30000, '\n') + "<b x='1' x>", {30001, 11}},
        {"CR at a block's end, LF after it", "<a>" + std::string(8188, ' ') + "\r\n<", {2, 2}},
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

// UTF-16 text is read as UTF-8; its columns count the file's own code units.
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
    EXPECT_EQ(e.column(), 10) << e.what();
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
        for (const auto& way : {nivlo::perf::line_breaks_in, nivlo::perf::line_breaks_in_words}) {
            const nivlo::perf::LineBreaks got = way(run, after_cr);
            ASSERT_EQ(got.breaks, expected.breaks) << run.size();
            ASSERT_EQ(got.last_start, expected.last_start);
            ASSERT_EQ(got.ends_in_cr, run.empty() ? after_cr : run.back() == '\r');
        }
    }
}

} // namespace
