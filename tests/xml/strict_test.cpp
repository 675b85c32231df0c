// The strict reading: what XML 1.0 with namespaces does not allow is refused, with the place of
// the fault, whatever blocks the input comes in, and alike by the tree and by the streaming job;
// what it allows is written exactly as without it; and the lenient reading stays as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orq_simple_xml.h"
#include "qm_f_data_module.h"
#include "test_streams.h"

namespace {

using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::make_input;

// Both count from 1. In <a b="x<y"/> the second "<" is the eighth character of the first line,
// hence {1, 8}; after a line break the column starts over, as in the row expecting {2, 5}.
struct Place {
    std::int64_t line, column;
};

// The label in rule only shows up in traces. The place is where the offending construct starts: in
// <a>x]]]>y</a> that is column 6, the second bracket, because the first one is plain text. A
// mismatched end tag is placed at its ">", once the whole name is known, so <a></A> gives column
// 7. A fault inside an entity's replacement text is placed at the reference in the document. The
// input is built from a plain literal, so a row with a NUL byte would be cut short there.
struct Refusal {
    const char* rule;
    std::string input;
    std::string message;
    Place place;
};

// One row per rule, each at the offending construct.
const Refusal kRefusals[] = {
    {"\"<\" in an attribute value",
     "<a b=\"x<y\"/>",
     "Invalid XML Element: \"<\" not allowed in attribute value",
     {1, 8}},
    {"\"&\" starting no reference",
     "<a>x & y</a>",
     "Invalid XML Element: \"&\" does not start a reference (&name;, &#N; or &#xH;)",
     {1, 6}},
    {"a reference without its \";\" in a value",
     "<a\n b='&amp'/>",
     "Invalid XML Element: \"&\" does not start a reference (&name;, &#N; or &#xH;)",
     {2, 5}},
    {"an entity declared nowhere",
     "<a>&unknown;</a>",
     "Invalid XML Element: entity \"unknown\" is not declared",
     {1, 4}},
    {"an entity the internal subset does not declare",
     "<!DOCTYPE a [<!ENTITY e 'x'>]>\n<a>&e;&f;</a>",
     "Invalid XML Element: entity \"f\" is not declared",
     {2, 7}},
    {"a character reference to NUL",
     "<a>&#0;</a>",
     "Invalid XML Element: character reference \"&#0;\" names a character XML does not allow",
     {1, 4}},
    {"a character reference to a surrogate, in a value",
     "<a b='&#xD800;'/>",
     "Invalid XML Element: character reference \"&#xD800;\" names a character XML does not allow",
     {1, 7}},
    {"\"]]>\" in text", "<a>x]]]>y</a>", "Invalid XML Element: \"]]>\" not allowed in text", {1, 6}},
    {"an attribute given twice",
     "<a b=\"1\" b=\"2\"/>",
     "Invalid XML Element: attribute \"b\" given twice",
     {1, 10}},
    {"two prefixes bound to one namespace",
     "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",
     "Invalid XML Element: attribute \"q:x\" given twice",
     {1, 36}},
    {"an element name starting with a digit",
     "<1a/>",
     "Invalid XML Element: \"1\" not allowed in a name (\"1a\")",
     {1, 2}},
    {"an attribute name starting with a hyphen",
     "<a -b='1'/>",
     "Invalid XML Element: \"-\" not allowed in a name (\"-b\")",
     {1, 4}},
    {"a name with two colons",
     "<a:b:c/>",
     "Invalid XML Element: \":\" not allowed in a name (\"a:b:\")",
     {1, 5}},
    {"a processing instruction's target",
     "<a><?1x?></a>",
     "Invalid Processing Instruction: \"1x\" is not a valid target",
     {1, 6}},
    {"an undeclared element prefix",
     "<r><a xmlns:p='u'/><p:b/></r>",
     "Invalid XML Element: namespace prefix \"p\" is not declared",
     {1, 21}},
    {"an undeclared attribute prefix",
     "<a p:b='1'/>",
     "Invalid XML Element: namespace prefix \"p\" is not declared",
     {1, 4}},
    {"a prefix undeclared",
     "<a xmlns:p=''/>",
     "Invalid XML Element: namespace declaration \"xmlns:p\" misuses a reserved prefix or name",
     {1, 4}},
    {"an end tag in another case",
     "<a></A>",
     "Invalid XML Element: Erroneous end of tag, expecting </a> but </A> found",
     {1, 7}},
    {"an end tag with another prefix before",
     "<x:a xmlns:x='u'></y:x:a>",
     "Invalid XML Element: Erroneous end of tag, expecting </x:a> but </y:x:a> found",
     {1, 25}},
    {"attributes without white space between them",
     "<a b=\"1\"c=\"2\"/>",
     "Invalid XML Element: Expected white space before attribute but \"c\" found",
     {1, 9}},
    {"a second declaration",
     "<?xml version=\"1.0\"?>\n<?xml version=\"1.0\"?><a/>",
     "Invalid Header: the XML declaration must open the file, before anything else",
     {2, 1}},
    {"a declaration after white space",
     " <?xml version=\"1.0\"?><a/>",
     "Invalid Header: the XML declaration must open the file, before anything else",
     {1, 2}},
    {"a declaration in content",
     "<a><?xml version=\"1.0\"?></a>",
     "Invalid Header: the XML declaration must open the file, before anything else",
     {1, 4}},
    {"the declaration's values out of order",
     "<?xml encoding='UTF-8' version='1.0'?><a/>",
     "Invalid Header: expected \"version\" but found \"encoding\"",
     {1, 7}},
    {"an overlong UTF-8 form",
     "<a>\xC0\xAF</a>",
     "Invalid Document: byte 0xC0 does not start a valid UTF-8 character",
     {1, 4}},
    {"a surrogate in UTF-8",
     "<a>\xED\xA0\x80</a>",
     "Invalid Document: byte 0xED does not start a valid UTF-8 character",
     {1, 4}},
    {"a code point above U+10FFFF",
     "<a b='\xF4\x90\x80\x80'/>",
     "Invalid Document: byte 0xF4 does not start a valid UTF-8 character",
     {1, 7}},
    {"a UTF-8 sequence cut short",
     "<a>\xE3\x81</a>",
     "Invalid Document: byte 0xE3 does not start a valid UTF-8 character",
     {1, 4}},
    {"U+FFFE", "<!--\xEF\xBF\xBE--><a/>", "Invalid Document: character U+FFFE is not allowed in XML", {1, 5}},
    {"a control byte", "<a>\x01</a>", "Invalid Document: character 0x01 is not allowed in XML", {1, 4}},
    {"a control byte in an ISO-8859-1 document",
     "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9\x0B</a>",
     "Invalid Document: character 0x0B is not allowed in XML",
     {1, 48}},
    {"a byte above 127 in a US-ASCII document",
     "<?xml version='1.0' encoding='US-ASCII'?>\n<a>\xC3\xA9</a>",
     "Invalid Document: byte 0xC3 does not start a valid US-ASCII character",
     {2, 4}},
    {"a markup declaration outside a DOCTYPE",
     "<!ELEMENT a ANY><a/>",
     "Invalid Document: Unexpected markup in file prolog",
     {1, 1}},
    {"a second DOCTYPE",
     "<!DOCTYPE a><!DOCTYPE a><a/>",
     "Invalid Document: Unexpected markup in file prolog",
     {1, 13}},
    {"a content model mixing \",\" and \"|\"",
     "<!DOCTYPE a [\n<!ELEMENT a (b,c|d)>]><a/>",
     "Invalid DOCTYPE: Unexpected \"|\" in the document type declaration (expected \",\")",
     {2, 17}},
    {"a parameter entity inside a declaration",
     "<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>",
     "Invalid DOCTYPE: parameter entity reference \"%\" not allowed inside a declaration",
     {1, 43}},
    {"an entity that opens an element it does not close",
     "<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a>",
     "Invalid XML Element: entity \"e\" does not expand to well-formed text here (Invalid XML Element: "
     "Erroneous "
     "end of tag, expecting </b> but </> found)",
     {1, 36}},
    {"an entity that refers to itself",
     "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a b='&e;'/>",
     "Invalid XML Element: entity \"e\" refers to itself",
     {1, 56}},
    {"\"--\" inside a comment",
     "<a><!-- a --x> b --></a>",
     "Invalid Comment: \"--\" not allowed inside comments",
     {1, 11}},
    {"a byte-order mark's byte further on in the prolog",
     "<!---->\xEF\xBB\xBF<a/>",
     "Invalid Document: Unexpected text in file prolog",
     {1, 8}},
    {"no root element", "<!-- only -->\n", "Invalid Document: No root element found", {2, 1}},
};

// Hands back a copy of the error, so its text and place can be checked after the document is gone.
// Exceptions of other types pass through and fail the calling test.
EOrqSimpleXMLError strict_load_error(nivlo::Stream& in) {
    TOrqSimpleXML doc;
    // Set before loading, since the load itself does the refusing.
    doc.set_strict(true);
    try {
        doc.load_whole_input(in);
    } catch (const EOrqSimpleXMLError& e) {
        return e;
    }
    // ADD_FAILURE because FAIL() returns without a value and does not compile in a function that
    // returns one. The empty error below then fails the caller's comparisons too, instead of
    // ending the run.
    ADD_FAILURE() << "loaded strictly without an error";
    return EOrqSimpleXMLError("");
}

// Runs one input through a new strict job and returns what its handler was told, or nothing when
// the job went through. The flag picks between the job's two paths, so the same expectations can
// be held against both.
std::optional<JobError> strict_job_error(const std::string& input, bool through_tree) {
    TFQmFDataModule job;
    // The option is set on the job's own document. Both paths have to obey it, the streaming one
    // included.
    job.FXml().set_strict(true);
    std::optional<JobError> error;
    // The handler only stores the error; the job does not throw it. Should it be called more than
    // once, the last error is the one kept.
    job.set_error_handler([&](const JobError& e) { error = e; });
    const auto out =
        through_tree ? job.reformat_bytes_through_tree(input, "  ") : job.reformat_bytes(input, "  ");
    // Output and error exclude each other: a refused input must give no output at all, and an
    // empty result must come with a reported error.
    EXPECT_EQ(out.has_value(), !error.has_value());
    return error;
}

TEST(Strict, EachRuleRefusesAtTheFault) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.rule);
        // At one byte per read every construct is cut between all of its bytes, yet the message,
        // line and column have to stay the same. Only the tree's load is repeated this way,
        // because the job takes its input as one string.
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            // Made anew for each size, since a load uses the stream up.
            auto in = make_input(r.input, chunk);
            // Each call loads into its own document, so nothing from an earlier refusal can colour
            // the next.
            const EOrqSimpleXMLError e = strict_load_error(*in);
            EXPECT_EQ(e.what(), r.message);
            EXPECT_EQ(e.line(), r.place.line);
            EXPECT_EQ(e.column(), r.place.column);
        }
        // The streaming job and the tree's load refuse the same files, at the same place.
        for (const bool through_tree : {false, true}) {
            SCOPED_TRACE(through_tree ? "the job through the tree" : "the streaming job");
            const std::optional<JobError> e = strict_job_error(r.input, through_tree);
            // An ASSERT because the lines below look inside the optional; if the job accepted the
            // input there would be nothing there to read.
            ASSERT_TRUE(e.has_value());
            // The table holds the raw messages, while the job reports text meant for display, so
            // the expected text goes through the same conversion first.
            EXPECT_EQ(e->text, error_display_text(r.message));
            EXPECT_EQ(e->line, r.place.line);
            EXPECT_EQ(e->column, r.place.column);
        }
    }
}

