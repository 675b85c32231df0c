// The nodes that live only in the prolog: the XML declaration, DOCTYPE, the stylesheet
// instruction and the node that keeps any other construct byte for byte. Each reader is run on
// its own, from the construct's "<", and each writer's line is compared whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orq_simple_xml.h"
#include "xml/test_streams.h"

namespace {

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

// The readers of the declaration and of the DOCTYPE both report a cut construct with this text, so
// the tables for both use it.
constexpr const char* kEndOfData = "Invalid Comment: Unexpected end of data";
// The stylesheet's reader has its own text for the same case, also when the cut falls inside an
// attribute's value.
constexpr const char* kSheetEnd = "Invalid Stylesheet: Unexpected end of data";

// It turns what a node holds into one string, so a single table can serve every kind of node. A
// declaration gives its three fields, such as "1.0|UTF-8|no", a stylesheet its attributes, and any
// other node its value.
std::string describe(const TOrqSimpleXMLElem& node) {
    if (auto* h = dynamic_cast<const TOrqSimpleXMLElemHeader*>(&node))
        return h->Version + "|" + h->Encoding + "|" + (h->Standalone ? "yes" : "no");
    if (dynamic_cast<const TOrqSimpleXMLElemSheet*>(&node)) {
        std::string out;
        // The list is null when the node has no attributes. The result is then empty, as the row
        // with the bare "<?xml-stylesheet?>" expects.
        if (TOrqSimpleXMLProps* props = node.properties_if_any()) {
            for (std::int64_t i = 0; i < props->Count(); ++i) {
                const TOrqSimpleXMLProp* p = props->Item(i);
                if (i > 0) out += " ";
                // The prefix and its colon appear only when there is a prefix: "x:href=a" against
                // "href=a".
                out += (p->NameSpace.empty() ? "" : p->NameSpace + ":") + p->Name + "=" + p->Value;
            }
        }
        return out;
    }
    return std::string(node.Value());
}

// When an error is expected, only the input and the error are used, and the columns between them
// are left empty.
struct NodeRow {
    const char* name;
    std::string input;
    std::string kept;    // describe() after loading
    std::string written; // what the writer then produces
    std::string rest;    // left unread after the construct
    std::string error;   // empty: none expected
};

using Factory = std::function<std::unique_ptr<TOrqSimpleXMLElem>()>;

// Each row is run once for each chunk size, so a construct split between two reads must give the
// same node, the same end position and the same error as one that arrives whole.
void check_rows(const Factory& make, const std::vector<NodeRow>& rows) {
    for (const NodeRow& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            // A fresh node for each run keeps values from the previous chunk size from hiding a
            // field that the reader failed to set.
            auto node = make();
            auto in = make_input(r.input, chunk);
            // The reader gets no document, so no options, hooks or events take part and the table
            // shows the node's own rules.
            auto raised = catch_error([&] { node->LoadFromStream(*in, nullptr); });
            if (!r.error.empty()) {
                EXPECT_TRUE(raised.raised);
                EXPECT_EQ(raised.message, r.error);
                continue;
            }
            // A failure here leaves the whole function, so the rows after it are not run.
            ASSERT_FALSE(raised.raised) << raised.message;
            EXPECT_EQ(describe(*node), r.kept);
            // The stream must stand just after the construct's last ">", however much the reader
            // took in at a time, because whatever reads next starts there. For a 27-byte input
            // with the 6 bytes "\r\n<r/>" as the rest, that is position 21.
            EXPECT_EQ(in->position(), static_cast<std::int64_t>(r.input.size() - r.rest.size()));
            // These nodes have no name even when the text contains one, such as the "html" of a
            // DOCTYPE.
            EXPECT_EQ(node->Name(), "");
            EXPECT_EQ(nivlo::test::save_string(*node), r.written);
        }
    }
}

