// The attribute list's reader and writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "xml/test_streams.h"

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

namespace {

// The reader starts behind an element name, never at offset 0 in real input; starting it
// further in proves its position counter begins at the stream's position.
const std::string kLead = "<elem ";
constexpr std::int64_t kAnyOffset = -2;

// The list as "prefix:name=[value]" items, one blank between them.
std::string describe(const TOrqSimpleXMLProps& props) {
    std::string out;
    for (std::int64_t i = 0; i < props.Count(); ++i) {
        const TOrqSimpleXMLProp* p = props.Item(i);
        if (!out.empty()) out += ' ';
        if (!p->NameSpace.empty()) out += p->NameSpace + ":";
        out += p->Name + "=[" + p->Value + "]";
    }
    return out;
}

struct ReadRow {
    const char* name;
    std::string input;    // what follows the white space after the element name
    std::string expected; // describe() of the list
    std::int64_t stop;    // where the stream is left, counted from the start of input
};

const ReadRow kReadRows[] = {
    {"stop byte at once", ">", "", 0},
    {"one attribute before >", "x=\"1\">", "x=[1]", 5},
    {"stops on / after the closing quote", "x=\"1\"/>", "x=[1]", 5},
    {"stops on ? after the closing quote", "x=\"1\"?>", "x=[1]", 5},
    {"white space of every kind between parts", "\tx \r\n=\t \"1\"\r\n />", "x=[1]", 14},
    {"single quotes and blanks around =", "  x  =  'v'  >", "x=[v]", 13},
    {"no white space between attributes", "a=\"1\"b='2'>", "a=[1] b=[2]", 10},
    {"empty value", "x=\"\">", "x=[]", 4},
    {"line break, < and > kept in a value", "x=\"a\r\n<b>\"/>", "x=[a\r\n<b>]", 10},
    {"stop bytes inside a value are data", "x='/>?'>", "x=[/>?]", 7},
    {"double quote inside single quotes", "x='say \"hi\"'>", "x=[say \"hi\"]", 12},
    {"apostrophe inside double quotes", "x=\"it's\">", "x=[it's]", 8},
    {"ampersand taken as it stands", "x=\"a&amp;b\">", "x=[a&amp;b]", 11},
    {"bytes of 128 and above in a value", "x=\"\xE5\x80\xA4\x82\xA0\">", "x=[\xE5\x80\xA4\x82\xA0]", 9},
    {"prefix", "xml:lang=\"en\">", "xml:lang=[en]", 13},
    // Names in any script and dotted names (XAML's Grid.Row), as element names take them.
    {"full stop in a name", "Grid.Row=\"1\" a:B.c=\"2\">", "Grid.Row=[1] a:B.c=[2]", 22},
    {"bytes of 128 and above in a name", "\xE7\x95\xAA\xE5\x8F\xB7=\"001\" x\x94\xD4=\"2\">",
     "\xE7\x95\xAA\xE5\x8F\xB7=[001] x\x94\xD4=[2]", 20},
    {"second colon drops the first part", "a:b:c=\"1\">", "b:c=[1]", 9},
    {"name may end at its colon", "p:=\"1\">", "p:=[1]", 6},
    {"every name byte class, digit and hyphen first", "1a=\"x\" -b_Z9=\"y\">", "1a=[x] -b_Z9=[y]", 16},
    {"same name twice, both kept in order", "x=\"1\" X=\"2\" x=\"3\">", "x=[1] X=[2] x=[3]", 17},
    {"end of data between attributes", "x=\"1\" ", "x=[1]", 6},
    {"end of data at once", "", "", 0},
    {"end of data in a name drops it", "x=\"1\" ab", "x=[1]", 8},
    {"end of data after a name", "x ", "", 2},
    {"end of data before a value", "x = ", "", 4},
    {"unclosed value yields no attribute", "x=\"1\" y=\"abc>", "x=[1]", 13},
};

TEST(AttributeReader, ReadsTheListAndStopsOnTheStopByte) {
    for (const auto& row : kReadRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            TOrqSimpleXMLElemClassic elem(nullptr);
            auto in = make_input(kLead + row.input, chunk);
            in->seek(static_cast<std::int64_t>(kLead.size()));
            elem.Properties().LoadFromStream(*in);
            EXPECT_EQ(describe(elem.Properties()), row.expected);
            EXPECT_EQ(in->position(), static_cast<std::int64_t>(kLead.size()) + row.stop);
        }
    }
}

