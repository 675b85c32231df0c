// The one reader of the library: bytes in, a flat sequence of tokens out.
//
// Every reading rule lives here once: the prolog scanner, the start tag with its attributes, the
// child scanner, text runs, comments, CDATA sections, the declaration, DOCTYPE and stylesheet
// instructions, every message and the byte offset it names. Nesting is an explicit stack of open
// elements, so depth costs memory, never machine stack.
//
// Two kinds of user: the document tree (a consumer of the tokens, and of the single-construct
// readers behind each node kind's LoadFromStream) and the streaming re-indenter, which passes
// the tokens straight to the writer.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "read/byte_classes.h"
#include "read/lent_bytes.h"
#include "read/limits.h"
#include "read/progress.h"
#include "perf/compact_string.h"
#include "perf/line_breaks.h"
#include "read/source.h"
#include "stream.h"

namespace nivlo {

// One attribute. Its strings are views: into the bytes the tokenizer holds (valid until it reads
// on, which is all a start tag's reader needs of them), or into the attribute's own buffers,
// which hold what had to be kept: an attribute read across the end of a block, a value given in
// pieces, or strings a caller sets with keep_* for the attribute to outlive them.
struct Attribute {
    std::string_view prefix, name, value;
    // The white space before it held a line break (noted only when the tokenizer is asked to).
    bool new_line = false;
    // Where its name starts.
    std::int64_t offset = -1;

    Attribute() = default;
    Attribute(const Attribute& other) { *this = other; }
    Attribute(Attribute&& other) noexcept { *this = std::move(other); }
    Attribute& operator=(const Attribute& other);
    Attribute& operator=(Attribute&& other) noexcept;
    ~Attribute() = default;

    // Copies the bytes of every field that is still a view of someone else's into its own buffer.
    void keep();
    void keep_prefix(std::string_view bytes) { keep_field(prefix, m_prefix, bytes); }
    void keep_name(std::string_view bytes) { keep_field(name, m_name, bytes); }
    void keep_value(std::string_view bytes) { keep_field(value, m_value, bytes); }
    // Adds bytes to a field, keeping it first.
    void add_to_name(std::string_view bytes) { add_to(name, m_name, bytes); }
    void add_to_value(std::string_view bytes) { add_to(value, m_value, bytes); }
    // The name read so far is the prefix; the name starts again, empty and kept.
    void name_to_prefix();

  private:
    static bool owns(std::string_view field, const std::string& buffer) {
        return field.data() == buffer.data() && field.size() == buffer.size();
    }
    static void keep_field(std::string_view& field, std::string& buffer, std::string_view bytes) {
        buffer.assign(bytes);
        field = buffer;
    }
    static void add_to(std::string_view& field, std::string& buffer, std::string_view bytes) {
        if (!owns(field, buffer)) buffer.assign(field);
        buffer.append(bytes);
        field = buffer;
    }
    std::string m_prefix, m_name, m_value;
};

enum class TokenKind : std::uint8_t {
    end_of_input,
    // The prolog's constructs.
    declaration,
    doctype,
    stylesheet,
    prolog_other,
    // Both in the prolog and in content.
    comment,
    // Content, and after the root element: a processing instruction, "<?" to "?>" as it stands.
    instruction,
    // Content.
    cdata,
    text,
    start_tag,
    end_tag,
};

class Tokenizer;

// One token. Its names and values are views of the bytes the tokenizer holds where they stand
// whole in them (see LentBytes): valid for as long as the token lives, as the tokenizer has each
// token it gave keep a copy of what it still views before those bytes move, or before the
// tokenizer itself goes. Their own copies keep their capacity from token to token.
struct Token {
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token();