// Counts the writes, to see that a node's line goes out in one piece.
class CountingStream : public nivlo::MemoryStream {
  public:
    // Each call counts once, whatever its size, and is then passed on, so the text can still be
    // examined.
    std::int64_t write(const char* buf, std::int64_t count) override {
        ++writes;
        return MemoryStream::write(buf, count);
    }
    int writes = 0;
};

} // namespace

TEST(PrologNodes, DeclarationKeepsVersionEncodingAndStandaloneOnly) {
    // Loading replaces the constructor's defaults: a declaration without an encoding leaves it
    // empty, not "iso-8859-1". Names match in any case, but only the exact value "yes" sets
    // Standalone. The writer leaves out an empty encoding and a standalone that is not "yes", so a
    // "no" that was read is not written back. Values are kept raw, and a double quote becomes
    // "&quot;" because the writer always puts double quotes around them.
    const std::vector<NodeRow> rows = {
        {"double quotes", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", "1.0|UTF-8|no",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", "", ""},
        {"single quotes and a blank before the end",
         "<?xml version='1.0' encoding='UTF-8' standalone='no' ?>", "1.0|UTF-8|no",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", "", ""},
        {"version only", "<?xml version=\"1.0\"?>", "1.0||no", "<?xml version=\"1.0\"?>\r\n", "", ""},
        {"standalone yes", "<?xml version=\"1.0\" standalone=\"yes\"?>", "1.0||yes",
         "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n", "", ""},
        {"standalone YES is not yes", "<?xml version=\"1.0\" standalone=\"YES\"?>", "1.0||no",
         "<?xml version=\"1.0\"?>\r\n", "", ""},
        {"names in any case", "<?xml VERSION='1.1' Encoding='Shift_JIS'?>", "1.1|Shift_JIS|no",
         "<?xml version=\"1.1\" encoding=\"Shift_JIS\"?>\r\n", "", ""},
        {"the last of equal names wins", "<?xml version='1' version='2'?>", "2||no",
         "<?xml version=\"2\"?>\r\n", "", ""},
        {"other pseudo-attributes are dropped", "<?xml version='1.0' foo='bar' encoding='e'?>", "1.0|e|no",
         "<?xml version=\"1.0\" encoding=\"e\"?>\r\n", "", ""},
        {"no attributes at all", "<?xml ?>", "||no", "<?xml version=\"\"?>\r\n", "", ""},
        {"line breaks between the parts", "<?xml\r\n version=\"1.0\"\r\n?>", "1.0||no",
         "<?xml version=\"1.0\"?>\r\n", "", ""},
        {"a double quote in a value", "<?xml version='1\"0' encoding='a\"b'?>", "1\"0|a\"b|no",
         "<?xml version=\"1&quot;0\" encoding=\"a&quot;b\"?>\r\n", "", ""},
        {"entities are not decoded", "<?xml version=\"1.0\" encoding=\"&amp;\"?>", "1.0|&amp;|no",
         "<?xml version=\"1.0\" encoding=\"&amp;\"?>\r\n", "", ""},
        {"stops just after the end", "<?xml version=\"1.0\"?>\r\n<r/>", "1.0||no",
         "<?xml version=\"1.0\"?>\r\n", "\r\n<r/>", ""},
        {"\">\" without \"?\"", "<?xml version=\"1.0\">", "", "", "",
         "Invalid Header: expected \"?\" but found \">\""},
        {"\"/\" without \"?\"", "<?xml version=\"1.0\"/>", "", "", "",
         "Invalid Header: expected \"?\" but found \"/\""},
        {"\"?\" not followed by \">\"", "<?xml version=\"1.0\"?x", "", "", "",
         "Invalid Header: expected \">\" but found \"x\""},
        {"upper-case l", "<?xmL version=\"1.0\"?>", "", "", "",
         "Invalid Header: expected \"l\" but found \"L\""},
        {"not at the \"<\"", " <?xml version=\"1.0\"?>", "", "", "",
         "Invalid Header: expected \"<\" but found \" \""},
        {"attribute error passes through", "<?xml version=1.0?>", "", "", "",
         "Invalid XML Element: Unexpected character in property declaration. Expecting \" or ' but \"1\"  "
         "found"},
        {"cut after \"?\"", "<?xml version=\"1.0\"?", "", "", "", kEndOfData},
        {"cut after the attributes", "<?xml version=\"1.0\"", "", "", "", kEndOfData},
        {"cut inside a value", "<?xml version=\"1.0", "", "", "", kEndOfData},
        {"cut in the opening", "<?xm", "", "", "", kEndOfData},
        {"empty input", "", "", "", "", kEndOfData},
    };
    check_rows([] { return std::make_unique<TOrqSimpleXMLElemHeader>(nullptr); }, rows);
}

TEST(PrologNodes, DeclarationDefaultsAndWriter) {
    // A declaration that was built and not loaded carries these defaults, the same text that a
    // save puts before a document without one.
    TOrqSimpleXMLElemHeader h(nullptr);
    EXPECT_EQ(h.Version, "1.0");
    EXPECT_EQ(h.Encoding, "iso-8859-1");
    EXPECT_FALSE(h.Standalone);
    EXPECT_EQ(h.Parent(), nullptr);
    EXPECT_EQ(h.Name(), "");
    EXPECT_EQ(nivlo::test::save_string(h), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n");
    // The indent is written once, in front of the line.
    EXPECT_EQ(nivlo::test::save_string(h, "  "), "  <?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n");

    TOrqSimpleXMLElemClassic owner(nullptr);
    // A parent passed to the constructor is what Parent() returns, and it does not change the
    // defaults.
    TOrqSimpleXMLElemHeader owned(&owner);
    EXPECT_EQ(owned.Parent(), &owner);
    EXPECT_EQ(owned.Version, "1.0");

    h.Version = "";
    h.Encoding = "";
    h.Standalone = true;
    // The version is written even when empty, while an empty encoding drops the whole attribute.
    EXPECT_EQ(nivlo::test::save_string(h), "<?xml version=\"\" standalone=\"yes\"?>\r\n");
}

TEST(PrologNodes, DocTypeKeepsItsTextTrimmed) {
    // This text serves as input, as expected value and as expected output, so a change to any byte
    // of it, line breaks included, fails the test.
    const std::string subset = "r [\r\n  <!ELEMENT r (a|b)*>\r\n  <!ATTLIST r id CDATA #IMPLIED>\r\n]";
    // Outside the brackets the first ">" ends the construct, even within quotes: "a "x>y"" stops
    // after "x" and leaves the rest unread. Inside them a ">" is text, and the first "]" outside a
    // literal, comment or instruction closes the subset, however many "[" came before. The writer
    // always puts one blank after the keyword, so "<!DOCTYPEr>" is saved as "<!DOCTYPE r>". The
    // row with control bytes passes its length, 21, because a NUL would otherwise cut the input
    // short.
    const std::vector<NodeRow> rows = {
        {"system identifier", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
         "html SYSTEM \"about:legacy-compat\"", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">\r\n", "", ""},
        {"internal subset over several lines", "<!DOCTYPE " + subset + ">\r\n<r/>", subset,
         "<!DOCTYPE " + subset + ">\r\n", "\r\n<r/>", ""},
        {"no blank after the keyword", "<!DOCTYPEr>", "r", "<!DOCTYPE r>\r\n", "", ""},
        {"blanks and controls trimmed at both ends", std::string("<!DOCTYPE \t\x01\0r s\x1F \r\n>", 21),
         "r s", "<!DOCTYPE r s>\r\n", "", ""},
        {"byte 127 is not trimmed", "<!DOCTYPE r\x7F>", "r\x7F", "<!DOCTYPE r\x7F>\r\n", "", ""},
        {"a \">\" in a literal ends it", "<!DOCTYPE a \"x>y\">", "a \"x", "<!DOCTYPE a \"x>\r\n", "y\">", ""},
        {"brackets do not nest", "<!DOCTYPE a [ [ ] >tail", "a [ [ ]", "<!DOCTYPE a [ [ ]>\r\n", "tail", ""},
        {"a \"]\" outside a subset is text", "<!DOCTYPE a ]>", "a ]", "<!DOCTYPE a ]>\r\n", "", ""},
        // In the subset, literals, comments and processing instructions are passed over whole.
        {"\"]\" and \">\" in the subset's literals, comments and PIs",
         "<!DOCTYPE r [<!ENTITY rsqb \"]\"><!ENTITY e '<![CDATA[x]]>'><!-- ] > --><?pi ]>?>]>t",
         "r [<!ENTITY rsqb \"]\"><!ENTITY e '<![CDATA[x]]>'><!-- ] > --><?pi ]>?>]",
         "<!DOCTYPE r [<!ENTITY rsqb \"]\"><!ENTITY e '<![CDATA[x]]>'><!-- ] > --><?pi ]>?>]>\r\n", "t", ""},
        {"\">\" inside the subset is kept", "<!DOCTYPE a [ > ] x>", "a [ > ] x", "<!DOCTYPE a [ > ] x>\r\n",
         "", ""},
        {"nothing after the keyword", "<!DOCTYPE>", "", "<!DOCTYPE >\r\n", "", ""},
        {"bytes are not decoded", "<!DOCTYPE \xE3\x81\x82 [<!ENTITY e \"&amp;\">]>",
         "\xE3\x81\x82 [<!ENTITY e \"&amp;\">]", "<!DOCTYPE \xE3\x81\x82 [<!ENTITY e \"&amp;\">]>\r\n", "",
         ""},
        {"lower-case keyword", "<!doctype x>", "", "", "", "Invalid Header: expected \"D\" but found \"d\""},
        {"wrong letter", "<!DOCTYPF x>", "", "", "", "Invalid Header: expected \"E\" but found \"F\""},
        {"not a markup declaration", "<?DOCTYPE x>", "", "", "",
         "Invalid Header: expected \"!\" but found \"?\""},
        {"subset never closed", "<!DOCTYPE a [ >", "", "", "", kEndOfData},
        {"cut after the name", "<!DOCTYPE a", "", "", "", kEndOfData},
        {"cut in the keyword", "<!DOC", "", "", "", kEndOfData},
    };
    check_rows([] { return std::make_unique<TOrqSimpleXMLElemDocType>(nullptr); }, rows);
}

// The event and the node get different texts: the event receives everything between the keyword
// and the closing ">", and the node keeps it with both ends trimmed.
TEST(PrologNodes, DocTypeReportsItsUntrimmedText) {
    TOrqSimpleXML doc;
    std::vector<std::pair<std::string, std::string>> values;
    doc.OnValueParsed = [&](TOrqSimpleXML* s, const std::string& n, const std::string& v) {
        EXPECT_EQ(s, &doc);
        values.emplace_back(n, v);
    };
    int progress_calls = 0;
    doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t, std::int32_t) { ++progress_calls; };
    TOrqSimpleXMLElemDocType node(nullptr);
    nivlo::MemoryStream in(std::string("<!DOCTYPE  r [ ] \r\n>"));
    // The node has no parent, so the events reach the document that is passed as the argument
    // here.
    node.LoadFromStream(in, &doc);
    EXPECT_EQ(node.Value(), "r [ ]");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], std::make_pair(std::string(), std::string("  r [ ] \r\n")));
    // Only a lower bound is checked, so how often the reader reports its progress is left open.
    EXPECT_GE(progress_calls, 1);

    values.clear();
    TOrqSimpleXMLElemDocType quiet(nullptr);
    nivlo::MemoryStream again(std::string("<!DOCTYPE r>"));
    // The handlers on doc are still assigned, but this load is given no document, so nothing may
    // be reported to them.
    quiet.LoadFromStream(again, nullptr);
    EXPECT_TRUE(values.empty());
}

