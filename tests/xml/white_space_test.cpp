// White space in content: what the writer may change, what it must keep, and that its own
// output comes back unchanged. Every case goes through both writers, the tree and the streaming
// re-indenter, which must agree byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "stream.h"
#include "write/writer.h"

namespace {

struct Setting {
    std::string unit = "  ";
    std::string eol = "\n";
    bool keep_text = false;
    nivlo::KeptLayout kept = {};
};

std::string through_tree(const std::string& input, const Setting& s) {
    TOrqSimpleXML doc;
    doc.SetOptions({sxoAutoIndent});
    doc.SetIndentString(s.unit);
    doc.set_line_break(s.eol);
    doc.set_keep_text(s.keep_text);
    doc.set_blank_lines(s.kept.blank_lines);
    doc.set_keep_attribute_breaks(s.kept.attribute_breaks);
    nivlo::MemoryStream in(input);
    doc.load_whole_input(in);
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return std::string(out.data());
}

std::string streamed(const std::string& input, const Setting& s) {
    std::vector<bool> holders;
    if (s.keep_text) {
        nivlo::MemoryStream in(input);
        nivlo::Tokenizer first(in);
        holders = nivlo::find_text_holders(first);
    }
    nivlo::MemoryStream in(input);
    nivlo::Tokenizer tokenizer(in);
    nivlo::MemoryStream out;
    out.set_line_break(s.eol);
    nivlo::reindent(tokenizer, out, s.unit, {}, {}, s.keep_text ? &holders : nullptr, s.kept);
    return std::string(out.data());
}

// Both writers give `expected`, and give it again when it is their input.
void expect_output(const std::string& input, const Setting& s, const std::string& expected) {
    EXPECT_EQ(through_tree(input, s), expected);
    EXPECT_EQ(streamed(input, s), expected);
    EXPECT_EQ(through_tree(expected, s), expected) << "not a fixed point";
    EXPECT_EQ(streamed(expected, s), expected) << "not a fixed point";
}

constexpr const char* kDecl = "<?xml version=\"1.0\"?>\n";

struct Case {
    const char* name;
    bool keep_text;
    const char* input;
    const char* expected;
};

const Case kCases[] = {
    // A text among other children keeps its spaces but not the line break after it.
    {"mixed content", false, "<p>Hello <b>world</b>, again</p>", "<p>\n  Hello \n  <b>world</b>\n  , again\n</p>\n"},
    {"trailing line breaks go", false, "<p>one\r\n\t\t<b/>a\r\n  b  \r\n</p>",
     "<p>\n  one\n  <b/>\n  a\r\n b \n</p>\n"},
    // A single text stays on its element's line, as it was.
    {"single text", false, "<a>\n  text  \n</a>", "<a>text \n</a>\n"},
    {"preserve keeps every byte inline", false,
     "<doc><w:t xml:space=\"preserve\">  a   b  </w:t>\n<t xml:space=\"preserve\">x <b> y </b>\n z<!--c--><![CDATA[d]]></t></doc>",
     "<doc>\n  <w:t xml:space=\"preserve\">  a   b  </w:t>\n"
     "  <t xml:space=\"preserve\">x <b> y </b>\n z<!--c--><![CDATA[d]]></t>\n</doc>\n"},
    {"preserve keeps white space alone", false, "<r><a xml:space=\"preserve\">   </a><b xml:space=\"preserve\">\n  <c/>\n</b></r>",
     "<r>\n  <a xml:space=\"preserve\">   </a>\n  <b xml:space=\"preserve\">\n  <c/>\n</b>\n</r>\n"},
    {"preserve keeps a processing instruction inline", false, "<r xml:space=\"preserve\"> <?pi x?>\n</r>",
     "<r xml:space=\"preserve\"> <?pi x?>\n</r>\n"},
    {"preserve is inherited", false, "<r xml:space=\"preserve\"><a>  x  </a> <b><c/></b></r>",
     "<r xml:space=\"preserve\"><a>  x  </a> <b><c/></b></r>\n"},
    // Inside kept content a "default" element's text follows the usual rules, still inline.
    {"default inside preserve", false,
     "<a xml:space=\"preserve\"> <d xml:space=\"default\">  x   <e/>  y </d> </a>",
     "<a xml:space=\"preserve\"> <d xml:space=\"default\">x <e/>y </d> </a>\n"},
    {"default after preserve", false, "<r><a xml:space=\"default\">  x  </a></r>", "<r>\n  <a xml:space=\"default\">x </a>\n</r>\n"},
    // Keeping text: elements holding text keep their content; white space elsewhere is layout.
    {"keep text", true,
     "<doc>\n  <p>  Hello <b>world</b>,\n   again  </p>\n<q>\n    <r/>\n  </q><s>  </s><t>\n  text\n</t></doc>",
     "<doc>\n  <p>  Hello <b>world</b>,\n   again  </p>\n  <q>\n    <r/>\n  </q>\n  <s/>\n  <t>\n  text\n</t>\n</doc>\n"},
    {"keep text, children of a text holder stay as they are", true, "<p>x<b>\n  <i/>\n</b></p>",
     "<p>x<b>\n  <i/>\n</b></p>\n"},
    {"keep text, layout around comments", true, "<a>\n <!--c-->\n  <b/></a>", "<a>\n  <!--c-->\n  <b/>\n</a>\n"},
    // To every reader a CDATA section is text, so its element keeps its content.
    {"keep text, CDATA is text", true, "<r><a><![CDATA[ d ]]></a><b>\n <![CDATA[]]><!--c--></b></r>",
     "<r>\n  <a><![CDATA[ d ]]></a>\n  <b>\n <![CDATA[]]><!--c--></b>\n</r>\n"},
};

TEST(WhiteSpace, EachRuleThroughBothWritersAndAgain) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Setting s;
        s.keep_text = c.keep_text;
        expect_output(std::string(kDecl) + c.input, s, std::string(kDecl) + c.expected);
    }
}