    TokenKind kind = TokenKind::end_of_input;
    // Where the construct's reader started.
    std::int64_t offset = -1;
    // Start tag: the local name and the prefix (the text between the last two colons).
    // End tag: name is the name found in it (prefix, ":", name when it has a prefix), and closes
    // the full name of the element it closes, as its start tag gave it.
    LentBytes name, prefix, closes;
    // Text, comment and CDATA data; the DOCTYPE's text after its keyword (untrimmed); the bytes
    // of a kept prolog construct or a processing instruction. A text run can be the size of the
    // whole file, unless the tokenizer gives long values in pieces (see Tokenizer::set_piece_size).
    LentBytes value;
    // A long value read in pieces (Tokenizer::set_piece_size), and more of it follows
    // (Tokenizer::next_piece). Text, comment, CDATA section and processing instruction: value is
    // one piece. Start tag: the attribute attributes[attribute_count] is being read, and its value
    // is one piece (once that attribute counts, its value holds only its last piece).
    bool more = false;
    // Start tag, declaration and stylesheet: the attributes [0, attribute_count).
    std::vector<Attribute> attributes;
    std::size_t attribute_count = 0;
    // Start tag: white space after the name opened an attribute list.
    bool had_attribute_list = false;
    // Start tag: ended in "/>", so no content and no end tag follow.
    bool empty_element = false;
    // Start tag: false when the input ended inside it (nothing follows it then).
    bool complete = true;
    // End tag: the offset of its ">", or the end of the input.
    std::int64_t end_offset = -1;
    // Start tag: the element's content is kept as it was read (xml:space="preserve" on it or on
    // the nearest element around it that says either way).
    bool preserve = false;
    // Text: taken byte for byte, white space and all; a text that is not may lose the white
    // space at its end to the writer's line break.
    bool kept = false;
    // The empty lines (lines holding only white space) in the white space right before this
    // token: white space between constructs, or at the end of the text token before it. Counted
    // only when the tokenizer is asked to; 0 otherwise.
    std::uint32_t empty_lines_before = 0;

  private:
    friend class Tokenizer;
    // The tokenizer whose held bytes it may view, which it tells when it goes.
    Tokenizer* m_lender = nullptr;
};

// The empty lines in a run of white space: one fewer than its line breaks (CR LF, LF or CR),
// counted a piece at a time.
class EmptyLines {
  public:
    void add(std::string_view white) {
        const perf::LineBreaks lines = perf::line_breaks_in(white, m_after_cr);
        m_breaks += static_cast<std::uint32_t>(lines.breaks);
        m_after_cr = lines.ends_in_cr;
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    std::uint32_t count() const { return m_breaks > 1 ? m_breaks - 1 : 0; }
    void clear() { *this = EmptyLines(); }

  private:
    std::uint32_t m_breaks = 0;
    bool m_after_cr = false;
};
// The empty lines in the white space that ends value.
std::uint32_t empty_lines_at_end(std::string_view value);

// Whether an element's start tag says how white space in it counts: true for
// xml:space="preserve", false for xml:space="default", and inherited otherwise.
bool preserve_after(const Token& start_tag, bool inherited);
// A text run among other children loses its trailing white space from the first line break on:
// the writer ends its line there, and would otherwise add one more line break on every run.
std::string_view text_among_children(std::string_view value);
// True when value holds only TAB, LF, CR and space bytes.
bool only_white_space(std::string_view value);

// The value of the last attribute whose local name matches name (ASCII case ignored), or null.
const std::string_view* find_attribute(const Token& token, std::string_view name);
// The DOCTYPE's text as kept: bytes of 0 to 32 removed from both ends.
std::string_view trim_doctype(std::string_view text);

struct StrictState;

class Tokenizer {
  public:
    // What next() reads, from the stream's position on: a whole document (the prolog, then the
    // root element), only the prolog, one element, or an element's content up to its end tag.
    enum class Mode { document, prolog, element, content };

    // block: how many bytes each read asks the stream for.
    explicit Tokenizer(Stream& stream, std::int64_t block = kBlockSize);
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    ~Tokenizer();

