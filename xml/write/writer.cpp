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

void reindent(Tokenizer& tokenizer, Stream& out, std::string_view indent_unit,
              const std::function<std::string(std::int64_t)>& declared_encoding,
              const std::function<void()>& check_whole) {
    tokenizer.begin(Tokenizer::Mode::document);
    Indents indents({}, indent_unit);
    // Three tokens: the one being written and the two an element's start tag may look ahead at.
    Token tokens[3];
    Token* cur = &tokens[0];
    Token* ahead = &tokens[1];
    Token* after = &tokens[2];
    bool held = false;
    bool prolog_written = false;
    std::size_t depth = 0;
    const auto declare = [&](std::int64_t body) {
        if (prolog_written) return;
        prolog_written = true;
        const std::string encoding =
            declared_encoding ? declared_encoding(body) : std::string(layout::kDefaultEncoding);
        out.write_all(
            layout::declaration_line({}, layout::kDefaultVersion, encoding, false, out.line_break()));
    };
    for (;;) {
        if (!held && !tokenizer.next(*cur)) break;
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
            layout::comment(out, indents.at(depth), cur->value.view());
            break;
        case TokenKind::cdata: layout::cdata(out, indents.at(depth), cur->value.view()); break;
        case TokenKind::text: layout::text(out, indents.at(depth), cur->value.view()); break;
        case TokenKind::end_tag:
            --depth;
            layout::end_tag(out, indents.at(depth), closed_name(*cur));
            break;
        case TokenKind::start_tag: {
            if (depth == 0) declare(cur->offset);
            // A start tag cut off by the end of the input: the tokenizer raises next.
            if (!cur->complete) break;
            start_tag_with_attributes(out, indents.at(depth), *cur);
            if (cur->empty_element) {
                layout::empty_tag_end(out);
                break;
            }
            // The first child decides: none makes "<a/>", a single text run stays on the line.
            tokenizer.next(*ahead);
            if (ahead->kind == TokenKind::end_tag) {
                layout::empty_tag_end(out);
                break;
            }
            if (ahead->kind == TokenKind::text) {
                tokenizer.next(*after);
                if (after->kind == TokenKind::end_tag) {
                    layout::value_and_end_tag(out, ahead->value.view(), name_of(*cur));
                    break;
                }
                layout::start_tag_end(out);
                ++depth;
                if (depth == kCheckDepth && !indent_unit.empty() && check_whole) check_whole();
                layout::text(out, indents.at(depth), ahead->value.view());
                std::swap(cur, after);
                held = true;
                break;
            }
            layout::start_tag_end(out);
            ++depth;
            if (depth == kCheckDepth && !indent_unit.empty() && check_whole) check_whole();
            std::swap(cur, ahead);
            held = true;
            break;
        }
        case TokenKind::end_of_input: break;
        }
    }
    declare(tokenizer.position());
    tokenizer.require_only_white_space();
}

} // namespace nivlo
