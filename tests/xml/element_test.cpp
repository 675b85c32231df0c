// The element reader, the child scanner, their writers, and deep nesting.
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
using nivlo::test::kDefaultDeclaration;
using nivlo::test::load_document;
using nivlo::test::make_document;
using nivlo::test::make_input;
using nivlo::test::save_string;

namespace {

// Bytes after an element must stay unread.
const std::string kTail = "<z/>";
// No row expects a negative offset, so this value can't be mistaken for a real one; a row that
// carries it has its message compared but not its offset.
constexpr std::int64_t kAnyOffset = -2;

// The children as "kind(name or value)" items, one blank between them.
std::string describe_children(TOrqSimpleXMLElem& elem) {
    // Builds the text that the tests compare child lists with. An element shows its prefix, so a
    // child p:e gives elem(p:e). A node of another class, such as a processing instruction, shows
    // as other instead of being left out.
    std::string out;
    // The pointer may be null, so the loop condition tests it before it asks for the count; an
    // element without a list then gives an empty string.
    TOrqSimpleXMLElems* items = elem.items_if_any();
    for (std::int64_t i = 0; items && i < items->Count(); ++i) {
        TOrqSimpleXMLElem* child = items->Item(i);
        if (!out.empty()) out += ' ';
        if (dynamic_cast<TOrqSimpleXMLElemClassic*>(child))
            out += "elem(" + child->FullName() + ")";
        else if (dynamic_cast<TOrqSimpleXMLElemText*>(child))
            out += "text(" + std::string(child->Value()) + ")";
        else if (dynamic_cast<TOrqSimpleXMLElemComment*>(child))
            out += "comment(" + std::string(child->Value()) + ")";
        else if (dynamic_cast<TOrqSimpleXMLElemCData*>(child))
            out += "cdata(" + std::string(child->Value()) + ")";
        else
            out += "other";
    }
    return out;
}

// depth elements, each the only child of the one before.
std::string nested(std::int64_t depth) {
    // Each level takes 7 bytes, 3 for the start tag and 4 for the end tag, so a million levels
    // reserve 7,000,000 bytes up front. A depth of 2 gives <a><a></a></a>, and a depth of 0 gives
    // an empty string.
    std::string s;
    s.reserve(static_cast<std::size_t>(depth) * 7);
    for (std::int64_t i = 0; i < depth; ++i)
        s += "<a>";
    for (std::int64_t i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// One element to read and what it looks like when saved. The input holds the element alone,
// without kTail, because its size is also the stream position the reader has to end at.
struct LoadRow {
    const char* name;
    std::string input;
    std::string saved;    // what the element writes afterwards, two-space indent
    bool complete = true; // false: the input ends inside the element, which raises nothing
};

// The saved text has no XML declaration, since the root element is written and not the document.
// An element whose content is a single text run stays on one line, while other content puts each
// child on a line of its own. Of several prefixes the last one survives: a:b:c is saved as b:c.
const LoadRow kLoadRows[] = {
    {"empty-element tag", "<a/>", "<a/>\r\n"},
    {"start tag and end tag", "<a></a>", "<a/>\r\n"},
    {"white space before />", "<a\t\r\n/>", "<a/>\r\n"},
    {"attributes, blank before />", "<a x=\"1\"  y='2' />", "<a x=\"1\" y=\"2\"/>\r\n"},
    {"line break before >", "<a x=\"1\"\n></a>", "<a x=\"1\"/>\r\n"},
    {"blank after the name only", "<a >t</a>", "<a>t</a>\r\n"},
    {"text only", "<a>  Hello   big\tworld \r\n </a>", "<a>Hello big\tworld \r\n </a>\r\n"},
    {"> as text", "<a>></a>", "<a>></a>\r\n"},
    // Kept byte for byte up to the first "?>", on a line of its own like a comment.
    {"processing instructions in content", "<a><?dbfo keep-together=\"always\"?><b>t<?hard-pagebreak ?>u</b></a>",
     "<a>\r\n  <?dbfo keep-together=\"always\"?>\r\n  <b>\r\n    t\r\n    <?hard-pagebreak ?>\r\n    u\r\n  </b>\r\n</a>\r\n"},
    {"a processing instruction ends at the first ?>", "<a><?p a>b ?? ?>c</a>", "<a>\r\n  <?p a>b ?? ?>\r\n  c\r\n</a>\r\n"},
    {"white space before the end tag's >", "<a><b>t</b\r\n\t></a >", "<a>\r\n  <b>t</b>\r\n</a>\r\n"},
    {"white space between children dropped", "<a>\r\n\t<b/>  <c></c>\n</a>",
     "<a>\r\n  <b/>\r\n  <c/>\r\n</a>\r\n"},
    {"nesting indents", "<a><b><c>t</c></b></a>", "<a>\r\n  <b>\r\n    <c>t</c>\r\n  </b>\r\n</a>\r\n"},
    {"children with attributes and values", "<a><b x='1'>v</b><c/></a>",
     "<a>\r\n  <b x=\"1\">v</b>\r\n  <c/>\r\n</a>\r\n"},
    {"mixed content", "<a>x<b/> y </a>", "<a>\r\n  x\r\n  <b/>\r\n  y \r\n</a>\r\n"},
    {"single comment stays a child", "<a><!-- c --></a>", "<a>\r\n  <!-- c -->\r\n</a>\r\n"},
    {"single CDATA stays a child", "<a><![CDATA[x < y]]></a>", "<a>\r\n  <![CDATA[x < y]]>\r\n</a>\r\n"},
    {"text beside a comment stays a child", "<a>t<!--c--></a>", "<a>\r\n  t\r\n  <!--c-->\r\n</a>\r\n"},
    {"end tag in another letter case", "<Ab>t</aB>", "<Ab>t</Ab>\r\n"},
    {"prefix, end tag in another letter case", "<x:a>t</X:A>", "<x:a>t</x:a>\r\n"},
    {"a:b:c closed by a:b:c", "<a:b:c></a:b:c>", "<b:c/>\r\n"},
    {"a:b:c closed by b:c", "<a:b:c></b:c>", "<b:c/>\r\n"},
    {"a:b:c closed by x:b:c", "<a:b:c>t</q:r:B:C>", "<b:c>t</b:c>\r\n"},
    {"colon before the name", "<:a/>", "<a/>\r\n"},
    {"= and quote are name bytes", "<a=b\"c>t</a=b\"c>", "<a=b\"c>t</a=b\"c>\r\n"},
    {"? after the attributes joins the name", "<a x=\"1\"?>t</a?>", "<a? x=\"1\">t</a?>\r\n"},
    {"? after an empty attribute list", "<a ?></a?>", "<a?/>\r\n"},
    {"bytes of 128 and above", "<\xE5\x90\x8D>\xE5\x80\xA4</\xE5\x90\x8D>",
     "<\xE5\x90\x8D>\xE5\x80\xA4</\xE5\x90\x8D>\r\n"},
    {"input ends in the start tag", "<a", "", false},
    {"input ends in the attributes", "<a x=\"1\"", "", false},
};

// A successful read has to leave the stream directly behind the element, so that a caller can go
// on reading from there. Each row runs with each chunk size, because the result must not depend on
// how many bytes a read call returns.
TEST(ElementReader, ReadsOneElementAndStopsBehindIt) {
    for (const auto& row : kLoadRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto doc = make_document({sxoAutoIndent});
            // The tail goes behind complete rows only. Behind an unfinished start tag such as <a
            // it would become part of that tag, and the row would no longer test input that just
            // ends.
            auto in = make_input(row.input + (row.complete ? kTail : ""), chunk);
            doc->Root().LoadFromStream(*in, nullptr);
            // The reader fetches whole blocks and so sees bytes past the element, which it has to
            // give back. For <a/> followed by the tail the stream holds 8 bytes, and the position
            // must be 4.
            EXPECT_EQ(in->position(), static_cast<std::int64_t>(row.input.size()));
            // For the incomplete rows this compares with an empty string: the root never got a
            // name, and a nameless element without children writes nothing.
            EXPECT_EQ(save_string(doc->Root()), row.saved);
        }
    }
}

// An input that must raise, with the exact message and the byte offset, counted from 0 at the
// start of the input.
struct ErrorRow {
    const char* name;
    std::string input;
    std::string message;
    std::int64_t offset; // kAnyOffset: not checked
};

std::string begin_error(const std::string& byte) {
    return "Invalid XML Element: Expected beginning of tag but \"" + byte + "\" found";
}
std::string end_error(const std::string& byte) {
    return "Invalid XML Element: Expected end of tag but \"" + byte + "\" found";
}
// Both names are given as the message shows them, prefix included. The found name is empty when
// the input ends before an end tag, and it keeps a leading blank, as in the row for </ a>.
std::string end_tag_error(const std::string& expected, const std::string& found) {
    return "Invalid XML Element: Erroneous end of tag, expecting </" + expected + "> but </" + found +
           "> found";
}
const std::string kNoName = "Invalid XML Element: malformed tag found (no valid name)";
std::string attr_error(const std::string& byte) {
    return "Invalid XML Element: Unexpected character in property declaration (\"" + byte + "\" found)";
}
// The two blanks before the word found belong to the expected message, which is compared byte for
// byte.
std::string quote_error(const std::string& byte) {
    return "Invalid XML Element: Unexpected character in property declaration. Expecting \" or ' but \"" +
           byte + "\"  found";
}

// Where a byte is at fault, the offset is that byte's: <a/x> gives 3, the x. A wrong end tag is
// reported at its closing bracket, so <a>t</b> gives 7. A comment, CDATA section or processing
// instruction cut off by the end of the input is reported at its opening bracket, which is why
// those rows expect 3.
const ErrorRow kErrorRows[] = {
    {"not at <", "a/>", begin_error("a"), 0},
    {"blank before <", " <a/>", begin_error(" "), 0},
    {"/ not followed by >", "<a/x>", end_error("x"), 3},
    {"blank between / and >", "<a/ >", end_error(" "), 3},
    {"blank before the name", "< a>", kNoName, 1},
    {"colon does not count as a name", "<:\ta>", kNoName, 2},
    {"empty start tag", "<>", kNoName, 1},
    {"prefix without a name", "<p:>", kNoName, 3},
    {"prefix without a name, empty-element tag", "<p:/>", kNoName, 3},
    {"end tag where a start tag belongs", "</a>", kNoName, 1},
    {"empty start tag as a child", "<r><></></r>", kNoName, 4},
    {"other end tag", "<a>t</b>", end_tag_error("a", "b"), 7},
    {"inner element closed by the outer end tag", "<a><b>t</a>", end_tag_error("b", "a"), 10},
    {"prefix missing in the end tag", "<x:a></a>", end_tag_error("x:a", "a"), 8},
    {"blank before the end tag's name", "<a></ a>", end_tag_error("a", " a"), 7},
    {"letter case beyond ASCII counts", "<\xC3\xA4>t</\xC3\x84>", end_tag_error("\xC3\xA4", "\xC3\x84"), 9},
    {"input ends in the text", "<a>text", end_tag_error("a", ""), 0},
    // A name holding a control byte names it by its code: the message is never cut at a NUL.
    {"control bytes in the names", std::string("<a\0b>t</a\tb>", 13), end_tag_error("a0x00b", "a0x09b"), 11},
    {"input ends in a processing instruction", "<a><?pi ?", "Invalid Processing Instruction: Unexpected end of data", 3},
    {"input ends after the start tag", "<a>", end_tag_error("a", ""), 0},
    {"input ends in a child's name", "<a><b", end_tag_error("a", ""), 0},
    {"input ends in a child's attributes", "<r><a x=\"1\"", end_tag_error("r", ""), 3},
    {"name followed by >", "<a x>", attr_error(">"), 4},
    {"= followed by >", "<a x=>", quote_error(">"), 5},
    {"attribute error in a child", "<r><b x=\"1\"y>", attr_error(">"), 12},
    {"second attribute list after ?", "<a x=\"1\"? y=\"2\">", attr_error("?"), kAnyOffset},
    {"white space after ? in an empty-element tag", "<a x=\"1\"?\t/>", attr_error("?"), kAnyOffset},
    {"second list after an empty one", "<a ? x=\"1\">", attr_error("?"), kAnyOffset},
    {"-- inside a comment", "<r><!-- a -- b --></r>", "Invalid Comment: \"--\" not allowed inside comments",
     kAnyOffset},
    {"input ends in a comment", "<r><!--x</r>", "Invalid Comment: Unexpected end of data", 3},
    {"input ends in a CDATA section", "<r><![CDATA[x</r>", "Invalid CDATA: Unexpected end of data", 3},
    {"<![CDATA and TAB", "<r><![CDATA\t[x]]></r>", "Invalid CDATA: expected \"<\" but found \"!\"", 4},
    {"<![CDATA and LF", "<r><![CDATA\n[x]]></r>", "Invalid CDATA: expected \"<\" but found \"!\"", 4},
    {"<![CDATA and CR LF", "<r><![CDATA\r\n[x]]></r>", "Invalid CDATA: expected \"<\" but found \"[\"", 5},
    {"<![CDATA, TAB, no [", "<r><![CDATA\tx]]></r>", begin_error("!"), 4},
};

// Message and offset have to be the same for each chunk size, so an error found just behind a
// block seam must still count its offset from the start of the input and not from the start of the
// block.
TEST(ElementReader, RaisesOnMalformedInput) {
    for (const auto& row : kErrorRows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto doc = make_document({sxoAutoIndent});
            auto in = make_input(row.input, chunk);
            auto err = catch_error([&] { doc->Root().LoadFromStream(*in, nullptr); });
            // An ASSERT leaves the whole test at the first input that raises nothing, before the
            // message and offset of an error that did not happen are compared.
            ASSERT_TRUE(err.raised);
            EXPECT_EQ(err.message, row.message);
            if (row.offset != kAnyOffset) {
                EXPECT_EQ(err.offset, row.offset);
            }
        }
    }
}

// Pins down what a caller finds after an error: children finished before it stay in the root,
// while the element being read at that moment is gone together with its own children. In the first
// row c and t stay, and d is lost along with e.
TEST(ElementReader, FailedLoadKeepsWhatWasBuiltBefore) {
    struct Row {
        const char* name;
        std::string input;
        std::string children;
    };
    // An element that raised while loading is destroyed rather than added; its name never
    // reaches the root, whose own load did not finish either.
    const Row rows[] = {
        {"a child element, a text, and an element that raised", "<r><c/>t<d><e/><!-- x", "elem(c) text(t)"},
        {"a text alone so far", "<r>t<!-- x", "text(t)"},
        {"a text before a child element that raised", "<r>t<d>u<!-- x", "text(t)"},
        {"a text inside an element that raised", "<r><d>t<!-- x", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            auto doc = make_document({sxoAutoIndent});
            // The old name shows when the reader assigns names. If it did so on reading the start
            // tag, the root would be called r after the failed load.
            doc->Root().SetName("old");
            auto in = make_input(row.input, chunk);
            auto err = catch_error([&] { doc->Root().LoadFromStream(*in, nullptr); });
            EXPECT_EQ(err.message, "Invalid Comment: Unexpected end of data");
            EXPECT_EQ(describe_children(doc->Root()), row.children);
            EXPECT_EQ(doc->Root().Name(), "old");
        }
    }
}

TEST(ElementReader, AReadStartedFromAProgressHandlerKeepsBothTreesApart) {
    // Children wait in a per-thread list until their element ends; a progress handler may start
    // another load on the same thread while the outer root's children are still waiting.
    std::string outer = "<r>";
    // The 3000 elements come to about 49,900 bytes, more than six blocks of 8192, so the handler
    // runs several times while children read earlier are still waiting for their parent to end.
    for (int i = 0; i < 3000; ++i)
        outer += "<a k=\"" + std::to_string(i) + "\">x</a>";
    outer += "<z><y/></z></r>";
    TOrqSimpleXML doc;
    int nested = 0;
    // The inner load runs to its end inside the handler, on the same thread. Its document is a
    // separate object without a handler, so the nesting stops at one level.
    doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t, std::int32_t) {
        TOrqSimpleXML other;
        nivlo::MemoryStream in(std::string("<q><b/><c>t</c><d><e/></d></q>"));
        other.LoadFromStream(in);
        // Checked inside the handler, while the outer load is still open: a child of the outer
        // root that slipped into the inner tree would show up here as an extra elem(a).
        EXPECT_EQ(describe_children(other.Root()), "elem(b) elem(c) elem(d)");
        EXPECT_EQ(other.Root().Items().Item(2)->Items().Count(), 1);
        ++nested;
    };
    nivlo::MemoryStream in(outer);
    doc.LoadFromStream(in);
    // Without this the test would also pass if the handler had never run and no load had been
    // nested at all.
    EXPECT_GE(nested, 3);
    TOrqSimpleXMLElems& items = doc.Root().Items();
    // 3000 a elements and the final z. The count has to hold before the loop below uses fixed
    // indexes, hence an ASSERT.
    ASSERT_EQ(items.Count(), 3001);
    // Each element carries its own index in k, so a child that was lost, doubled or moved while
    // the inner load ran is noticed at the exact place.
    for (std::int64_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(items.Item(i)->Name(), "a");
        ASSERT_EQ(items.Item(i)->Value(), "x");
        ASSERT_EQ(items.Item(i)->Properties().Item(0)->Value.view(), std::to_string(i));
    }
    EXPECT_EQ(items.Item(3000)->Name(), "z");
    EXPECT_EQ(describe_children(*items.Item(3000)), "elem(y)");
}

