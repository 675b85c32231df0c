// White space in content: what the writer may change, what it must keep, and that its own
// output comes back unchanged. Every case goes through both writers, the tree and the streaming
// re-indenter, which must agree byte for byte.
#include <gtest/gtest.h>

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
};

std::string through_tree(const std::string& input, const Setting& s) {
    TOrqSimpleXML doc;
    doc.SetOptions({sxoAutoIndent});
    doc.SetIndentString(s.unit);
    doc.set_line_break(s.eol);
    doc.set_keep_text(s.keep_text);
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
    nivlo::reindent(tokenizer, out, s.unit, {}, {}, s.keep_text ? &holders : nullptr);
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
    std::string out;
    std::vector<std::pair<int, int>> open;  // name, children left
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto start = [&] {
        const int name = pick(3);
        out += "<";
        out += static_cast<char>('a' + name);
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
        switch (pick(6)) {
        case 0:
        case 1: out += kTexts[pick(9)]; break;
        case 2: out += pick(3) == 0 ? "<?pi ]?>" : pick(2) ? "<!-- c -->" : "<![CDATA[ d\n]]>"; break;
        default: start(); break;
        }
    }
    if (pick(2)) out.insert(0, kDecl);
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

} // namespace
