// The strict reading of a DOCTYPE: its grammar, the markup declarations of its internal subset,
// and the entities declared there, which references in the document are then held to. The
// lenient reading keeps a DOCTYPE as text and looks no further.
#include <algorithm>
#include <vector>

#include "encoding/utf8.h"
#include "messages.h"
#include "read/reading.h"
#include "read/strict.h"
#include "read/tokenizer.h"

namespace nivlo {

namespace {

bool is_pubid_char(unsigned char c, unsigned char quote) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == '\'') return quote != '\'';
    return c == ' ' || c == '\r' || c == '\n' ||
           std::string_view("-()+,./:=?;!*#@$_%").find(static_cast<char>(c)) != std::string_view::npos;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    const int len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(kLead[len] | (cp >> (6 * (len - 1)))));
    for (int k = len - 2; k >= 0; --k)
        out.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F)));
}

} // namespace

// Reads the text of a DOCTYPE after its keyword. Every fault is raised through the tokenizer at
// its place in the input.
class DoctypeReader {
  public:
    DoctypeReader(Tokenizer& in, std::string_view text, std::int64_t base)
        : m_in(in), m_s(*in.m_checks), m_text(text), m_base(base) {}

    // '<!DOCTYPE' S Name (S ExternalID)? S? ('[' intSubset ']' S?)? '>'
    void doctype() {
        need_white();
        qualified_name();
        const bool white = skip_white();
        if (white && (at_word("SYSTEM") || at_word("PUBLIC"))) {
            external_id(false);
            // What the external subset declares is not read.
            if (!m_s.standalone) *m_s.entities_known = false;
            skip_white();
        }
        if (peek() == '[') {
            ++m_pos;
            subset();
            skip_white();
        }
        if (m_pos < m_text.size()) expected("\">\"");
    }

    // (markupdecl | PEReference | S)* up to its "]".
    void subset() {
        for (;;) {
            skip_white();
            if (m_pos >= m_text.size()) expected("\"]\"");
            const char c = m_text[m_pos];
            if (c == ']') {
                ++m_pos;
                return;
            }
            if (c == '%') {
                parameter_reference();
            } else if (starts("<!--")) {
                comment();
            } else if (starts("<?")) {
                instruction();
            } else if (starts("<!ELEMENT")) {
                m_pos += 9;
                element_declaration();
            } else if (starts("<!ATTLIST")) {
                m_pos += 9;
                attribute_list();
            } else if (starts("<!ENTITY")) {
                m_pos += 8;
                entity_declaration();
            } else if (starts("<!NOTATION")) {
                m_pos += 10;
                notation_declaration();
            } else {
                expected("a markup declaration");
            }
        }
    }

  private:
    std::int64_t place(std::size_t at) const { return m_base + static_cast<std::int64_t>(at); }
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool starts(std::string_view s) const { return m_text.substr(m_pos, s.size()) == s; }
    [[noreturn]] void expected(std::string_view what) const {
        const std::string found = m_pos < m_text.size() ? msg::shown_character(m_text.substr(m_pos)) : ">";
        m_in.fail(msg::kDocTypeSyntax, {found, what}, place(m_pos));
    }
    bool skip_white() {
        const std::size_t from = m_pos;
        m_pos = skip_white_in(m_text, m_pos);
        return m_pos > from;
    }
    static std::size_t skip_white_in(std::string_view text, std::size_t from) {
        return nivlo::skip_white(text, from);
    }
    void need_white() {
        if (!skip_white()) expected("white space");
    }
    void expect(char c) {
        if (peek() != c) expected(std::string("\"") + c + "\"");
        ++m_pos;
    }
    // A keyword that stands whole: no name byte follows it.
    bool at_word(std::string_view word) const {
        return starts(word) &&
               (m_pos + word.size() >= m_text.size() ||
                !has_class(static_cast<unsigned char>(m_text[m_pos + word.size()]), kNameChar));
    }
    bool take_word(std::string_view word) {
        if (!at_word(word)) return false;
        m_pos += word.size();
        return true;
    }