// Callers may keep the reference that Items() returns, so a load has to refill that list object
// and must not replace or drop it, even when the new content has no child nodes to store.
TEST(ElementReader, AChildListSomeoneHoldsSurvivesALoadThatLeavesItEmpty) {
    auto doc = make_document({sxoAutoIndent});
    TOrqSimpleXMLElems& held = doc->Root().Items();
    // The first two inputs leave the list without children, one with a text that becomes the
    // element's value and one with nothing. The third fills the same list again.
    for (std::string_view input : {"<r>only text</r>", "<r></r>", "<r><a>t</a><b/></r>"}) {
        SCOPED_TRACE(input);
        auto in = make_input(std::string(input), 0);
        doc->Root().LoadFromStream(*in, nullptr);
        // Compares addresses, not contents: a new list with equal children would fail here,
        // because the held reference would then point to a list no longer in use.
        EXPECT_EQ(doc->Root().items_if_any(), &held) << "the list asked for before stays the same object";
    }
    // The tree is that of the third input alone, so each load replaced what the one before it had
    // left.
    EXPECT_EQ(describe_children(doc->Root()), "elem(a) elem(b)");
    EXPECT_EQ(save_string(*doc),
              std::string(kDefaultDeclaration) + "<r>\r\n  <a>t</a>\r\n  <b/>\r\n</r>\r\n");
}