    // Starts next() in mode. document (or null) receives the load progress of the readers that
    // are given it: the prolog scanner, the outermost element's start-tag reader and its child
    // scanner, reported as reading 8192-byte blocks from each reader's start would.
    void begin(Mode mode, LoadProgress* document = nullptr);
    // With keep_text, every text run is read as it stands, white space alone included, as if
    // every element said xml:space="preserve"; its reader decides which of them is layout.
    void set_keep_text(bool keep_text) {
        m_keep_text = keep_text;
        settle_switches();
    }
    // Notes the layout of the input that a writer may keep: the empty lines before each token
    // (Token::empty_lines_before) and the attributes that start on a new line
    // (Attribute::new_line). Off, neither is looked for, and reading costs nothing more.
    void set_note_layout(bool note) {
        m_note_layout = note;
        settle_switches();
    }
    // A whole document goes on after its root element: comments and processing instructions
    // there are tokens too, and anything else but white space is refused. Off, the document
    // ends with its root's end tag, and whatever follows is left to the caller. On until set.
    void set_read_after_root(bool read) { m_read_after_root = read; }
    // Strict: refuses, with the place of the fault, what XML 1.0 with namespaces does not allow
    // and the lenient reading takes or repairs: "<" in an attribute value, a bare "&", an entity
    // neither predefined nor declared in the internal subset, a character reference to a
    // character XML does not allow, "]]>" in text, an attribute given twice (also as two prefixes
    // bound to one namespace), a name that does not start as a name, an undeclared prefix, an
    // end tag other than its start tag's name byte for byte, attributes without white space
    // between them, a declaration that does not open the file, bytes that are not UTF-8 in a
    // UTF-8 document and control characters, markup in the prolog other than the declaration,
    // one DOCTYPE, comments and processing instructions, and a malformed DOCTYPE. What it
    // accepts reads exactly as without it. Off, none of this is looked for. Set before begin().
    void set_strict(bool strict);
    bool strict() const { return m_strict; }
    // The next token; false (kind end_of_input) when the mode's reading is done. Content mode
    // ends at an end tag without an open element, given as an end_tag token (name: what it
    // said), or at the end of the input (end_of_input, end_offset set).
    bool next(Token& token) {
        // What is left of a value given in pieces is read past: the caller wants no more of it.
        while (m_run.what != Run::What::none)
            next_piece(*m_run.token);
        lend_to(token);
        token.more = false;
        m_tag_reading = nullptr;
        const bool more = next_token(token);
        m_run.token = &token;
        if (m_after_token) {
            if (m_strict) {
                check_characters_to(m_pos);
                m_hold = kHoldNothing;
            }
            if (m_note_layout) note_layout(token);
            if (!m_borrow) keep_viewed(token);
        }
        return more;
    }
    // A text, comment, CDATA section, processing instruction or attribute value of a start tag
    // is given in pieces of about size bytes (at least size, at most size and one block), so that
    // reading it holds no more than that: the token holds the first, with Token::more set, and
    // next_piece each of the others. Values of attributes named xmlns or with the prefix "xml" or
    // "xmlns" stay whole: the reading depends on them. 0, as at first: every value is whole.
    void set_piece_size(std::size_t size) { m_piece_size = size; }
    // The next piece of the value of the token next() gave last, in place of the one it holds;
    // Token::more is false with the last piece (which may be empty). Only while Token::more is set.
    void next_piece(Token& token);
    // Raises unless only white space is left; the whole-file loads refuse anything after the root.
    void require_only_white_space();

    // The offset of the first byte not consumed.
    std::int64_t position() const { return m_pos; }
    // The lead bytes of the double-byte encoding the declaration named, or null.
    const LeadBytes* lead_bytes() const { return m_leads; }
    // Leaves the stream just behind what was consumed. After an error it is not called: the
    // stream then stands where reading stopped.
    void finish() {
        if (m_strict) check_characters_to(m_pos);
        m_source.stream().seek(m_pos);
    }

    // Single constructs, each read from position(); document as for begin (null: no progress).
    void read_start_tag(Token& t, LoadProgress* document);
    // Reads attributes up to the "/", ">" or "?" between them, which is left unconsumed.
    void read_attributes(Token& t);
    void read_comment(Token& t, LoadProgress* document);
    void read_cdata(Token& t, LoadProgress* document);
    // Up to the next "<" (not consumed) or the end of the input; runs of spaces become one,
    // unless as_read.
    void read_text(Token& t, LoadProgress* document, bool as_read = false);
    void read_declaration(Token& t, LoadProgress* document);
    void read_doctype(Token& t, LoadProgress* document);
    void read_stylesheet(Token& t, LoadProgress* document);
    void read_prolog_other(Token& t, LoadProgress* document);
    // "<?" up to and with the first "?>".
    void read_processing_instruction(Token& t, LoadProgress* document);

