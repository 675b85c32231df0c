#include "write/writer.h"

#include <algorithm>
#include <utility>

#include "read/tokenizer.h"
#include "write/held_bytes.h"

namespace nivlo {

namespace {

void put_name(Stream& out, WrittenName name) {
    if (!name.prefix.empty()) {
        out.write_all(name.prefix);
        out.write_all(":");
    }
    out.write_all(name.local);
}

#if defined(__GNUC__) || defined(__clang__)
#define NIVLO_FILL_INLINE inline __attribute__((always_inline))
#else
#define NIVLO_FILL_INLINE inline
#endif

// The pieces a line is made of: bytes, one byte, or a name (with its prefix and ":" when it has
// one). Each knows its size, how it goes into room found for it, and how it is written alone.
NIVLO_FILL_INLINE std::size_t size_of(std::string_view bytes) {
    return bytes.size();
}
NIVLO_FILL_INLINE std::size_t size_of(char) {
    return 1;
}
NIVLO_FILL_INLINE std::size_t size_of(WrittenName name) {
    return name.prefix.size() + (name.prefix.empty() ? 0 : 1) + name.local.size();
}
NIVLO_FILL_INLINE char* fill(char* at, std::string_view bytes) {
    copy_bytes(at, bytes.data(), bytes.size());
    return at + bytes.size();
}
NIVLO_FILL_INLINE char* fill(char* at, char c) {
    *at = c;
    return at + 1;
}
NIVLO_FILL_INLINE char* fill(char* at, WrittenName name) {
    if (!name.prefix.empty()) {
        at = fill(at, name.prefix);
        *at++ = ':';
    }
    return fill(at, name.local);
}
inline void put_piece(Stream& out, std::string_view bytes) {
    out.write_all(bytes);
}
inline void put_piece(Stream& out, char c) {
    out.write_all(std::string_view(&c, 1));
}
inline void put_piece(Stream& out, WrittenName name) {
    put_name(out, name);
}

// Out of line, so that the usual case stays a few instructions without calls where it is used.
template <class... Pieces> [[gnu::noinline]] void put_each(Stream& out, Pieces... pieces) {
    (put_piece(out, pieces), ...);
}

// Writes the pieces in order: where the stream's buffer has room for all of them, straight in
// after one check (the usual case: a tag is a few dozen bytes, the buffer 1 MiB or more); else
// one write each, the same bytes.
template <class... Pieces> NIVLO_FILL_INLINE void put_all(Stream& out, Pieces... pieces) {
    if (char* at = out.room((size_of(pieces) + ...))) {
        ((at = fill(at, pieces)), ...);
        out.filled(at);
        return;
    }
    put_each(out, pieces...);
}

// Puts out a value between double quotes, a piece at a time through put. A value read between
// apostrophes may hold a double quote; written as is it would end the value early and the file
// would no longer load, so it goes out as "&quot;".
template <class Put> void put_escaped(Put&& put, std::string_view value) {
    for (std::size_t from = 0;;) {
        const std::size_t quote = value.find('"', from);
        if (quote == std::string_view::npos) {
            put(value.substr(from));
            break;
        }
        put(value.substr(from, quote - from));
        put("&quot;");
        from = quote + 1;
    }
}

template <class Put> void put_quoted(Put&& put, std::string_view value) {
    put("\"");
    put_escaped(put, value);
    put("\"");
}

// One attribute as it stands inside a tag or an instruction. What goes before an attribute is
// decided here alone: one blank, or what the caller gives instead (a line end and indentation).
template <class Put> void put_attribute_name(Put&& put, WrittenName name, std::string_view before) {
    put(before);
    if (!name.prefix.empty()) {
        put(name.prefix);
        put(":");
    }
    put(name.local);
    put("=");
}

template <class Put>
void put_attribute(Put&& put, WrittenName name, std::string_view value, std::string_view before = " ") {
    put_attribute_name(put, name, before);
    put_quoted(put, value);
}

// The ends of tags, inline where the engine writes them: a name passed by value to a call goes
// through the stack, and reading it back whole right after it was stored in halves stalls.
NIVLO_FILL_INLINE void put_empty_tag_end(Stream& out) {
    put_all(out, std::string_view("/>"), out.line_break());
}
NIVLO_FILL_INLINE void put_start_tag_end(Stream& out) {
    put_all(out, '>', out.line_break());
}
NIVLO_FILL_INLINE void put_value_and_end_tag(Stream& out, std::string_view value, WrittenName name) {
    put_all(out, '>', value, std::string_view("</"), name, '>', out.line_break());
}
NIVLO_FILL_INLINE void put_end_tag(Stream& out, std::string_view indent, WrittenName name) {
    put_all(out, indent, std::string_view("</"), name, '>', out.line_break());
}

void line(Stream& out, std::string_view indent, std::string_view open, std::string_view value,
          std::string_view close) {
    put_all(out, indent, open, value, close, out.line_break());
}

} // namespace

namespace layout {

void tag_start(Stream& out, std::string_view indent, WrittenName name) {
    put_all(out, indent, '<', name);
}

namespace {
[[gnu::noinline]] void escaped_attribute(Stream& out, WrittenName name, std::string_view value,
                                         const std::string_view* break_indent) {
    const auto put = [&out](std::string_view piece) { out.write_all(piece); };
    if (break_indent == nullptr) return put_attribute(put, name, value);
    out.write_all(out.line_break());
    put_attribute(put, name, value, *break_indent);
}
} // namespace
} // namespace layout

namespace {
// What layout::attribute writes, inline where the engine writes a start tag: the usual
// attribute, without a double quote in its value, goes in one piece.
NIVLO_FILL_INLINE void attribute_inline(Stream& out, WrittenName name, std::string_view value,
                                       const std::string_view* break_indent) {
    if (break_indent == nullptr && !holds_byte(value, '"')) return put_all(out, ' ', name, '=', '"', value, '"');
    layout::escaped_attribute(out, name, value, break_indent);
}
} // namespace

namespace layout {

void attribute(Stream& out, WrittenName name, std::string_view value, const std::string_view* break_indent) {
    attribute_inline(out, name, value, break_indent);
}

void attribute_open(Stream& out, WrittenName name, const std::string_view* break_indent) {
    const auto put = [&out](std::string_view piece) { out.write_all(piece); };
    if (break_indent != nullptr) out.write_all(out.line_break());
    put_attribute_name(put, name, break_indent != nullptr ? *break_indent : std::string_view(" "));
    out.write_all("\"");
}

void value_piece(Stream& out, std::string_view piece) {
    put_escaped([&out](std::string_view bytes) { out.write_all(bytes); }, piece);
}

void append_attribute(std::string& out, WrittenName name, std::string_view value) {
    put_attribute([&out](std::string_view piece) { out.append(piece); }, name, value);
}

void empty_tag_end(Stream& out) {
    put_empty_tag_end(out);
}

void start_tag_end(Stream& out) {
    put_start_tag_end(out);
}

void value_and_end_tag(Stream& out, std::string_view value, WrittenName name) {
    put_value_and_end_tag(out, value, name);
}

void end_tag(Stream& out, std::string_view indent, WrittenName name) {
    put_end_tag(out, indent, name);
}

void comment(Stream& out, std::string_view indent, std::string_view value) {
    line(out, indent, "<!--", value, "-->");
}

void cdata(Stream& out, std::string_view indent, std::string_view value) {
    line(out, indent, "<![CDATA[", value, "]]>");
}

void text(Stream& out, std::string_view indent, std::string_view value) {
    if (!value.empty()) line(out, indent, {}, value, {});
}

std::string declaration_line(std::string_view indent, std::string_view version, std::string_view encoding,
                             bool standalone, std::string_view line_end) {
    std::string s(indent);
    s.append("<?xml");
    append_attribute(s, {{}, "version"}, version);
    if (!encoding.empty()) append_attribute(s, {{}, "encoding"}, encoding);
    if (standalone) s.append(" standalone=\"yes\"");
    s.append("?>").append(line_end);
    return s;
}

std::string doctype_line(std::string_view indent, std::string_view text, std::string_view line_end) {
    std::string s(indent);
    s.append("<!DOCTYPE ").append(text).append(">").append(line_end);
    return s;
}

std::string stylesheet_line(std::string_view indent, std::string_view attributes, std::string_view line_end) {
    std::string s(indent);
    s.append("<?xml-stylesheet").append(attributes).append("?>").append(line_end);
    return s;
}

std::string raw_line(std::string_view indent, std::string_view bytes, std::string_view line_end) {
    std::string s(indent);
    s.append(bytes).append(line_end);
    return s;
}

} // namespace layout

void Indents::grow(std::size_t depth) {
    // Grown in steps, so a deep document does not rebuild it level by level.
    const std::size_t units = depth + 64;
    m_text.reserve(m_base + units * m_unit.size());
    while (m_text.size() < m_base + units * m_unit.size())
        m_text.append(m_unit);
}

// ---------------------------------------------------------------------------------------------
// The layout engine.

namespace {

WrittenName name_of(const Token& t) {
    return {t.prefix, t.name};
}

// break_indent, when given, starts each attribute that started a line in the input on a line of
// its own with that indentation.
void start_tag_with_attributes(Stream& out, std::string_view indent, const Token& t,
                               const std::string_view* break_indent = nullptr) {
    put_all(out, indent, '<', name_of(t));
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const Attribute& a = t.attributes[i];
        attribute_inline(out, {a.prefix, a.name}, a.value, a.new_line ? break_indent : nullptr);
    }
}

void prolog_line(Stream& out, std::string_view indent, const Token& t) {
    const std::string_view eol = out.line_break();
    switch (t.kind) {
    case TokenKind::declaration: {
        const std::string_view* version = find_attribute(t, "version");
        const std::string_view* encoding = find_attribute(t, "encoding");
        const std::string_view* standalone = find_attribute(t, "standalone");
        out.write_all(layout::declaration_line(indent, version ? *version : std::string_view{},
                                               encoding ? *encoding : std::string_view{},
                                               standalone != nullptr && *standalone == "yes", eol));
        break;
    }
    case TokenKind::doctype: out.write_all(layout::doctype_line(indent, t.value.view(), eol)); break;
    case TokenKind::stylesheet: {
        std::string attributes;
        for (std::size_t i = 0; i < t.attribute_count; ++i) {
            const Attribute& a = t.attributes[i];
            layout::append_attribute(attributes, {a.prefix, a.name}, a.value);
        }
        out.write_all(layout::stylesheet_line(indent, attributes, eol));
        break;
    }
    case TokenKind::prolog_other: out.write_all(layout::raw_line(indent, t.value.view(), eol)); break;
    default: break;
    }
}

// The tokenizer as a source: its tokens as read, the DOCTYPE's text trimmed as the tree keeps
// it, and which elements hold text from the reading that found them.
class TokenizerSource final : public TokenSource {
  public:
    TokenizerSource(Tokenizer& tokenizer, const std::vector<bool>* text_holders)
        : m_in(tokenizer), m_holders(text_holders) {}