TEST(PrologNodes, StylesheetKeepsItsPseudoAttributesRaw) {
    // Unlike the declaration, this node keeps every attribute in its order, with prefixes and
    // repeated names. Values stay as written, so "&amp;" is neither decoded on reading nor escaped
    // again on writing. Only a double quote changes, to "&quot;", because the writer uses double
    // quotes. A fault in the attributes keeps the attribute reader's own message, while one in the
    // frame around them is reported as "Invalid Stylesheet".
    const std::vector<NodeRow> rows = {
        {"type and href", "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>", "type=text/xsl href=s.xsl",
         "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n", "", ""},
        {"single quotes and a blank before the end", "<?xml-stylesheet type='text/css' href='a.css' ?>rest",
         "type=text/css href=a.css", "<?xml-stylesheet type=\"text/css\" href=\"a.css\"?>\r\n", "rest", ""},
        {"no attributes", "<?xml-stylesheet?>", "", "<?xml-stylesheet?>\r\n", "", ""},
        {"values are not decoded", "<?xml-stylesheet href=\"a&amp;b&#233;\"?>", "href=a&amp;b&#233;",
         "<?xml-stylesheet href=\"a&amp;b&#233;\"?>\r\n", "", ""},
        {"prefixed name", "<?xml-stylesheet x:href=\"a\"?>", "x:href=a",
         "<?xml-stylesheet x:href=\"a\"?>\r\n", "", ""},
        {"equal names both kept", "<?xml-stylesheet a=\"1\" a=\"2\"?>", "a=1 a=2",
         "<?xml-stylesheet a=\"1\" a=\"2\"?>\r\n", "", ""},
        {"a double quote in a value", "<?xml-stylesheet href='a\"b'?>", "href=a\"b",
         "<?xml-stylesheet href=\"a&quot;b\"?>\r\n", "", ""},
        {"line breaks between the parts", "<?xml-stylesheet\r\nhref=\"a\"\r\n?>", "href=a",
         "<?xml-stylesheet href=\"a\"?>\r\n", "", ""},
        {"\">\" without \"?\"", "<?xml-stylesheet href=\"a\">", "", "", "",
         "Invalid Stylesheet: expected \"?\" but found \">\""},
        {"\"?\" not followed by \">\"", "<?xml-stylesheet href=\"a\"?x", "", "", "",
         "Invalid Stylesheet: expected \">\" but found \"x\""},
        {"wrong last letter", "<?xml-stylesheeT?>", "", "", "",
         "Invalid Stylesheet: expected \"t\" but found \"T\""},
        {"underscore for hyphen", "<?xml_stylesheet?>", "", "", "",
         "Invalid Stylesheet: expected \"-\" but found \"_\""},
        {"attribute error passes through", "<?xml-stylesheet href=\"a\" !?>", "", "", "",
         "Invalid XML Element: Unexpected character in property declaration (\"!\" found)"},
        {"cut after \"?\"", "<?xml-stylesheet href=\"a\"?", "", "", "", kSheetEnd},
        {"cut inside a value", "<?xml-stylesheet href=\"a", "", "", "", kSheetEnd},
        {"cut in the opening", "<?xml-style", "", "", "", kSheetEnd},
    };
    check_rows([] { return std::make_unique<TOrqSimpleXMLElemSheet>(nullptr); }, rows);
}