struct ErrorRow {
    const char* name;
    std::string input;
    std::string message;
    std::string kept;    // attributes completed before the error
    std::int64_t offset; // of the offending byte, counted from the start of input
};

const std::string kA1 = "Invalid XML Element: Unexpected character in property declaration (\"";
const std::string kA2 = "\" found)";
const std::string kB1 =
    "Invalid XML Element: Unexpected character in property declaration. Expecting \" or ' but \"";
const std::string kB2 = "\"  found";

const ErrorRow kErrorRows[] = {
    {"name followed by >", "x>", kA1 + ">" + kA2, "", 1},
    {"name followed by /", "x/>", kA1 + "/" + kA2, "", 1},
    // A byte that starts a UTF-8 character is named with the whole character, any other byte of
    // 128 or above by its code: never as a lone byte a screen shows as garbage.
    {"a second name, in Japanese, after a blank", "x \xE5\x90\x8D=\"1\"", kA1 + "\xE5\x90\x8D" + kA2, "", 2},
    {"= between attributes", "=\"1\"", kA1 + "=" + kA2, "", 0},
    {"quote between attributes", "x=\"1\"\"", kA1 + "\"" + kA2, "x=[1]", 5},
    {"< between attributes", "x=\"1\" <", kA1 + "<" + kA2, "x=[1]", 6},
    {"second name after a blank", "x y=\"1\"", kA1 + "y" + kA2, "", 2},
    {"stop byte after a name and a blank", "x />", kA1 + "/" + kA2, "", 2},
    {"= followed by >", "x=>", kB1 + ">" + kB2, "", 2},
    {"= followed by a name byte", "x = y", kB1 + "y" + kB2, "", 4},
    {"= followed by /", "a=\"1\" x=/>", kB1 + "/" + kB2, "a=[1]", 8},
    {"= followed by a UTF-8 character", "x=\xE5\x90\x8D", kB1 + "\xE5\x90\x8D" + kB2, "", 2},
    {"= followed by a four-byte character", "x=\xF0\x9F\x98\x80>", kB1 + "\xF0\x9F\x98\x80" + kB2, "", 2},
    {"= followed by a Shift-JIS character", "x=\x83\x5C", kB1 + "0x83" + kB2, "", 2},
    {"= followed by a character the input cuts off", "x=\xE5\x90", kB1 + "0xE5" + kB2, "", 2},
    // A control byte is named by its code too: a NUL would cut the message short, a TAB or line
    // break would split a one-line message.
    {"a NUL in a name", std::string("x\0=\"1\"", 6), kA1 + "0x00" + kA2, "", 1},
    {"= followed by a control byte", "x=\x01\"1\"", kB1 + "0x01" + kB2, "", 2},
    {"DEL between attributes", "x=\"1\" \x7F", kA1 + "0x7F" + kA2, "x=[1]", 6},
    {"completed attributes stay", "a=\"1\"b='2'&", kA1 + "&" + kA2, "a=[1] b=[2]", 10},
    // Colons that leave neither a name nor a prefix: written back it would read ` ="1"`.
    {"a name whose colons leave nothing", "a:::=\"1\"", kA1 + "=" + kA2, "", 4},
    {"a name its colons emptied", "a=\"1\" b::=\"2\"", kA1 + "=" + kA2, "a=[1]", 9},
    {"a name its colons emptied, then a blank", "b:: =\"2\"", kA1 + "=" + kA2, "", 4},
};

TEST(AttributeReader, RaisesOnMalformedListsAndKeepsCompletedAttributes) {
    for (const auto& row : kErrorRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            TOrqSimpleXMLElemClassic elem(nullptr);
            auto in = make_input(kLead + row.input, chunk);
            in->seek(static_cast<std::int64_t>(kLead.size()));
            auto err = catch_error([&] { elem.Properties().LoadFromStream(*in); });
            ASSERT_TRUE(err.raised);
            EXPECT_EQ(err.message, row.message);
            if (row.offset != kAnyOffset) {
                EXPECT_EQ(err.offset, static_cast<std::int64_t>(kLead.size()) + row.offset);
            }
            EXPECT_EQ(describe(elem.Properties()), row.kept);
        }
    }
}

