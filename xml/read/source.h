// The tokenizer's view of its input: the bytes read from a stream so far, from where the
// current token began, in one piece.
//
// Blocks are borrowed from the stream (an in-memory stream lends its own storage, so nothing is
// copied). Only a token that runs across the end of a block is carried over: its bytes so far and
// a piece of the next block are copied into a buffer of our own, which grows with the token, so
// a token of any length is read in time linear in its length and no byte is ever scanned twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "read/byte_classes.h"
#include "stream.h"

namespace nivlo {

class Source {
  public:
    Source(Stream& stream, std::int64_t block)
        : m_stream(stream), m_block(block), m_base(stream.position()), m_counted(m_base) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The bytes at and after absolute offset pos that are held now (empty when none are).
    std::string_view from(std::int64_t pos) const {
        const std::int64_t i = pos - m_base;
        if (i < 0 || i >= static_cast<std::int64_t>(m_view.size())) return {};
        return m_view.substr(static_cast<std::size_t>(i));
    }
    // At least n bytes from pos where the input has them, read ahead if need be, for a message
    // that names what stands there. The stream is put back where it stood, so that reading is
    // still seen to stop where the fault was found.
    std::string_view peek(std::int64_t pos, std::size_t n);
    // Holds more bytes, keeping every byte from keep on; false at the end of the input.
    bool more(std::int64_t keep);
    // Called with context before the held bytes move (more, and so peek, may let go of them or
    // copy them elsewhere): views of them are settled there.
    void on_move(void (*call)(void*), void* context) {
        m_on_move = call;
        m_on_move_context = context;
    }
    // The offset of the first byte after what is held.
    std::int64_t end() const { return m_base + static_cast<std::int64_t>(m_view.size()); }
    bool at_end_of_input() const { return m_eof; }
    // The line and column of the byte at pos, both from 1, counted from where reading began:
    // lines end at LF, CR LF or a lone CR; columns count characters (see CharacterCount).
    // {0, 0} when pos is no longer held.
    struct Place {
        std::int64_t line = 0, column = 0;
    };
    Place place_of(std::int64_t pos) const;
    // The places of n held offsets in ascending order, counted in one pass (out[i] for
    // offsets[i]), for places that must be named after their bytes are let go. The count moves
    // on to the last of them not after keep, so that no byte is counted twice.
    void place_all(const std::int64_t* offsets, std::size_t n, Place* out, std::int64_t keep);
    // How columns count from the bytes not yet counted on; UTF-8 until set.
    void set_character_count(const CharacterCount& count) { m_characters = count; }
    // The input opens with a UTF-8 byte-order mark, which is no character of the first line.
    void note_utf8_mark() { m_utf8_mark = true; }
    Stream& stream() { return m_stream; }

  private:
    Stream& m_stream;
    std::int64_t m_block;
    // The held bytes [m_base, end()): a block of the stream's or m_carry.
    std::string_view m_view;
    std::int64_t m_base;
    // Bytes read from the stream after the held ones, not yet needed.
    std::string_view m_pending;
    std::string m_carry;
    bool m_eof = false;
    void (*m_on_move)(void*) = nullptr;
    void* m_on_move_context = nullptr;

    // Positions are counted as bytes are let go, so that no byte is read twice to name a place:
    // the line breaks before m_counted, the columns from the last line start to it, and whether
    // the byte before it was a CR (an LF after it ends no second line).
    void count_to(std::int64_t to);
    // A count up to some offset: line breaks before it, characters since the last line start,
    // whether the byte before it was a CR, and the bytes still owed to a character begun.
    struct Counted {
        std::int64_t breaks = 0, column = 0;
        bool after_cr = false;
        int owed = 0;
    };
    // The count at to, from the count at start (both held, start <= to).
    Counted advanced(const Counted& at, std::int64_t start, std::int64_t to) const;
    Place place_at(const Counted& at) const {
        // The mark's three bytes counted as one character of the first line.
        return {at.breaks + 1, at.column + 1 - (m_utf8_mark && at.breaks == 0 ? 1 : 0)};
    }
    std::int64_t m_counted;
    Counted m_count;
    CharacterCount m_characters;
    bool m_utf8_mark = false;
};

} // namespace nivlo