// Well-formed documents, each read as the lenient reading reads it: strict, the same bytes come
// out, through the tree and through both of the job's paths, with text kept or not.
TEST(Strict, WellFormedInputIsWrittenAsWithoutIt) {
    // Several inputs come close to a refused one. The reference to declared_elsewhere is accepted
    // because the DOCTYPE names an external subset that may declare it. In the large DOCTYPE, a
    // "]" in a comment and a "]>" in a processing instruction must not end the internal subset,
    // and %p; is allowed since it stands between declarations. "]] ]>" is fine in text because the
    // space keeps it from being "]]>". In the Shift_JIS row the second byte of a character is
    // 0x5D, the code of "]". The last row binds the xml prefix to its own namespace, the one
    // binding it may have.
    const std::string inputs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<r xmlns='urn:d' xmlns:p='urn:p' "
        "p:a='1' "
        "b='2'>\n  <p:c xml:lang='en'>x</p:c>\n  <d xmlns:q='urn:p' q:x='&lt;&#65;&#x42;'/>\n</r>\n",
        "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA|e)*>\n  <!ATTLIST r a CDATA #IMPLIED>\n  <!ENTITY e "
        "\"x&#38;amp;y\">\n"
        "  <!ENTITY m \"<e xmlns='u'>&e;</e>\">\n  <!ENTITY % p \"<!ENTITY q '1'>\">\n  %p;\n"
        "  <!NOTATION n PUBLIC \"-//n\">\n  <!ENTITY u SYSTEM \"u\" NDATA n>\n  <!-- ] --><?pi ]>?>\n]>\n"
        "<r a=\"&e;\">&m;&m;&q;</r>\n",
        "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>&declared_elsewhere;</r>\n",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<?xml-stylesheet href=\"s.css\"?>\n<r/>\n<!-- "
        "after -->\n"
        "<?pi?>\n",
        "<?xml\tversion='1.0'?><r/>",
        "<r><![CDATA[ <x> & ]] ]]> ]] ]>&gt;<!-- a - b --><?t d?>  text   with  ]] spaces </r>",
        "<r a=\"\xC3\xA9\">\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \t\r\n</r  >",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>",
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\x83\x5D\">\x82\xA0</r>",
        "<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='preserve'> <a/> </r>",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // Both settings matter: text that is kept has to come out the same under strict reading as
        // text that is laid out again.
        for (const bool keep_text : {false, true}) {
            SCOPED_TRACE(keep_text ? "keeping text" : "text as usual");
            // Indexed by strict, then by path: 0 is the streaming job, 1 the job through the tree
            // and 2 a document loaded and saved directly. The first two stay empty when the job
            // refuses the input.
            std::optional<std::string> written[2][3];
            for (const bool strict : {false, true}) {
                // A new job for every combination, so options cannot leak from one to the next. No
                // handler is set, so a refusal shows only as a missing result.
                TFQmFDataModule job;
                job.FXml().set_strict(strict);
                job.FXml().set_keep_text(keep_text);
                written[strict][0] = job.reformat_bytes(input, "  ");
                written[strict][1] = job.reformat_bytes_through_tree(input, "  ");
                TOrqSimpleXML doc;
                doc.set_strict(strict);
                doc.set_keep_text(keep_text);
                // Declares two streams: in starts with the input's bytes, out starts empty.
                nivlo::MemoryStream in(input), out;
                doc.load_whole_input(in);
                doc.SaveToStream(out);
                written[strict][2] = std::string(out.data());
            }
            for (int path = 0; path < 3; ++path) {
                // Only the strict result is checked for presence. If the lenient one were missing,
                // the comparison below would still fail, because an empty optional never equals a
                // filled one.
                ASSERT_TRUE(written[1][path].has_value()) << "path " << path;
                EXPECT_EQ(written[0][path], written[1][path]) << "path " << path;
            }
        }
    }
}

