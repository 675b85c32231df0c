// The tokenizer's start tags and attribute lists. An attribute value of a start tag may be given
// in pieces (see Tokenizer::set_piece_size): the tag's reader then stops inside the value and
// goes on from there, its state kept in m_run.
#include <algorithm>
#include <exception>
#include <utility>

#include "messages.h"
#include "read/reading.h"
#include "read/strict.h"
#include "read/tokenizer.h"

namespace nivlo {

namespace {

std::string_view bytes_between(const char* from, const char* to) {
    return {from, static_cast<std::size_t>(to - from)};
}

} // namespace

void Tokenizer::read_start_tag(Token& t, LoadProgress* document) {
    lend_to(t);
    t.kind = TokenKind::start_tag;
    t.offset = m_pos;
    t.preserve = false;
    t.name.clear();
    t.prefix.clear();
    t.attribute_count = 0;
    t.had_attribute_list = false;
    t.empty_element = false;
    t.complete = false;
    m_construct.open(m_pos);
    hold_from(m_pos);
    m_run.what = Run::What::none;
    m_run.document = document;
    Run::Tag& tag = m_run.tag;
    tag = Run::Tag();
    tag.from = tag.p = m_pos;
    m_tag_places.clear();
    m_tag_placed = 0;
    start_tag_from(t);
}

void Tokenizer::start_tag_piece(Token& t) {
    t.attributes[t.attribute_count].keep_value({});
    attribute_list(t, true);
    if (m_run.what == Run::What::attribute) return;
    after_attribute_list();
    start_tag_from(t);
    if (m_run.what == Run::What::none) start_tag_read(t);
}

void Tokenizer::after_attribute_list() {
    Run::Tag& tag = m_run.tag;
    tag.attributes_read = true;
    tag.p = tag.from = m_pos;
    tag.after_attributes_at = tag.p;
    if (!byte_at(tag.p, tag.p, tag.after_attributes)) tag.after_attributes = 0;
}

void Tokenizer::start_tag_from(Token& t) {
    using State = Run::Tag::State;
    Run::Tag& tag = m_run.tag;
    LoadProgress* const document = m_run.document;
    std::int64_t from = tag.from;
    std::int64_t p = tag.p;
    State state = tag.state;
    // t.name collects the name bytes; a colon moves them to the prefix.
    LentBytes& token = t.name;
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        std::size_t i = 0;
        bool handed_on = false;
        while (i < v.size() && !t.complete) {
            if (state == State::no_name_yet || state == State::in_name) {
                // Name bytes are everything but white space, "/", ":" and ">": take the run at once.
                const std::size_t run = run_without(v.substr(i), kElementNameStop);
                if (run > 0) {
                    token.borrow(v.substr(i, run));
                    i += run;
                    state = State::in_name;
                    if (i == v.size()) break;
                }
            }
            const auto c = static_cast<unsigned char>(v[i++]);
            const std::int64_t at = p + static_cast<std::int64_t>(i) - 1;
            if (state == State::expect_lt) {
                if (c != '<') fail(msg::kElemExpectedBegin, {found_at(m_source, at, c)}, at);
                state = State::no_name_yet;
            } else if (state == State::after_slash) {
                if (c != '>') fail(msg::kElemExpectedEnd, {found_at(m_source, at, c)}, at);
                t.complete = true;
                t.empty_element = true;
            } else if (is_white(c)) {
                if (state == State::no_name_yet) fail(msg::kElemNoName, at);
                // The byte the attribute list stopped at: a second list would replace the first
                // and lose it.
                if (tag.attributes_read)
                    fail(msg::kPropUnexpected, {found_at(m_source, tag.after_attributes_at, tag.after_attributes)},
                         at);
                report(document, from, at + 1, false);
                m_pos = at + 1;
                m_list_on_new_line = m_note_layout && (c == '\n' || c == '\r');
                // Set first: the attributes read before an error in the list still count.
                t.had_attribute_list = true;
                read_attributes(t);
                if (m_run.what == Run::What::attribute) {
                    // A value goes on in pieces; the tag is read on after it.
                    tag.state = state;
                    return;
                }
                after_attribute_list();
                p = from = tag.p;
                handed_on = true;
                break;
            } else if (c == ':') {
                // A name has one colon at most, between a prefix and a local name.
                if (m_strict && (token.empty() || !t.prefix.empty()))
                    fail(msg::kElemBadName,
                         {":", msg::shown_bytes(std::string(t.prefix.view()) + ":" + std::string(token.view()) + ":")},
                         at);
                t.prefix.share(token);
                token.clear();
            } else {
                // "/" or ">". A tag without a name would be written back as nothing, losing its
                // content.
                if (token.empty()) fail(msg::kElemNoName, at);
                if (c == '/') {
                    state = State::after_slash;
                } else {
                    t.complete = true;
                }
            }
        }
        if (handed_on) continue;
        p += static_cast<std::int64_t>(i);
        if (t.complete) break;
    }
    if (!t.complete) {
        token.clear();
        if (m_left_open != LeftOpen::attribute_value) m_left_open = LeftOpen::start_tag;
    }
    t.more = false;
    report(document, from, p, !t.complete);
    m_pos = p;
    if (m_strict && t.complete) check_start_tag(t);
    // The tag is read: nothing more is read till the next call, and the token may be gone by then.
    m_tag_reading = nullptr;
}

