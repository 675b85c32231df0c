// The tokenizer's readers of single constructs that hold data: comments, CDATA sections, text
// runs, and the prolog's declaration, stylesheet instruction, DOCTYPE and kept constructs.
#include <cstring>

#include "messages.h"
#include "read/reading.h"
#include "read/tokenizer.h"

namespace nivlo {

// ---------------------------------------------------------------------------------------------
// Character data.

void Tokenizer::read_comment(Token& t, TOrqSimpleXML* document) {
    static constexpr std::string_view kOpening = "<!--";
    // A "--" inside is data only when exactly one byte and ">" follow it.
    enum class State { in_data, after_dash, after_two_dashes, after_two_dashes_and_byte };
    t.kind = TokenKind::comment;
    t.offset = m_pos;
    t.value.clear();
    std::int64_t p = m_pos;
    for (std::size_t k = 0; k < kOpening.size(); ++k, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) {
            report(document, t.offset, p, true);
            fail(msg::kCommentEnd, p);
        }
        if (c != static_cast<unsigned char>(kOpening[k]))
            fail(msg::kCommentExpected, {kOpening.substr(k, 1), one_byte(c)}, p);
    }
    State state = State::in_data;
    unsigned char held = 0;
    bool closed = false;
    while (!closed) {
        std::string_view v = m_source.from(p);
        if (v.empty()) {
            if (!m_source.more(p)) break;
            continue;
        }
        std::size_t i = 0;
        while (i < v.size() && !closed) {
            if (state == State::in_data) {
                const std::size_t run = find_byte(v.substr(i), '-');
                t.value.append(v.data() + i, run);
                i += run;
                if (i == v.size()) break;
                ++i;
                state = State::after_dash;
                continue;
            }
            const auto c = static_cast<unsigned char>(v[i++]);
            switch (state) {
            case State::after_dash:
                if (c == '-') {
                    state = State::after_two_dashes;
                } else {
                    t.value.push_back('-');
                    t.value.push_back(static_cast<char>(c));
                    state = State::in_data;
                }
                break;
            case State::after_two_dashes:
                if (c == '>') {
                    closed = true;
                } else {
                    held = c;
                    state = State::after_two_dashes_and_byte;
                }
                break;
            case State::after_two_dashes_and_byte:
                // The byte after the held one is only looked at: it is data in any case.
                if (c != '>') fail(msg::kCommentDoubleHyphen, p + static_cast<std::int64_t>(i) - 1);
                t.value.append("--");
                t.value.push_back(static_cast<char>(held));
                t.value.push_back(static_cast<char>(c));
                state = State::in_data;
                break;
            case State::in_data: break;
            }
        }
        p += static_cast<std::int64_t>(i);
    }
    report(document, t.offset, p, !closed);
    if (!closed) {
        if (state == State::after_two_dashes_and_byte) fail(msg::kCommentDoubleHyphen, p);
        fail(msg::kCommentEnd, p);
    }
    m_pos = p;
}

void Tokenizer::read_cdata(Token& t, TOrqSimpleXML* document) {
    static constexpr std::string_view kOpening = "<![CDATA[";
    enum class State { in_data, after_bracket, after_two_brackets };
    t.kind = TokenKind::cdata;
    t.offset = m_pos;
    t.value.clear();
    std::int64_t p = m_pos;
    for (std::size_t k = 0; k < kOpening.size(); ++k, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) {
            report(document, t.offset, p, true);
            fail(msg::kCDataEnd, p);
        }
        if (c != static_cast<unsigned char>(kOpening[k]))
            fail(msg::kCDataExpected, {kOpening.substr(k, 1), one_byte(c)}, p);
    }
    State state = State::in_data;
    bool closed = false;
    while (!closed) {
        std::string_view v = m_source.from(p);
        if (v.empty()) {
            if (!m_source.more(p)) break;
            continue;
        }
        std::size_t i = 0;
        while (i < v.size() && !closed) {
            if (state == State::in_data) {
                const std::size_t run = find_byte(v.substr(i), ']');
                t.value.append(v.data() + i, run);
                i += run;
                if (i == v.size()) break;
                ++i;
                state = State::after_bracket;
                continue;
            }
            const auto c = static_cast<unsigned char>(v[i++]);
            if (state == State::after_bracket) {
                if (c == ']') {
                    state = State::after_two_brackets;
                } else {
                    t.value.push_back(']');
                    t.value.push_back(static_cast<char>(c));
                    state = State::in_data;
                }
            } else if (c == '>') {
                closed = true;
            } else {
                // No step back: a third "]" goes to the data with the two before it.
                t.value.append("]]");
                t.value.push_back(static_cast<char>(c));
                state = State::in_data;
            }
        }
        p += static_cast<std::int64_t>(i);
    }
    report(document, t.offset, p, !closed);
    if (!closed) fail(msg::kCDataEnd, p);
    m_pos = p;
}

void Tokenizer::read_text(Token& t, TOrqSimpleXML* document) {
    t.kind = TokenKind::text;
    t.offset = m_pos;
    t.value.clear();
    std::int64_t p = m_pos;
    // Set while the last byte taken is a blank: a space right after it is dropped.
    bool after_blank = false;
    bool ended = false;
    while (!ended) {
        std::string_view v = m_source.from(p);
        if (v.empty()) {
            if (!m_source.more(p)) break;
            continue;
        }
        const std::size_t end = find_byte(v, '<');
        ended = end < v.size();
        // Bytes from `taken` on are kept and not yet copied; i is where the next space is looked for.
        std::size_t taken = 0, i = 0;
        while (i < end) {
            const std::size_t space = i + find_byte(v.substr(i, end - i), ' ');
            if (space == end) {
                after_blank = false;
                break;
            }
            if (space > i) after_blank = false;
            if (after_blank) {
                t.value.append(v.data() + taken, space - taken);
                taken = space + 1;
            }
            after_blank = true;
            i = space + 1;
        }
        t.value.append(v.data() + taken, end - taken);
        p += static_cast<std::int64_t>(end);
    }
    // The "<" that ends the run was examined, then left for the next reader.
    report(document, t.offset, p + (ended ? 1 : 0), !ended);
    m_pos = p;
}