// Random documents rich in white space, mixed content and xml:space: with every setting, both
// writers agree, and the output re-indented again is the same bytes.
std::string random_document(std::mt19937& rng) {
    static const char* const kTexts[] = {"x", " ", "  y ", "\n", "\r\n  ", "\t", "a  b", "\r", " z\r\n\t "};
    static const char* const kSpace[] = {"", "", "", " xml:space=\"preserve\"", " xml:space=\"default\""};
    // Layout between siblings and between attributes, empty lines among it.
    static const char* const kLayout[] = {"", "\n", "\n\n", "\r\n \r\n\t\r\n", "\n  \n", "\r\r", " "};
    static const char* const kAttributes[] = {"", " p=\"1\"", "\n  p=\"1\" q='2'", " p=\"1\"\r\n\tq=\"2\"\n\n r=\"\""};
    std::string out;
    std::vector<std::pair<int, int>> open;  // name, children left
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto start = [&] {
        const int name = pick(3);
        out += "<";
        out += static_cast<char>('a' + name);
        out += kAttributes[pick(4)];
        out += kSpace[pick(5)];
        if (open.size() >= 4 || pick(4) == 0) {
            out += "/>";
            return;
        }
        out += ">";
        open.push_back({name, pick(6)});
    };
    start();
    while (!open.empty()) {
        if (open.back().second-- == 0) {
            out += "</";
            out += static_cast<char>('a' + open.back().first);
            out += ">";
            open.pop_back();
            continue;
        }
        switch (pick(7)) {
        case 0:
        case 1: out += kTexts[pick(9)]; break;
        case 6: out += kLayout[pick(7)]; break;
        case 2: out += pick(3) == 0 ? "<?pi ]?>" : pick(2) ? "<!-- c -->" : "<![CDATA[ d\n]]>"; break;
        default: start(); break;
        }
    }
    if (pick(2)) out.insert(0, std::string(kDecl) + kLayout[pick(7)] + (pick(2) ? "<!-- top -->" : "") + kLayout[pick(7)]);
    // Layout before everything: no sibling stands before it, whatever a writer puts first.
    out.insert(0, kLayout[pick(7)]);
    if (pick(3) == 0) out += "\n<!-- end --> <?pi after?>\n";
    return out;
}

TEST(WhiteSpace, RandomDocumentsAreAFixedPointWithEverySetting) {
    std::mt19937 rng(20261216);
    for (int n = 0; n < 600; ++n) {
        const std::string input = random_document(rng);
        for (const char* unit : {"", "\t", "  "})
            for (const char* eol : {"\r\n", "\n"})
                for (bool keep : {false, true}) {
                    const Setting s{unit, eol, keep};
                    const std::string once = through_tree(input, s);
                    ASSERT_EQ(streamed(input, s), once) << input;
                    ASSERT_EQ(through_tree(once, s), once) << "input: " << input << "\nunit '" << unit << "' keep " << keep;
                    ASSERT_EQ(streamed(once, s), once) << input;
                }
    }
}

// The input's layout kept on request: empty lines between siblings (at most N of each run, as
// bare line ends) and attributes that started a line.
struct KeptCase {
    const char* name;
    std::uint32_t blank_lines;
    bool attribute_breaks;
    const char* input;
    const char* expected;
};

