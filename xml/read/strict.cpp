// The strict reading's checks: characters and encodings, references, names, namespaces, the
// declaration and processing instructions. Each is called only while the tokenizer reads
// strictly; the lenient reading never comes here.
#include "read/strict.h"

#include <algorithm>
#include <unordered_set>

#include "case_compare.h"
#include "encoding/utf8.h"
#include "messages.h"
#include "read/reading.h"
#include "read/tokenizer.h"

namespace nivlo {

namespace {

// Both names are compared byte for byte with a declaration's value after normalized_value, so a
// name spelled with character references is still recognised.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
// Entities inside entities, as deep as any real document goes and far short of the machine stack.
constexpr std::size_t kMaxEntityDepth = 64;
// An entity whose text depends on the namespaces in force is read again at each use: a few
// entities that each use the one before many times would otherwise take time without end.
constexpr std::int64_t kMaxExpandedBytes = std::int64_t{64} << 20;

// This and is_name_char look at one byte, not one character, so names are checked byte by byte and
// a fault's offset is the offset of a byte.
bool is_name_start(unsigned char c) {
    return has_class(c, kNameStart);
}
bool is_name_char(unsigned char c) {
    return has_class(c, kNameChar);
}

// check_entity asks this before it looks at any declaration, so these five names need none and are
// never expanded there.
bool is_predefined_entity(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// Digits come out lowest first and are put in front. The do-while gives zero a digit too, and
// short codes are padded to four: 0xB becomes "B", then "U+000B", while 0x1F600 keeps its five
// digits.
std::string code_name(std::uint32_t cp) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    do {
        hex.insert(hex.begin(), kDigits[cp & 0xF]);
        cp >>= 4;
    } while (cp != 0);
    while (hex.size() < 4)
        hex.insert(hex.begin(), '0');
    return "U+" + hex;
}

// An attribute's name as it stands in the tag: prefix, ":", local name.
std::string written_name(const Attribute& a) {
    std::string name(a.prefix);
    if (!name.empty()) name += ':';
    return name.append(a.name);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Characters.

void CharacterCheck::see(std::string_view bytes, std::int64_t at) {
    // The same bytes may be shown more than once, and m_seen is the absolute offset up to which
    // they have been looked at. With m_seen at 100, thirty bytes shown at 90 are read from index
    // 10 on, and m_seen becomes 120. Bytes that end at or before m_seen change nothing.
    const std::int64_t end = at + static_cast<std::int64_t>(bytes.size());
    if (end <= m_seen) return;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = at < m_seen ? static_cast<std::size_t>(m_seen - at) : 0;
    // A character that the last block cut off takes its continuation bytes from this one.
    while (m_partial_size > 0 && i < n) {
        // A byte that continues nothing ends the cut character as malformed. The fault lies where
        // that character began, and the byte itself is not consumed: the loop below reads it as
        // the start of something new.
        if ((p[i] & 0xC0) != 0x80) {
            m_utf8_at = m_partial_at;
            m_utf8_byte = m_partial[0];
            m_partial_size = 0;
            break;
        }
        m_partial[m_partial_size++] = p[i++];
        std::uint32_t cp = 0;
        const int len = utf8_character(m_partial, m_partial_size, cp);
        // Still incomplete, so the next byte is added; if the block ends first, the partial
        // character waits for the next call.
        if (len == 0) continue;
        if (len < 0 || !is_xml_char(cp)) {
            m_utf8_at = m_partial_at;
            m_utf8_byte = m_partial[0];
            m_utf8_not_allowed = len > 0;
            m_utf8_code = cp;
        }
        m_partial_size = 0;
    }
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // Only the first control byte is kept, because character_fault reports the earliest
            // fault and a later one could not change the answer.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && m_control_at < 0) {
                m_control_at = at + static_cast<std::int64_t>(i);
                m_control_byte = c;
            }
            ++i;
            continue;
        }
        // The first byte above 0x7F is noted even where it is good UTF-8. The encoding may be
        // learned only after these bytes went by, and for US-ASCII this byte is then the fault.
        if (m_high_at < 0) {
            m_high_at = at + static_cast<std::int64_t>(i);
            m_high_byte = c;
        }
        // Once a UTF-8 fault is recorded the remaining high bytes are stepped over singly.
        // Decoding on could only find later faults and would overwrite the first.
        if (m_utf8_at >= 0) {
            ++i;
            continue;
        }
        i += take_character(p + i, n - i, at + static_cast<std::int64_t>(i));
    }
    m_seen = end;
}

