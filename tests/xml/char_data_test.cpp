// Comment, CDATA and text nodes: their readers and writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orq_simple_xml.h"
#include "xml/test_streams.h"

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

namespace {

// Nodes are read from inside an element, never from offset 0; starting further in proves the
// position counter begins at the stream's position. Bytes after a comment or a CDATA section
// must stay unread.
const std::string kLead = "<r>";
// Comment and CDATA inputs get this appended, so a reader that runs past its closing marker shows
// up either in the value or in the final position.
const std::string kTail = "<z/>";
// Marks error rows whose offset is not compared. It is negative, so it cannot collide with a real
// offset, which counts from 0.
constexpr std::int64_t kAnyOffset = -2;

// Selects the node class in make_node and, for text, the different way an input ends: a text run
// stops before a "<" or at the end of the input, while the other two stop behind their own closing
// marker.
enum class Kind { comment, cdata, text };

// Builds the node of the given kind behind the common base pointer, so that one table can drive
// all three readers and writers. The owner may be null; a node then has no document to reach
// through its owner, and its values are neither decoded nor encoded.
std::unique_ptr<TOrqSimpleXMLElem> make_node(Kind kind, TOrqSimpleXMLElem* owner) {
    switch (kind) {
    case Kind::comment: return std::make_unique<TOrqSimpleXMLElemComment>(owner);
    case Kind::cdata: return std::make_unique<TOrqSimpleXMLElemCData>(owner);
    case Kind::text: return std::make_unique<TOrqSimpleXMLElemText>(owner);
    }
    // Reached only with a value outside the three enumerators, since the switch returns for each
    // of them.
    return nullptr;
}

// One input that must be accepted. The expected value is what the reader stores, which for text
// differs from the input wherever spaces collapse.
struct ReadRow {
    const char* name;
    Kind kind;
    std::string input;
    std::string value;
    std::int64_t stop; // where the stream is left, counted from the start of input; -1: all of input
};

// In a comment, "--" followed by one byte and ">" is data, and that byte may itself be a hyphen:
// in "<!--a--->b-->" the first "--" is followed by "-" and ">", so "a--->b" is the value. For text
// the stop counts raw bytes: in the first text row "Hello", three spaces, "big", TAB, two spaces,
// "world", CR LF and two spaces make 23 bytes, although the value is shorter. The CDATA row with
// stop 14 is 9 opening bytes, "[]" and the first "]]>".
const ReadRow kReadRows[] = {
    {"empty comment", Kind::comment, "<!---->", "", -1},
    {"single hyphens stay", Kind::comment, "<!-- a-b -->", " a-b ", -1},
    {"hyphen first", Kind::comment, "<!---a-->", "-a", -1},
    {"hyphen before >", Kind::comment, "<!--a->-->", "a->", -1},
    {"-- with one byte and > is data", Kind::comment, "<!--a--b>-->", "a--b>", -1},
    {"-- at the start, one byte and >", Kind::comment, "<!----x>-->", "--x>", -1},
    {"three hyphens and > do not close", Kind::comment, "<!--a--->b-->", "a--->b", -1},
    {"line breaks and markup kept", Kind::comment, "<!--\r\n <b>&amp;\t\r\n-->", "\r\n <b>&amp;\t\r\n", -1},
    {"bytes of 128 and above", Kind::comment, "<!--\x82\xA0\xE3\x81\x82-->", "\x82\xA0\xE3\x81\x82", -1},

    {"empty CDATA", Kind::cdata, "<![CDATA[]]>", "", -1},
    {"markup and line breaks kept", Kind::cdata, "<![CDATA[x < y & z\r\n]]>", "x < y & z\r\n", -1},
    {"single ]", Kind::cdata, "<![CDATA[a]b]]>", "a]b", -1},
    {"] first", Kind::cdata, "<![CDATA[]a]]>", "]a", -1},
    {"]] and another byte", Kind::cdata, "<![CDATA[a]]b]]>", "a]]b", -1},
    {"] and >", Kind::cdata, "<![CDATA[a]>]]>", "a]>", -1},
    // The first "]]>" closes: every "]" before its last two is data.
    {"] before the closing is data", Kind::cdata, "<![CDATA[a]]]]]>", "a]]]", -1},
    {"data ending in ]", Kind::cdata, "<![CDATA[['<Super>Home']]]>", "['<Super>Home']", -1},
    {"closes at the first ]]>", Kind::cdata, "<![CDATA[[]]]>]]>", "[]", 14},
    {"nested opening is data", Kind::cdata, "<![CDATA[<![CDATA[x]]>", "<![CDATA[x", -1},

    {"spaces collapse, TAB CR LF stay", Kind::text, "Hello   big\t  world\r\n  <", "Hello big\t world\r\n ",
     23},
    {"reaches the end of the input", Kind::text, "abc", "abc", 3},
    {"TAB ends a run of spaces", Kind::text, "a  \t  b<", "a \t b", 7},
    {"stops at <", Kind::text, "x<y", "x", 1},
    {"< at once", Kind::text, "<", "", 0},
    {"leading spaces are the scanner's job", Kind::text, "   x<", " x", 4},
    {"trailing spaces keep one blank", Kind::text, "x   <", "x ", 4},
    {"blank lines stay", Kind::text, "a\r\n\r\n  b<", "a\r\n\r\n b", 8},
    {"references and > taken as they stand", Kind::text, "&lt; >&<", "&lt; >&", 7},
    {"bytes of 128 and above", Kind::text, "\x82\xA0  \xE3\x81\x82<", "\x82\xA0 \xE3\x81\x82", 7},
};

// Runs each row once per chunk size, because a reader that looks ahead for its marker must give
// the same value and stop at the same byte however the stream hands out its pieces.
TEST(CharDataReader, ReadsTheValueAndStopsBehindIt) {
    for (const auto& row : kReadRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            // A new node for each chunk size, so a value left from the previous pass cannot
            // satisfy the check.
            auto node = make_node(row.kind, nullptr);
            // A text run ends where its input ends; the others must leave the tail unread.
            std::string bytes = kLead + row.input + (row.kind == Kind::text ? "" : kTail);
            auto in = make_input(bytes, chunk);
            // Puts the stream on the first byte of the construct. Every expected position below
            // therefore has the three bytes of kLead added.
            in->seek(static_cast<std::int64_t>(kLead.size()));
            node->LoadFromStream(*in, nullptr);
            EXPECT_EQ(node->Value(), row.value);
            // These nodes have no name, and reading must not give them one.
            EXPECT_EQ(node->Name(), "");
            // Turns -1 into the full input length. For "<!---->" that is 7, so the stream must
            // stand at 3 + 7 = 10, with the tail still unread.
            std::int64_t stop = row.stop < 0 ? static_cast<std::int64_t>(row.input.size()) : row.stop;
            EXPECT_EQ(in->position(), static_cast<std::int64_t>(kLead.size()) + stop);
        }
    }
}

