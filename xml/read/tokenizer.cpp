#include "read/tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "case_compare.h"
#include "errors.h"
#include "messages.h"
#include "perf/byte_copy.h"
#include "perf/switches.h"
#include "read/reading.h"
#include "read/strict.h"

namespace nivlo {

namespace {

// The markup collected after a "<" while its kind is open: only its length and its first bytes
// decide anything, and every opening it is compared with is shorter than what is kept.
class Markup {
  public:
    void start() {
        m_head[0] = '<';
        m_size = 1;
    }
    void push(char c) { add(1, &c); }
    void add(std::size_t n, const char* bytes) {
        if (m_size < sizeof m_head) std::memcpy(m_head + m_size, bytes, std::min(n, sizeof m_head - m_size));
        m_size += n;
    }
    std::size_t size() const { return m_size; }
    std::string_view view() const { return {m_head, std::min(m_size, sizeof m_head)}; }

  private:
    char m_head[24];
    std::size_t m_size = 0;
};

} // namespace

namespace {

// Whether two names are the same bytes: most are a few bytes long, and for those two overlapping
// word loads each cost less than a call into the C library.
template <class Word> bool same_two_words(const char* a, const char* b, std::size_t n) {
    Word a_head, a_tail, b_head, b_tail;
    std::memcpy(&a_head, a, sizeof(Word));
    std::memcpy(&b_head, b, sizeof(Word));
    std::memcpy(&a_tail, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b_tail, b + n - sizeof(Word), sizeof(Word));
    return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
}

bool same_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    if (n >= 8) return same_two_words<std::uint64_t>(a.data(), b.data(), n);
    if (n >= 4) return same_two_words<std::uint32_t>(a.data(), b.data(), n);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// An end tag names its element when the names match but for the case of ASCII letters; in a
// double-byte encoding a letter that is the second half of a character is part of that
// character, and must match exactly.
bool same_name(std::string_view a, std::string_view b, const LeadBytes* leads) {
    if (leads == nullptr || a == b) return equal_ignoring_ascii_case(a, b);
    if (a.size() != b.size()) return false;
    CharacterWalk walk(leads);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool second_half = walk.second_half(static_cast<unsigned char>(a[i]));
        if (a[i] != b[i] && (second_half || ascii_upper(a[i]) != ascii_upper(b[i]))) return false;
    }
    return true;
}

} // namespace

Attribute& Attribute::operator=(const Attribute& other) {
    if (this == &other) return *this;
    // Own buffers are copied as such, so that views of them point at this attribute's.
    const auto copy = [](std::string_view& field, std::string& buffer, std::string_view from,
                         const std::string& from_buffer) {
        if (owns(from, from_buffer)) {
            buffer = from_buffer;
            field = buffer;
        } else {
            field = from;
        }
    };
    copy(prefix, m_prefix, other.prefix, other.m_prefix);
    copy(name, m_name, other.name, other.m_name);
    copy(value, m_value, other.value, other.m_value);
    new_line = other.new_line;
    offset = other.offset;
    return *this;
}

Attribute& Attribute::operator=(Attribute&& other) noexcept {
    if (this == &other) return *this;
    // A moved short string changes its address: views of own buffers are pointed anew.
    const auto move = [](std::string_view& field, std::string& buffer, std::string_view from,
                         std::string& from_buffer) {
        const bool owned = owns(from, from_buffer);
        buffer = std::move(from_buffer);
        field = owned ? std::string_view(buffer) : from;
    };
    move(prefix, m_prefix, other.prefix, other.m_prefix);
    move(name, m_name, other.name, other.m_name);
    move(value, m_value, other.value, other.m_value);
    new_line = other.new_line;
    offset = other.offset;
    return *this;
}

void Attribute::keep() {
    if (!owns(prefix, m_prefix)) keep_prefix(prefix);
    if (!owns(name, m_name)) keep_name(name);
    if (!owns(value, m_value)) keep_value(value);
}