  private:
    // The value being given in pieces: what reads it, where it goes on, and its reader's state.
    struct Run {
        enum class What : std::uint8_t { none, text, marked, instruction, attribute };
        What what = What::none;
        // The token it is the value of.
        Token* token = nullptr;
        std::int64_t p = 0;
        LoadProgress* document = nullptr;
        // Strict: where the held bytes began when the piece was given.
        std::int64_t hold = INT64_MAX;
        // Text: kept as read, and whether the last byte taken was a blank.
        bool as_read = false;
        bool after_blank = false;
        // Text, noting layout: the empty lines in the white space its pieces end with so far.
        EmptyLines tail;
        // Comment or CDATA section: the closing looked for, and how far into it reading is.
        struct Marked {
            std::string_view opening;
            char mark;
            bool comment_rule;
            std::string_view expected, ended;
        };
        Marked how{};
        enum class Closing : std::uint8_t { in_data, after_mark, after_two_marks, after_two_marks_and_byte };
        Closing closing = Closing::in_data;
        unsigned char held = 0;
        CharacterWalk walk{nullptr};
        // Instruction: the bytes given so far, and whether the last was "?"; strict, its opening
        // and target, checked with the first piece.
        std::uint64_t taken = 0;
        bool question = false;
        // What that check raised, raised when the whole would have been checked: at its end.
        std::exception_ptr target_fault;
        std::size_t target_looked = 0;
        // Start tag: where its reader stands, and inside the value given in pieces, its quote
        // and the walk over the names' characters.
        struct Tag {
            enum class State : std::uint8_t { expect_lt, no_name_yet, in_name, after_slash };
            State state = State::expect_lt;
            std::int64_t from = 0, p = 0;
            // The attribute list was read, and the byte it stopped at.
            bool attributes_read = false;
            unsigned char after_attributes = 0;
            std::int64_t after_attributes_at = 0;
            unsigned char quote = 0;
            CharacterWalk name_bytes{nullptr};
            // The tag is the root's, or a child's: what follows its end differs.
            bool root = false;
        };
        Tag tag;
    };
    struct Found {
        Opens what;
        std::int64_t at;
    };
    bool next_token(Token& token);
    // The prolog scanner's step: the next construct and where its reader starts; Opens::element
    // where the prolog ends (at the root's "<"); Opens::end_of_input at the end of the input.
    Found scan_prolog(LoadProgress* document);
    // The child scanner's step: the next child and where its reader starts (Opens::text for a
    // text run); Opens::end_tag with the name in t; Opens::end_of_input at the end of the input.
    Found scan_content(Token& t, LoadProgress* document);
    // The same step for the children most documents hold, each with its opening in the held
    // bytes: white space, then a text, an element or an end tag without a colon. False, having
    // changed nothing, where scan_content must look. Only where white space between children is
    // dropped, unnoted, and with nothing to report or check.
    // Inline in next_token, its one caller: a call would cost a good part of what it does.
    [[gnu::always_inline]] inline bool scan_content_quick(Token& t, Found& found);
    // A text among children the same way: one that ends at a "<" in the held bytes with no
    // space to drop is a view of them at once. False, having changed nothing, otherwise.
    [[gnu::always_inline]] inline bool text_quick(Token& t);
    // After the root: the next comment or processing instruction (Opens::end_of_input at the
    // end of the input); raises at anything else but white space.
    Found scan_after_root();
    // Reads the construct found by a scanner into t.
    void read_found(Found found, Token& t);

