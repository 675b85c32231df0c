// The tokenizer's readers of single constructs that hold data: comments, CDATA sections, text
// runs, and the prolog's declaration, stylesheet instruction, DOCTYPE and kept constructs.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "messages.h"
#include "read/reading.h"
#include "read/strict.h"
#include "read/tokenizer.h"

namespace nivlo {

void Tokenizer::expect_opening(std::string_view opening, std::int64_t& p, std::string_view expected,
                               std::string_view ended, LoadProgress* document, std::int64_t from, LeftOpen kind) {
    for (std::size_t k = 0; k < opening.size(); ++k, ++p) {
        unsigned char c = 0;
        if (!byte_at(p, p, c)) {
            report(document, from, p, true);
            // Every construct with an opening notes where it began before matching it.
            ended_inside(ended, kind, m_construct.at);
        }
        if (c != static_cast<unsigned char>(opening[k]))
            fail(expected, {opening.substr(k, 1), found_at(m_source, p, c)}, p);
    }
}

// ---------------------------------------------------------------------------------------------
// Comments and CDATA sections: the same machine, closing at two marks and ">".

Tokenizer::Progress Tokenizer::read_to_closing(Token& t, std::int64_t& p) {
    using State = Run::Closing;
    const char mark = m_run.how.mark;
    const bool comment_rule = m_run.how.comment_rule;
    State state = m_run.closing;
    unsigned char held = m_run.held;
    // A mark that is the second half of a character closes nothing ("ゾ" in Shift_JIS ends in "]").
    CharacterWalk& walk = m_run.walk;
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        std::size_t i = 0;
        // Marks found to be data, which stand in v as the `back` bytes before i (the first
        // `bytes.size()` of them are the data) unless they began in the bytes held before.
        const auto data = [&](std::size_t back, std::initializer_list<char> bytes) {
            if (i >= back) {
                t.value.borrow(v.substr(i - back, bytes.size()));
            } else {
                for (const char b : bytes)
                    t.value.push_back(b);
            }
        };
        while (i < v.size()) {
            if (state == State::in_data) {
                const std::size_t at = walk.find(v, i, mark);
                t.value.borrow(v.substr(i, at - i));
                i = at;
                if (i == v.size()) break;
                ++i;
                state = State::after_mark;
                continue;
            }
            const auto c = static_cast<unsigned char>(v[i++]);
            // A byte after a mark starts a character; a lead byte takes the next one along.
            walk.second_half(c);
            switch (state) {
            case State::after_mark:
                if (c == static_cast<unsigned char>(mark)) {
                    state = State::after_two_marks;
                } else {
                    data(2, {mark, static_cast<char>(c)});
                    state = State::in_data;
                }
                break;
            case State::after_two_marks:
                if (c == '>') {
                    p += static_cast<std::int64_t>(i);
                    return Progress::done;
                }
                if (comment_rule) {
                    // "--" ends a comment or stands nowhere in it.
                    if (m_strict) fail(msg::kCommentDoubleHyphen, p + static_cast<std::int64_t>(i) - 3);
                    held = c;
                    state = State::after_two_marks_and_byte;
                } else if (c == static_cast<unsigned char>(mark)) {
                    // "]]]>": the section closes at the first "]]>", so every "]" before the
                    // last two is data.
                    data(3, {mark});
                } else {
                    data(3, {mark, mark, static_cast<char>(c)});
                    state = State::in_data;
                }
                break;
            case State::after_two_marks_and_byte:
                // The byte after the held one is only looked at: it is data in any case.
                if (c != '>') fail(msg::kCommentDoubleHyphen, p + static_cast<std::int64_t>(i) - 1);
                data(4, {mark, mark, static_cast<char>(held), static_cast<char>(c)});
                state = State::in_data;
                break;
            case State::in_data: break;
            }
        }
        p += static_cast<std::int64_t>(i);
        if (piece_full(t.value)) {
            // The marks not yet known to be data stay in the state, and go with the next piece.
            m_run.closing = state;
            m_run.held = held;
            return Progress::cut;
        }
    }
    if (state == State::after_two_marks_and_byte) fail(msg::kCommentDoubleHyphen, p);
    return Progress::ended;
}