void Attribute::name_to_prefix() {
    if (owns(name, m_name)) {
        std::swap(m_prefix, m_name);
        prefix = m_prefix;
    } else {
        prefix = name;
    }
    m_name.clear();
    name = m_name;
}

const std::string_view* find_attribute(const Token& token, std::string_view name) {
    for (std::size_t i = token.attribute_count; i-- > 0;)
        if (equal_ignoring_ascii_case(token.attributes[i].name, name)) return &token.attributes[i].value;
    return nullptr;
}

std::string_view trim_doctype(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

bool preserve_after(const Token& start_tag, bool inherited) {
    for (std::size_t i = start_tag.attribute_count; i-- > 0;) {
        const Attribute& a = start_tag.attributes[i];
        if (a.name.size() != 5 || a.prefix.size() != 3 || a.prefix != "xml" || a.name != "space") continue;
        if (a.value == "preserve") return true;
        if (a.value == "default") return false;
    }
    return inherited;
}

namespace {

// Where the white space that ends value begins (its size when there is none).
std::size_t white_at_end(std::string_view value) {
    std::size_t end = value.size();
    while (end > 0 && is_white(static_cast<unsigned char>(value[end - 1])))
        --end;
    return end;
}

} // namespace

std::string_view text_among_children(std::string_view value) {
    const std::size_t line_break = value.find_first_of("\r\n", white_at_end(value));
    return line_break == std::string_view::npos ? value : value.substr(0, line_break);
}

std::uint32_t empty_lines_at_end(std::string_view value) {
    EmptyLines lines;
    lines.add(value.substr(white_at_end(value)));
    return lines.count();
}

bool only_white_space(std::string_view value) {
    return run_with(value, kWhite) == value.size();
}

Tokenizer::Tokenizer(Stream& stream, std::int64_t block) : m_source(stream, block), m_pos(stream.position()) {
    m_borrow = perf::borrowing_enabled();
    m_quick_allowed = perf::quick_paths_enabled();
    settle_switches();
    m_source.on_move(
        [](void* self) {
            auto& tokenizer = *static_cast<Tokenizer*>(self);
            tokenizer.keep_tag_attributes();
            tokenizer.keep_lent();
        },
        this);
}

Tokenizer::~Tokenizer() {
    // A token may be read after its tokenizer is gone: it keeps what it views first.
    keep_lent();
    for (std::size_t i = 0; i < m_lent_count; ++i)
        m_lent[i]->m_lender = nullptr;
}

Token::~Token() {
    if (m_lender != nullptr) m_lender->forget(*this);
}

void Tokenizer::enlist(Token& t) {
    // A token another tokenizer lent to settles with that one first.
    if (t.m_lender != nullptr) {
        keep_viewed(t);
        t.m_lender->forget(t);
    }
    if (m_lent_count == kMostLent) {
        Token& oldest = *m_lent[0];
        keep_viewed(oldest);
        forget(oldest);
    }
    m_lent[m_lent_count++] = &t;
    t.m_lender = this;
}

void Tokenizer::forget(Token& t) {
    for (std::size_t i = 0; i < m_lent_count; ++i) {
        if (m_lent[i] != &t) continue;
        for (std::size_t k = i + 1; k < m_lent_count; ++k)
            m_lent[k - 1] = m_lent[k];
        --m_lent_count;
        break;
    }
    t.m_lender = nullptr;
}

void Tokenizer::keep_lent() {
    for (std::size_t i = 0; i < m_lent_count; ++i)
        keep_viewed(*m_lent[i]);
}

void Tokenizer::keep_viewed(Token& t) {
    switch (t.kind) {
    case TokenKind::start_tag:
    case TokenKind::declaration:
    case TokenKind::stylesheet:
        t.name.keep();
        t.prefix.keep();
        for (std::size_t i = 0; i < t.attribute_count; ++i)
            t.attributes[i].keep();
        t.closes.forget();
        t.value.forget();
        break;
    case TokenKind::end_tag:
        t.name.keep();
        t.closes.keep();
        t.prefix.forget();
        t.value.forget();
        break;
    case TokenKind::end_of_input:
        t.name.forget();
        t.prefix.forget();
        t.closes.forget();
        t.value.forget();
        break;
    default:
        t.value.keep();
        t.name.forget();
        t.prefix.forget();
        t.closes.forget();
        break;
    }
}

void Tokenizer::set_strict(bool strict) {
    m_strict = strict;
    settle_switches();
    m_start = m_pos;
    m_checks = strict ? std::make_unique<StrictState>(m_pos) : nullptr;
}

std::string_view Tokenizer::more_bytes_at(std::int64_t pos, std::int64_t keep) {
    if (m_strict) return strict_bytes_at(pos, keep);
    for (;;) {
        const std::string_view v = m_source.from(pos);
        if (!v.empty()) return v;
        remember_places(keep);
        if (!m_source.more(keep)) return v;
    }
}

void Tokenizer::remember_places(std::int64_t keep) {
    if (m_open_places.size() < m_open_starts.size()) {
        const std::size_t placed = m_open_places.size();
        m_open_places.resize(m_open_starts.size());
        m_source.place_all(m_open_starts.data() + placed, m_open_starts.size() - placed, m_open_places.data() + placed,
                           keep);
    }
    for (Opening* o : {&m_construct, &m_value})
        if (o->at >= 0 && o->place.line == 0) o->place = m_source.place_of(o->at);
}


// The readers of the tree report load progress once per 8192-byte block they read, each from
// where it started. One tokenizer reads for all of them, so the blocks those readers would
// have read are counted from the span of bytes each one examined.
void Tokenizer::report_blocks(LoadProgress* document, std::int64_t from, std::int64_t to, bool hit_end) {
    const std::int64_t size = m_source.stream().size();
    const std::int64_t blocks = (std::max(to - from, std::int64_t{0}) + kBlockSize - 1) / kBlockSize;
    for (std::int64_t i = 1; i <= blocks; ++i)
        document->load_progress(std::min(from + i * kBlockSize, size), size);
    if (hit_end) document->load_progress(size, size);
}

// ---------------------------------------------------------------------------------------------
// The whole sequence.

void Tokenizer::begin(Mode mode, LoadProgress* document) {
    m_mode = mode;
    m_document = document;
    m_open_size = 0;
    m_open_ends.clear();
    m_open_starts.clear();
    m_open_places.clear();
    m_construct = m_value = Opening();
    m_run.what = Run::What::none;
    m_left_open = LeftOpen::nothing;
    m_preserving = false;
    m_preserve_changes.clear();
    m_passed_over.clear();
    m_last_was_text = false;
    m_given_any = false;
    m_start = m_pos;
    if (m_strict) m_checks = std::make_unique<StrictState>(m_pos);
    switch (mode) {
    case Mode::document:
    case Mode::prolog:
        m_phase = Phase::prolog;
        m_leads = nullptr;
        m_utf8_mark = false;
        m_encoding.clear();
        m_source.set_character_count(CharacterCount());
        break;
    case Mode::element: m_phase = Phase::root; break;
    case Mode::content: m_phase = Phase::content; break;
    }
    m_reporting_depth = mode == Mode::content ? 0 : 1;
}

void Tokenizer::note_layout(Token& t) {
    // Empty lines at the very start of the input stand before no sibling, whatever a writer puts
    // first (the declaration it adds to an empty prolog).
    t.empty_lines_before = !m_given_any ? 0 : m_last_was_text ? m_after_text : m_passed_over.count();
    m_given_any = true;
    m_passed_over.clear();
    m_last_was_text = t.kind == TokenKind::text;
    if (m_last_was_text) m_after_text = note_text_tail(t.value.view(), true);
}

std::uint32_t Tokenizer::note_text_tail(std::string_view piece, bool first) {
    EmptyLines& tail = m_run.tail;
    if (first) tail.clear();
    // The white space at the end of a text may run back over the pieces before this one.
    const std::size_t white = white_at_end(piece);
    if (white != 0) tail.clear();
    tail.add(piece.substr(white));
    return tail.count();
}

inline bool Tokenizer::text_quick(Token& t) {
    const std::string_view v = m_source.from(m_pos);
    bool after_blank = false;
    const std::size_t stop = perf::scan_text(v, after_blank);
    if (stop == v.size() || v[stop] != '<') return false;
    lend_to(t);
    t.kind = TokenKind::text;
    t.offset = m_pos;
    t.kept = false;
    t.value.clear();
    t.value.borrow(v.substr(0, stop));
    t.more = false;
    m_pos += static_cast<std::int64_t>(stop);
    return true;
}

inline bool Tokenizer::scan_content_quick(Token& t, Found& found) {
    const std::string_view v = m_source.from(m_pos);
    const std::size_t white = run_with(v, kWhite);
    if (white >= v.size()) return false;
    const std::int64_t at = m_pos + static_cast<std::int64_t>(white);
    if (v[white] != '<') {
        m_pos = at;
        found = {Opens::text, at};
        return true;
    }
    if (white + 2 >= v.size()) return false;
    const auto second = static_cast<unsigned char>(v[white + 1]);
    if (second == '/') {
        // An end tag: its name up to ">", without the white space before it.
        const std::size_t from = white + 2;
        const std::size_t stop = from + run_without(v.substr(from), kEndTagStop);
        if (stop == v.size() || v[stop] != '>') return false;
        std::size_t end = stop;
        while (end > from && is_white(static_cast<unsigned char>(v[end - 1])))
            --end;
        t.kind = TokenKind::end_tag;
        t.name.clear();
        t.name.borrow(v.substr(from, end - from));
        t.offset = at;
        t.end_offset = m_pos + static_cast<std::int64_t>(stop);
        m_pos = t.end_offset + 1;
        found = {Opens::end_tag, at};
        return true;
    }
    if (second == '?') {
        m_pos = at;
        found = {Opens::instruction, at};
        return true;
    }
    if (second == '!') return false;
    // An element once a "/", space, ":" or ">" follows (at once, or after the bytes before it).
    if (!has_class(second, kOpensElement) &&
        white + 2 + run_without(v.substr(white + 2), kOpensElement) == v.size())
        return false;
    m_pos = at;
    found = {Opens::element, at};
    return true;
}

bool Tokenizer::next_token(Token& t) {
    for (;;) {
        switch (m_phase) {
        case Phase::prolog: {
            const Found found = scan_prolog(m_document);
            if (found.what != Opens::element && found.what != Opens::cdata &&
                found.what != Opens::end_of_input) {
                if (m_strict && found.what == Opens::doctype) {
                    if (m_checks->doctype_seen) fail(msg::kPrologMarkup, found.at);
                    m_checks->doctype_seen = true;
                }
                read_found(found, t);
                return true;
            }
            // The prolog ends at the root's "<" (or a CDATA section's, which the element reader
            // then refuses), or with the input.
            if (m_mode == Mode::prolog) {
                m_phase = Phase::done;
            } else if (m_pos >= m_source.stream().size()) {
                if (m_strict) fail(msg::kNoRoot, m_pos);
                // No root: its reader would find the end of the input at once.
                report(m_document, m_pos, m_pos, true);
                m_phase = Phase::done;
            } else {
                m_phase = Phase::root;
            }
            break;
        }
        case Phase::root:
            read_start_tag(t, m_document);
            m_run.tag.root = true;
            if (!t.more) start_tag_read(t);
            return true;
        case Phase::content: {
            const bool reporting = m_open_ends.size() == m_reporting_depth && m_document != nullptr;
            Found found;
            if (reporting || !m_quick || m_preserving || !scan_content_quick(t, found))
                found = scan_content(t, reporting ? m_document : nullptr);
            switch (found.what) {
            case Opens::end_tag:
                if (m_open_ends.empty()) {
                    // Content read on its own ends at any end tag: the caller compares it.
                    t.closes.clear();
                    m_phase = Phase::done;
                } else {
                    close_element(t);
                    if (m_open_ends.empty() && m_mode != Mode::content) m_phase = after_element();
                }
                return true;
            case Opens::end_of_input:
                // An open element is cut off.
                if (!m_open_ends.empty()) ended_in_element();
                m_phase = Phase::done;
                t.kind = TokenKind::end_of_input;
                return false;
            case Opens::element:
                if (static_cast<std::int64_t>(m_open_ends.size()) + 1 > kMaxNestingDepth)
                    fail(msg::kElemTooDeep, {std::to_string(kMaxNestingDepth)}, found.at);
                m_pos = found.at;
                read_start_tag(t, nullptr);
                m_run.tag.root = false;
                if (!t.more) start_tag_read(t);
                return true;
            case Opens::text:
                if (!m_quick || m_preserving || !text_quick(t)) read_text(t, nullptr, keeping());
                return true;
            default: read_found(found, t); return true;
            }
        }
        case Phase::after_root: {
            const Found found = scan_after_root();
            if (found.what == Opens::end_of_input) {
                m_phase = Phase::done;
                break;
            }
            read_found(found, t);
            return true;
        }
        case Phase::done: t.kind = TokenKind::end_of_input; return false;
        }
    }
}

void Tokenizer::start_tag_read(Token& t) {
    if (m_run.tag.root) {
        m_phase = after_element();
        // A root cut off inside its start tag would be saved as a bare declaration.
        if (!t.complete && m_mode == Mode::document) ended_inside(msg::kDocumentEnd, LeftOpen::start_tag, t.offset);
        if (t.complete && !t.empty_element) {
            open_element(t);
            m_phase = Phase::content;
        }
        return;
    }
    if (m_strict && !t.complete && m_open_ends.empty()) fail(msg::kDocumentEnd, m_pos);
    if (t.complete && !t.empty_element) open_element(t);
}

void Tokenizer::read_found(Found found, Token& t) {
    m_pos = found.at;
    switch (found.what) {
    case Opens::comment: read_comment(t, nullptr); break;
    case Opens::cdata: read_cdata(t, nullptr); break;
    case Opens::declaration: read_declaration(t, nullptr); break;
    case Opens::stylesheet: read_stylesheet(t, nullptr); break;
    case Opens::doctype: read_doctype(t, nullptr); break;
    case Opens::other: read_prolog_other(t, nullptr); break;
    case Opens::text: read_text(t, nullptr); break;
    case Opens::instruction: read_processing_instruction(t, nullptr); break;
    case Opens::undecided:
    case Opens::element:
    case Opens::end_tag:
    case Opens::end_of_input: break;
    }
}

void Tokenizer::require_only_white_space() {
    std::int64_t p = m_pos;
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) break;
        const std::size_t white = run_with(v, kWhite);
        if (white < v.size()) fail(msg::kDocumentTrailing, p + static_cast<std::int64_t>(white));
        p += static_cast<std::int64_t>(v.size());
    }
    m_pos = p;
}

