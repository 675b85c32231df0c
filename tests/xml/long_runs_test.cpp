// Long texts, comments, CDATA sections and processing instructions are read and written in
// pieces by the streaming job. Here pieces are a few bytes and blocks shorter still, so that
// every edge falls everywhere in each construct: what is written, and what is refused with its
// message and place, must be exactly what reading every value whole gives.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "docgen.h"
#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "stream.h"
#include "write/writer.h"

namespace {

struct Settings {
    bool keep_text = false;
    bool strict = false;
    nivlo::KeptLayout kept;
    // What the layout of a long value depends on past its end (a text that may be its element's
    // only child, a tag's name) is looked up in the input read again, rather than held back.
    bool look_ahead = false;
};

// What a streamed re-indent gives: its bytes, or the error with its place.
std::string streamed(const std::string& input, const Settings& s, std::size_t piece, std::int64_t block) {
    try {
        std::vector<bool> holders;
        if (s.keep_text) {
            nivlo::MemoryStream first(input);
            nivlo::Tokenizer reading(first, block);
            reading.set_piece_size(piece);
            reading.set_strict(s.strict);
            holders = nivlo::find_text_holders(reading);
        }
        nivlo::MemoryStream in(input);
        nivlo::Tokenizer tokenizer(in, block);
        tokenizer.set_piece_size(piece);
        tokenizer.set_strict(s.strict);
        nivlo::MemoryStream out;
        out.set_line_break("\n");
        nivlo::MemoryStream again(input);
        const auto look = [&]() -> nivlo::Stream* { return &again; };
        nivlo::reindent(tokenizer, out, "  ", {}, {}, s.keep_text ? &holders : nullptr, s.kept,
                        s.look_ahead ? look : std::function<nivlo::Stream*()>());
        return std::string(out.data());
    } catch (const EOrqSimpleXMLError& e) {
        return "error " + std::string(e.what()) + " at " + std::to_string(e.offset()) + " (" +
               std::to_string(e.line()) + ":" + std::to_string(e.column()) + ")";
    }
}

std::string data_file(const std::string& name) {
    const char* dir = std::getenv("NIVLO_TEST_DATA");
    std::ifstream in(std::string(dir != nullptr ? dir : "tests/data") + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(LongRuns, PiecesWriteWhatWholeValuesWrite) {
    Settings plain, keep_text, strict, layout, look_ahead, look_ahead_keeping;
    keep_text.keep_text = true;
    strict.strict = true;
    look_ahead.look_ahead = look_ahead_keeping.look_ahead = true;
    look_ahead_keeping.keep_text = true;
    layout.kept.blank_lines = 2;
    layout.kept.attribute_breaks = true;
    const std::string inputs[] = {
        // Texts: an only child, among children, runs of spaces, the white space that ends a text
        // with and without line breaks, followed by more text or by the end.
        "<a>one  two   three\n\t four   </a>",
        "<a><b/>text  with    spaces \t \n  \r\n  </a>",
        "<a>lead<b/>tail \t \r\n \n x   y\n\n<c/>end \t </a>",
        "<r>\n  <a>  </a>\n  <b> x </b>   \n  <c>\n\n</c><d/>\n\n\n  <e>text</e>\n</r>",
        "<r><a>only child</a><b>first<!-- c --></b><c>first<d/>then</c><e>cut off <",
        "<r xml:space=\"preserve\"> a  b \n <c/>  <d xml:space='default'> x  \n </d>\n</r>",
        // Comments, CDATA sections and instructions whose closing nearly comes many times.
        "<r><!-- one -x> two - three ---x> -- -->\n<!---->\n</r>\n<!-- after - the - root -->",
        "<r><![CDATA[ x ] ]] ]]] y]]]]]><![CDATA[]]><![CDATA[>]]></r>",
        "<r><?target some > data ? x ?\? >?\?></r><?after ?>",
        // Attribute values, with quotes of the other kind inside, around and among short ones.
        "<r a='one \"two\" three' b=\"x\" c='' d='long value\n with a break'>\n<e f='1'\n  g='a \"b\" c'/></r>",
        "<r xml:space='preserve' xmlns:p='urn:a long namespace name' p:v='a value' w='x'> <c/> </r>",
        "<?xml version='1.0'?><?xml-stylesheet href='a long sheet name' type='text/xsl'?><r a='v'/>",
        "<r a='value' b='value'/>",
        "<r a='a value and no white'b='2'/>",
        "<r a='long value' a='again'/>",
        "<r a='a &bogus; reference' b='a < in it'/>",
        "<r a='an &amp; and a cut off &am",
        "<r a='not closed",
        "<r a='v'",
        "<r><c a='a &bad; value' b='and another' c='x' c='y'/></r>",
        "<r a='a value'c='x'?>",
        // Name bytes after the attribute list still belong to the tag's name.
        "<?xml version='1.0'?><<?xml version='1.01.0'?r/>",
        "<r a='a long value'?more b='1'>text</r?more>",
        // Empty lines around long constructs.
        "<r>\n\n<a/>\n\n\n<b>long text\n\n\n</b>\n\n<!-- c -->\n\n\n<d\n a='1'\n b='2'/>text\n\n\n<e/></r>",
        // Faults inside and after long constructs.
        "<r><!-- not closed",
        "<r><![CDATA[ not closed ]]",
        "<r><?pi not closed ?",
        "<r><?1pi a bad target ?></r>",
        "<r><?1pi a bad target and not closed",
        "<r><!-- two -- hyphens --></r>",
        "<r>a bare & and &bogus; </r>",
        "<r>text with a \x01 control\n and a bad end</x>",
        "<r>text\n",
        "<r>]]> in text</r>",
    };
    const Settings* settings[] = {&plain, &keep_text, &strict, &layout, &look_ahead, &look_ahead_keeping};
    for (const std::string& input : inputs) {
        for (const Settings* s : settings) {
            SCOPED_TRACE(input);
            const std::string whole = streamed(input, *s, 0, nivlo::kBlockSize);
            for (std::size_t piece : {1, 2, 3, 8})
                for (std::int64_t block : {1, 2, 5})
                    ASSERT_EQ(streamed(input, *s, piece, block), whole)
                        << "pieces of " << piece << ", blocks of " << block << ", keep text " << s->keep_text
                        << ", strict " << s->strict;
        }
    }
}

// In a double-byte encoding a piece edge may fall between a character's two bytes, and a second
// half that looks like "]", "-", "?" or "\" still closes nothing.
TEST(LongRuns, PiecesSplitNoDoubleByteCharacter) {
    Settings plain, strict, look_ahead;
    strict.strict = true;
    look_ahead.look_ahead = true;
    for (const char* name : {"shift_jis", "windows-31j", "big5"}) {
        const std::string input = data_file(std::string("double-byte/") + name + ".xml");
        ASSERT_FALSE(input.empty()) << name;
        for (const Settings* s : {&plain, &strict, &look_ahead}) {
            SCOPED_TRACE(name);
            const std::string whole = streamed(input, *s, 0, nivlo::kBlockSize);
            for (std::size_t piece : {1, 3})
                for (std::int64_t block : {1, 3})
                    ASSERT_EQ(streamed(input, *s, piece, block), whole) << "pieces of " << piece << ", blocks of " << block;
        }
    }
}

// The benchmark's documents, whose texts, comments, CDATA sections and values run over many
// pieces of a few kilobytes.
TEST(LongRuns, GeneratedDocumentsInPiecesAreWrittenAsWhole) {
    using nivlo::bench::Layout;
    using nivlo::bench::Shape;
    Settings plain, keep_text, layout, look_ahead;
    keep_text.keep_text = true;
    layout.kept.blank_lines = 1;
    layout.kept.attribute_breaks = true;
    look_ahead.look_ahead = true;
    const nivlo::bench::DocSpec specs[] = {
        {Shape::records, 256 << 10, 5, Layout::messy}, {Shape::text, 256 << 10, 5, Layout::messy},
        {Shape::attrs, 256 << 10, 5, Layout::one_line}, {Shape::deep, 300, 5, Layout::messy},
        {Shape::wide, 2000, 5, Layout::messy},
    };
    for (const auto& spec : specs) {
        const std::string input = nivlo::bench::generate_document(spec);
        for (const Settings* s : {&plain, &keep_text, &layout, &look_ahead}) {
            SCOPED_TRACE(nivlo::bench::shape_name(spec.shape));
            const std::string whole = streamed(input, *s, 0, nivlo::kBlockSize);
            ASSERT_EQ(whole.find("error"), std::string::npos) << whole.substr(0, 200);
            ASSERT_TRUE(streamed(input, *s, 4096, 1000) == whole) << "keep text " << s->keep_text;
        }
    }
}

} // namespace