    void next_piece(Token& t) override { m_in.next_piece(t); }
    bool next(Token& t, TokenFacts& facts) override {
        const bool more = m_in.next(t);
        // A tag read in pieces is complete at its end, or the tokenizer raises.
        if (t.kind == TokenKind::start_tag && (t.complete || t.more)) {
            facts.holds_text = m_holders != nullptr && m_number < m_holders->size() && (*m_holders)[m_number];
            ++m_number;
        } else if (t.kind == TokenKind::doctype) {
            t.value.narrow(trim_doctype(t.value.view()));
        }
        return more;
    }
    std::int64_t position() const override { return m_in.position(); }
    const LeadBytes* lead_bytes() const override { return m_in.lead_bytes(); }

  private:
    Tokenizer& m_in;
    const std::vector<bool>* m_holders;
    // The complete start tags given so far.
    std::size_t m_number = 0;
};

// A token's value as the engine writes it: the bytes held back while it was not yet known how
// to write them, the piece the token holds, and the pieces the source still has.
struct Slot {
    Token token;
    TokenFacts facts;
    // The token's number in the order pulled, from 1.
    std::uint64_t serial = 0;
    HeldBytes held;

    bool whole() const { return !token.more && held.empty(); }
    // Every piece of the value in order, through put.
    template <class Put> void each_piece(TokenSource& source, Put&& put) {
        if (!held.empty()) {
            held.each(put);
            held.clear();
        }
        put(token.value.view());
        while (token.more) {
            source.next_piece(token);
            put(token.value.view());
        }
    }
    // Reads the rest of the value into held, so that the source may go on past it.
    void hold_rest(TokenSource& source) {
        while (token.more) {
            held.append(token.value.view());
            source.next_piece(token);
        }
    }
};

constexpr std::int64_t kLookBlock = std::int64_t{1} << 20;
constexpr std::string_view kInputChanged = "The input changed while it was read";

// Where the white space that ends bytes begins (0 when it is all white space).
std::size_t white_from(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && is_white(static_cast<unsigned char>(bytes[end - 1])))
        --end;
    return end;
}

