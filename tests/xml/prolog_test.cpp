// The prolog list: the scanner that turns everything before the root element into nodes and
// stops exactly at the root's "<", the writer, and the declaration lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orq_simple_xml.h"
#include "xml/test_streams.h"

namespace {

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::kDefaultDeclaration;
using nivlo::test::make_input;

// Expected messages are compared as whole strings, so rewording either one in the library fails
// its rows. The first is raised for a character other than a blank, a byte-order-mark byte or "<"
// before the root, as in "abc<r/>"; the second when the input ends inside a construct that is kept
// raw.
constexpr const char* kPrologText = "Invalid Document: Unexpected text in file prolog";
constexpr const char* kPrologConstructEnd = "Invalid Document: Unexpected end of data in file prolog";

// One short text per node, naming its kind and what it kept.
std::string describe(const TOrqSimpleXMLElem* node) {
    // Version, encoding and standalone come from their own fields, separated by bars so that a
    // missing encoding stays visible: a declaration with only version 1.0 gives "decl(1.0||no)".
    if (auto* h = dynamic_cast<const TOrqSimpleXMLElemHeader*>(node))
        return "decl(" + h->Version + "|" + h->Encoding + "|" + (h->Standalone ? "yes" : "no") + ")";
    if (dynamic_cast<const TOrqSimpleXMLElemDocType*>(node))
        return "doctype(" + std::string(node->Value()) + ")";
    if (dynamic_cast<const TOrqSimpleXMLElemComment*>(node))
        return "comment(" + std::string(node->Value()) + ")";
    if (dynamic_cast<const PrologRawNode*>(node)) return "raw(" + std::string(node->Value()) + ")";
    if (dynamic_cast<const TOrqSimpleXMLElemSheet*>(node)) {
        std::string out = "sheet(";
        // The property list may be null, so a stylesheet without attributes gives "sheet()".
        if (TOrqSimpleXMLProps* props = node->properties_if_any()) {
            for (std::int64_t i = 0; i < props->Count(); ++i) {
                const TOrqSimpleXMLProp* p = props->Item(i);
                if (i > 0) out += " ";
                // The prefix and its colon are added only when there is a namespace, so a plain
                // attribute reads "href=s.xsl" and not ":href=s.xsl".
                out += (p->NameSpace.empty() ? "" : p->NameSpace + ":") + p->Name + "=" + p->Value;
            }
        }
        return out + ")";
    }
    // An unforeseen node kind becomes a text that matches no expected entry, so the comparison
    // fails and prints it.
    return "unexpected node kind";
}

// Comparing lists of texts checks kind, content, order and number of nodes in one expectation, and
// a failure prints both lists readably.
std::vector<std::string> describe_all(const TOrqSimpleXMLElemsProlog& prolog) {
    std::vector<std::string> out;
    for (std::int64_t i = 0; i < prolog.Count(); ++i)
        out.push_back(describe(prolog.Item(i)));
    return out;
}

// One case for check_scan. The nodes are checked for failing inputs too: they are the ones
// completed before the error, and the construct that failed is not among them.
struct ScanRow {
    const char* name;
    std::string input;
    std::vector<std::string> nodes;
    std::string rest;  // what the scanner must leave unread (when no error)
    std::string error; // empty: none expected
};

// Scans the input and checks the nodes, the stream position and the error.
void check_scan(const ScanRow& r, std::size_t chunk, TOrqSimpleXML* document = nullptr) {
    auto in = make_input(r.input, chunk);
    TOrqSimpleXMLElemsProlog prolog;
    // The error is caught rather than left to end the test, because the nodes gathered up to that
    // point are compared next.
    auto raised = catch_error([&] { prolog.LoadFromStream(*in, document); });
    EXPECT_EQ(describe_all(prolog), r.nodes);
    if (r.error.empty()) {
        EXPECT_FALSE(raised.raised) << raised.message;
        // The scanner reads in blocks, so bytes read beyond the prolog must be given back to the
        // stream. For a 21-byte declaration, a line break of 2 bytes and "<root/>" the input has
        // 30 bytes and the rest 7, so the position must be 23.
        EXPECT_EQ(in->position(), static_cast<std::int64_t>(r.input.size() - r.rest.size()))
            << "the stream must stand exactly before: " << r.rest;
    } else {
        // After an error the stream position is left unchecked, which is why failing rows carry an
        // empty rest.
        EXPECT_TRUE(raised.raised);
        EXPECT_EQ(raised.message, r.error);
    }
}

// The prolog is taken by non-const reference because saving can change it: an empty one gains a
// declaration that stays in the list.
std::string save_prolog(TOrqSimpleXMLElemsProlog& prolog, TOrqSimpleXML* document = nullptr) {
    nivlo::MemoryStream out;
    prolog.SaveToStream(out, document);
    return out.take_data();
}

} // namespace