TEST(ElementReader, ErrorLeavesTheStreamWhereTheBlockReadEnded) {
    // No seek back after an error: the stream stays at the end of the 8192-byte block read.
    auto doc = make_document({sxoAutoIndent});
    // The input is 20,005 bytes long and fails at offset 3, far from the end of the first block,
    // so the position checked below can't be confused with the place of the error.
    nivlo::MemoryStream in("<a/x>" + std::string(20000, ' '));
    ASSERT_TRUE(catch_error([&] { doc->Root().LoadFromStream(in, nullptr); }).raised);
    EXPECT_EQ(in.position(), 8192);
}

// Input that ends inside the start tag raises nothing, so the caller gets no error to tell it that
// the load was incomplete. The root then keeps the name it had and doesn't take the partial one.
TEST(ElementReader, InputEndingInTheStartTagKeepsTheOldName) {
    auto doc = make_document({sxoAutoIndent});
    doc->Root().SetName("old");
    nivlo::MemoryStream in("<new");
    doc->Root().LoadFromStream(in, nullptr);
    EXPECT_EQ(doc->Root().Name(), "old");
    EXPECT_EQ(save_string(doc->Root()), "<old/>\r\n");
}

// Events are sent to the document passed as the second argument. Most tests here pass null and get
// none; this one passes the document that owns the root.
TEST(ElementReader, ReportsProgressAndParseEventsForTheElementGivenTheDocument) {
    struct Row {
        const char* input;
        std::vector<std::string> events;
    };
    // The reader and its child scanner report after every block read; children get no
    // document and report nothing; the tag and value come once, after the whole subtree.
    const Row rows[] = {
        {"<r>text</r>", {"progress 11/11", "progress 11/11", "progress 11/11", "tag r", "value r=text"}},
        {"<r><a>x</a><b/></r>",
         {"progress 19/19", "progress 19/19", "progress 19/19", "progress 19/19", "tag r", "value r="}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        auto doc = make_document({sxoAutoIndent});
        // The three handlers append to one vector, so the comparison covers the order between
        // kinds of events as well as their number and text.
        std::vector<std::string> events;
        doc->OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t pos, std::int32_t total) {
            events.push_back("progress " + std::to_string(pos) + "/" + std::to_string(total));
        };
        doc->OnTagParsed = [&](TOrqSimpleXML*, const std::string& name) { events.push_back("tag " + name); };
        doc->OnValueParsed = [&](TOrqSimpleXML*, const std::string& name, const std::string& value) {
            events.push_back("value " + name + "=" + value);
        };
        nivlo::MemoryStream in(row.input);
        doc->Root().LoadFromStream(in, doc.get());
        EXPECT_EQ(events, row.events);
    }
}

