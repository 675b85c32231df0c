// What a strict reading keeps beside the tokenizer: the state of the checks that XML with
// namespaces asks for and the lenient reading leaves out. A tokenizer holds one only while it
// reads strictly, so the lenient reading pays for none of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "read/source.h"

namespace nivlo {

// Every byte the readers are shown, looked at once, in order, across blocks: the first control
// byte XML does not allow, the first byte that does not start a valid UTF-8 character (a
// character XML does not allow, U+FFFE and U+FFFF, counts too), and the first byte of 128 or
// above. Which of these is a fault is known only once the declaration has named the encoding,
// so all three are noted and the reader decides.
class CharacterCheck {
  public:
    explicit CharacterCheck(std::int64_t from) : m_seen(from) {}

    // Looks at the bytes from at on that were not looked at yet.
    void see(std::string_view bytes, std::int64_t at);

    std::int64_t control_at() const { return m_control_at; }
    // With ended (the input is over), a character cut off by the end counts as not UTF-8.
    std::int64_t utf8_at(bool ended) const {
        return m_utf8_at < 0 && ended && m_partial_size > 0 ? m_partial_at : m_utf8_at;
    }
    // The fault at utf8_at is valid UTF-8 for a character XML does not allow.
    bool utf8_not_allowed() const { return m_utf8_not_allowed; }
    std::int64_t high_at() const { return m_high_at; }
    // Where a character cut off by the last block's end starts, or -1.
    std::int64_t partial_at() const { return m_partial_size > 0 ? m_partial_at : -1; }
    // The byte at each fault, and the character at utf8_at when it is one XML does not allow.
    unsigned char control_byte() const { return m_control_byte; }
    unsigned char utf8_byte() const { return m_utf8_at < 0 ? m_partial[0] : m_utf8_byte; }
    std::uint32_t utf8_code() const { return m_utf8_code; }
    unsigned char high_byte() const { return m_high_byte; }

  private:
    // Takes one character's bytes, complete or not, from p[0, n): how many it used.
    std::size_t take_character(const unsigned char* p, std::size_t n, std::int64_t at);

    std::int64_t m_seen;
    std::int64_t m_control_at = -1;
    unsigned char m_control_byte = 0;
    std::int64_t m_utf8_at = -1;
    unsigned char m_utf8_byte = 0;
    bool m_utf8_not_allowed = false;
    std::uint32_t m_utf8_code = 0;
    std::int64_t m_high_at = -1;
    unsigned char m_high_byte = 0;
    // A character whose first bytes ended a block.
    unsigned char m_partial[4] = {};
    std::size_t m_partial_size = 0;
    std::int64_t m_partial_at = -1;
};

// References and "]]>" in a run of text or an attribute value, read a piece at a time: "&" must
// start "&name;", "&#N;" or "&#xH;", a character reference must name a character XML allows,
// and in text "]]>" may not stand. The owner is told of each entity reference; a fault is
// returned at once.
class ReferenceScan {
  public:
    enum class Fault : std::uint8_t { none, bad_reference, bad_character, cdata_end, lt };
    struct Result {
        Fault fault = Fault::none;
        std::int64_t at = -1;
        // A bad character reference as written ("&#0;").
        std::string text;
    };
    // What the scan found complete: an entity reference (name) or a character reference (its
    // code point), at its "&"; or a fault.
    struct Step {
        bool entity = false;
        bool character = false;
        std::string_view name;
        std::uint32_t code = 0;
        std::int64_t at = -1;
        Result result;
    };

    // Where the run stands: text ("]]>" refused), an attribute value ("<" refused), or an
    // entity's literal in the DOCTYPE (neither: both are judged where the entity is used).
    enum class Run : std::uint8_t { text, value, literal };
    explicit ReferenceScan(Run run) : m_run(run) {}
    // Where the bytes the scan may still name begin (a reference under way, or the "]" before a
    // possible ">"), with end the offset after the last byte stepped over.
    std::int64_t held_from(std::int64_t end) const {
        if (m_state != State::outside) return m_amp_at;
        return m_run == Run::text && m_brackets > 0 ? end - std::min(m_brackets, 2) : end;
    }
    // Starts a new run.
    void reset() {
        m_state = State::outside;
        m_brackets = 0;
    }
    // Steps over bytes from from on (at: the offset of bytes[0]) up to the next entity reference
    // completed or fault; from moves past what was stepped over. Call again while from is short
    // of the size and nothing was found.
    Step step(std::string_view bytes, std::size_t& from, std::int64_t at);
    // The run ends: a reference cut off is a fault.
    Result finish() const;

  private:
    enum class State : std::uint8_t { outside, amp, name, hash, hex_mark, decimal, hex };
    Run m_run;
    State m_state = State::outside;
    // "]" bytes just before, in text (two or more: a ">" next ends a CDATA section that never began).
    int m_brackets = 0;
    std::int64_t m_amp_at = -1;
    std::string m_name;
    std::uint32_t m_code = 0;
};

// An entity declared in the document's internal subset.
struct DeclaredEntity {
    // Internal: its replacement text (character references replaced, entity references kept).
    std::string text;
    bool external = false;
    bool unparsed = false;
    // Known to be fine in an attribute value, and in content where no prefix is at stake.
    bool fine_in_value = false;
    bool fine_in_content = false;
};

struct StrictState {
    explicit StrictState(std::int64_t from) : characters(from) {}

    CharacterCheck characters;
    // The place of each fault the check noted, counted while its bytes were still held.
    Source::Place control_place, utf8_place, high_place, partial_place;
    std::int64_t partial_placed = -1;
    // What the bytes are, once the declaration (or its absence) said: which of the character
    // faults count.
    enum class Encoding : std::uint8_t { utf8, ascii, other } encoding = Encoding::utf8;
    ReferenceScan text_references{ReferenceScan::Run::text};
    // An attribute value checked in pieces, and the first fault found in it so far.
    ReferenceScan value_references{ReferenceScan::Run::value};
    std::exception_ptr value_fault;
    bool doctype_seen = false;
    // The declaration said standalone="yes": entities must be declared in the internal subset,
    // whatever else the DOCTYPE names.
    bool standalone = false;

    // The namespace bindings in force, innermost last, and how many there were when each open
    // element began.
    std::vector<std::pair<std::string, std::string>> bindings;
    std::vector<std::size_t> binding_marks;

    // The general entities of the internal subset (the first declaration of a name counts). A
    // nested reading of an entity's text shares its document's.
    std::unordered_map<std::string, DeclaredEntity> own_general;
    std::unordered_map<std::string, DeclaredEntity>* general = &own_general;
    // False when the document has an external subset or a parameter entity reference, neither
    // of which is read: an entity declared there cannot be known, so an undeclared one is taken
    // (unless the document says it is standalone).
    bool own_entities_known = true;
    // Entity declarations are taken; not after a parameter entity reference, whose text may
    // have declared the same names first.
    bool declaring = true;
    bool* entities_known = &own_entities_known;
    // The entities being expanded, outermost first.
    std::vector<std::string> own_expanding;
    std::vector<std::string>* expanding = &own_expanding;
    // The bytes of entity text read as content so far, for the whole document.
    std::int64_t own_expanded = 0;
    std::int64_t* expanded = &own_expanded;
    // A prefix or a namespace declaration was met: what was read depends on the bindings in force.
    bool saw_prefix = false;
};

} // namespace nivlo