// One malformed input with the exact message it must raise. The message is compared whole,
// including the quoted expected and found bytes.
struct ErrorRow {
    const char* name;
    Kind kind;
    std::string input;
    std::string message;
    std::int64_t offset; // counted from the start of input
};

// Raised when "--" is followed by at least one byte but does not turn out to be "-->" or the
// tolerated "--", one byte, ">".
const std::string kDoubleHyphen = "Invalid Comment: \"--\" not allowed inside comments";
const std::string kCommentEnd = "Invalid Comment: Unexpected end of data";
const std::string kCDataEnd = "Invalid CDATA: Unexpected end of data";

// A wrong byte in the opening is reported where it stands: in "<![CDATA x]]>" the blank is at
// offset 8. An input that ends too early is reported at offset 0, where the construct began. The
// two comment errors are close neighbours: "<!--a--->" reads "--->" as data and then runs out of
// input, while "<!--a---->" has "--", "-" and another "-" where only ">" would do, so it is a
// double hyphen.
const ErrorRow kErrorRows[] = {
    {"comment not at <", Kind::comment, "x!---->", "Invalid Comment: expected \"<\" but found \"x\"", 0},
    {"comment without !", Kind::comment, "<x-->", "Invalid Comment: expected \"!\" but found \"x\"", 1},
    {"comment without first -", Kind::comment, "<!x->", "Invalid Comment: expected \"-\" but found \"x\"", 2},
    {"comment without second -", Kind::comment, "<!-x>", "Invalid Comment: expected \"-\" but found \"x\"",
     3},
    {"-- and two bytes", Kind::comment, "<!--a--bc-->", kDoubleHyphen, kAnyOffset},
    {"-- and one byte at the end", Kind::comment, "<!--a--b", kDoubleHyphen, kAnyOffset},
    {"four hyphens and >", Kind::comment, "<!--a---->", kDoubleHyphen, kAnyOffset},
    {"three hyphens and > at the end", Kind::comment, "<!--a--->", kCommentEnd, 0},
    {"end after --", Kind::comment, "<!--a--", kCommentEnd, 0},
    {"end after -", Kind::comment, "<!--a-", kCommentEnd, 0},
    {"end in the data", Kind::comment, "<!--abc", kCommentEnd, 0},
    {"end in the opening", Kind::comment, "<!", kCommentEnd, 0},
    {"nothing at all", Kind::comment, "", kCommentEnd, 0},

    {"CDATA not at <", Kind::cdata, "x", "Invalid CDATA: expected \"<\" but found \"x\"", 0},
    {"comment instead of CDATA", Kind::cdata, "<!--", "Invalid CDATA: expected \"[\" but found \"-\"", 2},
    {"letter case of the opening counts", Kind::cdata, "<![cdata[x]]>",
     "Invalid CDATA: expected \"C\" but found \"c\"", 3},
    {"blank instead of the second [", Kind::cdata, "<![CDATA x]]>",
     "Invalid CDATA: expected \"[\" but found \" \"", 8},
    {"end after three ]", Kind::cdata, "<![CDATA[a]]]", kCDataEnd, 0},
    {"end in the data", Kind::cdata, "<![CDATA[abc]]", kCDataEnd, 0},
    {"end in the opening", Kind::cdata, "<![CDA", kCDataEnd, 0},
};