void Tokenizer::open_element(Token& t) {
    t.preserve = t.attribute_count == 0 ? m_preserving : preserve_after(t, m_preserving);
    if (t.preserve != m_preserving) {
        m_preserving = t.preserve;
        m_preserve_changes.push_back(m_open_ends.size());
    }
    const std::string_view prefix = t.prefix.view();
    const std::string_view name = t.name.view();
    const std::size_t size = m_open_size + (prefix.empty() ? 0 : prefix.size() + 1) + name.size();
    if (size > m_open_names.size()) m_open_names.resize(std::max(size, 2 * m_open_names.size() + 256));
    char* to = m_open_names.data() + m_open_size;
    if (!prefix.empty()) {
        copy_bytes(to, prefix.data(), prefix.size());
        to += prefix.size();
        *to++ = ':';
    }
    copy_bytes(to, name.data(), name.size());
    m_open_size = size;
    m_open_ends.push_back(size);
    m_open_starts.push_back(t.offset);
}

std::string_view Tokenizer::innermost() const {
    const std::size_t end = m_open_ends.back();
    const std::size_t begin = m_open_ends.size() > 1 ? m_open_ends[m_open_ends.size() - 2] : 0;
    return {m_open_names.data() + begin, end - begin};
}

void Tokenizer::close_element(Token& t) {
    const std::string_view expected = innermost();
    const std::string_view found = t.name.view();
    if (same_bytes(found, expected)) {
        // Most end tags name their element byte for byte: closes is then the same view.
        if (m_strict) close_bindings();
        t.closes.share(t.name);
    } else {
        // Strict, the name of the start tag, byte for byte.
        if (m_strict || !same_name(expected, found, m_leads)) bad_end_tag(found, t.end_offset);
        t.closes.assign(expected);
    }
    m_open_ends.pop_back();
    m_open_starts.pop_back();
    if (m_open_places.size() > m_open_starts.size()) m_open_places.pop_back();
    if (!m_preserve_changes.empty() && m_preserve_changes.back() == m_open_ends.size()) {
        m_preserve_changes.pop_back();
        m_preserving = !m_preserving;
    }
    m_open_size = m_open_ends.empty() ? 0 : m_open_ends.back();
}