// Writes a text on a line of its own, indented, a piece at a time. Among children it is cut as
// text_among_children cuts it whole: the white space it ends with goes from its first line
// break on, so that white space is held from there until a byte that is not white space shows
// it is not the end.
class TextLine {
  public:
    TextLine(Stream& out, std::string_view indent, bool among_children, HeldBytes& pending)
        : m_out(out), m_indent(indent), m_cut(among_children), m_pending(pending) {}
    void add(std::string_view piece) {
        if (!m_cut) return put(piece);
        if (piece.empty()) return;
        const std::size_t white = white_from(piece);
        if (white == 0 && m_holding) return m_pending.append(piece);
        if (white != 0 && m_holding) {
            m_holding = false;
            m_pending.each([this](std::string_view held) { put(held); });
            m_pending.clear();
        }
        put(piece.substr(0, white));
        const std::string_view tail = piece.substr(white);
        const std::size_t line_break = tail.find_first_of("\r\n");
        if (line_break == std::string_view::npos) return put(tail);
        put(tail.substr(0, line_break));
        m_pending.append(tail.substr(line_break));
        m_holding = true;
    }
    // Nothing at all for a text that comes to nothing.
    void finish() {
        m_pending.clear();
        if (m_started) m_out.write_all(m_out.line_break());
    }