// Returns how many bytes to step over. When the block ends inside a character its bytes are copied
// to m_partial, since the block may be gone when the rest arrives. If E2 82 stand at 98 and 99 and
// the block ends there, m_partial_at is 98, and the AC that opens the next block completes U+20AC
// in see.
std::size_t CharacterCheck::take_character(const unsigned char* p, std::size_t n, std::int64_t at) {
    std::uint32_t cp = 0;
    const int len = utf8_character(p, n, cp);
    if (len > 0 && is_xml_char(cp)) return static_cast<std::size_t>(len);
    if (len == 0) {
        std::copy(p, p + n, m_partial);
        m_partial_size = n;
        m_partial_at = at;
        return n;
    }
    // Two kinds of fault share these fields: a well-formed character that XML does not allow (len
    // above 0, reported by its code and stepped over whole) and malformed bytes (reported by the
    // first byte, stepped over by one).
    m_utf8_at = at;
    m_utf8_byte = p[0];
    m_utf8_not_allowed = len > 0;
    m_utf8_code = cp;
    return len > 0 ? static_cast<std::size_t>(len) : 1;
}

// Line and column can be counted only while the bytes are held, so each fault is placed as soon as
// it is seen, though it may be raised much later or not at all. A line of 0 means not placed yet,
// which keeps a place once found from being counted again.
void Tokenizer::see_characters(std::string_view bytes, std::int64_t at) {
    StrictState& s = *m_checks;
    CharacterCheck& check = s.characters;
    check.see(bytes, at);
    const auto place = [&](std::int64_t fault, Source::Place& where) {
        if (fault >= 0 && where.line == 0) where = m_source.place_of(fault);
    };
    place(check.control_at(), s.control_place);
    place(check.high_at(), s.high_place);
    // A character cut off by a block's end is placed while its first bytes are held.
    const std::int64_t utf8 = check.utf8_at(false);
    // The cut character has turned out to be bad after its first bytes may have been let go. The
    // place noted for it earlier is taken over before place would ask the source for it.
    if (utf8 >= 0 && s.utf8_place.line == 0 && utf8 == s.partial_placed) s.utf8_place = s.partial_place;
    place(utf8, s.utf8_place);
    if (check.partial_at() >= 0 && check.partial_at() != s.partial_placed) {
        s.partial_placed = check.partial_at();
        s.partial_place = m_source.place_of(s.partial_placed);
    }
}

// The strict reading's way to the bytes at pos. Nothing from m_hold on is let go, even if the
// caller needs less, because a fault may still have to be placed there. An empty result means the
// end of the input.
std::string_view Tokenizer::strict_bytes_at(std::int64_t pos, std::int64_t keep) {
    keep = std::min(keep, m_hold);
    for (;;) {
        const std::string_view v = m_source.from(pos);
        if (v.empty()) {
            // This must come before more, which may let go of the bytes whose places are still
            // wanted.
            remember_places(keep);
            if (m_source.more(keep)) continue;
        }
        // Every byte a reader is shown is looked at once, as it is first shown.
        see_characters(v, pos);
        return v;
    }
}

// Finds the earliest recorded fault before limit, which is itself excluded, and returns its
// offset, or -1 with message and place untouched. With a control byte at 40 and bad UTF-8 at 25, a
// limit of 50 gives 25. What counts as a fault depends on the encoding known at the time of the
// call, not when the bytes were seen.
std::int64_t Tokenizer::character_fault(std::int64_t limit, std::string& message,
                                        Source::Place& place) const {
    const StrictState& s = *m_checks;
    const CharacterCheck& check = s.characters;
    std::int64_t first = -1;
    // The message is built only for a fault that is earlier than the one found so far.
    const auto consider = [&](std::int64_t at, const Source::Place& where, auto&& say) {
        if (at >= 0 && at < limit && (first < 0 || at < first)) {
            first = at;
            place = where;
            message = say();
        }
    };
    consider(check.control_at(), s.control_place, [&] {
        return msg::format_message(msg::kDocumentBadCharacter,
                                   {msg::shown_character(one_byte(check.control_byte()))});
    });
    switch (m_checks->encoding) {
    case StrictState::Encoding::utf8: {
        // At the end of the input a character still waiting for its continuation bytes becomes a
        // fault. It shows as an offset that differs from utf8_at(false), and its place is then the
        // one noted for the partial character.
        const std::int64_t at = check.utf8_at(m_source.at_end_of_input());
        consider(at, at == check.utf8_at(false) ? s.utf8_place : s.partial_place, [&] {
            if (check.utf8_not_allowed())
                return msg::format_message(msg::kDocumentBadCharacter, {code_name(check.utf8_code())});
            return msg::format_message(msg::kDocumentBadBytes,
                                       {msg::shown_character(one_byte(check.utf8_byte())), "UTF-8"});
        });
        break;
    }
    case StrictState::Encoding::ascii:
        consider(check.high_at(), s.high_place, [&] {
            return msg::format_message(msg::kDocumentBadBytes,
                                       {msg::shown_character(one_byte(check.high_byte())), "US-ASCII"});
        });
        break;
    // For other encodings the bytes above 0x7F are not judged; the control bytes considered above
    // still are.
    case StrictState::Encoding::other: break;
    }
    return first;
}