Source::Place Tokenizer::place_of(std::int64_t offset) const {
    const Source::Place held = m_source.place_of(offset);
    if (held.line > 0) return held;
    for (const Opening* o : {&m_value, &m_construct})
        if (o->at == offset) return o->place;
    for (std::size_t i = m_open_places.size(); i-- > 0;)
        if (m_open_starts[i] == offset) return m_open_places[i];
    for (const auto& [at, place] : m_tag_places)
        if (at == offset) return place;
    return {};
}

void Tokenizer::raise(std::string message, std::int64_t offset, LeftOpen left_open) const {
    // A character that may not stand in the document, at or before the fault, is named first.
    if (m_strict) {
        // A character whose first byte is at the fault is judged by the bytes after it, which may
        // not have been read yet: they are looked at first, so that no block size changes the
        // message. Reading stops here, so the input may be read ahead.
        const std::int64_t cut = m_checks->characters.partial_at();
        if (cut >= 0 && cut <= offset) {
            Tokenizer& self = const_cast<Tokenizer&>(*this);
            self.see_characters(self.m_source.peek(cut, 4), cut);
        }
        std::string character;
        Source::Place place;
        if (const std::int64_t bad = character_fault(offset + 1, character, place); bad >= 0) {
            EOrqSimpleXMLError error(character, bad, place.line, place.column);
            error.set_context(LeftOpen::nothing, m_encoding);
            throw error;
        }
    }
    const Source::Place at = place_of(offset);
    EOrqSimpleXMLError error(message, offset, at.line, at.column);
    error.set_context(left_open, m_encoding);
    throw error;
}