TEST(AttributeReader, ErrorLeavesTheStreamWhereTheBlockReadEnded) {
    // No seek back after an error: the stream stays at the end of the 8192-byte block read.
    std::string input = kLead + "x>" + std::string(20000, ' ');
    nivlo::MemoryStream in(input);
    in.seek(static_cast<std::int64_t>(kLead.size()));
    TOrqSimpleXMLElemClassic elem(nullptr);
    ASSERT_TRUE(catch_error([&] { elem.Properties().LoadFromStream(in); }).raised);
    EXPECT_EQ(in.position(), static_cast<std::int64_t>(kLead.size()) + 8192);
}

TEST(AttributeReader, ReplacesWhatTheListHeld) {
    TOrqSimpleXMLElemClassic elem(nullptr);
    elem.Properties().Add("old", "1");
    elem.Properties().Add("older", "2");
    nivlo::MemoryStream in("y=\"3\">");
    elem.Properties().LoadFromStream(in);
    EXPECT_EQ(describe(elem.Properties()), "y=[3]");

    nivlo::MemoryStream none(">");
    elem.Properties().LoadFromStream(none);
    EXPECT_EQ(elem.Properties().Count(), 0);
    EXPECT_EQ(none.position(), 0);
}

TEST(AttributeReader, ValuesLongerThanABlockAndSeamsAtTheBlockEnd) {
    // White space of varying length moves every part of the attribute across the block seam.
    const std::string value = std::string(9000, 'v') + "\"<>/" + std::string(9000, 'w');
    for (std::size_t pad = 8180; pad <= 8196; ++pad) {
        SCOPED_TRACE(pad);
        std::string input =
            std::string(pad, ' ') + "p:n" + std::string(pad % 3, '\t') + "=\r\n'" + value + "'b=\"2\"/";
        nivlo::MemoryStream in(input);
        TOrqSimpleXMLElemClassic elem(nullptr);
        elem.Properties().LoadFromStream(in);
        EXPECT_EQ(describe(elem.Properties()), "p:n=[" + value + "] b=[2]");
        EXPECT_EQ(in.position(), static_cast<std::int64_t>(input.size()) - 1);
    }
}

TEST(AttributeReader, ValuesPassThroughTheDocumentsDecoding) {
    auto doc = nivlo::test::make_document({sxoAutoIndent, sxoAutoEncodeValue});
    TOrqSimpleXMLElemClassic child(&doc->Root());
    nivlo::MemoryStream in("a=\"x&amp;y\" b='&lt;&#65;'>");
    child.Properties().LoadFromStream(in);
    EXPECT_EQ(describe(child.Properties()), "a=[x&y] b=[<A]");

    // A handler takes precedence over the option and sees the raw value.
    std::string seen;
    doc->OnDecodeValue = [&](TOrqSimpleXML*, std::string& v) {
        seen += v + ";";
        v = "[" + v + "]";
    };
    nivlo::MemoryStream again("a=\"x&amp;y\">");
    child.Properties().LoadFromStream(again);
    EXPECT_EQ(seen, "x&amp;y;");
    EXPECT_EQ(describe(child.Properties()), "a=[[x&amp;y]]");
}