// What the lenient reading has always taken (some of it repaired) it still takes.
TEST(Strict, OffTheLenientReadingStillTakesWhatStrictRefuses) {
    // Every row breaks a rule the strict reading enforces. Adding a well-formed input here would
    // fail the last check of the loop.
    const std::string inputs[] = {
        "<a b=\"x<y\"/>",
        "<a>&unknown;</a>",
        "<a>x & y</a>",
        "<a>]]></a>",
        "<a b=\"1\" b=\"2\"/>",
        "<a>&#0;</a>",
        "<1a/>",
        "<p:a/>",
        "<a/><?xml version=\"1.0\"?>",
        "<a></A>",
        "<a b=\"1\"c=\"2\"/>",
        "<a>\xC0\xAF\x01</a>",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // Neither this job nor the document below touches the strict option, so the test also pins
        // that strict reading is off unless asked for.
        TFQmFDataModule job;
        EXPECT_TRUE(job.reformat_bytes(input, "  ").has_value());
        TOrqSimpleXML doc;
        nivlo::MemoryStream in(input);
        // The tree's direct load reports by throwing, unlike the job, so acceptance has to be
        // checked in another way here.
        EXPECT_NO_THROW(doc.load_whole_input(in));
        // The counterpart: the same bytes are refused once strict is set, which keeps the list
        // from filling up with harmless inputs.
        EXPECT_TRUE(strict_job_error(input, false).has_value());
    }
}

} // namespace