void Tokenizer::fail(std::string_view message, std::int64_t offset) const {
    raise(std::string(message), offset, LeftOpen::nothing);
}

void Tokenizer::ended_inside(std::string_view message, LeftOpen kind, std::int64_t opened_at) const {
    if (m_left_open == LeftOpen::attribute_value) raise(std::string(message), m_value.at, m_left_open);
    raise(std::string(message), opened_at, kind);
}

void Tokenizer::ended_in_element() const {
    const std::string message = msg::format_message(msg::kElemBadEndTag, {msg::shown_bytes(innermost()), ""});
    if (m_left_open != LeftOpen::nothing)
        raise(message, m_left_open == LeftOpen::attribute_value ? m_value.at : m_construct.at, m_left_open);
    raise(message, m_open_starts.back(), LeftOpen::element);
}

void Tokenizer::fail(std::string_view format, std::initializer_list<std::string_view> args,
                     std::int64_t offset) const {
    fail(msg::format_message(format, args), offset);
}

void Tokenizer::bad_end_tag(std::string_view found, std::int64_t offset) const {
    fail(msg::kElemBadEndTag, {msg::shown_bytes(innermost()), msg::shown_bytes(found)}, offset);
}

// ---------------------------------------------------------------------------------------------
// The scanners: what comes next, and where its reader starts.