void Tokenizer::read_marked_section(Token& t, LoadProgress* document, TokenKind kind, const Run::Marked& how) {
    lend_to(t);
    t.kind = kind;
    t.offset = m_pos;
    hold_from(m_pos);
    t.value.clear();
    m_construct.open(t.offset);
    const LeftOpen left_open = kind == TokenKind::cdata ? LeftOpen::cdata : LeftOpen::comment;
    std::int64_t p = m_pos;
    expect_opening(how.opening, p, how.expected, how.ended, document, t.offset, left_open);
    m_run.what = Run::What::none;
    m_run.p = p;
    m_run.document = document;
    m_run.how = how;
    m_run.closing = Run::Closing::in_data;
    m_run.walk = CharacterWalk(m_leads);
    marked_piece(t);
}

void Tokenizer::marked_piece(Token& t) {
    std::int64_t p = m_run.p;
    const Progress got = read_to_closing(t, p);
    if (got == Progress::cut) {
        // The faults named after their bytes were read past stand a few bytes back at most.
        m_run.what = Run::What::marked;
        m_run.p = p;
        m_run.hold = std::max(t.offset, p - 4);
        t.more = true;
        return;
    }
    m_run.what = Run::What::none;
    t.more = false;
    report(m_run.document, t.offset, p, got != Progress::done);
    if (got != Progress::done)
        ended_inside(m_run.how.ended, t.kind == TokenKind::cdata ? LeftOpen::cdata : LeftOpen::comment, t.offset);
    m_pos = p;
}

void Tokenizer::read_comment(Token& t, LoadProgress* document) {
    read_marked_section(t, document, TokenKind::comment,
                        {"<!--", '-', true, msg::kCommentExpected, msg::kCommentEnd});
}

void Tokenizer::read_cdata(Token& t, LoadProgress* document) {
    read_marked_section(t, document, TokenKind::cdata,
                        {"<![CDATA[", ']', false, msg::kCDataExpected, msg::kCDataEnd});
}

void Tokenizer::next_piece(Token& t) {
    lend_to(t);
    t.value.clear();
    if (m_strict) m_hold = m_run.hold;
    switch (m_run.what) {
    case Run::What::text:
        text_piece(t);
        if (m_note_layout) m_after_text = note_text_tail(t.value.view(), false);
        break;
    case Run::What::marked: marked_piece(t); break;
    case Run::What::instruction: instruction_piece(t); break;
    case Run::What::attribute: start_tag_piece(t); break;
    case Run::What::none: t.more = false; break;
    }
    // The last piece ends the token, as next() does.
    if (m_strict && !t.more) {
        check_characters_to(m_pos);
        m_hold = kHoldNothing;
    }
    if (!m_borrow) keep_viewed(t);
}

// ---------------------------------------------------------------------------------------------
// Text: up to the next "<"; each run of spaces becomes one blank, TAB, CR and LF stay; text
// kept as read is taken byte for byte.

void Tokenizer::read_text(Token& t, LoadProgress* document, bool as_read) {
    lend_to(t);
    t.kind = TokenKind::text;
    t.offset = m_pos;
    t.kept = as_read;
    t.value.clear();
    if (m_strict) {
        m_checks->text_references.reset();
        m_hold = kHoldNothing;
    }
    m_run.what = Run::What::none;
    m_run.p = m_pos;
    m_run.document = document;
    m_run.as_read = as_read;
    m_run.after_blank = false;
    text_piece(t);
}