TEST(PrologNodes, StylesheetInADocumentWithEncodingOptionsStaysRaw) {
    TOrqSimpleXML doc; // default options encode values; prolog nodes must not be touched
    // The value holds both an entity and a high byte. Decoding would turn "&amp;" into "&", and
    // encoding would turn the byte E9 into "&#xE9;", so a hook called in either direction would
    // show.
    nivlo::MemoryStream in(std::string("<?xml-stylesheet href=\"a&amp;b\xE9\"?><r/>"));
    doc.LoadFromStream(in);
    ASSERT_EQ(doc.Prolog().Count(), 1);
    EXPECT_EQ(doc.Prolog().Item(0)->Properties().Item(0)->Value, "a&amp;b\xE9");
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    // The output opens with the stylesheet. The default declaration is added when the prolog is
    // empty, not when it merely lacks a declaration.
    EXPECT_EQ(out.data(), "<?xml-stylesheet href=\"a&amp;b\xE9\"?>\r\n<r/>\r\n");
}

TEST(PrologNodes, RawNodeKeepsTheConstructAsWritten) {
    // The value is the whole construct with its delimiters, and the writer adds nothing but the CR
    // LF. An instruction ends at "?>", so a lone ">" inside it is text. A construct opened by "<!"
    // ends at the first ">" outside brackets, so "<!x [>]>" includes both.
    const std::vector<NodeRow> rows = {
        {"processing instruction", "<?pi x?>tail", "<?pi x?>", "<?pi x?>\r\n", "tail", ""},
        {"a \">\" inside", "<?pi a>b?>", "<?pi a>b?>", "<?pi a>b?>\r\n", "", ""},
        {"markup declaration with brackets", "<!x [>]>t", "<!x [>]>", "<!x [>]>\r\n", "t", ""},
        {"high bytes and line breaks", "<?pi \xE3\x81\x82\r\n?>", "<?pi \xE3\x81\x82\r\n?>",
         "<?pi \xE3\x81\x82\r\n?>\r\n", "", ""},
        {"instruction never closed", "<?pi", "", "", "",
         "Invalid Document: Unexpected end of data in file prolog"},
        {"subset never closed", "<!x [>", "", "", "",
         "Invalid Document: Unexpected end of data in file prolog"},
    };
    check_rows([] { return std::make_unique<PrologRawNode>(nullptr); }, rows);
}