TEST(PrologScanner, RecognisesEachConstructAndStopsAtTheRoot) {
    // Blanks and the three byte-order-mark bytes are skipped wherever they stand and in any order,
    // not just as a leading mark. The scanner does not judge what follows the prolog: "<r" and
    // "<![CDATA[" both count as the root side, are left unread and raise no error. Order and
    // repetition of declarations and doctypes are accepted as they come.
    const ScanRow rows[] = {
        {"empty input", "", {}, "", ""},
        {"only blanks and byte-order-mark bytes", " \t\r\n\xEF\xBB\xBF \xBB\xEF", {}, "", ""},
        {"declaration then root", "<?xml version=\"1.0\"?>\r\n<root/>", {"decl(1.0||no)"}, "<root/>", ""},
        {"byte-order mark first",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
         {"decl(1.0|UTF-8|no)"},
         "<r/>",
         ""},
        {"comment, declaration, stylesheet",
         "<!-- c --><?xml version='1.0'?>\n<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n<r/>",
         {"comment( c )", "decl(1.0||no)", "sheet(type=text/xsl href=s.xsl)"},
         "<r/>",
         ""},
        {"two declarations and two doctypes in any order",
         "<!DOCTYPE a><?xml version=\"1.0\"?><!DOCTYPE b><?xml version=\"1.1\"?><a/>",
         {"doctype(a)", "decl(1.0||no)", "doctype(b)", "decl(1.1||no)"},
         "<a/>",
         ""},
        {"doctype with internal subset",
         "<!DOCTYPE r [<!ELEMENT r ANY>]>\n<r/>",
         {"doctype(r [<!ELEMENT r ANY>])"},
         "<r/>",
         ""},
        {"doctype directly followed by its name", "<!DOCTYPEr><r/>", {"doctype(r)"}, "<r/>", ""},
        {"empty comment", "<!----><r/>", {"comment()"}, "<r/>", ""},
        {"stylesheet without attributes", "<?xml-stylesheet?><r/>", {"sheet()"}, "<r/>", ""},
        {"root after blanks", "  \r\n<root a=\"1\">", {}, "<root a=\"1\">", ""},
        {"root cut short", "<r", {}, "<r", ""},
        {"cdata before the root is no node", "<![CDATA[x]]><r/>", {}, "<![CDATA[x]]><r/>", ""},
        {"nothing but a declaration", "<?xml version=\"1.0\"?>\r\n \r\n", {"decl(1.0||no)"}, "", ""},
        {"text before the root", "abc<r/>", {}, "", kPrologText},
        {"text after a node keeps the node",
         "<?xml version='1.0'?> x<r/>",
         {"decl(1.0||no)"},
         "",
         kPrologText},
        {"a node's error passes through",
         "<!-- a -- b --><r/>",
         {},
         "",
         "Invalid Comment: \"--\" not allowed inside comments"},
        {"declaration error passes through",
         "<?xml version='1.0'><r/>",
         {},
         "",
         "Invalid Header: expected \"?\" but found \">\""},
    };
    for (const ScanRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The same expectations hold for each chunk size, so the result must not depend on how the
        // input is portioned out by the stream.
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            check_scan(r, chunk);
        }
    }
}