void Tokenizer::text_piece(Token& t) {
    std::int64_t p = m_run.p;
    const bool strict = m_strict;
    LoadProgress* const document = m_run.document;
    // A piece is given at the end of a block that fills it; the text ends at its "<".
    const auto cut = [&](bool after_blank) {
        m_run.what = Run::What::text;
        m_run.p = p;
        m_run.after_blank = after_blank;
        m_run.hold = m_hold;
        t.more = true;
    };
    const auto ended = [&](bool at_lt) {
        // The "<" that ends the run was examined, then left for the next reader.
        m_run.what = Run::What::none;
        t.more = false;
        report(document, t.offset, p + (at_lt ? 1 : 0), !at_lt);
        m_pos = p;
        if (strict) end_text();
    };
    if (m_run.as_read) {
        // Every byte up to the "<" is kept.
        for (;;) {
            const std::string_view v = bytes_at(p, p);
            if (v.empty()) break;
            const std::size_t end = find_byte(v, '<');
            if (strict) check_text(v.substr(0, end), p);
            t.value.borrow(v.substr(0, end));
            p += static_cast<std::int64_t>(end);
            if (end < v.size()) return ended(true);
            if (piece_full(t.value)) return cut(false);
        }
        return ended(false);
    }
    // Set while the last byte taken is a blank: a space right after it is dropped.
    bool after_blank = m_run.after_blank;
    bool at_lt = false;
    while (!at_lt) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        // Bytes from `taken` on are kept and not yet copied; a space right after a blank is
        // dropped, and "<" ends the text.
        const std::size_t n = v.size();
        std::size_t taken = 0, at = 0, end = n;
        std::size_t stop = perf::scan_text(v, after_blank);
        if (stop == n || v[stop] == '<') {
            // Nothing dropped: the value may stay a view.
            if (stop < n) {
                end = stop;
                at_lt = true;
            }
            t.value.borrow(v.substr(0, end));
        } else {
            // A second space of a run: dropped. The value is a copy from here on, and the runs
            // go straight to its builder.
            t.value.borrow(v.substr(0, stop));
            ByteBuilder& copy = t.value.own();
            taken = at = stop + 1;
            after_blank = true;
            while (at < n) {
                stop = at + perf::scan_text(v.substr(at), after_blank);
                if (stop == n) break;
                if (v[stop] == '<') {
                    end = stop;
                    at_lt = true;
                    break;
                }
                copy.append(v.substr(taken, stop - taken));
                taken = at = stop + 1;
                after_blank = true;
            }
            copy.append(v.substr(taken, end - taken));
            t.value.settle();
        }
        if (strict) check_text(v.substr(0, end), p);
        p += static_cast<std::int64_t>(end);
        if (!at_lt && piece_full(t.value)) return cut(after_blank);
    }
    ended(at_lt);
}

// ---------------------------------------------------------------------------------------------
// The prolog's own constructs.

void Tokenizer::read_with_pseudo_attributes(Token& t, LoadProgress* document, std::string_view steps,
                                 std::size_t attributes_after, std::string_view expected, std::string_view ended) {
    lend_to(t);
    t.offset = m_pos;
    hold_from(m_pos);
    t.attribute_count = 0;
    m_construct.open(t.offset);
    std::int64_t p = m_pos;
    expect_opening(steps.substr(0, attributes_after + 1), p, expected, ended, document, t.offset,
                   LeftOpen::instruction);
    // The pseudo-attributes are read like attributes.
    report(document, t.offset, p, false);
    m_pos = p;
    read_attributes(t);
    const std::int64_t from = m_pos;
    p = m_pos;
    expect_opening(steps.substr(attributes_after + 1), p, expected, ended, document, from, LeftOpen::instruction);
    report(document, from, p, false);
    m_pos = p;
}

void Tokenizer::read_declaration(Token& t, LoadProgress* document) {
    t.kind = TokenKind::declaration;
    m_attribute_rules = AttributeRules::declaration;
    read_with_pseudo_attributes(t, document, "<?xml?>", 4, msg::kHeaderExpected, msg::kCommentEnd);
    m_attribute_rules = AttributeRules::tag;
    if (m_strict) check_declaration(t);
    // What the encoding is decides which bytes can end a construct. Text converted from UTF-16,
    // or behind a UTF-8 byte-order mark, is UTF-8 whatever the declaration says.
    const std::string_view* encoding = find_attribute(t, "encoding");
    if (encoding == nullptr) return;
    // Refused before anything is written: no byte-oriented reading of such text is safe.
    if (is_stateful_encoding(*encoding))
        fail(msg::kStatefulEncoding, {msg::shown_bytes(*encoding)}, t.offset);
    if (m_utf8_mark || m_source.stream().converted_to_utf8()) return;
    m_leads = lead_bytes_of(*encoding);
    m_encoding = *encoding;
    m_source.set_character_count(CharacterCount::of_encoding(*encoding));
}

void Tokenizer::read_stylesheet(Token& t, LoadProgress* document) {
    t.kind = TokenKind::stylesheet;
    m_attribute_rules = AttributeRules::instruction;
    read_with_pseudo_attributes(t, document, "<?xml-stylesheet?>", 15, msg::kSheetExpected, msg::kSheetEnd);
    m_attribute_rules = AttributeRules::tag;
    // Read as the processing instruction it is, its bytes as they stand (still held): a target
    // that is a name, and the end at the first "?>", wherever that stands.
    if (m_strict) {
        const std::string_view raw = m_source.from(t.offset).substr(0, static_cast<std::size_t>(m_pos - t.offset));
        check_instruction(raw, t.offset);
        const std::size_t end = raw.find("?>") + 2;
        if (end < raw.size()) fail(msg::kPrologText, t.offset + static_cast<std::int64_t>(end));
    }
}