TEST(CharDataReader, RaisesOnMalformedInput) {
    for (const auto& row : kErrorRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto node = make_node(row.kind, nullptr);
            // A recognisable earlier value: if the reader stored a partial result before failing,
            // the last check of the loop would see it change.
            node->SetValue("before");
            // No tail is appended here, because extra bytes would turn the rows that end too early
            // into inputs that go on.
            auto in = make_input(kLead + row.input, chunk);
            in->seek(static_cast<std::int64_t>(kLead.size()));
            auto err = catch_error([&] { node->LoadFromStream(*in, nullptr); });
            // Stops the test at once when nothing was raised, as the message and offset below
            // would then mean nothing.
            ASSERT_TRUE(err.raised);
            EXPECT_EQ(err.message, row.message);
            // The end of the input inside a construct is named where the construct opened.
            if (row.offset != kAnyOffset) {
                // Offsets in errors count from the start of the stream, not from where the read
                // began, hence the added length of kLead.
                EXPECT_EQ(err.offset, static_cast<std::int64_t>(kLead.size()) + row.offset);
            }
            // Value is set only once the closing marker was found.
            EXPECT_EQ(node->Value(), "before");
        }
    }
}

// Moves the interesting bytes across the seam one by one. In the comment the nine bytes
// "--b>-c-->" start at 4 + n: with n = 8180 they begin at 8184 and only the last falls into the
// second block, and with n = 8188 they begin exactly at 8192.
TEST(CharDataReader, ValuesLongerThanABlockAndMarkersOnTheSeam) {
    // Every alignment of the closing markers, the comment's one-byte look-ahead and a run of
    // spaces against the end of the first 8192-byte block.
    for (std::size_t n = 8180; n <= 8196; ++n) {
        SCOPED_TRACE(n);
        // A run of plain letters, with nothing in it that a reader could take for the start of a
        // marker or for a space.
        const std::string data(n, 'a');
        {
            TOrqSimpleXMLElemComment comment(nullptr);
            // Before the real end come two near misses: "--b>" is data by the one-byte rule, and
            // the single hyphen in "-c" is data too. A reader that lost its look-ahead at the seam
            // would close early or raise.
            std::string input = "<!--" + data + "--b>-c-->" + kTail;
            nivlo::MemoryStream in(input);
            comment.LoadFromStream(in, nullptr);
            EXPECT_EQ(comment.Value(), data + "--b>-c");
            EXPECT_EQ(in.position(), static_cast<std::int64_t>(input.size() - kTail.size()));
        }
        {
            TOrqSimpleXMLElemCData cdata(nullptr);
            // Four brackets before ">": the last two belong to the closing marker and the first
            // two to the data, so the reader has to hold back a pair of brackets and shift it
            // along, even across two blocks.
            std::string input = "<![CDATA[" + data + "]]]]>" + kTail;
            nivlo::MemoryStream in(input);
            cdata.LoadFromStream(in, nullptr);
            EXPECT_EQ(cdata.Value(), data + "]]");
            EXPECT_EQ(in.position(), static_cast<std::int64_t>(input.size() - kTail.size()));
        }
        {
            TOrqSimpleXMLElemText text(nullptr);
            // Six spaces become one, the two before the TAB become one, and the one after the TAB
            // stays because the TAB ended the run. The second copy of the data carries the scan
            // through another block before the last pair of spaces.
            std::string input = data + "      b  \t c" + data + "  <d/>";
            nivlo::MemoryStream in(input);
            text.LoadFromStream(in, nullptr);
            EXPECT_EQ(text.Value(), data + " b \t c" + data + " ");
            // The four bytes of "<d/>" must remain, since the "<" ends the text without belonging
            // to it.
            EXPECT_EQ(in.position(), static_cast<std::int64_t>(input.size() - 4));
        }
    }
    TOrqSimpleXMLElemComment comment(nullptr);
    // With 20000 bytes the input ends more than two blocks after the comment opened, so the reader
    // must have remembered the opening offset instead of deriving it from the current block.
    nivlo::MemoryStream unclosed("<!--" + std::string(20000, 'x'));
    auto err = catch_error([&] { comment.LoadFromStream(unclosed, nullptr); });
    EXPECT_EQ(err.message, kCommentEnd);
    EXPECT_EQ(err.offset, 0); // where the comment opened
}