    // Reports the block reads of a reader that started at from and examined the bytes up to to;
    // hit_end: it went on to find the end of the input.
    void report(LoadProgress* document, std::int64_t from, std::int64_t to, bool hit_end) {
        // Inline: most readers report to no one, and each construct would otherwise pay a call.
        if (document != nullptr) report_blocks(document, from, to, hit_end);
    }
    void report_blocks(LoadProgress* document, std::int64_t from, std::int64_t to, bool hit_end);
    // The bytes held from pos on, reading more as needed and keeping every byte from keep on;
    // empty only at the end of the input. Inline while the bytes are held: every reader asks
    // at each construct, in each file of the tokenizer.
    std::string_view bytes_at(std::int64_t pos, std::int64_t keep) {
        if (!m_strict) {
            const std::string_view v = m_source.from(pos);
            if (!v.empty()) return v;
        }
        return more_bytes_at(pos, keep);
    }
    std::string_view more_bytes_at(std::int64_t pos, std::int64_t keep);
    // The byte at pos, the same way; false at the end of the input.
    bool byte_at(std::int64_t pos, std::int64_t keep, unsigned char& c) {
        const std::string_view v = bytes_at(pos, keep);
        if (v.empty()) return false;
        c = static_cast<unsigned char>(v[0]);
        return true;
    }
    // Matches the fixed bytes of an opening from p on; raises `expected` at the first other byte
    // and `ended` at the end of the input, as a construct of kind left open where m_construct says.
    void expect_opening(std::string_view opening, std::int64_t& p, std::string_view expected, std::string_view ended,
                        LoadProgress* document, std::int64_t from, LeftOpen kind);
    // How far a reader of data that may be given in pieces came: to its end, to the end of the
    // input before that, or to a piece full enough to give.
    enum class Progress : std::uint8_t { done, ended, cut };
    bool piece_full(const LentBytes& value) const { return m_piece_size != 0 && value.size() >= m_piece_size; }
    // Strict: whether the start of an instruction holds its whole target and what the check of
    // it looks at after it, so that the first piece is checked as the whole would be.
    bool holds_target(std::string_view head);
    // Reads data up to a closing of two `mark` bytes and ">", from p on, into t.value, from the
    // state m_run holds (its closing). Without the comment rule a third mark goes to the data with the
    // two before it; with it, "--" is data only when exactly one byte and ">" follow.
    Progress read_to_closing(Token& t, std::int64_t& p);
    // A comment or CDATA section: its opening, its data and closing, and its messages.
    void read_marked_section(Token& t, LoadProgress* document, TokenKind kind, const Run::Marked& how);
    // After a "<!" construct's opening: bytes up to the first ">" outside a "[...]" subset, which
    // is not collected; p moves past it. False at the end of the input.
    bool collect_markup_declaration(LentBytes& text, std::int64_t& p);
    // The two bytes of a "<?" or "<!" opening, from p on (fewer at the end of the input).
    void take_opening(LentBytes& value, std::int64_t& p);
    // After a "<?" opening: the bytes up to and with the first "?>"; p moves past it. taken: the
    // bytes given before in pieces (0 when value holds the opening), question: the last of them
    // was "?"; may_cut: stop at a full piece (strict, only once it holds the target).
    Progress collect_instruction(LentBytes& value, std::int64_t& p, std::uint64_t taken = 0, bool question = false,
                                 bool may_cut = false);
    // The rest of a text, comment or CDATA section, or processing instruction being read: up to
    // its end, or to the next full piece.
    void text_piece(Token& t);
    void marked_piece(Token& t);
    void instruction_piece(Token& t);
    // The start tag's reader from where m_run.tag stands; the rest of its attribute value and of
    // the tag; and what follows an attribute list.
    void start_tag_from(Token& t);
    void start_tag_piece(Token& t);
    void after_attribute_list();
    // What follows a start tag read to its end: the element opens, or the input ended in it.
    void start_tag_read(Token& t);
    // The list from m_pos on, or (resume) inside the value being given in pieces.
    void attribute_list(Token& t, bool resume);
    bool may_cut(const Attribute& a) const;
    // The attributes read so far of the tag being read borrow the held bytes: before those are
    // let go, each is kept (copied into its own buffers), once.
    void keep_tag_attributes() {
        if (m_tag_reading == nullptr) return;
        for (; m_tag_kept < m_tag_reading->attribute_count; ++m_tag_kept)
            m_tag_reading->attributes[m_tag_kept].keep();
    }
    void borrow_for(Token* t) {
        m_tag_reading = t;
        m_tag_kept = 0;
    }
    // The tokens that may view the held bytes: each token a reader fills is listed here (and
    // knows it by Token::m_lender, so that one that goes first is taken off), and before the held
    // bytes move or this tokenizer goes, each keeps a copy of what its kind uses that is still a
    // view. A list of a few: a caller holds no more tokens than that at once (the writer three);
    // the one listed longest is settled and taken off to make room for another.
    friend struct Token;
    static constexpr std::size_t kMostLent = 4;
    Token* m_lent[kMostLent] = {};
    std::size_t m_lent_count = 0;
    void lend_to(Token& t) {
        if (t.m_lender != this) enlist(t);
    }
    void enlist(Token& t);
    void forget(Token& t);
    void keep_lent();
    // Copies what the token's kind uses and still views; drops the other views, which nothing
    // reads (a field of the kind the token was before).
    static void keep_viewed(Token& t);
    // Strict, at a value's first cut: the places of the tag's names so far, which its check
    // names after their bytes are let go.
    void place_tag_names(const Token& t);
    // The declaration's and the stylesheet instruction's reader: the fixed bytes of steps, the
    // attributes after the step numbered attributes_after, then the rest of steps.
    void read_with_pseudo_attributes(Token& t, LoadProgress* document, std::string_view steps, std::size_t attributes_after,
                          std::string_view expected, std::string_view ended);