// Throws for the earliest character fault before to. The error is built here from the stored
// place, as the byte it names may no longer be held and could not be counted again.
void Tokenizer::check_characters_to(std::int64_t to) const {
    std::string message;
    Source::Place at;
    const std::int64_t bad = character_fault(to, message, at);
    if (bad < 0) return;
    EOrqSimpleXMLError error(message, bad, at.line, at.column);
    error.set_context(LeftOpen::nothing, m_encoding);
    throw error;
}

// ---------------------------------------------------------------------------------------------
// References.

ReferenceScan::Step ReferenceScan::step(std::string_view bytes, std::size_t& from, std::int64_t at) {
    // Runs a state machine over bytes from index from, and returns after each finished reference,
    // at a fault, or at the end of bytes; at is the absolute offset of bytes[0]. The state lives
    // in the object, so a reference may be split between two calls, as in "&am" and "p;". After a
    // finished reference from stands behind its ";". On a fault from does not move, so a caller
    // must stop there.
    Step found;
    const auto fault = [&](Fault f, std::int64_t where) {
        found.result.fault = f;
        found.result.at = where;
        return found;
    };
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::int64_t here = at + static_cast<std::int64_t>(i);
        switch (m_state) {
        case State::outside:
            if (c == '&') {
                m_state = State::amp;
                m_amp_at = here;
                m_name.clear();
                m_brackets = 0;
            } else if (m_run == Run::value) {
                if (c == '<') return fault(Fault::lt, here);
            } else if (m_run == Run::text) {
                if (c == '>' && m_brackets >= 2) return fault(Fault::cdata_end, here - 2);
                m_brackets = c == ']' ? m_brackets + 1 : 0;
            }
            break;
        case State::amp:
            if (c == '#') {
                m_state = State::hash;
                m_code = 0;
                // m_name gathers the reference as written, here the "#", both to show it in a
                // message and to tell below whether a digit has come.
                m_name.assign(1, '#');
            } else if (is_name_start(c)) {
                m_state = State::name;
                m_name.assign(1, static_cast<char>(c));
            } else {
                // A bad reference is always placed at its "&", not at the byte that spoiled it.
                return fault(Fault::bad_reference, m_amp_at);
            }
            break;
        case State::name:
            if (c == ';') {
                // Back to outside before returning, so that the next call starts on plain bytes.
                m_state = State::outside;
                from = i + 1;
                found.entity = true;
                found.name = m_name;
                found.at = m_amp_at;
                return found;
            }
            if (!is_name_char(c)) return fault(Fault::bad_reference, m_amp_at);
            m_name.push_back(static_cast<char>(c));
            break;
        case State::hash:
            // Only a small "x" marks a hexadecimal number. In "&#X41;" the "X" falls through to
            // the decimal case, is no digit there, and makes the reference bad.
            if (c == 'x') {
                m_state = State::hex_mark;
                m_name.push_back('x');
                break;
            }
            m_state = State::decimal;
            [[fallthrough]];
        case State::decimal:
        case State::hex_mark:
        case State::hex: {
            const bool hex = m_state != State::decimal;
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            // A ";" closes the number only after at least one digit: the name must be longer than
            // "#" or "#x". In "&#;" and "&#x;" it is taken for a digit instead, and fails below.
            // For "&#x41;" the name is "#x41" and the code 0x41, so the step returns character
            // "A".
            if (c == ';' && m_state != State::hex_mark && m_name.size() > (hex ? 2u : 1u)) {
                m_state = State::outside;
                // The number is well written but names no character XML allows, as "&#0;" does.
                // This is a fault of its own, whose message shows the reference.
                if (!is_xml_char(m_code)) {
                    found.result.text = "&" + m_name + ";";
                    return fault(Fault::bad_character, m_amp_at);
                }
                from = i + 1;
                found.character = true;
                found.code = m_code;
                found.at = m_amp_at;
                return found;
            }
            if (digit < 0) return fault(Fault::bad_reference, m_amp_at);
            // The first digit leaves hex_mark, so that a later ";" can close the number. The cap
            // applied next also keeps the arithmetic within 32 bits: 0x110000 * 16 + 15 still
            // fits.
            if (m_state == State::hex_mark) m_state = State::hex;
            // Past the last code point the value stays out of range, however long the number.
            m_code = std::min<std::uint32_t>(m_code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit),
                                             0x110000);
            // The name stops growing at 16 bytes, so a number with endless digits takes no memory;
            // a message shows it cut short. The code goes on being computed.
            if (m_name.size() < 16) m_name.push_back(static_cast<char>(c));
            break;
        }
        }
    }
    // No reference was finished in these bytes. One that has begun stays in the object's state for
    // the next call or for finish.
    from = bytes.size();
    return found;
}

// To be asked once the text or value has ended: a reference still open then, as in "a&amp" without
// its ";", is bad.
ReferenceScan::Result ReferenceScan::finish() const {
    Result r;
    if (m_state != State::outside) {
        r.fault = Fault::bad_reference;
        r.at = m_amp_at;
    }
    return r;
}