TEST(CharDataReader, TextFollowsTheByteRuleForAnyMixOfSpaces) {
    // The text reader looks at eight bytes in one step; every run of spaces must still become
    // one blank wherever it falls against those steps and the stream's pieces.
    auto collapse = [](std::string_view text) {
        std::string out;
        bool blank = false;
        for (char c : text) {
            if (c != ' ' || !blank) out += c;
            blank = c == ' ';
        }
        return out;
    };
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential generator on 32-bit unsigned arithmetic, where overflow wraps by
    // definition. It drops the low 16 bits and returns 15 bits, a number from 0 to 32767.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFFu;
    };
    // Three of ten entries are spaces, so runs are frequent. There is no "<", which would end the
    // text early. 0xA0 and 0xBC are the space and the "<" with the top bit set, so an eight-byte
    // step that mishandled that bit would confuse them.
    const char alphabet[] = {' ', ' ', ' ', 'a', '\t', '\n', '\xE3', '>', '\xA0', '\xBC'};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Lengths from 0 to 69: the empty text, texts shorter than one eight-byte step and texts
        // of several steps with a remainder.
        const std::size_t length = next() % 70;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[next() % sizeof alphabet];
        for (std::size_t chunk : kChunkSizes) {
            // The appended element supplies the "<" that ends the text, even when the text is
            // empty.
            auto in = make_input(text + "<e/>", chunk);
            TOrqSimpleXMLElemText node(nullptr);
            node.LoadFromStream(*in, nullptr);
            // Stops at the first mismatch and prints the generated text, which appears nowhere in
            // the source.
            ASSERT_EQ(node.Value(), collapse(text)) << "text \"" << text << "\", " << chunk_name(chunk);
            // The position counts the bytes as they stood in the input, spaces that were dropped
            // included.
            ASSERT_EQ(in->position(), static_cast<std::int64_t>(text.size()));
        }
    }
}