void Tokenizer::read_attributes(Token& t) {
    lend_to(t);
    t.attribute_count = 0;
    borrow_for(&t);
    if (m_strict) m_hold = std::min(m_hold, m_pos);
    attribute_list(t, false);
}

bool Tokenizer::may_cut(const Attribute& a) const {
    // Values read after the tag are kept whole: how white space counts and the namespaces.
    return m_piece_size != 0 && m_attribute_rules == AttributeRules::tag && a.prefix != "xml" &&
           a.prefix != "xmlns" && !(a.prefix.empty() && a.name == "xmlns");
}

void Tokenizer::attribute_list(Token& t, bool resume) {
    enum class State { between, in_name, after_name, before_value, in_value };
    Run::Tag& tag = m_run.tag;
    State state = resume ? State::in_value : State::between;
    std::int64_t p = resume ? tag.p : m_pos;
    unsigned char quote = resume ? tag.quote : 0;
    // The attribute being read; it counts only once its value is closed.
    Attribute* a = resume ? &t.attributes[t.attribute_count] : nullptr;
    // A name's lead byte takes the next byte along, whatever it looks like.
    CharacterWalk name_bytes = resume ? tag.name_bytes : CharacterWalk(m_leads);
    // Noting layout: a line break in the white space since the last attribute (or in the byte
    // that opened the list).
    bool new_line = !resume && m_list_on_new_line;
    m_list_on_new_line = false;
    // Strict: where the last value closed (an attribute right after it has no white space before it).
    const bool strict = m_strict;
    std::int64_t value_closed_at = -2;
    // The value being read was given in pieces before this one.
    bool value_cut = resume;
    m_run.what = Run::What::none;
    // Where the name or value being read started in the held bytes, or null once it is kept in
    // the attribute's own buffer (it ran across the end of the bytes held when it started).
    const char* from = nullptr;
    // Without the strict checks, the layout notes and lead bytes, an attribute that stands whole
    // in the held bytes in its usual form (name, or prefix, ":" and name, then "=" and a quoted
    // value) is read straight through. Anything else (white space around "=", a second colon, a
    // fault, the end of the list or of the held bytes) is left to the steps below, from the
    // attribute's first byte on, which read such an attribute exactly as the lines here do.
    const bool plain = m_quick_allowed && !strict && !m_note_layout && m_leads == nullptr;
    const auto name_run = [](std::string_view v, std::size_t at) {
        while (at < v.size() && has_class(static_cast<unsigned char>(v[at]), kAttributeName))
            ++at;
        return at;
    };
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        std::size_t i = 0;
        while (i < v.size()) {
            if (plain && state == State::between) {
                for (;;) {
                    const std::size_t k = i + run_with(v.substr(i), kWhite);
                    if (k == v.size() || !has_class(static_cast<unsigned char>(v[k]), kAttributeName)) break;
                    std::size_t local = k;
                    std::size_t n = name_run(v, k + 1);
                    if (n < v.size() && v[n] == ':') {
                        local = n + 1;
                        n = name_run(v, local);
                    }
                    if (n + 1 >= v.size() || v[n] != '=') break;
                    const char q = v[n + 1];
                    if (q != '"' && q != '\'') break;
                    const std::size_t value_from = n + 2;
                    const std::size_t value_end = value_from + find_byte(v.substr(value_from), q);
                    if (value_end == v.size()) break;
                    if (t.attribute_count == t.attributes.size()) t.attributes.emplace_back();
                    a = &t.attributes[t.attribute_count];
                    a->offset = p + static_cast<std::int64_t>(k);
                    a->prefix = local == k ? std::string_view{} : v.substr(k, local - 1 - k);
                    a->name = v.substr(local, n - local);
                    a->new_line = false;
                    a->value = v.substr(value_from, value_end - value_from);
                    m_value.open(p + static_cast<std::int64_t>(n) + 1);
                    if (!m_borrow) a->keep();
                    ++t.attribute_count;
                    i = value_end + 1;
                }
            }
            if (state == State::in_value) {
                // Values are taken byte for byte up to the closing quote.
                const std::size_t run = find_byte(v.substr(i), static_cast<char>(quote));
                if (from == nullptr) a->add_to_value(v.substr(i, run));
                i += run;
                if (from != nullptr) a->value = bytes_between(from, v.data() + i);
                if (i == v.size()) break;
                if (strict) {
                    value_closed_at = p + static_cast<std::int64_t>(i);
                    const std::int64_t value_at = value_closed_at - static_cast<std::int64_t>(a->value.size());
                    if (m_attribute_rules == AttributeRules::tag) {
                        if (value_cut)
                            check_value_piece(a->value, value_at, false, true);
                        else
                            check_attribute_value(a->value, value_at);
                    }
                }
                ++i;
                if (!m_borrow) a->keep();
                ++t.attribute_count;
                state = State::between;
                value_cut = false;
                continue;
            }
            if (state == State::in_name) {
                const std::size_t run = name_bytes.run_with(v, i, kAttributeName);
                if (from == nullptr) a->add_to_name(v.substr(i, run));
                i += run;
                if (from != nullptr) a->name = bytes_between(from, v.data() + i);
                if (i == v.size()) break;
            } else {
                const std::size_t white = run_with(v.substr(i), kWhite);
                if (m_note_layout && state == State::between && !new_line)
                    new_line = v.substr(i, white).find_first_of("\r\n") != std::string_view::npos;
                i += white;
                if (i == v.size()) break;
            }
            const auto c = static_cast<unsigned char>(v[i]);
            const std::int64_t at = p + static_cast<std::int64_t>(i);
            ++i;
            // Colons can leave a name with nothing before or after them ("a::"); such an
            // attribute would be written as ` ="..."`, which no reader takes back.
            const auto to_value = [&] {
                if (a->name.empty() && a->prefix.empty())
                    fail(msg::kPropUnexpected, {found_at(m_source, at, c)}, at);
                state = State::before_value;
            };
            switch (state) {
            case State::between:
                if (has_class(c, kAttributeName)) {
                    if (strict && at == value_closed_at + 1 && m_attribute_rules != AttributeRules::instruction)
                        fail(msg::kElemNoWhiteBetweenAttributes, {found_at(m_source, at, c)}, at);
                    if (t.attribute_count == t.attributes.size()) t.attributes.emplace_back();
                    a = &t.attributes[t.attribute_count];
                    a->offset = at;
                    from = v.data() + i - 1;
                    a->name = std::string_view(from, 1);
                    name_bytes.second_half(c);
                    a->prefix = {};
                    a->new_line = new_line;
                    new_line = false;
                    a->value = {};
                    state = State::in_name;
                } else if (has_class(c, kAttributeStop)) {
                    m_pos = at;
                    return;
                } else {
                    fail(msg::kPropUnexpected, {found_at(m_source, at, c)}, at);
                }
                break;
            case State::in_name:
                if (c == ':') {
                    if (m_strict && (a->name.empty() || !a->prefix.empty()) &&
                        m_attribute_rules != AttributeRules::instruction)
                        fail(msg::kElemBadName,
                             {":",
                              msg::shown_bytes(std::string(a->prefix) + ":" + std::string(a->name) + ":")},
                             at);
                    if (from != nullptr) {
                        a->prefix = a->name;
                        from = v.data() + i;
                        a->name = std::string_view(from, 0);
                    } else {
                        a->name_to_prefix();
                    }
                } else if (c == '=') {
                    to_value();
                } else if (is_white(c)) {
                    state = State::after_name;
                } else {
                    fail(msg::kPropUnexpected, {found_at(m_source, at, c)}, at);
                }
                break;
            case State::after_name:
                if (c != '=') fail(msg::kPropUnexpected, {found_at(m_source, at, c)}, at);
                to_value();
                break;
            case State::before_value:
                if (c != '"' && c != '\'') fail(msg::kPropExpectQuote, {found_at(m_source, at, c)}, at);
                quote = c;
                m_value.open(at);
                state = State::in_value;
                from = v.data() + i;
                a->value = std::string_view(from, 0);
                break;
            case State::in_value: break;
            }
        }
        p += static_cast<std::int64_t>(i);
        // The held bytes move on next: the attribute being read keeps what it has of them.
        if (a != nullptr && state != State::between) {
            a->keep();
            from = nullptr;
        }
        if (state == State::in_value && may_cut(*a) && a->value.size() >= m_piece_size) {
            // The value so far is given; reading goes on inside it.
            if (strict) {
                const std::int64_t value_at = p - static_cast<std::int64_t>(a->value.size());
                check_value_piece(a->value, value_at, !value_cut, false);
                place_tag_names(t);
                m_run.hold = m_checks->value_references.held_from(p);
            }
            m_run.what = Run::What::attribute;
            tag.p = p;
            tag.quote = quote;
            tag.name_bytes = name_bytes;
            t.more = true;
            return;
        }
    }
    // The end of the input inside an attribute drops it; the caller meets the end itself.
    if (state == State::in_value) m_left_open = LeftOpen::attribute_value;
    m_pos = p;
}

void Tokenizer::place_tag_names(const Token& t) {
    // The names of the tag and of its attributes so far, every byte of each (a message may name
    // any of them), in the order they stand in; the partial attribute's too.
    std::vector<std::int64_t> offsets;
    const auto add = [&](std::int64_t at, std::size_t length) {
        for (std::size_t k = 0; k <= length; ++k)
            offsets.push_back(at + static_cast<std::int64_t>(k));
    };
    const auto written = [](std::string_view prefix, std::string_view name) {
        return prefix.empty() ? name.size() : prefix.size() + 1 + name.size();
    };
    if (m_tag_placed == 0) add(t.offset + 1, written(t.prefix, t.name));
    for (std::size_t i = m_tag_placed; i <= t.attribute_count; ++i)
        add(t.attributes[i].offset, written(t.attributes[i].prefix, t.attributes[i].name));
    m_tag_placed = t.attribute_count + 1;
    std::vector<Source::Place> places(offsets.size());
    m_source.place_all(offsets.data(), offsets.size(), places.data(), -1);
    for (std::size_t k = 0; k < offsets.size(); ++k)
        if (places[k].line != 0) m_tag_places.emplace_back(offsets[k], places[k]);
}

} // namespace nivlo
