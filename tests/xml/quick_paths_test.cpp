// The tokenizer reads the common forms of content (white space, then a text, an element or a plain
// end tag whose opening it holds, a start tag with its attributes) on quick paths, and everything
// else by its steps. Noting the
// layout takes the steps for every child, so a document read both ways must give the same tokens,
// the same faults at the same places, and stop at the same byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "read/tokenizer.h"
#include "xml/test_streams.h"

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::make_input;

namespace {

// Every token as a line (without the empty lines before it, which only the notes count), then
// the fault and where reading stopped.
// piece: values given in pieces of that size (0: whole); only the first piece of each shows.
std::string tokens_read(const std::string& input, std::size_t chunk, bool note_layout, bool keep_text,
                        std::size_t piece) {
    auto in = make_input(input, chunk);
    nivlo::Tokenizer tokenizer(*in);
    tokenizer.set_piece_size(piece);
    tokenizer.set_note_layout(note_layout);
    tokenizer.set_keep_text(keep_text);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    nivlo::Token t;
    std::string out;
    const auto err = catch_error([&] {
        while (tokenizer.next(t)) {
            out += std::to_string(static_cast<int>(t.kind)) + "@" + std::to_string(t.offset) + " ";
            switch (t.kind) {
            case nivlo::TokenKind::start_tag:
                out += std::string(t.prefix) + "|" + std::string(t.name) + (t.empty_element ? "/" : "") +
                       (t.preserve ? " preserve" : "");
                for (std::size_t i = 0; i < t.attribute_count; ++i)
                    out += " " + std::string(t.attributes[i].name) + "=" + std::string(t.attributes[i].value);
                break;
            case nivlo::TokenKind::end_tag:
                out += std::string(t.name) + "|" + std::string(t.closes) + " to " + std::to_string(t.end_offset);
                break;
            default: out += "[" + std::string(t.value) + "]";
            }
            out += "\n";
        }
    });
    if (err.raised) out += "raised " + err.message + " at " + std::to_string(err.offset) + "\n";
    return out + "stopped at " + std::to_string(tokenizer.position());
}

TEST(QuickPaths, ContentReadsAsByTheSteps) {
    const char* const pieces[] = {"<a>",     "</a>",     "<b/>",   "< c>",   "</ a >", "</a  >",     "<p:q r='1'>",
                                  "</p:q>",  "</x:p:q>", "text",   " ",      "\n\t",   "t  u",       "<?pi x?>",
                                  "<!--c-->", "<![CDATA[d]]>", "<",  ">",      "</",     "<a\tb='2'>", "<r xml:space='preserve'>",
                                  "</r>",    "</A>",     "<e/ >",  "&amp;",  "<a",     "</a",        "<!x>",
                                  "<v k=\"long value\" j='2'/>", "<w k='1' ?>", "<a/b>", "<g:h/>", "<n\n>",
                                  "<![CDATA\t[x]]>", "<![CDATA\tx>"};
    std::uint32_t seed = 31415;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string input = "<root>";
        const std::uint32_t count = next() % 16;
        for (std::uint32_t i = 0; i < count; ++i)
            input += pieces[next() % std::size(pieces)];
        if (next() % 4 != 0) input += "</root>";
        SCOPED_TRACE(input);
        for (const bool keep_text : {false, true}) {
            for (const std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
                for (std::size_t chunk : {std::size_t{0}, std::size_t{2}, std::size_t{7}}) {
                    SCOPED_TRACE(chunk_name(chunk));
                    ASSERT_EQ(tokens_read(input, chunk, false, keep_text, piece),
                              tokens_read(input, chunk, true, keep_text, piece))
                        << "keeping text " << keep_text << ", pieces of " << piece;
                }
            }
        }
    }
}

} // namespace