// Documents that decode no values read well-formed attributes lying whole in a block on a quick
// path, and hand everything else to the byte-by-byte reader. A document with a decoding handler
// that changes nothing always takes the byte-by-byte reader, so on any input both must end alike:
// the same list, the same error at the same offset, the stream left at the same place.
TEST(AttributeReader, TheQuickPathEndsAsTheByteByByteReaderOnAnyInput) {
    // Whole attributes and their parts, white space, stop bytes and bytes that do not belong.
    const char* const pieces[] = {" ", "\t",    "\r\n",      "a=",   "b = ", "xml:lang=", "p:",  ":q",
                                  "=", "\"1\"", "'v \"w\"'", "\"",   "'",    "x",         "-_9", "/",
                                  ">", "?",     "&",         "\xE5", "<",    "a:b:",      "p:="};
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto plain = std::make_unique<TOrqSimpleXML>();
    auto decoding = std::make_unique<TOrqSimpleXML>();
    plain->SetOptions({sxoAutoIndent});
    decoding->SetOptions({sxoAutoIndent});
    decoding->OnDecodeValue = [](TOrqSimpleXML*, std::string&) {};
    ASSERT_TRUE(plain->plain_values());
    ASSERT_FALSE(decoding->plain_values());
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const std::uint32_t count = next() % 12;
        for (std::uint32_t i = 0; i < count; ++i)
            input += pieces[next() % std::size(pieces)];
        SCOPED_TRACE(input);
        for (std::size_t chunk : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(chunk_name(chunk));
            TOrqSimpleXMLElemClassic quick(&plain->Root()), machine(&decoding->Root());
            auto quick_in = make_input(kLead + input, chunk);
            auto machine_in = make_input(kLead + input, chunk);
            quick_in->seek(static_cast<std::int64_t>(kLead.size()));
            machine_in->seek(static_cast<std::int64_t>(kLead.size()));
            auto quick_error = catch_error([&] { quick.Properties().LoadFromStream(*quick_in); });
            auto machine_error = catch_error([&] { machine.Properties().LoadFromStream(*machine_in); });
            ASSERT_EQ(describe(quick.Properties()), describe(machine.Properties()));
            ASSERT_EQ(quick_error.raised, machine_error.raised);
            ASSERT_EQ(quick_error.message, machine_error.message);
            ASSERT_EQ(quick_error.offset, machine_error.offset);
            ASSERT_EQ(quick_in->position(), machine_in->position());
        }
    }
}

// What the tokenizer read of a list: the attributes with their offsets, the fault, where it stopped.
std::string tokenizer_read(const std::string& input, std::size_t chunk, bool note_layout) {
    auto in = make_input(kLead + input, chunk);
    in->seek(static_cast<std::int64_t>(kLead.size()));
    nivlo::Tokenizer tokenizer(*in);
    tokenizer.set_note_layout(note_layout);
    nivlo::Token t;
    const auto err = catch_error([&] { tokenizer.read_attributes(t); });
    std::string out;
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const nivlo::Attribute& a = t.attributes[i];
        out += std::string(a.prefix) + ":" + std::string(a.name) + "=[" + std::string(a.value) + "]@" +
               std::to_string(a.offset) + " ";
    }
    if (err.raised) out += "raised " + err.message + " at " + std::to_string(err.offset);
    return out + " stopped at " + std::to_string(tokenizer.position());
}

TEST(AttributeReader, WholeAttributesReadStraightThroughAsByTheSteps) {
    // Noting the layout, every attribute goes through the reader's steps; otherwise one that
    // stands whole in the held bytes is read in one go. Both must read every list alike.
    const char* const pieces[] = {" ", "\t",    "\r\n",      "a=",   "b = ", "xml:lang=", "p:",  ":q",
                                  "=", "\"1\"", "'v \"w\"'", "\"",   "'",    "x",         "-_9", "/",
                                  ">", "?",     "&",         "\xE5", "<",    "a:b:",      "p:=", "k=\"\""};
    std::uint32_t seed = 271828;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        const std::uint32_t count = next() % 12;
        for (std::uint32_t i = 0; i < count; ++i)
            input += pieces[next() % std::size(pieces)];
        SCOPED_TRACE(input);
        for (std::size_t chunk : {std::size_t{0}, std::size_t{3}, std::size_t{7}}) {
            SCOPED_TRACE(chunk_name(chunk));
            ASSERT_EQ(tokenizer_read(input, chunk, false), tokenizer_read(input, chunk, true));
        }
    }
}

TEST(AttributeReader, DetachedElementsDecodeNothing) {
    TOrqSimpleXMLElemClassic elem(nullptr);
    nivlo::MemoryStream in("a=\"x&amp;y\">");
    elem.Properties().LoadFromStream(in);
    EXPECT_EQ(describe(elem.Properties()), "a=[x&amp;y]");
}

struct WriteRow {
    const char* name;
    const char* name_space;
    const char* attr_name;
    std::string value;
    std::string expected;
};

const WriteRow kWriteRows[] = {
    {"plain", "", "x", "1", " x=\"1\""},
    {"empty value", "", "x", "", " x=\"\""},
    {"prefix", "xml", "lang", "en", " xml:lang=\"en\""},
    {"prefix with an empty name", "p", "", "1", " p:=\"1\""},
    {"apostrophe and markup bytes stay raw", "", "x", "it's <a&b>", " x=\"it's <a&b>\""},
    {"line break stays", "", "x", "a\r\nb", " x=\"a\r\nb\""},
    {"double quote becomes &quot;", "", "x", "say \"hi\"", " x=\"say &quot;hi&quot;\""},
    {"lone double quote", "", "x", "\"", " x=\"&quot;\""},
};