    void open_element(Token& t);
    void close_element(Token& t);
    std::string_view innermost() const;
    // Whether text in the innermost open element is kept as it was read.
    bool keeping() const { return m_keep_text || m_preserving; }
    [[noreturn]] void bad_end_tag(std::string_view found, std::int64_t offset) const;

    // The strict reading's checks (read/strict.cpp, and read/doctype.cpp for the DOCTYPE); each
    // is called only while reading strictly, and raises at the fault.
    // A strict reading names the place of a fault found after its bytes were read past (a name
    // in a start tag, the "&" of a reference): the construct being read is held from at on.
    void hold_from(std::int64_t at) {
        if (m_strict) m_hold = at;
    }
    // Looks at the bytes a reader is shown for the first time, and notes where any fault is.
    void see_characters(std::string_view bytes, std::int64_t at);
    // bytes_at, holding the construct being read and looking at every byte it shows.
    std::string_view strict_bytes_at(std::int64_t pos, std::int64_t keep);
    // Raises the first character fault before to (see CharacterCheck) that the encoding makes one.
    void check_characters_to(std::int64_t to) const;
    // The first such fault before limit, or -1; its message and place.
    std::int64_t character_fault(std::int64_t limit, std::string& message, Source::Place& place) const;
    // A name without a colon, starting at offset at; whole is the name it is part of, for the message.
    void check_name(std::string_view name, std::int64_t at, std::string_view whole) const;
    // A qualified name: prefix (may be empty), then local, from at on.
    void check_qualified_name(std::string_view prefix, std::string_view local, std::int64_t at) const;
    // A piece of a text run, from at on; and its end.
    void check_text(std::string_view bytes, std::int64_t at);
    void end_text();
    // An attribute's value as written, whose first byte stands at value_at.
    void check_attribute_value(std::string_view value, std::int64_t value_at);
    // The same a piece at a time (first, last: the value's first or last piece); a fault is
    // raised with the last, as when the value is checked whole.
    void check_value_piece(std::string_view bytes, std::int64_t at, bool first, bool last);
    // An entity reference met in text or (in_value) in an attribute value.
    void check_entity(std::string_view name, std::int64_t at, bool in_value);
    // Its replacement text read as content, with the namespaces in force here.
    void check_entity_content(const std::string& name, const std::string& text, std::int64_t at);
    // A complete start tag: names, namespaces, attributes given twice. Opens its bindings.
    void check_start_tag(const Token& t);
    // The element the bindings were opened for is closed.
    void close_bindings();
    // What a prefix is bound to, or null.
    const std::string* namespace_of(std::string_view prefix) const;
    // An attribute value with its references replaced and white space made blanks.
    std::string normalized_value(std::string_view raw, int depth) const;
    void check_declaration(const Token& t);
    // A processing instruction's target ("<?" up to white space or "?>"); a declaration anywhere
    // else is refused with its own message.
    void check_instruction(std::string_view text, std::int64_t at);
    // The DOCTYPE's grammar, its internal subset, and the entities declared there.
    void check_doctype(const Token& t);
    friend class DoctypeReader;
    // Raise EOrqSimpleXMLError at offset, with the line and column the reader counted there.
    // Every reader raises through these.
    [[noreturn]] void fail(std::string_view message, std::int64_t offset) const;
    [[noreturn]] void fail(std::string_view format, std::initializer_list<std::string_view> args,
                           std::int64_t offset) const;
    // The input ended inside a construct of kind that opened at opened_at: raised at that place,
    // which is where the user has to look, or at the quote of an attribute value the input
    // ended inside of while reading the construct.
    [[noreturn]] void ended_inside(std::string_view message, LeftOpen kind, std::int64_t opened_at) const;
    // The input ended while elements were open: at what a start tag left open, or else at the
    // innermost open element's start tag.
    [[noreturn]] void ended_in_element() const;
    [[noreturn]] void raise(std::string message, std::int64_t offset, LeftOpen left_open) const;
    // The line and column of offset: counted now while it is held, or as remembered.
    Source::Place place_of(std::int64_t offset) const;
    // Counts the places that may still have to be named before the bytes before keep are let go.
    void remember_places(std::int64_t keep);

    enum class Phase { prolog, root, content, after_root, done };
    // Where a whole document's reading goes once its root element is complete.
    Phase after_element() const {
        return m_mode == Mode::document && m_read_after_root ? Phase::after_root : Phase::done;
    }