Tokenizer::Found Tokenizer::scan_prolog(LoadProgress* document) {
    const std::int64_t from = m_pos;
    std::int64_t p = m_pos;
    bool collecting = false;
    std::int64_t lt = 0;
    std::string m;
    for (;;) {
        const std::string_view v = bytes_at(p, collecting ? lt : p);
        if (v.empty()) break;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto c = static_cast<unsigned char>(v[i]);
            const std::int64_t at = p + static_cast<std::int64_t>(i);
            if (!collecting) {
                // White space and byte-order-mark bytes between constructs are dropped.
                if (is_white(c)) {
                    if (m_note_layout) m_passed_over.add(static_cast<char>(c));
                    continue;
                }
                if (is_bom_byte(c)) {
                    // Only a mark that opens the input says the text is UTF-8; stray mark bytes
                    // further on are dropped, and a second reading of the output would not see them.
                    if (at == 0 && c == 0xEF) {
                        m_utf8_mark = true;
                        m_source.note_utf8_mark();
                    }
                    if (m_strict && !(m_utf8_mark && at < 3)) fail(msg::kPrologText, at);
                    continue;
                }
                if (c != '<') fail(msg::kPrologText, at);
                m.assign(1, '<');
                lt = at;
                collecting = true;
                continue;
            }
            if (!(m == "<![CDATA" && is_white(c))) m.push_back(static_cast<char>(c));
            const Opens what = Openings::in_prolog(m);
            if (what == Opens::undecided) continue;
            report(document, from, at + 1, false);
            // A construct kept as it stands starts at its own "<", also when white space was
            // dropped from the opening while it still looked like a CDATA section; everything
            // else starts where the opening's bytes began.
            m_pos = what == Opens::other ? lt : at + 1 - static_cast<std::int64_t>(m.size());
            return {what, m_pos};
        }
        p += static_cast<std::int64_t>(v.size());
    }
    // An opening cut off by the end of the input would otherwise vanish from the saved file.
    if (collecting) fail(msg::kDocumentEnd, lt);
    report(document, from, p, true);
    m_pos = p;
    return {Opens::end_of_input, p};
}