  private:
    void put(std::string_view bytes) {
        if (bytes.empty()) return;
        if (!m_started) m_out.write_all(m_indent);
        m_started = true;
        m_out.write_all(bytes);
    }
    Stream& m_out;
    std::string_view m_indent;
    bool m_cut;
    HeldBytes& m_pending;
    bool m_holding = false;
    bool m_started = false;
};

// Writes into held bytes, for what is written before what must stand in front of it is known.
class HoldingStream final : public Stream {
  public:
    HoldingStream(HeldBytes& held, std::string_view line_break) : m_held(held) { set_line_break(line_break); }
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override {
        m_held.append(std::string_view(buf, static_cast<std::size_t>(count)));
        m_size += count;
        return count;
    }
    std::int64_t position() const override { return m_size; }
    std::int64_t size() const override { return m_size; }
    void seek(std::int64_t) override {}

  private:
    HeldBytes& m_held;
    std::int64_t m_size = 0;
};

} // namespace

void TokenSource::next_piece(Token& token) {
    token.value.clear();
    token.more = false;
}

bool lay_out(TokenSource& source, Stream& out, const LayoutSettings& settings) {
    Indents indents(settings.indent_prefix, settings.indent_unit);
    // Three tokens: the one being written and the two an element's start tag may look ahead at.
    Slot slots[3];
    Slot* cur = &slots[0];
    Slot* ahead = &slots[1];
    Slot* after = &slots[2];
    std::uint64_t pulled = 0;
    std::uint64_t acknowledged = 0;
    bool held = false;
    bool prolog_written = false;
    bool had_root = false;
    std::size_t depth = 0;
    // Content kept as read is written on its element's line, inline: no line ends while the
    // element whose start tag began it (at depth inline_from - 1) is open. 0: none is.
    std::size_t inline_from = 0;
    const std::string line_end(out.line_break());
    // The stream's line end is lent to the inline part only.
    struct Restore {
        Stream& out;
        const std::string& line_end;
        ~Restore() { out.set_line_break(line_end); }
    } restore{out, line_end};
    const auto indent = [&]() { return inline_from != 0 ? std::string_view{} : indents.at(depth); };
    // Keeping text, white space alone between the children of an element that holds no other
    // text is layout, and goes.
    const auto pull = [&](Slot& s, bool inside_inline) {
        for (;;) {
            s.facts = TokenFacts{};
            s.held.clear();
            source.next(s.token, s.facts);
            s.serial = ++pulled;
            if (!settings.keep_text || inside_inline) return;
            if (s.token.kind != TokenKind::text) return;
            // A long text is held while it is white space alone, which is not known till its end.
            while (s.token.more && only_white_space(s.token.value.view())) {
                s.held.append(s.token.value.view());
                source.next_piece(s.token);
            }
            if (!only_white_space(s.token.value.view())) return;
        }
    };
    // A construct on its line: indent, open, its value piece by piece, close.
    const auto put_line = [&](Slot& s, std::string_view open, std::string_view close) {
        out.write_all(indent());
        out.write_all(open);
        s.each_piece(source, [&](std::string_view piece) { out.write_all(piece); });
        out.write_all(close);
        out.write_all(out.line_break());
    };
    // A start tag whose attribute t.attributes[t.attribute_count] is being read while Token::more.
    // A start tag whose attribute t.attributes[t.attribute_count] is being read while Token::more.
    // Its name is final only at its end (the lenient reading adds to it what follows an attribute
    // list that stops at "?"), so its attributes are held till then, and written after it.
    HeldBytes tag_held;
    const auto put_tag_in_pieces = [&](Token& t, bool named, const std::string_view* breaks) {
        if (!named) {
            while (t.more)
                source.next_piece(t);
            return;
        }
        // Where the input can be read again, the list's end is looked up there, and a tag whose
        // name stays as it is is written as it is read.
        bool grows = true;
        if (settings.input_again)
            if (Stream* again = settings.input_again())
                grows = start_tag_name_grows(*again, t.attributes[t.attribute_count].offset, source.lead_bytes());
        if (!grows) layout::tag_start(out, indent(), name_of(t));
        HoldingStream held_to(tag_held, out.line_break());
        Stream& to = grows ? static_cast<Stream&>(held_to) : out;
        std::size_t written = 0;
        for (;;) {
            for (; written < t.attribute_count; ++written) {
                const Attribute& a = t.attributes[written];
                layout::attribute(to, {a.prefix, a.name}, a.value, a.new_line ? breaks : nullptr);
            }
            if (!t.more) break;
            // Reading grows the list: the attribute is found by its index each time.
            const std::size_t k = t.attribute_count;
            layout::attribute_open(to, {t.attributes[k].prefix, t.attributes[k].name},
                                   t.attributes[k].new_line ? breaks : nullptr);
            layout::value_piece(to, t.attributes[k].value);
            for (;;) {
                source.next_piece(t);
                layout::value_piece(to, t.attributes[k].value);
                if (t.attribute_count > k) {
                    to.write_all("\"");
                    written = k + 1;
                    break;
                }
                // Cut off inside the value: the tokenizer raises next.
                if (!t.more) break;
            }
        }
        // A tag cut off by the end of the input writes nothing: the tokenizer raises next.
        if (grows && t.complete) {
            layout::tag_start(out, indent(), name_of(t));
            tag_held.each([&](std::string_view bytes) { out.write_all(bytes); });
        }
        tag_held.clear();
    };
    HeldBytes white_held;
    const auto put_text = [&](Slot& s) {
        const Token& text = s.token;
        if (s.whole()) return layout::text(out, indent(), text.kept ? text.value.view() : text_among_children(text.value.view()));
        TextLine line(out, indent(), !text.kept, white_held);
        s.each_piece(source, [&](std::string_view piece) { line.add(piece); });
        line.finish();
    };
    const bool tells_progress = source.tells_progress();
    const auto acknowledge = [&](std::uint64_t serial) {
        if (!tells_progress || serial <= acknowledged) return;
        acknowledged = serial;
        source.written_through(serial);
    };
    const auto declare = [&](std::int64_t body) {
        if (prolog_written || !settings.declare_empty_prolog) return;
        prolog_written = true;
        const std::string encoding = settings.declared_encoding ? settings.declared_encoding(body)
                                                                : std::string(layout::kDefaultEncoding);
        out.write_all(layout::declaration_line(indent(), layout::kDefaultVersion, encoding, false, line_end));
    };
    const auto deeper = [&] {
        ++depth;
        if (depth == kCheckDepth && !settings.indent_unit.empty() && settings.check_whole)
            settings.check_whole();
    };
    const auto start_inline = [&] {
        inline_from = depth + 1;
        out.set_line_break({});
    };
    const auto end_inline = [&] {
        inline_from = 0;
        out.set_line_break(line_end);
    };
    // Whether the token about to be written follows a sibling: only then may empty lines of the
    // input stand before it.
    bool after_sibling = false;
    const auto put_empty_lines = [&](const Token& t) {
        if (!after_sibling || inline_from != 0) return;
        for (std::uint32_t n = std::min(t.empty_lines_before, settings.kept.blank_lines); n > 0; --n)
            out.write_all(line_end);
    };
    // What goes between two siblings is decided here alone: each construct ends its own line,
    // and the next begins with its indentation.
    for (;;) {
        if (!held) {
            pull(*cur, inline_from != 0);
            if (cur->token.kind == TokenKind::end_of_input) break;
        }
        held = false;
        // Whatever went as layout before this token is done with.
        acknowledge(cur->serial - 1);
        std::uint64_t done = cur->serial;
        const Token& t = cur->token;
        if (cur->facts.written_by_source) {
            if (depth == 0) prolog_written = true;
            source.write_node(out, indent());
            acknowledge(done);
            after_sibling = true;
            continue;
        }
        if (settings.kept.blank_lines != 0 && t.kind != TokenKind::end_tag) put_empty_lines(t);
        // Most tokens complete a node; a start tag whose content follows says otherwise below.
        after_sibling = true;
        switch (t.kind) {
        case TokenKind::declaration:
        case TokenKind::doctype:
        case TokenKind::stylesheet:
        case TokenKind::prolog_other:
            prolog_line(out, indent(), t);
            prolog_written = true;
            break;
        case TokenKind::comment:
            if (depth == 0) prolog_written = true;
            if (cur->whole())
                layout::comment(out, indent(), t.value.view());
            else
                put_line(*cur, "<!--", "-->");
            break;
        case TokenKind::cdata:
            if (cur->whole())
                layout::cdata(out, indent(), t.value.view());
            else
                put_line(*cur, "<![CDATA[", "]]>");
            break;
        case TokenKind::instruction:
            // A line in one write, as every prolog line.
            if (cur->whole())
                out.write_all(layout::raw_line(indent(), t.value.view(), out.line_break()));
            else
                put_line(*cur, {}, {});
            break;
        case TokenKind::text: put_text(*cur); break;
        case TokenKind::end_tag: {
            --depth;
            const bool ends_inline = inline_from == depth + 1;
            if (ends_inline) end_inline();
            // An element without a name (only a tree has them) writes no tags.
            if (!t.closes.empty())
                put_end_tag(out, ends_inline ? std::string_view{} : indent(), {{}, t.closes});
            break;
        }
        case TokenKind::start_tag: {
            if (depth == 0) {
                declare(t.offset);
                had_root = true;
            }
            const bool named = !t.name.empty();
            std::string_view attribute_indent;
            const std::string_view* breaks = nullptr;
            if (named && settings.kept.attribute_breaks && inline_from == 0) {
                // One level deeper first: a view of the indentation stays valid while it does
                // not grow.
                attribute_indent = indents.at(depth + 1);
                breaks = &attribute_indent;
            }
            // A tag with a long value is written as it is read.
            const bool in_pieces = t.more;
            if (in_pieces) put_tag_in_pieces(cur->token, named, breaks);
            // A start tag cut off by the end of the input: the tokenizer raises next.
            if (!t.complete) break;
            if (named && !in_pieces) start_tag_with_attributes(out, indent(), t, breaks);
            if (t.empty_element) {
                if (named) put_empty_tag_end(out);
                break;
            }
            const bool starts_inline = inline_from == 0 && (t.preserve || cur->facts.holds_text);
            if (cur->facts.listed) {
                if (starts_inline) start_inline();
                if (named) put_start_tag_end(out);
                deeper();
                after_sibling = false;
                break;
            }
            const bool inside_inline = inline_from != 0 || starts_inline;
            // The first child decides: none makes "<a/>", a single text run stays on the line.
            pull(*ahead, inside_inline);
            if (ahead->token.kind == TokenKind::end_tag) {
                put_empty_tag_end(out);
                done = ahead->serial;
                break;
            }
            if (starts_inline) start_inline();
            if (ahead->token.kind == TokenKind::text) {
                // Whether the text is the only child is known only past its end: a long one is
                // looked up in the input where it can be read again, and held back otherwise.
                std::optional<bool> alone;
                if (ahead->token.more && settings.input_again)
                    if (Stream* again = settings.input_again()) alone = text_ends_its_element(*again, ahead->token.offset);
                if (alone) {
                    if (*alone) {
                        if (starts_inline) end_inline();
                        out.write_all(">");
                        ahead->each_piece(source, [&](std::string_view piece) { out.write_all(piece); });
                    } else {
                        put_start_tag_end(out);
                        deeper();
                        put_text(*ahead);
                    }
                    pull(*after, inside_inline);
                    // The input read again said otherwise: it changed while it was read.
                    if ((after->token.kind == TokenKind::end_tag) != *alone) throw StreamError(std::string(kInputChanged));
                    if (*alone) {
                        put_end_tag(out, {}, name_of(t));
                        done = after->serial;
                    } else {
                        done = ahead->serial;
                        std::swap(cur, after);
                        held = true;
                    }
                    break;
                }
                ahead->hold_rest(source);
                pull(*after, inside_inline);
                if (after->token.kind == TokenKind::end_tag) {
                    if (starts_inline) end_inline();
                    if (ahead->whole()) {
                        put_value_and_end_tag(out, ahead->token.value.view(), name_of(t));
                    } else {
                        out.write_all(">");
                        ahead->each_piece(source, [&](std::string_view piece) { out.write_all(piece); });
                        put_end_tag(out, {}, name_of(t));
                    }
                    done = after->serial;
                    break;
                }
                put_start_tag_end(out);
                deeper();
                put_text(*ahead);
                done = ahead->serial;
                std::swap(cur, after);
                held = true;
                break;
            }
            put_start_tag_end(out);
            deeper();
            std::swap(cur, ahead);
            held = true;
            after_sibling = false;
            break;
        }
        case TokenKind::end_of_input: break;
        }
        acknowledge(done);
    }
    declare(source.position());
    acknowledge(pulled);
    return had_root;
}