TEST(PrologScanner, KeepsUnknownConstructsByteForByte) {
    // Nothing before the root may vanish: the application writes the loaded document back over
    // its source file.
    const ScanRow rows[] = {
        {"processing instruction", "<?pi data?><r/>", {"raw(<?pi data?>)"}, "<r/>", ""},
        {"declaration opened with a tab",
         "<?xml\tversion='1.0'?>\r\n<r/>",
         {"raw(<?xml\tversion='1.0'?>)"},
         "<r/>",
         ""},
        {"declaration opened with a line feed",
         "<?xml\nversion='1.0'?><r/>",
         {"raw(<?xml\nversion='1.0'?>)"},
         "<r/>",
         ""},
        {"declaration opened with a carriage return",
         "<?xml\r\nversion='1.0'?><r/>",
         {"raw(<?xml\r\nversion='1.0'?>)"},
         "<r/>",
         ""},
        {"upper-case declaration", "<?XML version='1.0'?><r/>", {"raw(<?XML version='1.0'?>)"}, "<r/>", ""},
        {"xml without anything", "<?xml?><r/>", {"raw(<?xml?>)"}, "<r/>", ""},
        {"near miss of the stylesheet", "<?xml-foo?><r/>", {"raw(<?xml-foo?>)"}, "<r/>", ""},
        {"a \">\" inside a processing instruction",
         "<?pi a>b ? > c?><r/>",
         {"raw(<?pi a>b ? > c?>)"},
         "<r/>",
         ""},
        {"question marks before the end", "<?pi ?\?><r/>", {"raw(<?pi ?\?>)"}, "<r/>", ""},
        {"lower-case doctype", "<!doctype html>\n<r/>", {"raw(<!doctype html>)"}, "<r/>", ""},
        {"lower-case doctype with subset",
         "<!doctype r [<!ELEMENT r ANY>\n<!ENTITY e 'x'>]><r/>",
         {"raw(<!doctype r [<!ELEMENT r ANY>\n<!ENTITY e 'x'>]>)"},
         "<r/>",
         ""},
        {"markup declaration outside a doctype",
         "<!ENTITY x \"y\"><r/>",
         {"raw(<!ENTITY x \"y\">)"},
         "<r/>",
         ""},
        {"near miss of a comment", "<!-x><r/>", {"raw(<!-x>)"}, "<r/>", ""},
        {"several in a row, between known ones",
         "\xEF\xBB\xBF<?a?><?xml version=\"1.0\"?>\r\n<?b c?>\r\n<!-- k --><!x><r/>",
         {"raw(<?a?>)", "decl(1.0||no)", "raw(<?b c?>)", "comment( k )", "raw(<!x>)"},
         "<r/>",
         ""},
        {"processing instruction never closed", "<?pi no end", {}, "", kPrologConstructEnd},
        {"processing instruction ends in \"?\"", "<?pi x?", {}, "", kPrologConstructEnd},
        {"after a known node", "<!-- c --><?pi a>", {"comment( c )"}, "", kPrologConstructEnd},
        {"subset never closed", "<!doctype r [ >", {}, "", kPrologConstructEnd},
        {"declaration never closed", "<!doctype r", {}, "", kPrologConstructEnd},
    };
    for (const ScanRow& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            check_scan(r, chunk);
        }
    }
}