Tokenizer::Found Tokenizer::scan_after_root() {
    std::int64_t p = m_pos;
    for (;;) {
        const std::string_view v = bytes_at(p, p);
        if (v.empty()) {
            m_pos = p;
            return {Opens::end_of_input, p};
        }
        const std::size_t white = run_with(v, kWhite);
        if (m_note_layout) m_passed_over.add(v.substr(0, white));
        p += static_cast<std::int64_t>(white);
        if (white < v.size()) break;
    }
    // Only a comment or a processing instruction may follow the root.
    unsigned char c[4] = {};
    std::size_t got = 0;
    while (got < 4 && byte_at(p + static_cast<std::int64_t>(got), p, c[got]))
        ++got;
    if (got >= 2 && c[0] == '<' && c[1] == '?') return {Opens::instruction, m_pos = p};
    if (got == 4 && c[0] == '<' && c[1] == '!' && c[2] == '-' && c[3] == '-') return {Opens::comment, m_pos = p};
    fail(msg::kDocumentTrailing, p);
}

Tokenizer::Found Tokenizer::scan_content(Token& t, LoadProgress* document) {
    enum class State { between, markup, end_tag };
    const std::int64_t from = m_pos;
    std::int64_t p = m_pos;
    State state = State::between;
    // Where text is kept as read, white space between children is text too.
    const bool keep = keeping();
    Markup markup;
    std::int64_t lt = 0;
    std::int64_t skipped = 0;
    // The end tag's name: its prefix (the text between its last two colons), ":", then the text
    // after its last colon, which starts at local_from.
    LentBytes& name = t.name;
    std::size_t local_from = 0;
    for (;;) {
        const std::string_view v = bytes_at(p, state == State::markup ? lt : p);
        if (v.empty()) break;
        std::size_t i = 0;
        while (i < v.size()) {
            if (state == State::between) {
                // White space between children makes no node.
                if (!keep) {
                    const std::size_t white = run_with(v.substr(i), kWhite);
                    if (m_note_layout) m_passed_over.add(v.substr(i, white));
                    i += white;
                }
                if (i == v.size()) break;
                const std::int64_t at = p + static_cast<std::int64_t>(i);
                if (v[i] != '<') {
                    report(document, from, at + 1, false);
                    m_pos = at;
                    return {Opens::text, at};
                }
                lt = at;
                skipped = 0;
                markup.start();
                state = State::markup;
                ++i;
                continue;
            }
            if (state == State::markup && markup.size() >= 2 && markup.view()[1] != '!') {
                // An element's markup (its second byte opened nothing else): the first "/", space,
                // ":" or ">" says it is an element, and the bytes before it decide nothing.
                const std::size_t run = run_without(v.substr(i), kOpensElement);
                i += run;
                if (i == v.size()) break;
                report(document, from, p + static_cast<std::int64_t>(i) + 1, false);
                m_pos = lt;
                return {Opens::element, m_pos};
            } else if (state == State::end_tag) {
                const std::size_t run = run_without(v.substr(i), kEndTagStop);
                name.borrow(v.substr(i, run));
                i += run;
                if (i == v.size()) break;
            }
            const auto c = static_cast<unsigned char>(v[i++]);
            const std::int64_t after = p + static_cast<std::int64_t>(i);
            if (state == State::markup) {
                if (c == '/' && markup.size() == 1) {
                    state = State::end_tag;
                    // Its kind first: the name read so far is kept by it if the held bytes move.
                    t.kind = TokenKind::end_tag;
                    name.clear();
                    local_from = 0;
                    continue;
                }
                // Inside "<![CDATA" a TAB, LF or CR is passed over; the reader then starts that
                // many bytes after the "<" and refuses what it finds there.
                if (markup.view() == "<![CDATA" && (c == '\t' || c == '\n' || c == '\r'))
                    ++skipped;
                else
                    markup.push(static_cast<char>(c));
                const Opens what = Openings::in_content(markup.view(), c);
                if (what == Opens::undecided) continue;
                report(document, from, after, false);
                m_pos = lt + skipped;
                return {what, m_pos};
            }
            // In an end tag.
            if (c == ':') {
                // Strict, the name is compared whole with the start tag's, every colon included.
                if (!m_strict) name.remove_prefix(local_from);
                if (!name.empty() || m_strict) name.borrow(v.substr(i - 1, 1));
                local_from = name.size();
            } else {
                // White space between the name and the ">" is allowed, and not part of the name.
                const std::string_view read = name.view();
                std::size_t white = 0;
                while (white < read.size() && is_white(static_cast<unsigned char>(read[read.size() - 1 - white])))
                    ++white;
                if (white != 0) name.remove_suffix(white);
                t.kind = TokenKind::end_tag;
                t.offset = lt;
                t.end_offset = after - 1;
                report(document, from, after, false);
                m_pos = after;
                return {Opens::end_tag, lt};
            }
        }
        p += static_cast<std::int64_t>(v.size());
    }
    // Content read on its own (an entity's text) has no open element to name what is cut off.
    if (m_strict && state != State::between && m_open_ends.empty()) fail(msg::kDocumentEnd, p);
    // An end tag cut off by the end of the input names nothing.
    name.clear();
    t.end_offset = p;
    report(document, from, p, true);
    m_pos = p;
    return {Opens::end_of_input, p};
}

} // namespace nivlo