bool text_ends_its_element(Stream& in, std::int64_t offset) {
    in.seek(offset);
    bool after_lt = false;
    for (std::string_view v = in.read_view(kLookBlock); !v.empty(); v = in.read_view(kLookBlock)) {
        if (after_lt) return v[0] == '/';
        const std::size_t lt = v.find('<');
        if (lt == std::string_view::npos) continue;
        if (lt + 1 < v.size()) return v[lt + 1] == '/';
        after_lt = true;
    }
    return false;
}

bool start_tag_name_grows(Stream& in, std::int64_t offset, const LeadBytes* leads) {
    in.seek(offset);
    char quote = 0;
    // A lead byte in a name takes the next byte along, as the tokenizer's reading of names does.
    CharacterWalk walk(leads);
    for (std::string_view v = in.read_view(kLookBlock); !v.empty(); v = in.read_view(kLookBlock)) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (quote != 0) {
                const std::size_t closing = v.find(quote, i);
                if (closing == std::string_view::npos) break;
                i = closing;
                quote = 0;
                continue;
            }
            const char c = v[i];
            if (walk.second_half(static_cast<unsigned char>(c))) continue;
            if (c == '"' || c == '\'') {
                quote = c;
                walk = CharacterWalk(leads);
            } else if (c == '/' || c == '>') {
                return false;
            } else if (c == '?') {
                return true;
            }
        }
    }
    return false;
}