// Calls the scanner directly, on input that starts inside an element, behind its start tag. It
// stores the children in the list, consumes the end tag and returns that tag's name, leaving the
// comparison with the start tag to its caller. Input that ends early gives an empty name and
// raises nothing.
TEST(ChildScanner, ReadsChildrenUpToTheEndTagAndReturnsItsName) {
    struct Row {
        const char* name;
        std::string input;
        std::string returned;
        std::string children;
        bool complete = true;
    };
    const Row rows[] = {
        {"end tag at once", "</a>", "a", ""},
        {"every kind of child", "  x <b/><!--c-->\t<![CDATA[d]]>\r\n<p:e>v</p:e></p:q>", "p:q",
         "text(x ) elem(b) comment(c) cdata(d) elem(p:e)"},
        {"several colons keep the last prefix", "</a:b:c>", "b:c", ""},
        {"an empty prefix leaves the name alone", "</:b>", "b", ""},
        {"an empty prefix after a colon", "</a::b>", "b", ""},
        {"a colon at the end", "</a:b:>", "b:", ""},
        {"input ends in the end tag", "<b/></a:b", "", "elem(b)", false},
        // White space may follow the name, and is not part of it; before it, it is.
        {"white space after the end tag's name is dropped", "</ a\t\r\n >", " a", ""},
        {"empty end tag", "</>", "", ""},
        {"input ends in undecided markup", "<b/><c", "", "elem(b)", false},
        {"input ends in text", "t", "", "text(t)", false},
        {"a text alone", " x </a>", "a", "text(x )"},
        {"a text before a child", "x<b>y</b></a>", "a", "text(x) elem(b)"},
        {"no input", "", "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            TOrqSimpleXMLElemClassic parent(nullptr);
            // A child left over from before the load. The expected lists don't contain it, so a
            // scanner that appended without clearing first would show elem(stale) in each row.
            auto stale = std::make_unique<TOrqSimpleXMLElemClassic>(&parent);
            stale->SetName("stale");
            parent.Items().Add(std::move(stale));
            auto in = make_input(row.input + (row.complete ? kTail : ""), chunk);
            EXPECT_EQ(parent.Items().LoadFromStream(*in, nullptr), row.returned);
            EXPECT_EQ(describe_children(parent), row.children);
            // The end tag counts as read but the tail doesn't: for </a> the position is 4. In the
            // incomplete rows the whole input is used up.
            EXPECT_EQ(in->position(), static_cast<std::int64_t>(row.input.size()));
            // The children are built before they reach the list, so the link back to the owner is
            // checked for each of them.
            for (std::int64_t i = 0; i < parent.Items().Count(); ++i)
                EXPECT_EQ(parent.Items().Item(i)->Parent(), &parent);
        }
    }
}