// After a "<!" opening: a "[" opens a subset that the next "]" closes, and the first ">" outside
// it ends the construct (not collected). In the subset, quoted literals, comments and processing
// instructions are passed over whole: a "]" or ">" in them ends nothing. True when the ">" was
// found; p moves past it.
bool Tokenizer::collect_markup_declaration(LentBytes& text, std::int64_t& p) {
    enum class In : std::uint8_t {
        outside,
        subset,
        quoted,
        lt,           // "<"
        lt_bang,      // "<!"
        lt_bang_dash, // "<!-"
        comment,
        comment_dash,     // "-"
        comment_two_dash, // "--"
        instruction,
        instruction_mark, // "?"
    };
    In in = In::outside;
    char quote = 0;
    // The second half of a character is never "[", "]" or a quote, whatever it looks like.
    CharacterWalk walk(m_leads);
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const char c = v[i];
            if (walk.second_half(static_cast<unsigned char>(c))) continue;
            switch (in) {
            case In::outside:
                if (c == '>') {
                    text.borrow(v.substr(0, i));
                    p += static_cast<std::int64_t>(i) + 1;
                    return true;
                }
                if (c == '[') in = In::subset;
                break;
            case In::quoted:
                if (c == quote) in = In::subset;
                break;
            case In::comment: in = c == '-' ? In::comment_dash : In::comment; break;
            case In::comment_dash: in = c == '-' ? In::comment_two_dash : In::comment; break;
            case In::comment_two_dash: in = c == '>' ? In::subset : (c == '-' ? In::comment_two_dash : In::comment); break;
            case In::instruction: in = c == '?' ? In::instruction_mark : In::instruction; break;
            case In::instruction_mark: in = c == '>' ? In::subset : (c == '?' ? In::instruction_mark : In::instruction); break;
            case In::lt_bang_dash:
                if (c == '-') {
                    in = In::comment;
                    break;
                }
                [[fallthrough]];
            case In::lt_bang:
                if (in == In::lt_bang && c == '-') {
                    in = In::lt_bang_dash;
                    break;
                }
                [[fallthrough]];
            case In::lt:
                if (in == In::lt && c == '!') {
                    in = In::lt_bang;
                    break;
                }
                if (in == In::lt && c == '?') {
                    in = In::instruction;
                    break;
                }
                // Any other markup declaration: the byte counts as in the subset.
                [[fallthrough]];
            case In::subset:
                if (c == ']') {
                    in = In::outside;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                    in = In::quoted;
                } else if (c == '<') {
                    in = In::lt;
                } else {
                    in = In::subset;
                }
                break;
            }
        }
        text.borrow(v);
        p += static_cast<std::int64_t>(v.size());
    }
}

void Tokenizer::read_doctype(Token& t, LoadProgress* document) {
    lend_to(t);
    t.kind = TokenKind::doctype;
    t.offset = m_pos;
    hold_from(m_pos);
    t.value.clear();
    m_construct.open(t.offset);
    std::int64_t p = m_pos;
    expect_opening("<!DOCTYPE", p, msg::kHeaderExpected, msg::kCommentEnd, document, t.offset, LeftOpen::declaration);
    const bool closed = collect_markup_declaration(t.value, p);
    report(document, t.offset, p, !closed);
    if (!closed) ended_inside(msg::kCommentEnd, LeftOpen::declaration, t.offset);
    m_pos = p;
    if (m_strict) check_doctype(t);
}

void Tokenizer::take_opening(LentBytes& value, std::int64_t& p) {
    while (value.size() < 2) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        value.borrow(v.substr(0, 1));
        ++p;
    }
}