namespace {

// Raises the scan's fault through fail; fixed_at >= 0 puts every fault there (a fault inside an
// entity's text is shown at the reference to it).
template <class Fail>
void raise_reference_fault(const ReferenceScan::Result& r, std::int64_t fixed_at, Fail&& fail) {
    // The fail passed in is expected to throw. The returns after it only end the cases.
    const std::int64_t at = fixed_at >= 0 ? fixed_at : r.at;
    switch (r.fault) {
    case ReferenceScan::Fault::none: return;
    case ReferenceScan::Fault::bad_reference: fail(msg::kElemBadReference, {}, at); return;
    case ReferenceScan::Fault::bad_character: fail(msg::kElemBadCharReference, {r.text}, at); return;
    case ReferenceScan::Fault::cdata_end: fail(msg::kElemCDataEndInText, {}, at); return;
    case ReferenceScan::Fault::lt: fail(msg::kElemLtInValue, {}, at); return;
    }
}

} // namespace

// Text may come in several pieces, in order, as the scan is kept in m_checks between calls;
// end_text closes it. Each entity is checked as soon as its reference is complete.
void Tokenizer::check_text(std::string_view bytes, std::int64_t at) {
    ReferenceScan& scan = m_checks->text_references;
    const auto raise = [this](std::string_view f, std::initializer_list<std::string_view> args,
                              std::int64_t where) { fail(f, args, where); };
    for (std::size_t from = 0; from < bytes.size();) {
        const ReferenceScan::Step s = scan.step(bytes, from, at);
        raise_reference_fault(s.result, -1, raise);
        if (s.entity) check_entity(std::string(s.name), s.at, false);
    }
    // Bytes the scan may still have to place a fault at, such as an open "&am" at the end of this
    // piece, stay held through m_hold.
    m_hold = scan.held_from(at + static_cast<std::int64_t>(bytes.size()));
}

void Tokenizer::end_text() {
    raise_reference_fault(m_checks->text_references.finish(), -1,
                          [this](std::string_view f, std::initializer_list<std::string_view> args,
                                 std::int64_t where) { fail(f, args, where); });
}

// For a value held whole. It uses a scan of its own and so leaves alone the one check_value_piece
// keeps between pieces.
void Tokenizer::check_attribute_value(std::string_view value, std::int64_t value_at) {
    ReferenceScan scan(ReferenceScan::Run::value);
    const auto raise = [this](std::string_view f, std::initializer_list<std::string_view> args,
                              std::int64_t where) { fail(f, args, where); };
    for (std::size_t from = 0; from < value.size();) {
        const ReferenceScan::Step s = scan.step(value, from, value_at);
        raise_reference_fault(s.result, -1, raise);
        if (s.entity) check_entity(std::string(s.name), s.at, true);
    }
    raise_reference_fault(scan.finish(), -1, raise);
}

// The same checks for a value given in pieces, which must come in order, with first and last
// marking its ends. A fault is stored, the later pieces are no longer scanned, and the last piece
// raises it, so it comes at the closing quote just as for a value read whole. If the input ends
// inside the value the fault is not raised.
void Tokenizer::check_value_piece(std::string_view bytes, std::int64_t at, bool first, bool last) {
    StrictState& s = *m_checks;
    ReferenceScan& scan = s.value_references;
    if (first) {
        scan.reset();
        s.value_fault = nullptr;
    }
    const auto raise = [this](std::string_view f, std::initializer_list<std::string_view> args,
                              std::int64_t where) { fail(f, args, where); };
    // Raised while the bytes are held, so that the place is named; kept till the value's end.
    if (!s.value_fault) {
        try {
            for (std::size_t from = 0; from < bytes.size();) {
                const ReferenceScan::Step step = scan.step(bytes, from, at);
                raise_reference_fault(step.result, -1, raise);
                if (step.entity) check_entity(std::string(step.name), step.at, true);
            }
            if (last) raise_reference_fault(scan.finish(), -1, raise);
        } catch (const EOrqSimpleXMLError&) {
            s.value_fault = std::current_exception();
        }
    }
    // The exchange empties value_fault before the throw, so the same fault is not raised twice.
    if (last && s.value_fault) std::rethrow_exception(std::exchange(s.value_fault, nullptr));
}