// A list that belongs to no element reads content the same way; its children have no parent.
TEST(ChildScanner, AListOfNoElementReadsChildrenToo) {
    struct Row {
        const char* name;
        std::string input;
        std::string children;
    };
    const Row rows[] = {
        {"a text alone", "x</a>", "text(x)"},
        {"a text, then an element with attributes", "x<b k=\"v\">y</b></a>", "text(x) elem(b)"},
        {"an element, then a text", "<b/>x</a>", "elem(b) text(x)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Null stands for the owning element. The scanner must not reach through it, neither for a
        // text that would otherwise become the element's value nor for the parent of a child.
        TOrqSimpleXMLElems list(nullptr);
        nivlo::MemoryStream in(row.input);
        EXPECT_EQ(list.LoadFromStream(in, nullptr), "a");
        std::string children;
        for (std::int64_t i = 0; i < list.Count(); ++i) {
            TOrqSimpleXMLElem* child = list.Item(i);
            EXPECT_EQ(child->Parent(), nullptr);
            if (!children.empty()) children += ' ';
            // The rows produce only texts and elements, so one cast tells them apart. FullName
            // includes a prefix, if there is one.
            children += dynamic_cast<TOrqSimpleXMLElemText*>(child) ? "text(" + std::string(child->Value()) + ")"
                                                                    : "elem(" + child->FullName() + ")";
        }
        EXPECT_EQ(children, row.children);
    }
}

TEST(ElementReader, ConstructsOnTheBlockSeamAndLongerThanABlock) {
    // White space of growing length drags every construct of the start tag, the content and
    // the end tag across the seams of each reader's 8192-byte blocks.
    const std::string pattern = " \t\r\n";
    const std::string saved =
        "<r>\r\n  <a x=\"1\"/>\r\n  <!--c-->\r\n  <![CDATA[d]]>\r\n  <b>t</b>\r\n</r>\r\n";
    // The range runs from 8 bytes below the block size to 6 above it, so a construct moves over a
    // seam one byte at a time. The bracket that opens <a stands at offset 3 + n, which goes from
    // 8187 to 8201 and hits 8192, the first byte of the second block, when n is 8189.
    for (std::size_t n = 8184; n <= 8198; ++n) {
        SCOPED_TRACE(n);
        std::string ws;
        // Cycles through blank, TAB, CR and LF, so that different white space bytes, and the two
        // halves of a line break, fall on a seam as n grows.
        for (std::size_t i = 0; i < n; ++i)
            ws += pattern[i % pattern.size()];
        std::string input = "<r>" + ws + "<a" + ws + "x" + ws + "=" + ws + "\"1\"" + ws + "/>" + ws +
                            "<!--c-->" + ws + "<![CDATA[d]]>" + ws + "<b>" + ws + "t</b>" + ws + "</r>";
        auto doc = make_document({sxoAutoIndent});
        nivlo::MemoryStream in(input + kTail);
        doc->Root().LoadFromStream(in, nullptr);
        // More than ten runs of about 8192 bytes lie in front of the tail, and the position must
        // still be exact after the readers have handed over to each other many times.
        EXPECT_EQ(in.position(), static_cast<std::int64_t>(input.size()));
        EXPECT_EQ(save_string(doc->Root()), saved);
    }

    // Longer than two blocks of 8192 bytes, so the value is spread over at least three of them. It
    // serves in turn as text, comment, CDATA section, attribute value and element name, which
    // makes each reader join pieces from several blocks.
    const std::string big(20000, 'x');
    const std::string input = "<r><t>" + big + "</t><!--" + big + "--><![CDATA[" + big + "]]><e v=\"" + big +
                              "\"/><" + big + ">v</" + big + "></r>";
    const std::string expected = "<r>\r\n  <t>" + big + "</t>\r\n  <!--" + big + "-->\r\n  <![CDATA[" + big +
                                 "]]>\r\n  <e v=\"" + big + "\"/>\r\n  <" + big + ">v</" + big +
                                 ">\r\n</r>\r\n";
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        auto doc = make_document({sxoAutoIndent});
        auto in = make_input(input, chunk);
        doc->Root().LoadFromStream(*in, nullptr);
        // A plain comparison inside EXPECT_TRUE reports a mismatch without printing two strings of
        // more than 100,000 bytes.
        EXPECT_TRUE(save_string(doc->Root()) == expected);
    }
}