// Reads text below a document, where decoding applies, and checks that it happens a single time
// and to text nodes alone.
TEST(CharDataReader, TextIsDecodedOnceThroughTheDocument) {
    auto doc = nivlo::test::make_document({sxoAutoIndent, sxoAutoEncodeValue});
    // The root as owner is what links this node to the document and its options; the load call
    // itself is given no document.
    TOrqSimpleXMLElemText text(&doc->Root());
    nivlo::MemoryStream in("a  &lt;&amp;lt;&#65;<");
    text.LoadFromStream(in, nullptr);
    // The two spaces collapse, "&lt;" becomes "<", "&amp;lt;" becomes "&lt;" and is not decoded
    // again, and "&#65;" becomes "A".
    EXPECT_EQ(text.Value(), "a <&lt;A");

    // A handler sees the text after its spaces collapsed, and only the text gets decoded.
    std::vector<std::string> seen;
    // An assigned handler takes the place of the built-in decoding: the expected "x &amp;!" below
    // still holds its reference and has only the handler's mark added.
    doc->OnDecodeValue = [&](TOrqSimpleXML*, std::string& v) {
        seen.push_back(v);
        v += "!";
    };
    TOrqSimpleXMLElemText handled(&doc->Root());
    nivlo::MemoryStream in2("x   &amp;<");
    handled.LoadFromStream(in2, nullptr);
    EXPECT_EQ(handled.Value(), "x &amp;!");
    // Comment and CDATA nodes share the same document while the handler is still assigned, so
    // their unchanged values and the single entry in seen show that they do not pass through it.
    TOrqSimpleXMLElemComment comment(&doc->Root());
    nivlo::MemoryStream in3("<!--&amp;-->");
    comment.LoadFromStream(in3, nullptr);
    TOrqSimpleXMLElemCData cdata(&doc->Root());
    nivlo::MemoryStream in4("<![CDATA[&amp;]]>");
    cdata.LoadFromStream(in4, nullptr);
    EXPECT_EQ(comment.Value(), "&amp;");
    EXPECT_EQ(cdata.Value(), "&amp;");
    EXPECT_EQ(seen, std::vector<std::string>{"x &amp;"});
}

// Separates the two ways a node meets a document: the argument of LoadFromStream receives the
// events, and the owner decides about decoding.
TEST(CharDataReader, ReportsProgressAndTheValueToTheDocumentGiven) {
    auto doc = nivlo::test::make_document({sxoAutoIndent, sxoAutoEncodeValue});
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    std::vector<std::pair<std::string, std::string>> values;
    doc->OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t pos, std::int32_t total) {
        progress.emplace_back(pos, total);
    };
    doc->OnValueParsed = [&](TOrqSimpleXML*, const std::string& name, const std::string& value) {
        values.emplace_back(name, value);
    };

    // This node has no owner, so its events can only reach the document through the argument.
    TOrqSimpleXMLElemComment comment(nullptr);
    nivlo::MemoryStream c("<!-- c -->");
    comment.LoadFromStream(c, doc.get());
    TOrqSimpleXMLElemCData cdata(nullptr);
    nivlo::MemoryStream d("<![CDATA[d]]>");
    cdata.LoadFromStream(d, doc.get());
    // The text node does have an owner, so its value is decoded before it is reported: "a&amp;b"
    // arrives as "a&b".
    TOrqSimpleXMLElemText text(&doc->Root());
    nivlo::MemoryStream t("a&amp;b<");
    text.LoadFromStream(t, doc.get());

    using P = std::pair<std::int32_t, std::int32_t>;
    // Each short input gives one report. The text pair is {8, 8} although the text ends at 7,
    // because the "<" that ended it has been fetched too.
    EXPECT_EQ(progress, (std::vector<P>{{10, 10}, {13, 13}, {8, 8}}));
    using V = std::pair<std::string, std::string>;
    // The names are empty because these nodes have none.
    EXPECT_EQ(values, (std::vector<V>{{"", " c "}, {"", "d"}, {"", "a&b"}}));

    // Without a document nothing is reported.
    progress.clear();
    values.clear();
    // Still owned by the root, so it could find the document; the silence below shows that
    // reporting follows the argument and not the owner.
    TOrqSimpleXMLElemText quiet(&doc->Root());
    nivlo::MemoryStream q("q<");
    quiet.LoadFromStream(q, nullptr);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(values.empty());
}

