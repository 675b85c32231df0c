// The one writer of the library: how every construct is laid out on its line.
//
// Every line begins with the indentation of its nesting level and ends with the stream's line
// end. An element without content is written "<a/>"; one whose content is a single text run
// keeps it on its own line, "<a>text</a>"; any other element puts its start tag, each child and
// its end tag on lines of their own, the children one indent unit deeper. The document tree's
// node writers and the streaming re-indenter both write through here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "read/byte_classes.h"
#include "stream.h"
#include "write/kept_layout.h"

namespace nivlo {

class Tokenizer;
struct Token;

// An element's or attribute's name as written: prefix, ":" and local name, or the local name
// alone when there is no prefix.
struct WrittenName {
    std::string_view prefix, local;
};

namespace layout {

// The prefix, "<" and the name.
void tag_start(Stream& out, std::string_view indent, WrittenName name);
// One attribute as it stands inside a tag: a blank, the name, "=" and the value between double
// quotes (a double quote inside the value written as "&quot;", or it would end the value). With
// a break_indent, the blank is replaced by a line end and that indentation.
void attribute(Stream& out, WrittenName name, std::string_view value, const std::string_view* break_indent = nullptr);
void append_attribute(std::string& out, WrittenName name, std::string_view value);
// An attribute whose value comes in pieces, the same bytes: what attribute() writes before the
// value and its opening quote; then each piece, escaped as attribute() escapes it; then the
// closing quote, "\"".
void attribute_open(Stream& out, WrittenName name, const std::string_view* break_indent = nullptr);
void value_piece(Stream& out, std::string_view piece);
// "/>": an element without content.
void empty_tag_end(Stream& out);
// ">": an element whose children follow on lines of their own.
void start_tag_end(Stream& out);
// ">", the value, and the end tag: an element holding one text run.
void value_and_end_tag(Stream& out, std::string_view value, WrittenName name);
void end_tag(Stream& out, std::string_view indent, WrittenName name);
void comment(Stream& out, std::string_view indent, std::string_view value);
void cdata(Stream& out, std::string_view indent, std::string_view value);
// Nothing at all for an empty text.
void text(Stream& out, std::string_view indent, std::string_view value);
// The prolog's lines, built whole: each is written in one write.
std::string declaration_line(std::string_view indent, std::string_view version, std::string_view encoding,
                             bool standalone, std::string_view line_end);
std::string doctype_line(std::string_view indent, std::string_view text, std::string_view line_end);
// attributes: the attribute texts, each beginning with its blank.
std::string stylesheet_line(std::string_view indent, std::string_view attributes, std::string_view line_end);
std::string raw_line(std::string_view indent, std::string_view bytes, std::string_view line_end);

// The declaration written for a document whose prolog holds nothing.
inline constexpr std::string_view kDefaultVersion = "1.0";
inline constexpr std::string_view kDefaultEncoding = "iso-8859-1";

} // namespace layout

// The indentation of each nesting level: a base prefix (a node saved on its own with an
// IndentPrefix) followed by one unit per level. Views it returns are valid until the next call.
class Indents {
  public:
    Indents(std::string_view base, std::string_view unit) : m_text(base), m_base(base.size()), m_unit(unit) {}
    std::string_view at(std::size_t depth) {
        const std::size_t want = m_base + depth * m_unit.size();
        if (m_text.size() < want) grow(depth);
        return {m_text.data(), want};
    }

  private:
    void grow(std::size_t depth);
    std::string m_text;
    std::size_t m_base;
    std::string m_unit;
};

// What a source knows of a token beyond the token itself.
struct TokenFacts {
    // Start tag, keeping text: the element holds text (a CDATA section, or a text run that is not
    // only white space), so its content is written as read, inline.
    bool holds_text = false;
    // Start tag: the element's content is a list of child nodes (a tree's element with children):
    // its start and end tags go on lines of their own, whatever the children are. Otherwise the
    // first tokens of the content decide (none: "<a/>"; one text run: on the start tag's line).
    bool listed = false;
    // A node the source writes itself (see TokenSource::write_node); its token says nothing.
    bool written_by_source = false;
};

// Where the layout engine pulls its tokens from: the tokenizer reading a file, or a walk over a
// document tree. Both give the same tokens for the same document.
class TokenSource {
  public:
    virtual ~TokenSource() = default;
    // The next token and what is known of it; false (kind end_of_input) at the end.
    virtual bool next(Token& token, TokenFacts& facts) = 0;
    // The next piece of the value of the token given last, when it goes on (Token::more), in
    // place of the piece it holds. A source that gives values whole never needs it.
    virtual void next_piece(Token& token);
    // Every token up to the serial-th given (counting from 1) has been written, or dropped as
    // layout; called only when tells_progress. A tree reports its save progress from here.
    virtual void written_through(std::uint64_t serial) { (void)serial; }
    bool tells_progress() const { return m_tells_progress; }
    // Writes the node behind a token marked written_by_source, each line beginning with indent.
    virtual void write_node(Stream& out, std::string_view indent) { (void)out, (void)indent; }
    // Where the input stands, for the declaration of an empty prolog (-1: no input).
    virtual std::int64_t position() const { return -1; }
    // The lead bytes of the double-byte encoding the input is read in, or null.
    virtual const LeadBytes* lead_bytes() const { return nullptr; }