// The test asks for no particular result: an input may load or raise. It fails only when something
// other than the library's error leaves the reader, or when that error has an unknown message or
// an impossible offset.
TEST(ElementReader, NoByteSequenceRaisesAnythingButTheLibrarysError) {
    // Every string of up to four bytes from the markup alphabet, alone and behind the start of
    // an element, and of up to three bytes behind prefixes that lead into the other readers.
    // Only EOrqSimpleXMLError may leave, with an offset inside the input.
    const std::string alphabet = "<>/!-[]:=\"a ";
    // The number is the longest tail tried behind the prefix. With 12 bytes in the alphabet there
    // are 22,621 tails of up to four bytes and 1,885 of up to three, about 50,900 inputs in all,
    // so raising a limit by one makes its share some twelve times larger.
    const std::pair<std::string, std::size_t> prefixes[] = {
        {"", 4}, {"<r>", 4}, {"<r><!-", 3}, {"<r><![CDATA", 3}, {"<r x", 3}};
    std::vector<std::string> tails = {""};
    for (int len = 1; len <= 4; ++len) {
        // New strings are collected apart, because adding to tails while the loop below walks over
        // it could move its storage and invalidate the iterators.
        std::vector<std::string> longer;
        for (const auto& t : tails)
            if (t.size() == static_cast<std::size_t>(len - 1))
                for (char c : alphabet)
                    longer.push_back(t + c);
        tails.insert(tails.end(), longer.begin(), longer.end());
    }
    int failures = 0;
    for (const auto& [prefix, longest] : prefixes) {
        for (const auto& tail : tails) {
            if (tail.size() > longest) continue;
            const std::string input = prefix + tail;
            TOrqSimpleXMLElemClassic elem(nullptr);
            nivlo::MemoryStream in(input);
            try {
                elem.LoadFromStream(in, nullptr);
            } catch (const EOrqSimpleXMLError& e) {
                const std::string message = e.what();
                // These are the readers the inputs can lead into. The alphabet has no question
                // mark, so no processing instruction can start; adding one would call for that
                // reader's message in this list too.
                bool known = message.rfind("Invalid XML Element: ", 0) == 0 ||
                             message.rfind("Invalid Comment: ", 0) == 0 ||
                             message.rfind("Invalid CDATA: ", 0) == 0;
                // An offset equal to the size is valid, since an error may be found right at the
                // end of the input.
                bool placed = e.offset() >= 0 && e.offset() <= static_cast<std::int64_t>(input.size());
                // The counter goes up only for a bad result, because the left side of the
                // condition is tested first. The first ten are described in full, and the check
                // behind the loops still reports the total.
                if ((!known || !placed) && ++failures <= 10)
                    ADD_FAILURE() << "input [" << input << "]: " << message << " at " << e.offset();
            } catch (const std::exception& e) {
                // Reached by exceptions the handler above didn't take, such as a range error from
                // the standard library. Each one counts as a failure, whatever its text says.
                if (++failures <= 10) ADD_FAILURE() << "input [" << input << "] raised " << e.what();
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Shows how a line is put together: first the prefix, then the indent string once per level, then
// the node. With a TAB as prefix and two blanks as indent, c at level 2 is written behind a TAB
// and four blanks.
TEST(ElementWriter, LayoutFollowsNestingIndentStringAndPrefix) {
    struct Row {
        const char* name;
        TOrqSimpleXMLOptions options;
        const char* indent;
        const char* prefix;
        std::string saved;
    };
    // b holds an element and a text, so its content is spread over lines; d holds a text alone and
    // stays on one line.
    const std::string input = "<a><b><c/>t</b><d>v</d></a>";
    const Row rows[] = {
        {"two spaces",
         {sxoAutoIndent},
         "  ",
         "",
         "<a>\r\n  <b>\r\n    <c/>\r\n    t\r\n  </b>\r\n  <d>v</d>\r\n</a>\r\n"},
        {"one TAB",
         {sxoAutoIndent},
         "\t",
         "",
         "<a>\r\n\t<b>\r\n\t\t<c/>\r\n\t\tt\r\n\t</b>\r\n\t<d>v</d>\r\n</a>\r\n"},
        {"prefix in front of every line",
         {sxoAutoIndent},
         "  ",
         "\t",
         "\t<a>\r\n\t  <b>\r\n\t    <c/>\r\n\t    t\r\n\t  </b>\r\n\t  <d>v</d>\r\n\t</a>\r\n"},
        {"without sxoAutoIndent", {}, "  ", "", "<a>\r\n<b>\r\n<c/>\r\nt\r\n</b>\r\n<d>v</d>\r\n</a>\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto doc = make_document(row.options, row.indent);
        nivlo::MemoryStream in(input);
        doc->Root().LoadFromStream(in, nullptr);
        EXPECT_EQ(save_string(doc->Root(), row.prefix), row.saved);
    }
}

// A root without a name writes neither its tags nor its value, while its children are still saved.
TEST(ElementWriter, NamelessElementsWriteOnlyTheirChildren) {
    auto doc = make_document({sxoAutoIndent});
    TOrqSimpleXMLElemClassic& root = doc->Root();
    root.SetValue("never written");
    EXPECT_EQ(save_string(root), "");

    for (const char* name : {"b", "c"}) {
        // The child gets its parent in the constructor, and the list then takes over ownership
        // through the moved pointer.
        auto child = std::make_unique<TOrqSimpleXMLElemClassic>(&root);
        child->SetName(name);
        root.Items().Add(std::move(child));
    }
    // The children keep the indent of level 1 although no line was written for the root above
    // them.
    EXPECT_EQ(save_string(root), "  <b/>\r\n  <c/>\r\n");

    // A named element with both children and a value writes the children only.
    root.SetName("a");
    EXPECT_EQ(save_string(root), "<a>\r\n  <b/>\r\n  <c/>\r\n</a>\r\n");
}

// The value is decoded on reading and encoded on writing, so &lt; is held in memory as a plain
// bracket, and the byte E9 leaves as &#xE9;. A name is encoded on writing but taken as it stands
// on reading.
TEST(ElementWriter, NamesAndValuesAreEncodedOnWritingOnly) {
    auto doc = make_document({sxoAutoIndent, sxoAutoEncodeValue});
    nivlo::MemoryStream in("<a&b x=\"&lt;\">x&lt;y\xE9</a&b>");
    doc->Root().LoadFromStream(in, nullptr);
    EXPECT_EQ(doc->Root().Name(), "a&b");
    EXPECT_EQ(doc->Root().Value(), "x<y\xE9");
    const std::string saved = "<a&amp;b x=\"&lt;\">x&lt;y&#xE9;</a&amp;b>\r\n";
    EXPECT_EQ(save_string(doc->Root()), saved);
    // Saving must not change the tree: the value in memory is still the decoded one, so a second
    // save would not encode it twice.
    EXPECT_EQ(doc->Root().Value(), "x<y\xE9");

    // Names are never decoded, so the encoded name is what comes back.
    auto again = make_document({sxoAutoIndent, sxoAutoEncodeValue});
    nivlo::MemoryStream in2(saved);
    again->Root().LoadFromStream(in2, nullptr);
    EXPECT_EQ(again->Root().Name(), "a&amp;b");
    EXPECT_EQ(again->Root().Value(), "x<y\xE9");
}

TEST(ElementWriter, UsesTheStreamsLineBreak) {
    auto doc = make_document({sxoAutoIndent});
    nivlo::MemoryStream in("<a><b>t</b><!--c--></a>");
    doc->Root().LoadFromStream(in, nullptr);
    nivlo::MemoryStream out;
    // The line break is a setting of the output stream. The other saves in this group, which leave
    // it alone, end their lines with CR LF.
    out.set_line_break("\n");
    doc->Root().SaveToStream(out, "", nullptr);
    EXPECT_EQ(out.data(), "<a>\n  <b>t</b>\n  <!--c-->\n</a>\n");
}

TEST(ElementWriter, ReportsSaveProgressOncePerNodeAfterItsSubtree) {
    auto doc = make_document({sxoAutoIndent});
    nivlo::MemoryStream in("<r><a>t</a><!--c--><b><c/></b></r>");
    doc->Root().LoadFromStream(in, nullptr);
    std::vector<std::string> seen;
    // The writer's output so far tells which node reported.
    nivlo::MemoryStream out;
    // Relies on each line having reached the stream before its node is reported. The view is
    // fetched anew on each call, since the output has grown in the meantime.
    doc->OnSaveProgress = [&](TOrqSimpleXML*, std::int32_t pos, std::int32_t) {
        std::string_view d = out.data();
        // The output ends with a line break, at size - 2. Searching from size - 3 skips it and
        // finds the one before. After <r> and the line of a, the size is 17: the search finds 3,
        // the line starts at 5, and its 10 bytes are cut out without the final break.
        std::size_t line_start = d.rfind("\r\n", d.size() - 3);
        // No earlier break means that the output is a single line, which starts at 0.
        line_start = line_start == std::string_view::npos ? 0 : line_start + 2;
        seen.push_back(std::to_string(pos) + ":" +
                       std::string(d.substr(line_start, d.size() - 2 - line_start)));
    };
    doc->Root().SaveToStream(out, "", doc.get());
    // Children come before the element that holds them, so b is reported with its end tag, after
    // c, and r comes last. The text inside a is that element's value and not a node, so the count
    // ends at 5.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"1:  <a>t</a>", "2:  <!--c-->", "3:    <c/>", "4:  </b>", "5:</r>"}));
}

// Fails the output at each possible byte. The error has to reach the caller wherever it strikes,
// and what was accepted until then must be the exact beginning of the full text.
TEST(ElementWriter, FailingWriteRaisesAndWritesOnlyAPrefix) {
    auto doc = load_document("<r><a x=\"1\">t</a><!--c--><![CDATA[d]]><b/>u<e></e></r>", {sxoAutoIndent});
    const std::string full = save_string(*doc);
    // The limit stays below the full size, so each round has at least one byte that can't be
    // written. Round 0 fails on the very first one.
    for (std::int64_t limit = 0; limit < static_cast<std::int64_t>(full.size()); ++limit) {
        SCOPED_TRACE(limit);
        nivlo::test::FailingStream out(limit);
        EXPECT_THROW(doc->SaveToStream(out), nivlo::StreamError);
        EXPECT_EQ(out.data(), full.substr(0, static_cast<std::size_t>(limit)));
    }
    // With room for exactly the full text the save succeeds, which shows that the errors above
    // came from the limit alone and that nothing is written beyond the expected bytes.
    nivlo::test::FailingStream roomy(static_cast<std::int64_t>(full.size()));
    doc->SaveToStream(roomy);
    EXPECT_EQ(roomy.data(), full);
}

// Takes one small document through the whole path: load, look at the tree, save, load the result
// and save again. The leading blanks of the first text disappear and the run of three blanks
// becomes one, while the content of the comment and the CDATA section is untouched.
TEST(DocumentRoundTrip, WorkedExampleIsWrittenByteForByte) {
    const std::string input = "<root><item id=\"1\">  Hello   world </item><flag></flag><!-- note -->"
                              "<data><![CDATA[x < y]]></data></root>";
    const std::string saved = std::string(kDefaultDeclaration) + "<root>\r\n"
                                                                 "  <item id=\"1\">Hello world </item>\r\n"
                                                                 "  <flag/>\r\n"
                                                                 "  <!-- note -->\r\n"
                                                                 "  <data>\r\n"
                                                                 "    <![CDATA[x < y]]>\r\n"
                                                                 "  </data>\r\n"
                                                                 "</root>\r\n";
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        auto doc = load_document(input, {sxoAutoIndent}, chunk);
        EXPECT_EQ(describe_children(doc->Root()), "elem(item) elem(flag) comment( note ) elem(data)");
        EXPECT_EQ(save_string(*doc), saved);
        // What was written reads back to the same tree and the same bytes.
        auto again = load_document(saved, {sxoAutoIndent}, chunk);
        EXPECT_EQ(save_string(*again), saved);
    }
}

TEST(DocumentRoundTrip, MixedContentIsAFixedPoint) {
    // A text among other children ends before the line break the writer put after it, so the
    // output reads back as what was written: a second pass changes nothing.
    const std::string input = "<r>one <b>two</b>three\r\n\t\t<c/>a\r\n  b  \r\n</r>";
    // The blank behind one is kept, but the line break and TABs behind three are dropped. In the
    // last text the inner line break stays, each run of two blanks shrinks to one, and the break
    // at its end goes.
    const std::string first = std::string(kDefaultDeclaration) +
                              "<r>\r\n  one \r\n  <b>two</b>\r\n  three\r\n  <c/>\r\n  a\r\n b \r\n</r>\r\n";
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        auto doc = load_document(input, {sxoAutoIndent}, chunk);
        EXPECT_EQ(save_string(*doc), first);
        auto again = load_document(first, {sxoAutoIndent}, chunk);
        EXPECT_EQ(save_string(*again), first);
    }
}

// Reading, counting, saving and destroying the tree all have to cope with this depth, where one
// deep call per level could exhaust the stack.
TEST(DeepNesting, HundredThousandLevelsLoadAndSave) {
    constexpr std::int64_t depth = 100000;
    // An attribute and a text run on every level send the readers and writers of both to the
    // document at every depth.
    std::string input;
    for (std::int64_t i = 0; i < depth; ++i)
        input += "<a x=\"1\">t";
    for (std::int64_t i = 0; i < depth; ++i)
        input += "</a>";
    // Without sxoAutoIndent every line starts at column 0, which keeps the output linear.
    auto doc = load_document(input, {});
    // The count includes the root: 100,000 elements and 99,999 text nodes make 199,999. The
    // innermost t has no sibling, so it is its element's value and not a node.
    EXPECT_EQ(doc->Root().SubtreeCount(), 2 * depth - 1);
    std::string expected(kDefaultDeclaration);
    // Starts at 1 because the innermost level is written differently, on one line. For a depth of
    // 2 this gives one start tag and one t on lines of their own, then the inner element, then one
    // end tag.
    for (std::int64_t i = 1; i < depth; ++i)
        expected += "<a x=\"1\">\r\nt\r\n";
    expected += "<a x=\"1\">t</a>\r\n";
    for (std::int64_t i = 1; i < depth; ++i)
        expected += "</a>\r\n";
    EXPECT_TRUE(save_string(*doc) == expected);
}

// Checks both sides of the limit, so neither a lower limit nor one that lets an extra level
// through goes unnoticed.
TEST(DeepNesting, TheLimitLoadsAndOneLevelMoreIsRefused) {
    auto doc = load_document(nested(nivlo::kMaxNestingDepth), {});
    EXPECT_EQ(doc->Root().SubtreeCount(), nivlo::kMaxNestingDepth);
    // A tree that may be loaded must also be writable, so the saver is run at the greatest depth
    // the reader accepts.
    EXPECT_FALSE(save_string(*doc).empty());

    auto deeper = make_document({});
    auto err = catch_error([&] { nivlo::test::load_string(*deeper, nested(nivlo::kMaxNestingDepth + 1)); });
    EXPECT_EQ(err.message, "Invalid XML Element: elements nested too deeply (more than 250000 levels)");
}

// Four times the limit: input far beyond it has to end in the same ordinary error as one level too
// many, and not in an exhausted stack.
TEST(DeepNesting, MillionLevelsFailWithAClearError) {
    auto doc = make_document({});
    auto err = catch_error([&] { nivlo::test::load_string(*doc, nested(1000000)); });
    EXPECT_EQ(err.message, "Invalid XML Element: elements nested too deeply (more than 250000 levels)");
}

} // namespace