TEST(PrologScanner, OpeningsSplitAcrossTheBlockBoundary) {
    // Blanks push each construct so that the 8192-byte block ends inside it, at every byte.
    struct Construct {
        // Serves as the input and as the trace label of a failure.
        std::string text;
        std::vector<std::string> nodes;
        bool is_root_side; // the scanner stops at its "<"
    };
    const Construct constructs[] = {
        {"<?xml version=\"1.0\"?>", {"decl(1.0||no)"}, false},
        {"<!-- c -->", {"comment( c )"}, false},
        {"<?xml-stylesheet href=\"a\"?>", {"sheet(href=a)"}, false},
        {"<!DOCTYPE r [<!ELEMENT r ANY>]>", {"doctype(r [<!ELEMENT r ANY>])"}, false},
        {"<?pi x?>", {"raw(<?pi x?>)"}, false},
        {"<!doctype r [<!x>]>", {"raw(<!doctype r [<!x>]>)"}, false},
        {"\xEF\xBB\xBF", {}, false},
        {"<![CDATA[", {}, true},
        {"<root/>", {}, true},
    };
    // Has to equal the size of the blocks the scanner reads; with a different value the constructs
    // would no longer straddle a block boundary and the test would lose its point.
    constexpr std::size_t kBlock = 8192;
    for (const Construct& c : constructs) {
        SCOPED_TRACE(c.text);
        // Both ends are included: with 0 the construct starts the second block, with its full
        // length it ends the first. For "<!-- c -->" and 4 there are 8188 blanks, so "<!--" closes
        // one block and " c -->" opens the next.
        for (std::size_t before = 0; before <= c.text.size(); ++before) {
            SCOPED_TRACE("bytes before the boundary: " + std::to_string(before));
            ScanRow r;
            r.name = "";
            // A construct that belongs to the prolog needs a root after it for the scanner to stop
            // at; one on the root side is itself what must remain unread.
            r.input = std::string(kBlock - before, ' ') + c.text + (c.is_root_side ? "" : "<r/>");
            r.nodes = c.nodes;
            r.rest = c.is_root_side ? c.text : "<r/>";
            check_scan(r, 0);
        }
    }
}

TEST(PrologScanner, ConstructsLongerThanABlock) {
    // Grows past two blocks of 8192 bytes. Each element is named after the length reached so far
    // (e0, then e19, then e39), so the names differ and a lost or doubled stretch would show in
    // the comparison.
    std::string subset;
    while (subset.size() < 20000)
        subset += "<!ELEMENT e" + std::to_string(subset.size()) + " ANY>\r\n";
    std::string comments;
    std::vector<std::string> comment_nodes;
    // Together the 600 lines come to 17290 bytes, so here block boundaries fall among many small
    // nodes instead of inside one large one.
    for (int i = 0; i < 600; ++i) {
        comments += "<!-- comment number " + std::to_string(i) + " -->\r\n";
        comment_nodes.push_back("comment( comment number " + std::to_string(i) + " )");
    }
    const std::string long_pi = "<?pi " + std::string(20000, 'p') + "?>";
    // The long instruction follows the comments in the input, so its raw node is expected last.
    std::vector<std::string> many = comment_nodes;
    many.push_back("raw(" + long_pi + ")");
    const ScanRow rows[] = {
        {"doctype with a long internal subset",
         "<!DOCTYPE r [\r\n" + subset + "]>\r\n<r/>",
         {"doctype(r [\r\n" + subset + "])"},
         "<r/>",
         ""},
        {"a long unknown construct", long_pi + "<r/>", {"raw(" + long_pi + ")"}, "<r/>", ""},
        {"many comments", comments + long_pi + "\r\n<r/>", many, "<r/>", ""},
    };
    for (const ScanRow& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t chunk : {std::size_t{0}, std::size_t{5}}) {
            SCOPED_TRACE(chunk_name(chunk));
            check_scan(r, chunk);
        }
    }
}

TEST(PrologScanner, AppendsWithoutClearingAndReportsProgressToTheDocument) {
    TOrqSimpleXML doc;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    // Collects position and total of each report; the exact numbers are not fixed, only that there
    // is at least one report and that no position exceeds its total.
    doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t p, std::int32_t t) { calls.emplace_back(p, t); };
    std::vector<std::string> values;
    // Must never fire here: the document is passed to the scanner for progress, and the nodes
    // themselves do not report their values to it.
    doc.OnValueParsed = [&](TOrqSimpleXML*, const std::string&, const std::string& v) {
        values.push_back(v);
    };

    TOrqSimpleXMLElemsProlog prolog;
    // This input ends without a root, which is no error, and its comment must still be the first
    // node after the second load.
    nivlo::MemoryStream first(std::string("<!-- a -->"));
    prolog.LoadFromStream(first, &doc);
    // The blanks around the doctype's content are dropped, so two before and two after the name
    // still give "doctype(r)".
    const std::string input = "<!DOCTYPE  r  ><r/>";
    nivlo::MemoryStream second(input);
    prolog.LoadFromStream(second, &doc);
    EXPECT_EQ(describe_all(prolog), (std::vector<std::string>{"comment( a )", "doctype(r)"}));
    EXPECT_FALSE(calls.empty()) << "each block read is reported";
    for (auto [p, t] : calls)
        EXPECT_LE(p, t);
    EXPECT_TRUE(values.empty()) << "the nodes of the prolog are read without the document";
}