  protected:
    bool m_tells_progress = false;
};

// How the engine lays a token sequence out.
struct LayoutSettings {
    // Added before every line, under the levels' indentation.
    std::string_view indent_prefix;
    std::string_view indent_unit;
    // Keeping text: white space alone between the children of an element that does not hold
    // text is layout, and goes.
    bool keep_text = false;
    // A whole document: one whose prolog is empty gets a declaration first, naming the
    // encoding declared_encoding(offset of the root's first byte) gives (none for ""), or the
    // default one when it is not set.
    bool declare_empty_prolog = false;
    std::function<std::string(std::int64_t)> declared_encoding;
    // See kCheckDepth.
    std::function<void()> check_whole;
    // The input read again, the bytes the source reads at the same offsets; null when it cannot
    // be. What the layout of a value given in pieces depends on past its end is looked up there
    // (text_ends_its_element, start_tag_name_grows); without it such a value is held back (in a
    // temporary file once long) until its end shows how to write it.
    std::function<Stream*()> input_again;
    KeptLayout kept;
};

// The layout engine: writes the source's tokens into out, one construct per line, indented by
// nesting level, with the stream's line end. Content kept as read (Token::preserve, or an
// element that holds text when keeping text) is written inline: its element's start tag is
// indented as usual, and nothing is added between it and its end tag. Returns whether a start
// tag was met at the outermost level. The stream's line end is as before when it returns or
// raises.
bool lay_out(TokenSource& source, Stream& out, const LayoutSettings& settings);

// Re-indents a whole document from the tokenizer straight into out through lay_out, byte for
// byte what loading it into a tree and saving that would write (values pass unchanged, one
// indent unit per level, the stream's line end). A document whose prolog is empty gets a declaration first,
// naming the encoding declared_encoding(offset of the root's first byte) gives (none when it gives ""), or
// the default one when it is not set. Raises what loading raises; what was written by then is
// to be thrown away.
//
// Indented output grows with the square of the nesting depth, so a document nested deeper than
// kCheckDepth (with a non-empty unit) could fill a disk before a fault further on is found:
// check_whole is called once on reaching that depth, to raise any fault of the whole input first.
inline constexpr std::size_t kCheckDepth = 2048;
//
// text_holders, when given, keeps all text: it says, by the order of the start tags, which
// elements hold text (a CDATA section, or a text run that is not only white space), and each of
// them is written as if it said xml:space="preserve"; white space elsewhere is layout.
// Returns whether the document had a root element.
bool reindent(Tokenizer& tokenizer, Stream& out, std::string_view indent_unit,
              const std::function<std::string(std::int64_t)>& declared_encoding,
              const std::function<void()>& check_whole = {}, const std::vector<bool>* text_holders = nullptr,
              const KeptLayout& kept = {}, const std::function<Stream*()>& input_again = {});
// Whether the text that starts at offset in the bytes in reads is followed by an end tag: the
// first "<" from there on is the text's end (no encoding has it as the second half of a
// character), and "</" opens an end tag.
bool text_ends_its_element(Stream& in, std::int64_t offset);
// Whether the attribute list that goes on at offset (an attribute's name or white space before
// one) stops at "?", which the lenient reading then adds to the tag's name with what follows;
// leads: the lead bytes of the double-byte encoding read, or null. Judged as the tokenizer reads
// a list it accepts: names, "=", white space and quoted values up to "/", ">" or "?".
bool start_tag_name_grows(Stream& in, std::int64_t offset, const LeadBytes* leads);
// One reading of a whole document from the start, keeping text: which elements hold text (see
// reindent), by the order of their start tags. Raises what loading raises.
std::vector<bool> find_text_holders(Tokenizer& tokenizer);

} // namespace nivlo