    std::string_view name_without_colon() {
        const std::size_t from = m_pos;
        if (!has_class(static_cast<unsigned char>(peek()), kNameStart)) expected("a name");
        while (m_pos < m_text.size() && has_class(static_cast<unsigned char>(m_text[m_pos]), kNameChar))
            ++m_pos;
        return m_text.substr(from, m_pos - from);
    }
    // A name with namespaces: one colon at most, with a name on each side.
    std::string_view qualified_name() {
        const std::size_t from = m_pos;
        name_without_colon();
        if (peek() == ':') {
            ++m_pos;
            name_without_colon();
        }
        return m_text.substr(from, m_pos - from);
    }
    void nmtoken() {
        const std::size_t from = m_pos;
        while (m_pos < m_text.size() &&
               (has_class(static_cast<unsigned char>(m_text[m_pos]), kNameChar) || m_text[m_pos] == ':'))
            ++m_pos;
        if (m_pos == from) expected("a name token");
    }
    // A quoted literal's content, the quotes passed over.
    std::string_view literal() {
        const char quote = peek();
        if (quote != '"' && quote != '\'') expected("a quoted literal");
        const std::size_t end = m_text.find(quote, m_pos + 1);
        if (end == std::string_view::npos) expected("a closing quote");
        const std::string_view content = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        return content;
    }
    void pubid_literal() {
        const char quote = peek();
        const std::size_t from = m_pos + 1;
        const std::string_view content = literal();
        for (std::size_t i = 0; i < content.size(); ++i)
            if (!is_pubid_char(static_cast<unsigned char>(content[i]), static_cast<unsigned char>(quote))) {
                m_pos = from + i;
                expected("a public identifier character");
            }
    }
    // 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral; a notation may leave
    // out the system literal. True for a system literal read.
    bool external_id(bool notation) {
        if (take_word("SYSTEM")) {
            need_white();
            literal();
            return true;
        }
        if (!take_word("PUBLIC")) expected("SYSTEM or PUBLIC");
        need_white();
        pubid_literal();
        const std::size_t before = m_pos;
        const bool white = skip_white();
        if (white && (peek() == '"' || peek() == '\'')) {
            literal();
            return true;
        }
        if (!notation) expected(white ? "a quoted literal" : "white space");
        m_pos = before;
        return false;
    }
    void close_declaration() {
        skip_white();
        expect('>');
    }

    void comment() {
        const std::size_t end = m_text.find("--", m_pos + 4);
        if (end == std::string_view::npos) expected("\"-->\"");
        m_pos = end + 2;
        expect('>');
    }
    void instruction() {
        const std::size_t end = m_text.find("?>", m_pos + 2);
        if (end == std::string_view::npos) expected("\"?>\"");
        m_in.check_instruction(m_text.substr(m_pos, end + 2 - m_pos), place(m_pos));
        m_pos = end + 2;
    }

    // '<!ELEMENT' S Name S ('EMPTY' | 'ANY' | Mixed | children) S? '>'
    void element_declaration() {
        need_white();
        qualified_name();
        need_white();
        if (!take_word("EMPTY") && !take_word("ANY")) {
            if (peek() != '(') expected("EMPTY, ANY or \"(\"");
            content_model();
        }
        close_declaration();
    }
    void quantifier() {
        const char c = peek();
        if (c == '?' || c == '*' || c == '+') ++m_pos;
    }
    // From its "(": mixed content, or a model of nested choices and sequences, each group
    // holding one kind of separator. Groups are kept on a stack, not on the machine's.
    void content_model() {
        ++m_pos;
        skip_white();
        if (take_word("#PCDATA")) {
            skip_white();
            bool names = false;
            while (peek() == '|') {
                ++m_pos;
                skip_white();
                qualified_name();
                skip_white();
                names = true;
            }
            expect(')');
            if (names) {
                expect('*');
            } else if (peek() == '*') {
                ++m_pos;
            }
            return;
        }
        std::vector<char> separators{0};
        for (;;) {
            skip_white();
            if (peek() == '(') {
                ++m_pos;
                separators.push_back(0);
                continue;
            }
            qualified_name();
            quantifier();
            for (;;) {
                skip_white();
                const char c = peek();
                if (c == ',' || c == '|') {
                    if (separators.back() != 0 && separators.back() != c)
                        expected(std::string("\"") + separators.back() + "\"");
                    separators.back() = c;
                    ++m_pos;
                    break;
                }
                if (c != ')') expected("\",\", \"|\" or \")\"");
                ++m_pos;
                separators.pop_back();
                quantifier();
                if (separators.empty()) return;
            }
        }
    }