TEST(PrologNodes, EachWriterWritesOneLineInOneWriteAndReportsOnce) {
    TOrqSimpleXML doc;
    std::vector<std::int32_t> positions;
    doc.OnSaveProgress = [&](TOrqSimpleXML*, std::int32_t p, std::int32_t) { positions.push_back(p); };

    // The helper takes the node over, fills it without a document, so that loading reports nothing
    // to doc, and hands it back.
    auto loaded = [](std::unique_ptr<TOrqSimpleXMLElem> node, const std::string& text) {
        nivlo::MemoryStream in(text);
        node->LoadFromStream(in, nullptr);
        return node;
    };
    std::vector<std::unique_ptr<TOrqSimpleXMLElem>> nodes;
    // The declaration is the one node not loaded from text, so its constructor's defaults are what
    // gets written.
    nodes.push_back(std::make_unique<TOrqSimpleXMLElemHeader>(nullptr));
    nodes.push_back(loaded(std::make_unique<TOrqSimpleXMLElemDocType>(nullptr), "<!DOCTYPE r [\n<!x>\n]>"));
    nodes.push_back(
        loaded(std::make_unique<TOrqSimpleXMLElemSheet>(nullptr), "<?xml-stylesheet a='1' b='2'?>"));
    nodes.push_back(loaded(std::make_unique<PrologRawNode>(nullptr), "<?pi?>"));
    for (auto& node : nodes) {
        // A new stream for each node starts the count of writes at zero. The DOCTYPE contains line
        // breaks of its own and must still go out in one write.
        CountingStream out;
        node->SaveToStream(out, "", &doc);
        SCOPED_TRACE(out.data());
        EXPECT_EQ(out.writes, 1);
        // With fewer than two bytes, size() - 2 would wrap round to a huge number and substr would
        // throw, so the test stops here first.
        ASSERT_GE(out.data().size(), 2u);
        EXPECT_EQ(out.data().substr(out.data().size() - 2), "\r\n");
    }
    // The counter belongs to the document, not to the stream, so four nodes saved to four streams
    // report 1 to 4, one report for each node.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 3, 4}));
}
