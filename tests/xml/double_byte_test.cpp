// Double-byte encodings whose second bytes look like ASCII: in Shift_JIS "ゾ" is 83 5D, so "ゾ]>"
// holds the bytes of "]]>". Such a byte is half a character, and ends nothing: not a CDATA
// section, a DOCTYPE subset or an attribute name. Stateful encodings, which write characters
// with markup bytes, are refused by name. Every case runs through both writers and through
// short reads, so a character also falls across every block seam.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "stream.h"
#include "test_streams.h"
#include "write/writer.h"

namespace {

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

std::string data_file(const std::string& name) {
    const char* dir = std::getenv("NIVLO_TEST_DATA");
    std::ifstream in(std::string(dir != nullptr ? dir : "tests/data") + "/double-byte/" + name,
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string through_tree(const std::string& input, std::size_t chunk) {
    TOrqSimpleXML doc;
    doc.SetOptions({sxoAutoIndent});
    doc.SetIndentString("  ");
    doc.set_line_break("\n");
    auto in = make_input(input, chunk);
    doc.load_whole_input(*in);
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return std::string(out.data());
}

std::string streamed(const std::string& input, std::size_t chunk) {
    auto in = make_input(input, chunk);
    nivlo::Tokenizer tokenizer(*in);
    nivlo::MemoryStream out;
    out.set_line_break("\n");
    nivlo::reindent(tokenizer, out, "  ", {});
    return std::string(out.data());
}

// Each fixture holds the bytes "]", "[" and "\" as second halves in CDATA sections, comments, the
// DOCTYPE subset, names, attribute values and text; its expected output was read by eye: every
// section and comment is there byte for byte.
TEST(DoubleByte, FixturesKeepEverySectionAndNameThroughBothWriters) {
    for (const char* name : {"shift_jis", "windows-31j", "big5"}) {
        SCOPED_TRACE(name);
        const std::string input = data_file(std::string(name) + ".xml");
        const std::string expected = data_file(std::string(name) + ".expected");
        ASSERT_FALSE(input.empty());
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            EXPECT_EQ(through_tree(input, chunk), expected);
            EXPECT_EQ(streamed(input, chunk), expected);
        }
        EXPECT_EQ(streamed(expected, 0), expected) << "not a fixed point";
    }
}

// The cases the reader used to get wrong, each on its own: in bytes, with the encoding named as
// users name it.
TEST(DoubleByte, SecondHalvesEndNothing) {
    struct Case {
        const char* what;
        std::string encoding, body, expected;
    };
    const std::string zo = "\x83\x5D";   // ゾ
    const std::string choon = "\x81\x5B"; // ー
    const std::string hyo = "\x95\x5C";   // 表
    const std::vector<Case> cases = {
        {"CDATA holding ゾ]>", "Shift_JIS", "<r><![CDATA[" + zo + "]>]]></r>",
         "<r>\n  <![CDATA[" + zo + "]>]]>\n</r>\n"},
        {"CDATA ending in ゾ", "sjis", "<r><![CDATA[a" + zo + "]]></r>", "<r>\n  <![CDATA[a" + zo + "]]>\n</r>\n"},
        {"attribute names with ー and 表", "windows-31j", "<r \x83\x86\x81\x5B\x83\x55" + choon + "=\"1\" " + hyo + "=\"2\"/>",
         "<r \x83\x86\x81\x5B\x83\x55" + choon + "=\"1\" " + hyo + "=\"2\"/>\n"},
        {"DOCTYPE without a subset, named with ー", "CP932", "<!DOCTYPE a" + choon + " SYSTEM \"x\"><r/>",
         "<!DOCTYPE a" + choon + " SYSTEM \"x\">\n<r/>\n"},
        {"subset with ゾ outside literals", "MS_Kanji", "<!DOCTYPE r [<!ELEMENT " + zo + " ANY>]><r/>",
         "<!DOCTYPE r [<!ELEMENT " + zo + " ANY>]>\n<r/>\n"},
        {"end tag differing in a second half is refused", "Shift_JIS", "<\x83\x41></\x83\x61>", ""},
        {"Big5 許 in CDATA", "Big5", "<r><![CDATA[\xB3\x5D]>]]></r>", "<r>\n  <![CDATA[\xB3\x5D]>]]>\n</r>\n"},
        {"GBK", "GBK", "<r a\x81\x5D=\"1\"><![CDATA[\x81\x5D]>]]></r>",
         "<r a\x81\x5D=\"1\">\n  <![CDATA[\x81\x5D]>]]>\n</r>\n"},
        // UTF-8 text behind a byte-order mark is UTF-8, whatever the declaration says.
        {"UTF-8 mark over a Shift_JIS declaration", "Shift_JIS", "<r><![CDATA[\xE3\x82\xBE]]></r>",
         "<r>\n  <![CDATA[\xE3\x82\xBE]]>\n</r>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + c.encoding + "\"?>\n";
        const std::string mark = c.what == std::string("UTF-8 mark over a Shift_JIS declaration") ? "\xEF\xBB\xBF" : "";
        const std::string input = mark + declaration + c.body;
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            if (c.expected.empty()) {
                EXPECT_TRUE(catch_error([&] { through_tree(input, chunk); }).raised);
                EXPECT_TRUE(catch_error([&] { streamed(input, chunk); }).raised);
                continue;
            }
            EXPECT_EQ(through_tree(input, chunk), declaration + c.expected);
            EXPECT_EQ(streamed(input, chunk), declaration + c.expected);
        }
    }
}

// Without a declaration naming such an encoding every byte stands for itself, as before.
TEST(DoubleByte, OtherEncodingsReadEveryByteAlone) {
    for (const char* encoding : {"UTF-8", "EUC-JP", "ISO-8859-1", ""}) {
        SCOPED_TRACE(encoding);
        const std::string declaration =
            *encoding ? "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n" : "";
        const std::string input = declaration + "<r><![CDATA[\x83\x5D]>]]></r>";
        const std::string out = streamed(input, 0);
        EXPECT_NE(out.find("<![CDATA[\x83]]>"), std::string::npos) << out;
        EXPECT_EQ(through_tree(input, 0), out);
    }
}

TEST(DoubleByte, StatefulEncodingsAreRefusedByName) {
    for (const char* encoding : {"ISO-2022-JP", "iso-2022-kr", "UTF-7", "HZ-GB-2312"}) {
        SCOPED_TRACE(encoding);
        const std::string input =
            "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n<r>\x1B$B$3$s\x1B(B</r>";
        const std::string message = "Invalid Document: " + std::string(encoding) +
                                    " files are not supported; save the file as UTF-8, UTF-16 or Shift_JIS";
        for (const auto& run : {through_tree, streamed}) {
            const auto raised = catch_error([&] { run(input, 0); });
            EXPECT_TRUE(raised.raised);
            EXPECT_EQ(raised.message, message);
            EXPECT_EQ(raised.offset, 0);
        }
    }
}

} // namespace