    // '<!ATTLIST' S Name (S Name S AttType S DefaultDecl)* S? '>'
    void attribute_list() {
        need_white();
        qualified_name();
        for (;;) {
            const bool white = skip_white();
            if (peek() == '>') break;
            if (!white) expected("white space");
            qualified_name();
            need_white();
            attribute_type();
            need_white();
            default_value();
        }
        ++m_pos;
    }
    void attribute_type() {
        static constexpr std::string_view kTypes[] = {"CDATA",  "IDREFS",   "IDREF",   "ID",
                                                      "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
        for (std::string_view type : kTypes)
            if (take_word(type)) return;
        const bool notation = take_word("NOTATION");
        if (notation) need_white();
        expect('(');
        for (;;) {
            skip_white();
            if (notation)
                name_without_colon();
            else
                nmtoken();
            skip_white();
            if (peek() != '|') break;
            ++m_pos;
        }
        expect(')');
    }
    void default_value() {
        if (take_word("#REQUIRED") || take_word("#IMPLIED")) return;
        if (take_word("#FIXED")) need_white();
        const std::size_t from = m_pos + 1;
        const std::string_view value = literal();
        // Held to an attribute value's rules, with the entities declared so far.
        m_in.check_attribute_value(value, place(from));
    }

    // '<!ENTITY' S Name S EntityDef S? '>' | '<!ENTITY' S '%' S Name S PEDef S? '>'
    void entity_declaration() {
        need_white();
        const bool parameter = peek() == '%';
        if (parameter) {
            ++m_pos;
            need_white();
        }
        const std::string name(name_without_colon());
        need_white();
        DeclaredEntity e;
        if (peek() == '"' || peek() == '\'') {
            e.text = entity_value();
        } else {
            external_id(false);
            e.external = true;
            const std::size_t before = m_pos;
            if (skip_white() && at_word("NDATA")) {
                if (parameter) expected("\">\"");
                m_pos += 5;
                need_white();
                name_without_colon();
                e.unparsed = true;
            } else {
                m_pos = before;
            }
        }
        close_declaration();
        // After a parameter entity that was not read, declarations may have been changed by it:
        // none is taken (the undeclared are taken then).
        if (!m_s.declaring) return;
        if (!parameter) m_s.general->try_emplace(name, std::move(e));
    }
    // The literal's replacement text: character references replaced, entity references kept
    // (they are checked where the entity is used); no parameter entity reference in it here.
    std::string entity_value() {
        const std::size_t from = m_pos + 1;
        const std::string_view content = literal();
        std::string text;
        for (std::size_t i = 0; i < content.size(); ++i) {
            const char c = content[i];
            if (c == '%') m_in.fail(msg::kDocTypeReference, {"%"}, place(from + i));
            if (c != '&') {
                text.push_back(c);
                continue;
            }
            // "&#N;", "&#xH;" or "&name;".
            std::size_t j = i + 1;
            const auto bad = [&] { m_in.fail(msg::kElemBadReference, place(from + i)); };
            if (j < content.size() && content[j] == '#') {
                const bool hex = j + 1 < content.size() && content[j + 1] == 'x';
                j += hex ? 2 : 1;
                const std::size_t digits = j;
                std::uint32_t cp = 0;
                for (; j < content.size(); ++j) {
                    const char d = content[j];
                    int v = -1;
                    if (d >= '0' && d <= '9') v = d - '0';
                    if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') v = (d | 0x20) - 'a' + 10;
                    if (v < 0) break;
                    cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v),
                                                 0x110000);
                }
                if (j == digits || j >= content.size() || content[j] != ';') bad();
                if (!is_xml_char(cp))
                    m_in.fail(msg::kElemBadCharReference, {msg::shown_bytes(content.substr(i, j + 1 - i))},
                              place(from + i));
                append_utf8(text, cp);
            } else {
                const auto c0 = j < content.size() ? static_cast<unsigned char>(content[j]) : 0;
                if (!has_class(c0, kNameStart)) bad();
                while (j < content.size() && has_class(static_cast<unsigned char>(content[j]), kNameChar))
                    ++j;
                if (j >= content.size() || content[j] != ';') bad();
                text.append(content.substr(i, j + 1 - i));
            }
            i = j;
        }
        return text;
    }

    // '<!NOTATION' S Name S (ExternalID | PublicID) S? '>'
    void notation_declaration() {
        need_white();
        name_without_colon();
        need_white();
        external_id(true);
        close_declaration();
    }

    // A parameter entity between declarations. Its text is not read, as an external subset is
    // not: what it declares stays unknown, and so does whatever is declared after it, which it
    // may have declared first; a standalone document is held to its own declarations all the same.
    void parameter_reference() {
        ++m_pos;
        name_without_colon();
        expect(';');
        if (m_s.standalone) return;
        *m_s.entities_known = false;
        m_s.declaring = false;
    }

    Tokenizer& m_in;
    StrictState& m_s;
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::int64_t m_base;
};

void Tokenizer::check_doctype(const Token& t) {
    // The text kept is everything between the keyword and the closing ">".
    const std::string text(t.value.view());
    DoctypeReader(*this, text, t.offset + 9).doctype();
}

} // namespace nivlo