TEST(AttributeWriter, SaveToStringWithoutADocument) {
    for (const auto& row : kWriteRows) {
        SCOPED_TRACE(row.name);
        TOrqSimpleXMLProp prop;
        prop.Name = row.attr_name;
        prop.NameSpace = row.name_space;
        prop.Value = row.value;
        EXPECT_EQ(prop.SaveToString(), row.expected);
        EXPECT_EQ(prop.Value, row.value);
    }
}

TEST(AttributeWriter, ValuesPassThroughTheDocumentsEncoding) {
    struct Row {
        const char* name;
        TOrqSimpleXMLOptions options;
        bool handler; // an OnEncodeValue that wraps the value in brackets and keeps its quotes
        std::string value;
        std::string expected;
    };
    const Row rows[] = {
        {"no encoding option", {sxoAutoIndent}, false, "a&b\"c", " x=\"a&b&quot;c\""},
        {"value encoding", {sxoAutoEncodeValue}, false, "a&b\"c<", " x=\"a&amp;b&quot;c&lt;\""},
        {"entity encoding", {sxoAutoEncodeEntity}, false, "a&b\"c>", " x=\"a&amp;b&quot;c&gt;\""},
        {"handler wins over the option", {sxoAutoEncodeValue}, true, "a&b", " x=\"[a&b]\""},
        {"quote the handler left in place", {}, true, "say \"hi\"", " x=\"[say &quot;hi&quot;]\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto doc = nivlo::test::make_document(row.options);
        if (row.handler) doc->OnEncodeValue = [](TOrqSimpleXML*, std::string& v) { v = "[" + v + "]"; };
        TOrqSimpleXMLElemClassic child(&doc->Root());
        TOrqSimpleXMLProp* prop = child.Properties().Add("x", row.value);
        EXPECT_EQ(prop->SaveToString(), row.expected);
        EXPECT_EQ(prop->Value, row.value);
    }
}

TEST(AttributeWriter, HandlerThatEscapesQuotesItselfIsNotEscapedAgain) {
    auto doc = nivlo::test::make_document({});
    doc->OnEncodeValue = [](TOrqSimpleXML*, std::string& v) {
        std::string out;
        for (char c : v)
            out += c == '"' ? std::string("&#34;") : std::string(1, c);
        v = out;
    };
    TOrqSimpleXMLElemClassic child(&doc->Root());
    EXPECT_EQ(child.Properties().Add("x", "a\"b")->SaveToString(), " x=\"a&#34;b\"");
}

TEST(AttributeWriter, SaveToStreamJoinsEveryAttributeInOrder) {
    TOrqSimpleXMLElemClassic elem(nullptr);
    nivlo::MemoryStream empty_out;
    elem.Properties().SaveToStream(empty_out);
    EXPECT_EQ(empty_out.size(), 0);

    nivlo::MemoryStream in("  x  =  'v'  p:a=\"1\"x=\"2\"/>");
    elem.Properties().LoadFromStream(in);
    nivlo::MemoryStream out;
    elem.Properties().SaveToStream(out);
    EXPECT_EQ(out.data(), " x=\"v\" p:a=\"1\" x=\"2\"");
}

TEST(AttributeWriter, WhatIsWrittenReadsBackTheSame) {
    // Values with either quote, markup bytes and line breaks survive a write and a read.
    TOrqSimpleXMLElemClassic elem(nullptr);
    elem.Properties().Add("a", "it's \"quoted\"");
    elem.Properties().Add("b", "<x>\r\n")->NameSpace = "p";
    nivlo::MemoryStream out;
    elem.Properties().SaveToStream(out);

    auto doc = nivlo::test::make_document({sxoAutoEncodeValue});
    TOrqSimpleXMLElemClassic reread(&doc->Root());
    nivlo::MemoryStream in(std::string(out.data().substr(1)) + ">");
    reread.Properties().LoadFromStream(in);
    // &quot; is the one entity the plain writer adds; the decoding option turns it back.
    EXPECT_EQ(describe(reread.Properties()), "a=[it's \"quoted\"] p:b=[<x>\r\n]");
}

} // namespace