TEST(PrologWriter, WritesEachNodeOnItsOwnLineAndAddsADefaultDeclarationToAnEmptyProlog) {
    TOrqSimpleXMLElemsProlog empty;
    EXPECT_EQ(save_prolog(empty), kDefaultDeclaration);
    ASSERT_EQ(empty.Count(), 1) << "the added declaration stays";
    EXPECT_EQ(describe(empty.Item(0)), "decl(1.0|iso-8859-1|no)");
    // Saving again writes the same bytes, because the declaration added by the first save is found
    // and no second one is made.
    EXPECT_EQ(save_prolog(empty), kDefaultDeclaration);
    EXPECT_EQ(empty.Count(), 1);

    const std::string input =
        "\xEF\xBB\xBF<!--c-->\n<?xml version='1.0' encoding='UTF-8' standalone='yes' other='x'?>\n"
        "<?xml-stylesheet type='text/xsl' href='s'?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n"
        "<?pi x?>\n<!doctype y>\n<!ENTITY e 'v'>\n<?xml\tversion='2'?>\n<r/>";
    // Known nodes are rebuilt from what was parsed: attributes get double quotes and the unknown
    // attribute "other" is gone. Raw nodes come back unchanged, single quotes and tab included.
    // The byte-order mark is not kept, and each node ends with "\r\n" although the input used
    // "\n".
    const std::string expected =
        "<!--c-->\r\n<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"s\"?>\r\n<!DOCTYPE r SYSTEM \"r.dtd\">\r\n"
        "<?pi x?>\r\n<!doctype y>\r\n<!ENTITY e 'v'>\r\n<?xml\tversion='2'?>\r\n";
    TOrqSimpleXMLElemsProlog prolog;
    nivlo::MemoryStream in(input);
    prolog.LoadFromStream(in, nullptr);
    ASSERT_EQ(prolog.Count(), 8);

    TOrqSimpleXML doc;
    std::vector<std::int32_t> positions;
    doc.OnSaveProgress = [&](TOrqSimpleXML*, std::int32_t p, std::int32_t) { positions.push_back(p); };
    EXPECT_EQ(save_prolog(prolog, &doc), expected);
    // Positions count nodes from 1, so the eight nodes report 1 to 8.
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "one report per node, kept ones too";
    EXPECT_EQ(prolog.Count(), 8) << "a prolog with a declaration gets none added";

    // What was written reads back to the same nodes and writes the same bytes.
    TOrqSimpleXMLElemsProlog again;
    nivlo::MemoryStream reread(expected);
    again.LoadFromStream(reread, nullptr);
    EXPECT_EQ(describe_all(again), describe_all(prolog));
    // Saving is stable from the first output onward: the normalising done there must leave nothing
    // to change on a second round.
    EXPECT_EQ(save_prolog(again), expected);
}

TEST(PrologWriter, APrologWithoutDeclarationGetsNone) {
    // One row for each kind of node other than a declaration. Only a prolog with no nodes at all
    // gets the default declaration; a single node of any of these kinds prevents it.
    const std::string rows[] = {"<!DOCTYPE r>", "<!-- only -->", "<?xml-stylesheet href=\"a\"?>", "<?pi?>"};
    for (const std::string& construct : rows) {
        SCOPED_TRACE(construct);
        TOrqSimpleXMLElemsProlog prolog;
        nivlo::MemoryStream in(construct + "<r/>");
        prolog.LoadFromStream(in, nullptr);
        ASSERT_EQ(prolog.Count(), 1);
        EXPECT_EQ(save_prolog(prolog), construct + "\r\n");
        EXPECT_EQ(prolog.Count(), 1);
        // The lookup gives null here and adds nothing, unlike on an empty prolog, so callers have
        // to check the result.
        EXPECT_EQ(prolog.LocateHeader(), nullptr);
    }
}