const KeptCase kKeptCases[] = {
    {"runs of empty lines shrink to N", 1, false, "<r><a/>\n\n\n<b/>\n \t\n<c/><d/></r>",
     "<r>\n  <a/>\n\n  <b/>\n\n  <c/>\n  <d/>\n</r>\n"},
    {"two kept of three", 2, false, "<r><a/>\r\n\r\n\r\n\r\n<b/></r>", "<r>\n  <a/>\n\n\n  <b/>\n</r>\n"},
    {"not after a start tag or before an end tag", 2, false, "<r>\n\n<a>\n\n<b/>\n\n</a>\n\n</r>",
     "<r>\n  <a>\n    <b/>\n  </a>\n</r>\n"},
    {"top-level nodes", 1, false, "\n\n<!-- c -->\n\n\n<?pi x?>\n\n<r/>\n\n<!-- after -->",
     "\n<!-- c -->\n\n<?pi x?>\n\n<r/>\n\n<!-- after -->\n"},
    {"after a text among children, and before one", 1, false, "<p>Hello \n\n  <b>w</b>\n\n again\n\n<i/></p>",
     "<p>\n  Hello \n\n  <b>w</b>\n\n  again\n\n  <i/>\n</p>\n"},
    {"comments, CDATA and PIs are siblings too", 1, false, "<r><!--a-->\n\n<![CDATA[b]]>\n\n<?c?></r>",
     "<r>\n  <!--a-->\n\n  <![CDATA[b]]>\n\n  <?c?>\n</r>\n"},
    {"kept content is as it was", 1, false, "<r xml:space=\"preserve\"><a/>\n\n\n<b/></r>",
     "<r xml:space=\"preserve\"><a/>\n\n\n<b/></r>\n"},
    {"none kept by default", 0, false, "<r><a/>\n\n<b/></r>", "<r>\n  <a/>\n  <b/>\n</r>\n"},
    {"attribute breaks", 0, true,
     "<Window\n    x:Class=\"A\"\r\n        Title='T' Width=\"1\"\n  Height=\"2\"><Grid a=\"1\"\n b=\"2\"/></Window>",
     "<Window\n  x:Class=\"A\"\n  Title=\"T\" Width=\"1\"\n  Height=\"2\">\n  <Grid a=\"1\"\n    b=\"2\"/>\n</Window>\n"},
    {"attribute breaks inside kept content stay joined", 0, true, "<r xml:space=\"preserve\"><a\n b=\"1\"/></r>",
     "<r xml:space=\"preserve\"><a b=\"1\"/></r>\n"},
    {"both", 1, true, "<r\n a=\"1\">\n\n<b/>\n\n<c\n d=\"2\"/></r>", "<r\n  a=\"1\">\n  <b/>\n\n  <c\n    d=\"2\"/>\n</r>\n"},
};

TEST(KeptLayout, EachRuleThroughBothWritersAndAgain) {
    for (const KeptCase& c : kKeptCases) {
        SCOPED_TRACE(c.name);
        Setting s;
        s.kept = {c.blank_lines, c.attribute_breaks};
        expect_output(std::string(kDecl) + c.input, s, std::string(kDecl) + c.expected);
    }
}

std::string without_empty_lines(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + from, end - from);
        if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) out.append(line);
        from = end;
    }
    return out;
}

std::size_t longest_empty_run(const std::string& text) {
    std::size_t longest = 0, run = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        const bool empty = std::string_view(text.data() + from, end - from).find_first_not_of(" \t\r\n") ==
                           std::string_view::npos;
        run = empty ? run + 1 : 0;
        longest = std::max(longest, run);
        from = end;
    }
    return longest;
}

// Random documents with empty lines and attribute breaks: both writers agree, the output is a
// fixed point, its runs of empty lines are at most N, and without them it is the output with
// nothing kept.
TEST(KeptLayout, RandomDocumentsKeepAtMostNEmptyLinesAndAreAFixedPoint) {
    std::mt19937 rng(20261217);
    for (int n = 0; n < 500; ++n) {
        const std::string input = random_document(rng);
        const bool kept_content = input.find("xml:space") != std::string::npos;
        for (bool keep : {false, true}) {
            Setting plain;
            plain.keep_text = keep;
            const std::string base = through_tree(input, plain);
            for (std::uint32_t blank_lines : {1u, 2u}) {
                for (bool breaks : {false, true}) {
                    Setting s = plain;
                    s.kept = {blank_lines, breaks};
                    const std::string once = through_tree(input, s);
                    ASSERT_EQ(streamed(input, s), once) << input;
                    ASSERT_EQ(through_tree(once, s), once) << "not a fixed point: " << input;
                    ASSERT_EQ(streamed(once, s), once) << input;
                    if (!breaks) {
                        ASSERT_EQ(without_empty_lines(once), without_empty_lines(base)) << input;
                    }
                    // Text keeps its own line breaks; layout adds no longer run than N.
                    if (!kept_content && !keep) {
                        ASSERT_LE(longest_empty_run(once), std::max<std::size_t>(blank_lines, longest_empty_run(base)))
                            << input;
                    }
                }
            }
        }
    }
}

} // namespace