// Checks one reference by checking the text it stands for, including the references in that text.
// The order matters: the cheap answers come first, then the tests for recursion and depth, and
// only then is the text read. A fault inside the text is reported at the reference in the
// document.
void Tokenizer::check_entity(std::string_view name, std::int64_t at, bool in_value) {
    if (is_predefined_entity(name)) return;
    auto& entities = *m_checks->general;
    const auto found = entities.find(std::string(name));
    if (found == entities.end()) {
        // An undeclared name is a fault only when entities_known says that the declarations are
        // all known; otherwise it passes unjudged.
        if (*m_checks->entities_known) fail(msg::kElemUndeclaredEntity, {msg::shown_bytes(name)}, at);
        return;
    }
    DeclaredEntity& e = found->second;
    if (e.unparsed)
        fail(msg::kElemEntityNotAllowed, {msg::shown_bytes(name), "in a document (it is unparsed)"}, at);
    if (e.external) {
        // An external entity is not read; only an attribute value refuses it outright.
        if (in_value) fail(msg::kElemEntityNotAllowed, {msg::shown_bytes(name), "in an attribute value"}, at);
        return;
    }
    // Content and values have separate marks because their rules differ: an entity whose text is
    // "<b/>" is fine in content but not in a value, where "<" is refused.
    if (in_value ? e.fine_in_value : e.fine_in_content) return;
    // The names of the entities being read now, outermost first. If "a" uses "b" and "b" uses "a",
    // the list is a, b when "a" comes up again, and the search finds it. The list is shared with
    // the inner tokenizers, so loops through content are seen too.
    std::vector<std::string>& expanding = *m_checks->expanding;
    if (std::find(expanding.begin(), expanding.end(), name) != expanding.end())
        fail(msg::kElemEntityRecursive, {msg::shown_bytes(name)}, at);
    if (expanding.size() >= kMaxEntityDepth)
        fail(msg::kElemEntitiesTooDeep, {std::to_string(kMaxEntityDepth)}, at);
    expanding.emplace_back(name);
    const std::string key(name);
    if (in_value) {
        // Its text, as it would stand in the value: no "<", and every reference good again.
        ReferenceScan scan(ReferenceScan::Run::value);
        const auto raise = [this, &key](std::string_view f, std::initializer_list<std::string_view> args,
                                        std::int64_t where) {
            // The fault's own message is formatted first and put inside one that names the entity,
            // since the reader sees only the reference.
            const std::string inner = msg::format_message(f, args);
            fail(msg::kElemEntityNotWellFormed, {msg::shown_bytes(key), inner}, where);
        };
        const std::string& text = e.text;
        for (std::size_t from = 0; from < text.size();) {
            // Offsets inside the entity's text mean nothing in the document, so the scan counts
            // from 0 and at is used for each fault.
            const ReferenceScan::Step s = scan.step(text, from, 0);
            raise_reference_fault(s.result, at, raise);
            if (s.entity) check_entity(std::string(s.name), at, true);
        }
        raise_reference_fault(scan.finish(), at, raise);
        // Set only after the whole text has passed. From then on a reference costs one lookup, so
        // entities that each use the one before twice are still scanned once each.
        e.fine_in_value = true;
    } else {
        check_entity_content(key, e.text, at);
    }
    expanding.pop_back();
}