TEST(PrologWriter, LocateHeaderFindsTheFirstDeclarationOrMakesTheDefault) {
    TOrqSimpleXMLElemsProlog empty;
    // On an empty prolog the lookup is not a pure query: it creates the default declaration, puts
    // it into the list and returns that same node, as the checks on Item(0) and Count() show.
    TOrqSimpleXMLElemHeader* made = empty.LocateHeader();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Version, "1.0");
    EXPECT_EQ(made->Encoding, "iso-8859-1");
    EXPECT_FALSE(made->Standalone);
    EXPECT_EQ(made->Parent(), nullptr);
    EXPECT_EQ(empty.Count(), 1);
    EXPECT_EQ(empty.Item(0), made);
    EXPECT_EQ(empty.LocateHeader(), made) << "found, not made again";
    EXPECT_EQ(empty.Count(), 1);

    TOrqSimpleXMLElemsProlog prolog;
    nivlo::MemoryStream in(std::string("<!-- c --><?xml version=\"1.0\"?><?xml version=\"2.0\"?><r/>"));
    prolog.LoadFromStream(in, nullptr);
    TOrqSimpleXMLElemHeader* found = prolog.LocateHeader();
    ASSERT_NE(found, nullptr);
    // The comment is item 0, so the first of the two declarations is item 1; the later one with
    // version 2.0 is passed over.
    EXPECT_EQ(found, prolog.Item(1));
    EXPECT_EQ(found->Version, "1.0");
    EXPECT_EQ(prolog.Count(), 3);

    // With three nodes the valid indexes are 0 to 2; the first value beyond either end must throw
    // instead of returning null.
    EXPECT_THROW(prolog.Item(3), nivlo::ListIndexError);
    EXPECT_THROW(prolog.Item(-1), nivlo::ListIndexError);
    prolog.Clear();
    EXPECT_EQ(prolog.Count(), 0);
}

TEST(PrologWriter, TheDocumentWritesItsPrologWithoutIndentation) {
    TOrqSimpleXML doc;
    // The tab may appear only before "<a/>", inside the root. Prolog nodes start at the line's
    // beginning, and the single blanks that separated them in the input are replaced by line
    // breaks.
    doc.SetIndentString("\t");
    nivlo::MemoryStream in(
        std::string("<!--c--> <?xml-stylesheet href='a'?> <!DOCTYPE r> <?pi?> <r><a/></r>"));
    doc.LoadFromStream(in);
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    EXPECT_EQ(
        out.data(),
        "<!--c-->\r\n<?xml-stylesheet href=\"a\"?>\r\n<!DOCTYPE r>\r\n<?pi?>\r\n<r>\r\n\t<a/>\r\n</r>\r\n");
}

TEST(PrologWriter, EveryPrologLineEndsWithTheDocumentsLineBreak) {
    const std::string input =
        "<!--c--><?xml version='1.0'?><?xml-stylesheet href='a'?><!DOCTYPE r [\r\n<!x>]>"
        "<?pi?><!x><r/>";
    // The chosen "\n" follows each node, but the "\r\n" within the doctype's subset belongs to
    // that node's content and is written as it was read.
    const std::string expected = "<!--c-->\n<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a\"?>\n"
                                 "<!DOCTYPE r [\r\n<!x>]>\n<?pi?>\n<!x>\n<r/>\n";
    TOrqSimpleXML doc;
    doc.set_line_break("\n");
    nivlo::MemoryStream in(input);
    doc.LoadFromStream(in);
    EXPECT_EQ(nivlo::test::save_string(doc), expected) << "line breaks inside a node stay as read";

    // A document that was never loaded has an empty prolog and no root, so saving it gives just
    // the default declaration, ended by the chosen line break as well.
    TOrqSimpleXML empty;
    empty.set_line_break("\n");
    EXPECT_EQ(nivlo::test::save_string(empty), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n");
}