    Source m_source;
    std::int64_t m_pos;
    std::size_t m_piece_size = 0;
    Run m_run;
    // Places a message may name after their bytes are let go, each counted once, when its block
    // is let go: the start tags of the open elements (m_open_places holds those of the outermost
    // ones counted so far), the construct being read, and the quote of the attribute value
    // being read.
    struct Opening {
        std::int64_t at = -1;
        Source::Place place;
        void open(std::int64_t offset) {
            at = offset;
            place = {};
        }
    };
    // The places of the names of a start tag read in pieces, and how many of its attributes
    // are placed.
    std::vector<std::pair<std::int64_t, Source::Place>> m_tag_places;
    // The token whose attributes borrow the held bytes while its tag is read, and how many of
    // them are kept.
    Token* m_tag_reading = nullptr;
    std::size_t m_tag_kept = 0;
    // Off (perf::borrowing_enabled), each attribute is kept as soon as it is read.
    bool m_borrow = true;
    std::size_t m_tag_placed = 0;
    std::vector<std::int64_t> m_open_starts;
    std::vector<Source::Place> m_open_places;
    Opening m_construct, m_value;
    // The input ended inside an attribute value (at m_value) or a start tag (at m_construct).
    LeftOpen m_left_open = LeftOpen::nothing;
    // The encoding the declaration named, when the bytes are read by it; messages carry it.
    std::string m_encoding;
    // The lead bytes of the double-byte encoding the declaration named, or null: the byte after
    // one of them is never markup.
    const LeadBytes* m_leads = nullptr;
    // The input opens with a UTF-8 byte-order mark: the text is UTF-8, whatever it says.
    bool m_utf8_mark = false;
    Mode m_mode = Mode::document;
    Phase m_phase = Phase::done;
    LoadProgress* m_document = nullptr;
    // The open elements' full names, one after the other, in the first m_open_size bytes, and
    // where each ends (the bytes are written in place, without the string's calls).
    std::string m_open_names;
    std::size_t m_open_size = 0;
    std::vector<std::size_t> m_open_ends;
    // Whether the innermost open element keeps its content as read, and the nesting depths at
    // which that changed (most documents never say xml:space, and pay nothing per element).
    bool m_preserving = false;
    std::vector<std::size_t> m_preserve_changes;
    bool m_keep_text = false;
    bool m_note_layout = false;
    // Noting layout: the empty lines in the white space the scanners passed over last, and in
    // the white space that ended the last token when it was a text.
    EmptyLines m_passed_over;
    std::uint32_t m_after_text = 0;
    bool m_last_was_text = false;
    bool m_given_any = false;
    // The white space that opened the attribute list held a line break.
    bool m_list_on_new_line = false;
    // Sets t.empty_lines_before for the token just read, and remembers what a text leaves.
    void note_layout(Token& t);
    // The empty lines in the white space a text ends with, given the text's next piece (first:
    // its first).
    std::uint32_t note_text_tail(std::string_view piece, bool first);
    bool m_read_after_root = true;
    bool m_strict = false;
    // The settings above, as the readers' hot paths ask for them: something is done after each
    // token (strict, noting layout, copying each token); and the quick paths may be taken (not
    // strict, nothing noted, white space between children dropped unless xml:space says).
    bool m_after_token = false;
    bool m_quick = true;
    // Off (perf::quick_paths_enabled), neither quick path is taken.
    bool m_quick_allowed = true;
    void settle_switches() {
        m_after_token = m_strict || m_note_layout || !m_borrow;
        m_quick = m_quick_allowed && !m_strict && !m_note_layout && !m_keep_text;
    }
    std::unique_ptr<StrictState> m_checks;
    static constexpr std::int64_t kHoldNothing = INT64_MAX;
    std::int64_t m_hold = kHoldNothing;
    // Where begin() found the stream: a declaration stands there or nowhere.
    std::int64_t m_start = 0;
    // Which rules attributes are read by: a start tag's, the declaration's (white space between
    // them still needed) or the stylesheet instruction's (only the lenient reading's).
    enum class AttributeRules : std::uint8_t { tag, declaration, instruction };
    AttributeRules m_attribute_rules = AttributeRules::tag;
    // Open elements at which the child scanner reports progress (the mode's outermost level).
    std::size_t m_reporting_depth = 1;
};

} // namespace nivlo