// Reads the text as content with a tokenizer of its own, so that elements must be opened and
// closed within the entity's text.
void Tokenizer::check_entity_content(const std::string& name, const std::string& text, std::int64_t at) {
    *m_checks->expanded += static_cast<std::int64_t>(text.size());
    // The counter is shared by all levels and adds up over the document. An entity of 1 MiB that
    // uses a prefix, and so is read at each use, may be used 64 times; the 65th use goes over the
    // limit. An entity marked fine_in_content is not read again and adds nothing.
    if (*m_checks->expanded > kMaxExpandedBytes)
        fail(msg::kElemEntitiesTooLarge, {std::to_string(kMaxExpandedBytes)}, at);
    MemoryStream in(text);
    Tokenizer inner(in);
    inner.set_strict(true);
    inner.set_read_after_root(false);
    inner.begin(Mode::content);
    StrictState& mine = *inner.m_checks;
    // The text was checked as part of the DOCTYPE; character references in it were made UTF-8,
    // whatever the document's encoding.
    mine.encoding = StrictState::Encoding::other;
    // The declarations, the list of open entities and the byte counter are shared through
    // pointers, so the limits hold across levels. The bindings are copied: the text sees the
    // prefixes in force at the reference, while what it declares itself does not leak out.
    mine.general = m_checks->general;
    mine.entities_known = m_checks->entities_known;
    mine.expanding = m_checks->expanding;
    mine.expanded = m_checks->expanded;
    mine.bindings = m_checks->bindings;
    try {
        Token t;
        // The tokens are of no use here; reading them to the end makes the inner tokenizer run its
        // checks.
        while (inner.next(t)) {
            // An end tag of an element the entity did not open.
            if (t.kind == TokenKind::end_tag && t.closes.empty())
                inner.fail(msg::kElemBadEndTag, {"", msg::shown_bytes(t.name)}, t.offset);
        }
    } catch (const EOrqSimpleXMLError& e) {
        fail(msg::kElemEntityNotWellFormed, {msg::shown_bytes(name), e.what()}, at);
    }
    // check_start_tag sets saw_prefix for a prefixed name or a namespace declaration. Such text
    // may be good under one set of bindings and bad under another, so it is not marked fine, and
    // neither is an entity that contains it, as the flag is passed outward.
    if (mine.saw_prefix) {
        m_checks->saw_prefix = true;
    } else {
        // Nothing in it depends on the bindings in force: it is well formed wherever it is used.
        (*m_checks->general)[name].fine_in_content = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Names and namespaces.

void Tokenizer::check_name(std::string_view name, std::int64_t at, std::string_view whole) const {
    // name is one part of whole, which is used only for the message; at is where name starts.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (i == 0 ? !is_name_start(c) : !is_name_char(c))
            fail(msg::kElemBadName, {msg::shown_character(name.substr(i)), msg::shown_bytes(whole)},
                 at + static_cast<std::int64_t>(i));
    }
    // An empty part is reported at the byte before it. For "a:" at offset 5 the local name would
    // start at 7, and the fault is put at 6, on the colon.
    if (name.empty()) fail(msg::kElemBadName, {":", msg::shown_bytes(whole)}, at > 0 ? at - 1 : at);
}

// An empty prefix means that there is none; a given one is checked first, so its fault comes
// before one in the local name.
void Tokenizer::check_qualified_name(std::string_view prefix, std::string_view local, std::int64_t at) const {
    std::string whole(prefix);
    if (!prefix.empty()) whole.push_back(':');
    whole.append(local);
    if (!prefix.empty()) {
        check_name(prefix, at, whole);
        at += static_cast<std::int64_t>(prefix.size()) + 1;
    }
    check_name(local, at, whole);
}

// The search goes backwards, so the innermost binding of a prefix hides the outer ones. Null means
// undeclared. The result may point into bindings and is good only until that list changes.
const std::string* Tokenizer::namespace_of(std::string_view prefix) const {
    const auto& bindings = m_checks->bindings;
    for (std::size_t i = bindings.size(); i-- > 0;)
        if (bindings[i].first == prefix) return &bindings[i].second;
    // "xml" is bound without any declaration.
    if (prefix == "xml") {
        static const std::string kXml(kXmlNamespace);
        return &kXml;
    }
    return nullptr;
}

// Builds the value a reader would get. White space written as such becomes a blank, but a
// character made by a reference stays: "a&#9;b" keeps its TAB, while a bare TAB turns into a
// blank. The text of an entity is treated the same way, one level deeper.
std::string Tokenizer::normalized_value(std::string_view raw, int depth) const {
    // The value was checked already: every "&" starts a good reference.
    std::string out;
    ReferenceScan scan(ReferenceScan::Run::value);
    std::size_t taken = 0;
    for (std::size_t from = 0; from < raw.size();) {
        const ReferenceScan::Step s = scan.step(raw, from, 0);
        // Raw bytes are copied from taken up to the reference, or up to the end when there is
        // none. In "a&amp;b" the first step returns with the "&" at 1 and from at 6: "a" is
        // copied, then "&" is added, and the next round copies "b".
        const std::size_t amp = s.entity || s.character ? static_cast<std::size_t>(s.at) : from;
        for (char c : raw.substr(taken, amp - taken))
            out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
        taken = from;
        if (s.character) {
            append_utf8(out, s.code);
        } else if (s.entity) {
            static constexpr std::string_view kPredefined[][2] = {
                {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
            const auto predefined = std::find_if(std::begin(kPredefined), std::end(kPredefined),
                                                 [&](const auto& p) { return p[0] == s.name; });
            if (predefined != std::end(kPredefined)) {
                // Added as a finished character and not scanned again, so the "&" from "&amp;"
                // starts no new reference.
                out.append(predefined[0][1]);
            } else if (depth < static_cast<int>(kMaxEntityDepth)) {
                const auto found = m_checks->general->find(std::string(s.name));
                if (found != m_checks->general->end() && !found->second.external)
                    out.append(normalized_value(found->second.text, depth + 1));
            }
        }
    }
    return out;
}

// Goes through the attributes twice. The first pass takes in the tag's namespace declarations, the
// second resolves prefixes, because a declaration may follow its use: in <p:a p:b="1" xmlns:p="u">
// both uses are good.
void Tokenizer::check_start_tag(const Token& t) {
    StrictState& s = *m_checks;
    check_qualified_name(t.prefix, t.name, t.offset + 1);
    // The number of bindings before this tag adds its own. close_bindings cuts the list back to
    // it, so one mark is pushed for each checked tag, even one that declares nothing.
    s.binding_marks.push_back(s.bindings.size());
    if (!t.prefix.empty()) s.saw_prefix = true;
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const Attribute& a = t.attributes[i];
        check_qualified_name(a.prefix, a.name, a.offset);
        const bool default_namespace = a.prefix.empty() && a.name == "xmlns";
        if (!default_namespace && a.prefix != "xmlns") {
            if (!a.prefix.empty()) s.saw_prefix = true;
            continue;
        }
        s.saw_prefix = true;
        std::string uri = normalized_value(a.value, 0);
        const std::string_view prefix = default_namespace ? std::string_view() : std::string_view(a.name);
        // "xml" is bound to its own name and nothing else is; "xmlns" is never declared; a prefix
        // cannot be undeclared.
        const bool reserved_uri = uri == kXmlNamespace || uri == kXmlnsNamespace;
        // The default namespace may be emptied, so xmlns="" is fine where xmlns:p="" is not.
        // Neither reserved name may be made the default.
        const bool fine = prefix == "xml"
                              ? uri == kXmlNamespace
                              : prefix != "xmlns" && !reserved_uri && (prefix.empty() || !uri.empty());
        if (!fine) {
            const std::string shown =
                default_namespace ? std::string("xmlns") : "xmlns:" + std::string(a.name);
            fail(msg::kElemReservedNamespace, {msg::shown_bytes(shown)}, a.offset);
        }
        s.bindings.emplace_back(std::string(prefix), std::move(uri));
    }
    if (!t.prefix.empty() && (t.prefix == "xmlns" || namespace_of(t.prefix) == nullptr))
        fail(msg::kElemUndeclaredPrefix, {msg::shown_bytes(t.prefix)}, t.offset + 1);
    // Each attribute by its name as written, and by its namespace and local name.
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const Attribute& a = t.attributes[i];
        const std::string written = written_name(a);
        // One set holds two kinds of key, kept apart by where the \1 stands: in front of a name as
        // written, and between namespace and local name otherwise. With p and q both bound to "u",
        // the attributes p:a and q:a differ as written but share the second key, and so are
        // duplicates.
        if (!seen.insert('\1' + written).second)
            fail(msg::kElemDuplicateAttribute, {msg::shown_bytes(written)}, a.offset);
        // An attribute without a prefix is in no namespace, not in the default one, so "a" and
        // "p:a" do not clash even if p is bound to the default namespace's name.
        if (a.prefix.empty() || a.prefix == "xmlns") continue;
        const std::string* uri = namespace_of(a.prefix);
        if (uri == nullptr) fail(msg::kElemUndeclaredPrefix, {msg::shown_bytes(a.prefix)}, a.offset);
        if (!seen.insert(*uri + '\1' + std::string(a.name)).second)
            fail(msg::kElemDuplicateAttribute, {msg::shown_bytes(written)}, a.offset);
    }
    // An empty element has no end tag to end the scope of its bindings, so it ends here.
    if (t.empty_element) close_bindings();
}

// Takes back what the innermost open tag declared. If two bindings were in force and the tag added
// one, its mark is 2 and the list shrinks from 3 to 2. Without an open tag nothing happens.
void Tokenizer::close_bindings() {
    StrictState& s = *m_checks;
    if (s.binding_marks.empty()) return;
    s.bindings.resize(s.binding_marks.back());
    s.binding_marks.pop_back();
}

// ---------------------------------------------------------------------------------------------
// The declaration and processing instructions.

namespace {

// "1." and at least one digit: "1.0" and "1.10" pass, "1." and "2.0" do not.
bool is_version(std::string_view v) {
    return v.size() > 2 && v.substr(0, 2) == "1." &&
           std::all_of(v.begin() + 2, v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first character must be an ASCII letter: "ISO-8859-1" passes, "8859-1" does not.
bool is_encoding_name(std::string_view v) {
    if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

bool names_utf16(std::string_view encoding) {
    return equal_ignoring_ascii_case(encoding, "UTF-16") || equal_ignoring_ascii_case(encoding, "UTF-16LE") ||
           equal_ignoring_ascii_case(encoding, "UTF-16BE");
}

} // namespace

void Tokenizer::check_declaration(const Token& t) {
    // Only the opening byte-order mark may stand before it.
    if (t.offset != m_start && !(m_utf8_mark && m_start == 0 && t.offset == 3))
        fail(msg::kHeaderNotFirst, t.offset);
    // version, then encoding, then standalone; only version must be there.
    static constexpr std::string_view kNames[] = {"version", "encoding", "standalone"};
    // The index in kNames of the first name that may still come; 3 means that only the end may
    // follow.
    std::size_t next = 0;
    const std::string_view* encoding = nullptr;
    StrictState& s = *m_checks;
    for (std::size_t i = 0; i < t.attribute_count; ++i) {
        const Attribute& a = t.attributes[i];
        // The search starts at next and may skip names, but not "version", as k does not move from
        // 0. After version, a standalone moves k from 1 to 2 and sets next to 3; an encoding after
        // that finds k at 3 and is refused, with "?>" as what was expected.
        std::size_t k = next;
        while (k > 0 && k < 3 && !(a.prefix.empty() && a.name == kNames[k]))
            ++k;
        // k is tested first, since kNames has no entry 3.
        if (k == 3 || !a.prefix.empty() || a.name != kNames[k]) {
            const std::string written = written_name(a);
            fail(msg::kHeaderExpected, {next == 3 ? "?>" : kNames[next], msg::shown_bytes(written)},
                 a.offset);
        }
        const bool fine = k == 0   ? is_version(a.value)
                          : k == 1 ? is_encoding_name(a.value)
                                   : a.value == "yes" || a.value == "no";
        if (!fine) fail(msg::kHeaderBadValue, {msg::shown_bytes(a.value), kNames[k]}, a.offset);
        if (k == 1) encoding = &a.value;
        if (k == 2) s.standalone = a.value == "yes";
        next = k + 1;
    }
    // Six bytes on is just past "<?xml" and one byte of white space.
    if (t.attribute_count == 0) fail(msg::kHeaderExpected, {"version", "?>"}, t.offset + 6);
    // What the bytes are decides which of them are faults. Text converted from UTF-16 must say
    // so, and bytes that were not must not.
    const bool utf16 = encoding != nullptr && names_utf16(*encoding);
    // The stream hands on UTF-8 after a conversion, whatever the declaration says. The encoding
    // set here also decides about the bytes already seen, as character_fault consults it when it
    // is called.
    if (m_source.stream().converted_to_utf8()) {
        if (encoding != nullptr && !utf16)
            fail(msg::kHeaderBadValue, {msg::shown_bytes(*encoding), "encoding for UTF-16 text"}, t.offset);
        s.encoding = StrictState::Encoding::utf8;
    } else if (utf16) {
        fail(msg::kHeaderBadValue, {msg::shown_bytes(*encoding), "encoding for text that is not UTF-16"},
             t.offset);
    } else if (encoding != nullptr && equal_ignoring_ascii_case(*encoding, "US-ASCII")) {
        s.encoding = StrictState::Encoding::ascii;
    } else if (encoding == nullptr || m_utf8_mark || equal_ignoring_ascii_case(*encoding, "UTF-8")) {
        // No encoding given means UTF-8. An opening UTF-8 mark outweighs another name given here,
        // so the bytes are still checked as UTF-8.
        s.encoding = StrictState::Encoding::utf8;
    } else {
        s.encoding = StrictState::Encoding::other;
    }
}

// text is the whole instruction, from "<?" to "?>", and at is its offset. The target ends at white
// space or two bytes before the end: in "<?xsl a?>" end stops at 5 and the target is "xsl"; in
// "<?a?>" it stops at 3.
void Tokenizer::check_instruction(std::string_view text, std::int64_t at) {
    // "<?", the target, then white space or the closing "?>".
    std::size_t end = 2;
    while (end + 2 < text.size() && !is_white(static_cast<unsigned char>(text[end])))
        ++end;
    const std::string_view target = text.substr(2, end - 2);
    if (target.empty()) fail(msg::kInstructionBadTarget, {""}, at + 2);
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        if (i == 0 ? !is_name_start(c) : !is_name_char(c))
            fail(msg::kInstructionBadTarget, {msg::shown_bytes(target)},
                 at + 2 + static_cast<std::int64_t>(i));
    }
    // Any other target is done here. "xml" is reserved in every mixture of cases, and only the
    // small letters can go on as a declaration.
    if (!equal_ignoring_ascii_case(target, "xml")) return;
    if (target != "xml") fail(msg::kInstructionBadTarget, {msg::shown_bytes(target)}, at + 2);
    // A declaration the lenient reading keeps as it stands, its name followed by a TAB or a line
    // break, or by nothing: read as one, the white space made a blank, so that places match.
    const bool first = at == m_start || (m_utf8_mark && m_start == 0 && at == 3);
    if (!first || m_phase != Phase::prolog) fail(msg::kHeaderNotFirst, at);
    // end is 5 for the target "xml", and more than 7 bytes means that something stands between it
    // and "?>". A bare "<?xml?>" goes to the last line, which asks for a version.
    if (end == 5 && text.size() > 7) {
        std::string copy(text);
        // One byte replaces one byte, so offsets in the copy differ from the document's by at and
        // nothing else.
        copy[5] = ' ';
        MemoryStream in(copy);
        Tokenizer inner(in);
        inner.set_strict(true);
        inner.m_attribute_rules = AttributeRules::declaration;
        Token d;
        d.kind = TokenKind::declaration;
        try {
            inner.read_with_pseudo_attributes(d, nullptr, "<?xml?>", 4, msg::kHeaderExpected,
                                              msg::kCommentEnd);
        } catch (const EOrqSimpleXMLError& e) {
            // The inner tokenizer counted from 0, so the fault is moved to its place in the
            // document.
            fail(e.what(), at + e.offset());
        }
        d.offset = at;
        for (std::size_t i = 0; i < d.attribute_count; ++i)
            d.attributes[i].offset += at;
        // Checked by this tokenizer and not the inner one, since it is this one's start offset and
        // byte-order mark that count and this one's encoding that must be set.
        check_declaration(d);
        return;
    }
    fail(msg::kHeaderExpected, {"version", "?>"}, at + 5);
}

} // namespace nivlo