TEST(CharDataReader, AReadStartedFromAProgressHandlerLeavesTheOuterValueWhole) {
    // The readers build values in buffers kept per thread; a progress handler may start another
    // read on the same thread while a value longer than a block is half built.
    const std::string inner_doc = "<r><!-- inner --><![CDATA[inner]]>inner text</r>";
    // Longer than two blocks of 8192 bytes, so the value is collected over several refills and a
    // handler gets its chance in between.
    const std::string body(20000, 'x');
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        TOrqSimpleXML doc;
        int nested = 0;
        // Assigned to the outer document alone. The inner one has no handler, so the nested load
        // does not start further loads. The inner text holds a comment, a CDATA section and text,
        // so whichever buffer the outer reader uses, the nested load uses the same kind.
        doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t, std::int32_t) {
            TOrqSimpleXML other;
            nivlo::MemoryStream in(inner_doc);
            other.LoadFromStream(in);
            ++nested;
        };
        std::unique_ptr<TOrqSimpleXMLElem> node;
        std::string input;
        if (kind == 0) {
            node = std::make_unique<TOrqSimpleXMLElemComment>(nullptr);
            input = "<!--" + body + "-->";
        } else if (kind == 1) {
            node = std::make_unique<TOrqSimpleXMLElemCData>(nullptr);
            input = "<![CDATA[" + body + "]]>";
        } else {
            node = std::make_unique<TOrqSimpleXMLElemText>(nullptr);
            input = body + "<";
        }
        nivlo::MemoryStream in(input);
        node->LoadFromStream(in, &doc);
        // Guards the test itself: if the handler had not run, the value check below would pass
        // without proving anything.
        EXPECT_GE(nested, 2);
        EXPECT_EQ(node->Value(), body);
    }
}

// One node with its prefix and the exact bytes the writer must produce.
struct WriteRow {
    const char* name;
    Kind kind;
    std::string prefix;
    std::string value;
    std::string expected;
};

// The form is prefix, node, line break. An empty comment or CDATA section still writes its
// markers, but an empty text writes neither prefix nor line break. Values go out as they are
// stored: "a]]>b&" appears between the CDATA markers byte for byte. Without a document text is not
// encoded either.
const WriteRow kWriteRows[] = {
    {"comment", Kind::comment, "  ", " note ", "  <!-- note -->\r\n"},
    {"empty comment", Kind::comment, "", "", "<!---->\r\n"},
    {"comment value written as stored", Kind::comment, "\t", "a-->b\r\nc", "\t<!--a-->b\r\nc-->\r\n"},
    {"CDATA", Kind::cdata, "    ", "x < y", "    <![CDATA[x < y]]>\r\n"},
    {"empty CDATA", Kind::cdata, "", "", "<![CDATA[]]>\r\n"},
    {"CDATA value written as stored", Kind::cdata, "", "a]]>b&", "<![CDATA[a]]>b&]]>\r\n"},
    {"text", Kind::text, "  ", "Hello world ", "  Hello world \r\n"},
    {"text with line breaks", Kind::text, "", "a\r\nb", "a\r\nb\r\n"},
    {"empty text writes nothing", Kind::text, "  ", "", ""},
};

TEST(CharDataWriter, WritesPrefixNodeAndLineBreak) {
    for (const auto& row : kWriteRows) {
        SCOPED_TRACE(row.name);
        auto node = make_node(row.kind, nullptr);
        node->SetValue(row.value);
        EXPECT_EQ(nivlo::test::save_string(*node, row.prefix), row.expected);
    }
}

// One value that holds a "<", a "&", a quote and a byte above 127 is saved from each kind of node,
// so the three outputs differ only by what encoding does.
TEST(CharDataWriter, OnlyTextIsEncodedThroughTheDocument) {
    auto doc = nivlo::test::make_document({sxoAutoIndent, sxoAutoEncodeValue});
    const std::string raw = "a<b&\"\xE9";
    const std::pair<Kind, std::string> rows[] = {
        {Kind::comment, "<!--" + raw + "-->\r\n"},
        {Kind::cdata, "<![CDATA[" + raw + "]]>\r\n"},
        {Kind::text, "a&lt;b&amp;&quot;&#xE9;\r\n"},
    };
    for (const auto& [kind, expected] : rows) {
        auto node = make_node(kind, &doc->Root());
        node->SetValue(raw);
        EXPECT_EQ(nivlo::test::save_string(*node), expected);
        // Encoding must work on a copy; otherwise a second save would encode the value twice.
        EXPECT_EQ(node->Value(), raw);
    }
    // The handler sees the bare value. The prefix and the line break are put around its result, so
    // "t" with two blanks gives "  [t]".
    doc->OnEncodeValue = [](TOrqSimpleXML*, std::string& v) { v = "[" + v + "]"; };
    TOrqSimpleXMLElemText text(&doc->Root());
    text.SetValue("t");
    EXPECT_EQ(nivlo::test::save_string(text, "  "), "  [t]\r\n");
}

