// The writers put a whole line into a stream's write buffer at once where it has the room, and
// piece by piece where it has not: both ways must give the same bytes, whatever the line, the
// buffer's size and where its room runs out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "orq_simple_xml.h"
#include "perf/byte_copy.h"
#include "read/tokenizer.h"
#include "write/writer.h"
#include "xml/test_streams.h"

namespace {

using nivlo::test::BufferedStream;

// Every construct the layout engine writes, with names short and long, prefixes, values that
// need "&quot;", an attribute too long for one line's usual room, empty elements, a text kept
// on its element's line, text among children, and attributes that start lines of their own.
const std::string kDocument = std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE root>
<?xml-stylesheet href="a.xsl" title='say "hi"'?>
<root xmlns:p="urn:p">
<!-- a comment -->
<p:a p:x="1" y='a "quoted" value' z="">text</p:a>
<b/><c></c>
<averyveryverylongelementname attributewithalongname="and a value of more than sixteen bytes"
    second="2">
  <d>one</d>

  <e><![CDATA[kept <as> is]]></e>
  <?pi some data?>
  mixed <f>in</f> text
</averyveryverylongelementname>
<g long=")") + std::string(300, 'v') + R"("/>
</root>
)";

struct Way {
    const char* name;
    bool kept_layout;
    bool keep_text;
    std::string_view line_end;
};

constexpr Way kWays[] = {
    {"plain", false, false, "\r\n"},
    {"line feeds", false, false, "\n"},
    {"kept empty lines and attribute breaks", true, false, "\r\n"},
    {"keeping text", false, true, "\n"},
};

void reindent_into(nivlo::Stream& out, const Way& way) {
    out.set_line_break(way.line_end);
    nivlo::KeptLayout kept;
    if (way.kept_layout) {
        kept.blank_lines = 1;
        kept.attribute_breaks = true;
    }
    std::vector<bool> holders;
    if (way.keep_text) {
        nivlo::MemoryStream first(kDocument);
        nivlo::Tokenizer finding(first);
        holders = nivlo::find_text_holders(finding);
    }
    nivlo::MemoryStream in(kDocument);
    nivlo::Tokenizer tokenizer(in);
    nivlo::reindent(tokenizer, out, "  ", {}, {}, way.keep_text ? &holders : nullptr, kept);
}

TEST(WriteBuffer, EveryBufferSizeWritesTheBytesOfPieceByPieceWrites) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        // A memory stream has no write buffer: every piece goes by itself.
        nivlo::MemoryStream pieces;
        reindent_into(pieces, way);
        ASSERT_NE(pieces.data().find("&quot;quoted&quot;"), std::string::npos);
        for (std::size_t buffer = 1; buffer <= 400; ++buffer) {
            BufferedStream out(buffer);
            reindent_into(out, way);
            ASSERT_EQ(out.data(), pieces.data()) << buffer << "-byte buffer";
        }
    }
}

TEST(WriteBuffer, TheTreeSavesTheSameBytesIntoABuffer) {
    TOrqSimpleXML doc;
    doc.SetOptions({sxoAutoIndent});
    nivlo::MemoryStream in(kDocument);
    doc.LoadFromStream(in);
    nivlo::MemoryStream pieces;
    doc.SaveToStream(pieces);
    for (std::size_t buffer : {1u, 7u, 64u, 1u << 16}) {
        BufferedStream out(buffer);
        doc.SaveToStream(out);
        EXPECT_EQ(out.data(), pieces.data()) << buffer << "-byte buffer";
    }
}

TEST(WriteBuffer, HoldsByteFindsTheByteAtEveryPlaceAndNothingElse) {
    // Bytes one above and below the one looked for, and bytes with the top bit set, are what a
    // word-wide test could take for it.
    const std::string others[] = {std::string(1, '!'), std::string(1, '#'), std::string(1, '\xA2'),
                                  std::string(1, '\x00'), std::string(1, '\xFF'), std::string(1, 'a')};
    for (std::size_t size = 0; size <= 40; ++size) {
        for (const std::string& other : others) {
            std::string bytes;
            for (std::size_t i = 0; i < size; ++i)
                bytes += other;
            EXPECT_FALSE(nivlo::holds_byte(bytes, '"')) << size << " bytes of " << int(other[0]);
            for (std::size_t at = 0; at < size; ++at) {
                std::string with = bytes;
                with[at] = '"';
                EXPECT_TRUE(nivlo::holds_byte(with, '"')) << "at " << at << " of " << size;
            }
        }
    }
    // The view's own bytes only: what lies beside it does not count.
    const std::string_view around = "\"abcdefghijklmnopq\"";
    for (std::size_t size = 0; size + 2 <= around.size(); ++size)
        EXPECT_FALSE(nivlo::holds_byte(around.substr(1, size), '"')) << size;
}

} // namespace