std::vector<bool> find_text_holders(Tokenizer& tokenizer) {
    tokenizer.set_keep_text(true);
    tokenizer.begin(Tokenizer::Mode::document);
    std::vector<bool> holders;
    // The open elements' numbers.
    std::vector<std::size_t> open;
    Token t;
    while (tokenizer.next(t)) {
        switch (t.kind) {
        case TokenKind::start_tag:
            while (t.more)
                tokenizer.next_piece(t);
            if (!t.complete) break;
            if (!t.empty_element) open.push_back(holders.size());
            holders.push_back(false);
            break;
        case TokenKind::end_tag:
            if (!open.empty()) open.pop_back();
            break;
        case TokenKind::text: {
            if (open.empty()) break;
            // A text given in pieces is white space alone only if every piece is.
            bool white = only_white_space(t.value.view());
            while (white && t.more) {
                tokenizer.next_piece(t);
                white = only_white_space(t.value.view());
            }
            if (!white) holders[open.back()] = true;
            break;
        }
        // A CDATA section is text to every reader of the file, whatever its data.
        case TokenKind::cdata:
            if (!open.empty()) holders[open.back()] = true;
            break;
        default: break;
        }
    }
    tokenizer.require_only_white_space();
    return holders;
}

bool reindent(Tokenizer& tokenizer, Stream& out, std::string_view indent_unit,
              const std::function<std::string(std::int64_t)>& declared_encoding,
              const std::function<void()>& check_whole, const std::vector<bool>* text_holders,
              const KeptLayout& kept, const std::function<Stream*()>& input_again) {
    tokenizer.set_keep_text(text_holders != nullptr);
    tokenizer.set_note_layout(kept.any());
    tokenizer.begin(Tokenizer::Mode::document);
    TokenizerSource source(tokenizer, text_holders);
    LayoutSettings settings;
    settings.indent_unit = indent_unit;
    settings.keep_text = text_holders != nullptr;
    settings.declare_empty_prolog = true;
    settings.declared_encoding = declared_encoding;
    settings.check_whole = check_whole;
    settings.kept = kept;
    settings.input_again = input_again;
    const bool had_root = lay_out(source, out, settings);
    tokenizer.require_only_white_space();
    return had_root;
}

} // namespace nivlo