// The counter belongs to the document and goes on over separate SaveToStream calls, although each
// node here writes to its own stream. The empty text writes no byte and still counts as the third
// step.
TEST(CharDataWriter, ReportsSaveProgressOncePerNodeEvenWhenNothingIsWritten) {
    auto doc = nivlo::test::make_document({sxoAutoIndent});
    std::vector<std::int32_t> positions;
    doc->OnSaveProgress = [&](TOrqSimpleXML*, std::int32_t pos, std::int32_t) { positions.push_back(pos); };
    for (Kind kind : {Kind::comment, Kind::cdata, Kind::text}) {
        auto node = make_node(kind, nullptr);
        nivlo::MemoryStream out;
        node->SaveToStream(out, "", doc.get());
    }
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(CharDataWriter, UsesTheStreamsLineBreak) {
    for (Kind kind : {Kind::comment, Kind::cdata, Kind::text}) {
        auto node = make_node(kind, nullptr);
        node->SetValue("v");
        nivlo::MemoryStream out;
        // The stream decides the line break, so the writers must ask it and not write CR LF
        // themselves. The value has no line break of its own that could disturb the check.
        out.set_line_break("\n");
        node->SaveToStream(out, "", nullptr);
        // Calling back() on an empty string is undefined, so an empty output has to end the test
        // here.
        ASSERT_FALSE(out.data().empty());
        EXPECT_EQ(out.data().find('\r'), std::string::npos) << out.data();
        EXPECT_EQ(out.data().back(), '\n');
    }
}

TEST(CharDataWriter, WhatIsWrittenReadsBackTheSame) {
    // Values chosen to come back unchanged: the comment has a tolerated "--x>", the CDATA section
    // has brackets but no "]]>", and the text has single spaces only, because a longer run would
    // be collapsed when read.
    const std::pair<Kind, std::string> rows[] = {
        {Kind::comment, " a-b\r\n--x> <&> "},
        {Kind::cdata, "]]x]>\r\n<&>]a"},
        {Kind::text, "a b\tc\r\n d"},
    };
    for (const auto& [kind, value] : rows) {
        auto node = make_node(kind, nullptr);
        node->SetValue(value);
        std::string written = nivlo::test::save_string(*node, "");
        auto again = make_node(kind, nullptr);
        // A text run reads up to the next "<": give it one where the line ends.
        std::string bytes = kind == Kind::text ? written.substr(0, written.size() - 2) + "<" : written;
        // For text the two bytes cut off are the writer's CR LF, which would otherwise become part
        // of the value. For the other kinds the line break stays in the input and is left unread
        // behind the closing marker.
        nivlo::MemoryStream in(bytes);
        again->LoadFromStream(in, nullptr);
        EXPECT_EQ(again->Value(), value);
    }
}

// Lets the stream fail after every possible number of accepted bytes, so each single write of the
// comment, from prefix to line break, meets the error once.
TEST(CharDataWriter, FailingWriteRaises) {
    TOrqSimpleXMLElemComment comment(nullptr);
    comment.SetValue("abc");
    const std::string full = nivlo::test::save_string(comment, "  ");
    // The limit stays below the full length, because a stream that accepts everything has no
    // reason to fail.
    for (std::int64_t limit = 0; limit < static_cast<std::int64_t>(full.size()); ++limit) {
        SCOPED_TRACE(limit);
        nivlo::test::FailingStream out(limit);
        EXPECT_THROW(comment.SaveToStream(out, "  ", nullptr), nivlo::StreamError);
        // The accepted bytes must be the exact beginning of the full output: nothing reordered,
        // skipped or written twice.
        EXPECT_EQ(out.data(), full.substr(0, static_cast<std::size_t>(limit)));
    }
}

} // namespace
