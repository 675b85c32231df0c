#include "write/writer.h"

#include <utility>

#include "read/tokenizer.h"

namespace nivlo {

namespace {

void put_name(Stream& out, WrittenName name) {
    if (!name.prefix.empty()) {
        out.write_all(name.prefix);
        out.write_all(":");
    }
    out.write_all(name.local);
}

// Puts out an attribute a piece at a time through put.
template <class Put> void put_attribute(Put&& put, WrittenName name, std::string_view value) {
    put(" ");
    if (!name.prefix.empty()) {
        put(name.prefix);
        put(":");
    }
    put(name.local);
    put("=\"");
    // A value read between apostrophes may hold a double quote; written as is it would end the
    // value early and the file would no longer load.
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
    put("\"");
}

// The same quoting for the declaration's values, which are written between double quotes too.
std::string quote_safe(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '"')
            out.append("&quot;");
        else
            out.push_back(c);
    }
    return out;
}

void line(Stream& out, std::string_view indent, std::string_view open, std::string_view value,
          std::string_view close) {
    out.write_all(indent);
    out.write_all(open);
    out.write_all(value);
    out.write_all(close);
    out.write_all(out.line_break());
}

} // namespace

namespace layout {

void tag_start(Stream& out, std::string_view indent, WrittenName name) {
    out.write_all(indent);
    out.write_all("<");
    put_name(out, name);
}

void attribute(Stream& out, WrittenName name, std::string_view value) {
    put_attribute([&out](std::string_view piece) { out.write_all(piece); }, name, value);
}

void append_attribute(std::string& out, WrittenName name, std::string_view value) {
    put_attribute([&out](std::string_view piece) { out.append(piece); }, name, value);
}

void empty_tag_end(Stream& out) {
    out.write_all("/>");
    out.write_all(out.line_break());
}

void start_tag_end(Stream& out) {
    out.write_all(">");
    out.write_all(out.line_break());
}

void value_and_end_tag(Stream& out, std::string_view value, WrittenName name) {
    out.write_all(">");
    out.write_all(value);
    end_tag(out, {}, name);
}

void end_tag(Stream& out, std::string_view indent, WrittenName name) {
    out.write_all(indent);
    out.write_all("</");
    put_name(out, name);
    out.write_all(">");
    out.write_all(out.line_break());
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
    s.append("<?xml version=\"").append(quote_safe(version)).append("\"");
    if (!encoding.empty()) s.append(" encoding=\"").append(quote_safe(encoding)).append("\"");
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

std::string_view Indents::at(std::size_t depth) {
    const std::size_t want = m_base + depth * m_unit.size();
    if (m_text.size() < want) {
        // Grown in steps, so a deep document does not rebuild it level by level.
        const std::size_t units = depth + 64;
        m_text.reserve(m_base + units * m_unit.size());
        while (m_text.size() < m_base + units * m_unit.size())
            m_text.append(m_unit);
    }
    return std::string_view(m_text).substr(0, want);
}

// ---------------------------------------------------------------------------------------------

namespace {

WrittenName name_of(const Token& t) {
    return {t.prefix, t.name};
}

WrittenName closed_name(const Token& t) {
    return {{}, t.closes};
}

void start_tag_with_attributes(Stream& out, std::string_view indent, const Token& t) {
    layout::tag_start(out, indent, name_of(t));
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const Attribute& a = t.attributes[i];
        layout::attribute(out, {a.prefix, a.name}, a.value);
    }
}

void prolog_line(Stream& out, const Token& t) {
    const std::string_view eol = out.line_break();
    switch (t.kind) {
    case TokenKind::declaration: {
        const std::string* version = find_attribute(t, "version");
        const std::string* encoding = find_attribute(t, "encoding");
        const std::string* standalone = find_attribute(t, "standalone");
        out.write_all(layout::declaration_line({}, version ? *version : std::string_view{},
                                               encoding ? *encoding : std::string_view{},
                                               standalone != nullptr && *standalone == "yes", eol));
        break;
    }
    case TokenKind::doctype: out.write_all(layout::doctype_line({}, trim_doctype(t.value.view()), eol)); break;
    case TokenKind::stylesheet: {
        std::string attributes;
        for (std::size_t i = 0; i < t.attribute_count; ++i) {
            const Attribute& a = t.attributes[i];
            layout::append_attribute(attributes, {a.prefix, a.name}, a.value);
        }
        out.write_all(layout::stylesheet_line({}, attributes, eol));
        break;
    }
    case TokenKind::prolog_other: out.write_all(layout::raw_line({}, t.value.view(), eol)); break;
    default: break;
    }
}

} // namespace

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
            if (!t.complete) break;
            if (!t.empty_element) open.push_back(holders.size());
            holders.push_back(false);
            break;
        case TokenKind::end_tag:
            if (!open.empty()) open.pop_back();
            break;
        case TokenKind::text:
            if (!open.empty() && !only_white_space(t.value.view())) holders[open.back()] = true;
            break;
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
              const std::function<std::string(std::int64_t)>& declared_encoding, const std::function<void()>& check_whole,
              const std::vector<bool>* text_holders) {
    tokenizer.set_keep_text(text_holders != nullptr);
    tokenizer.begin(Tokenizer::Mode::document);
    Indents indents({}, indent_unit);
    // Three tokens: the one being written and the two an element's start tag may look ahead at.
    Token tokens[3];
    Token* cur = &tokens[0];
    Token* ahead = &tokens[1];
    Token* after = &tokens[2];
    bool held = false;
    bool prolog_written = false;
    bool had_root = false;
    std::size_t depth = 0;
    // Content kept as read is written on its element's line, inline: no line ends while the
    // element whose start tag began it (at depth inline_from - 1) is open. 0: none is.
    std::size_t inline_from = 0;
    const std::string line_end(out.line_break());
    std::size_t element_number = 0;
    const auto indent = [&]() { return inline_from != 0 ? std::string_view{} : indents.at(depth); };
    // Keeping text, white space alone between the children of an element that holds no other
    // text is layout, and goes.
    const auto pull = [&](Token& t, bool inside_inline) {
        if (text_holders == nullptr || inside_inline) {
            tokenizer.next(t);
            return;
        }
        while (tokenizer.next(t))
            if (t.kind != TokenKind::text || !only_white_space(t.value.view())) return;
    };
    const auto declare = [&](std::int64_t body) {
        if (prolog_written) return;
        prolog_written = true;
        const std::string encoding =
            declared_encoding ? declared_encoding(body) : std::string(layout::kDefaultEncoding);
        out.write_all(
            layout::declaration_line({}, layout::kDefaultVersion, encoding, false, out.line_break()));
    };
    const auto deeper = [&] {
        ++depth;
        if (depth == kCheckDepth && !indent_unit.empty() && check_whole) check_whole();
    };
    for (;;) {
        if (!held) {
            pull(*cur, inline_from != 0);
            if (cur->kind == TokenKind::end_of_input) break;
        }
        held = false;
        switch (cur->kind) {
        case TokenKind::declaration:
        case TokenKind::doctype:
        case TokenKind::stylesheet:
        case TokenKind::prolog_other:
            prolog_line(out, *cur);
            prolog_written = true;
            break;
        case TokenKind::comment:
            if (depth == 0) prolog_written = true;
            layout::comment(out, indent(), cur->value.view());
            break;
        case TokenKind::cdata: layout::cdata(out, indent(), cur->value.view()); break;
        case TokenKind::instruction: out.write_all(layout::raw_line(indent(), cur->value.view(), out.line_break())); break;
        case TokenKind::text:
            layout::text(out, indent(), cur->kept ? cur->value.view() : text_among_children(cur->value.view()));
            break;
        case TokenKind::end_tag:
            --depth;
            if (inline_from == depth + 1) {
                inline_from = 0;
                out.set_line_break(line_end);
                layout::end_tag(out, {}, closed_name(*cur));
            } else {
                layout::end_tag(out, indent(), closed_name(*cur));
            }
            break;
        case TokenKind::start_tag: {
            if (depth == 0) {
                declare(cur->offset);
                had_root = true;
            }
            // A start tag cut off by the end of the input: the tokenizer raises next.
            if (!cur->complete) break;
            const bool holds = text_holders != nullptr && element_number < text_holders->size() &&
                               (*text_holders)[element_number];
            ++element_number;
            start_tag_with_attributes(out, indent(), *cur);
            if (cur->empty_element) {
                layout::empty_tag_end(out);
                break;
            }
            const bool starts_inline = inline_from == 0 && (cur->preserve || holds);
            const bool inside_inline = inline_from != 0 || starts_inline;
            // The first child decides: none makes "<a/>", a single text run stays on the line.
            pull(*ahead, inside_inline);
            if (ahead->kind == TokenKind::end_tag) {
                layout::empty_tag_end(out);
                break;
            }
            if (starts_inline) {
                inline_from = depth + 1;
                out.set_line_break({});
            }
            if (ahead->kind == TokenKind::text) {
                pull(*after, inside_inline);
                if (after->kind == TokenKind::end_tag) {
                    if (starts_inline) {
                        inline_from = 0;
                        out.set_line_break(line_end);
                    }
                    layout::value_and_end_tag(out, ahead->value.view(), name_of(*cur));
                    break;
                }
                layout::start_tag_end(out);
                deeper();
                layout::text(out, indent(),
                             ahead->kept ? ahead->value.view() : text_among_children(ahead->value.view()));
                std::swap(cur, after);
                held = true;
                break;
            }
            layout::start_tag_end(out);
            deeper();
            std::swap(cur, ahead);
            held = true;
            break;
        }
        case TokenKind::end_of_input: break;
        }
    }
    declare(tokenizer.position());
    tokenizer.require_only_white_space();
    return had_root;
}

} // namespace nivlo