// ---------------------------------------------------------------------------------------------
// The prolog's own constructs.

void Tokenizer::read_declaration(Token& t, TOrqSimpleXML* document) {
    static constexpr std::string_view kSteps = "<?xml?>";
    t.kind = TokenKind::declaration;
    t.offset = m_pos;
    t.attribute_count = 0;
    std::int64_t p = m_pos;
    std::int64_t from = m_pos;
    for (std::size_t step = 0; step < kSteps.size(); ++step, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) {
            report(document, from, p, true);
            fail(msg::kCommentEnd, p);
        }
        if (c != static_cast<unsigned char>(kSteps[step]))
            fail(msg::kHeaderExpected, {kSteps.substr(step, 1), one_byte(c)}, p);
        if (step == 4) {
            // The pseudo-attributes are read like attributes.
            report(document, from, p + 1, false);
            m_pos = p + 1;
            read_attributes(t);
            p = m_pos - 1;
            from = m_pos;
        }
    }
    report(document, from, p, false);
    m_pos = p;
}

void Tokenizer::read_stylesheet(Token& t, TOrqSimpleXML* document) {
    static constexpr std::string_view kSteps = "<?xml-stylesheet?>";
    constexpr std::size_t kAttributesAfter = 15;
    t.kind = TokenKind::stylesheet;
    t.offset = m_pos;
    t.attribute_count = 0;
    std::int64_t p = m_pos;
    std::int64_t from = m_pos;
    for (std::size_t step = 0; step < kSteps.size(); ++step, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) {
            report(document, from, p, true);
            fail(msg::kSheetEnd, p);
        }
        if (c != static_cast<unsigned char>(kSteps[step]))
            fail(msg::kSheetExpected, {kSteps.substr(step, 1), one_byte(c)}, p);
        if (step == kAttributesAfter) {
            report(document, from, p + 1, false);
            m_pos = p + 1;
            read_attributes(t);
            p = m_pos - 1;
            from = m_pos;
        }
    }
    report(document, from, p, false);
    m_pos = p;
}

namespace {

// After a "<!" opening: a "[" opens a subset that the next "]" closes, and the first ">" outside
// it ends the construct (not collected). True when the ">" was found; p moves past it.
template <class More>
bool collect_declaration(std::string& text, std::int64_t& p, bool& in_subset, More&& view_at) {
    for (;;) {
        std::string_view v = view_at(p);
        if (v.empty()) return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const char c = v[i];
            if (!in_subset && c == '>') {
                text.append(v.data(), i);
                p += static_cast<std::int64_t>(i) + 1;
                return true;
            }
            if (in_subset && c == ']')
                in_subset = false;
            else if (!in_subset && c == '[')
                in_subset = true;
        }
        text.append(v);
        p += static_cast<std::int64_t>(v.size());
    }
}

} // namespace

void Tokenizer::read_doctype(Token& t, TOrqSimpleXML* document) {
    static constexpr std::string_view kKeyword = "<!DOCTYPE";
    t.kind = TokenKind::doctype;
    t.offset = m_pos;
    t.value.clear();
    std::int64_t p = m_pos;
    bool closed = false;
    std::size_t step = 0;
    for (; step < kKeyword.size(); ++step, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) break;
        if (c != static_cast<unsigned char>(kKeyword[step]))
            fail(msg::kHeaderExpected, {kKeyword.substr(step, 1), one_byte(c)}, p);
    }
    if (step == kKeyword.size()) {
        bool in_subset = false;
        closed = collect_declaration(t.value, p, in_subset, [this](std::int64_t at) {
            std::string_view v = m_source.from(at);
            while (v.empty() && m_source.more(at))
                v = m_source.from(at);
            return v;
        });
    }
    report(document, t.offset, p, !closed);
    if (!closed) fail(msg::kCommentEnd, p);
    m_pos = p;
}

void Tokenizer::read_prolog_other(Token& t, TOrqSimpleXML* document) {
    t.kind = TokenKind::prolog_other;
    t.offset = m_pos;
    t.value.clear();
    std::int64_t p = m_pos;
    bool closed = false;
    unsigned char c = 0;
    while (t.value.size() < 2 && byte_at(p, p, c)) {
        t.value.push_back(static_cast<char>(c));
        ++p;
    }
    if (t.value.size() == 2 && t.value[1] == '?') {
        // A processing instruction runs to the first "?>" after its opening "<?".
        while (!closed && byte_at(p, p, c)) {
            t.value.push_back(static_cast<char>(c));
            ++p;
            closed = t.value.size() >= 4 && t.value.compare(t.value.size() - 2, 2, "?>") == 0;
        }
    } else if (t.value.size() == 2) {
        bool in_subset = false;
        closed = collect_declaration(t.value, p, in_subset, [this](std::int64_t at) {
            std::string_view v = m_source.from(at);
            while (v.empty() && m_source.more(at))
                v = m_source.from(at);
            return v;
        });
        if (closed) t.value.push_back('>');
    }
    report(document, t.offset, p, !closed);
    if (!closed) fail(msg::kPrologConstructEnd, p);
    m_pos = p;
}

} // namespace nivlo