Tokenizer::Progress Tokenizer::collect_instruction(LentBytes& value, std::int64_t& p, std::uint64_t taken,
                                                   bool question, bool may_cut) {
    // Each ">" found looks back at the byte before it; the opening's "?" does not count.
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) return Progress::ended;
        std::size_t from = 0;
        while (from < v.size()) {
            const std::size_t gt = find_byte(v.substr(from), '>') + from;
            value.borrow(v.substr(from, gt - from));
            if (gt == v.size()) break;
            const bool ends =
                taken + value.size() >= 3 && (value.empty() ? question : value.view().back() == '?');
            value.borrow(v.substr(gt, 1));
            from = gt + 1;
            if (ends) {
                p += static_cast<std::int64_t>(from);
                return Progress::done;
            }
        }
        p += static_cast<std::int64_t>(v.size());
        if (may_cut && piece_full(value) && (!m_strict || taken != 0 || holds_target(value.view())))
            return Progress::cut;
    }
}

void Tokenizer::read_processing_instruction(Token& t, LoadProgress* document) {
    lend_to(t);
    t.kind = TokenKind::instruction;
    t.offset = m_pos;
    hold_from(m_pos);
    t.value.clear();
    m_construct.open(t.offset);
    std::int64_t p = m_pos;
    take_opening(t.value, p);
    m_run.what = Run::What::none;
    m_run.p = p;
    m_run.document = document;
    m_run.taken = 0;
    m_run.question = false;
    m_run.target_fault = nullptr;
    m_run.target_looked = 0;
    if (t.value.size() == 2) return instruction_piece(t);
    report(document, t.offset, p, true);
    ended_inside(msg::kInstructionEnd, LeftOpen::instruction, t.offset);
}

bool Tokenizer::holds_target(std::string_view head) {
    // Looked for once a block, from where the last look stopped, so that a long target costs no
    // more than its length.
    std::size_t& from = m_run.target_looked;
    for (std::size_t i = std::max<std::size_t>(from, 2); i + 2 < head.size(); ++i)
        if (is_white(static_cast<unsigned char>(head[i]))) return true;
    from = head.size() >= 2 ? head.size() - 2 : 0;
    return false;
}

void Tokenizer::instruction_piece(Token& t) {
    std::int64_t p = m_run.p;
    const bool first = m_run.taken == 0;
    // Strict, the target is checked from the first piece, which must hold all of it.
    const Progress got = collect_instruction(t.value, p, m_run.taken, m_run.question, true);
    if (got == Progress::cut) {
        // Checked while its bytes are held, so that a fault is named in its place.
        if (m_strict && first) {
            try {
                check_instruction(t.value.view(), t.offset);
            } catch (const EOrqSimpleXMLError&) {
                m_run.target_fault = std::current_exception();
            }
        }
        m_run.what = Run::What::instruction;
        m_run.p = p;
        m_run.taken += t.value.size();
        m_run.question = t.value.view().back() == '?';
        m_run.hold = p;
        t.more = true;
        return;
    }
    m_run.what = Run::What::none;
    t.more = false;
    report(m_run.document, t.offset, p, got != Progress::done);
    if (got != Progress::done) ended_inside(msg::kInstructionEnd, LeftOpen::instruction, t.offset);
    m_pos = p;
    if (m_run.target_fault) std::rethrow_exception(std::exchange(m_run.target_fault, nullptr));
    if (m_strict && first) check_instruction(t.value.view(), t.offset);
}

void Tokenizer::read_prolog_other(Token& t, LoadProgress* document) {
    lend_to(t);
    t.kind = TokenKind::prolog_other;
    t.offset = m_pos;
    hold_from(m_pos);
    t.value.clear();
    m_construct.open(t.offset);
    std::int64_t p = m_pos;
    bool closed = false;
    take_opening(t.value, p);
    if (t.value.size() == 2 && t.value.view()[1] == '?') {
        closed = collect_instruction(t.value, p) == Progress::done;
    } else if (t.value.size() == 2) {
        closed = collect_markup_declaration(t.value, p);
        if (closed) t.value.push_back('>');
    }
    report(document, t.offset, p, !closed);
    if (!closed)
        ended_inside(msg::kPrologConstructEnd, t.value.size() == 2 && t.value.view()[1] == '?' ? LeftOpen::instruction : LeftOpen::declaration,
                     t.offset);
    m_pos = p;
    if (m_strict) {
        // Only a processing instruction of these; "<!" opens nothing else before the root.
        if (t.value.view()[1] != '?') fail(msg::kPrologMarkup, t.offset);
        check_instruction(t.value.view(), t.offset);
    }
}

} // namespace nivlo
