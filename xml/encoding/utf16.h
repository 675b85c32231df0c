// UTF-16 files, read and written through UTF-8: the readers and the writer work on bytes and
// take UTF-8 as it comes, so a UTF-16 file is decoded on its way in and encoded again on its way
// out, a block at a time, never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/forms.h"
#include "encoding/utf16_steps.h"
#include "errors.h"
#include "stream.h"

namespace nivlo {

// A fault in the UTF-16 itself (an unpaired surrogate, a last byte without its pair). Its
// offset is one in the file's own bytes, and its message names the line.
class Utf16Error : public EOrqSimpleXMLError {
  public:
    using EOrqSimpleXMLError::EOrqSimpleXMLError;
};

// Hands out as UTF-8 the UTF-16 text of the stream it owns. Positions and sizes are those of the
// UTF-8 bytes, from 0. Reading goes forward a block at a time; a seek back before the block
// decoded last starts decoding again from the text's start (the readers only seek back within
// what they last read). Until the end is reached, size() is an estimate that is never below
// what the rest of the input can give: more than the position unless nothing is left.
// Raises Utf16Error when the text is not UTF-16. The steps (the process's own unless tests name
// others) change only how fast it goes.
class Utf16Reader final : public Stream {
  public:
    Utf16Reader(std::unique_ptr<Stream> inner, InputForm form, utf16::Steps steps = utf16::chosen_steps());

    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override;
    void seek(std::int64_t pos) override { m_pos = pos < 0 ? 0 : pos; }
    std::string_view read_view(std::int64_t max) override;
    bool converted_to_utf8() const override { return true; }

    // The offset in the input of the character the UTF-8 byte at utf8_offset belongs to (the
    // input's size past the end). Leaves the stream to be read from its start again.
    std::int64_t input_offset(std::int64_t utf8_offset);

  private:
    // Drops the block held and decodes the next one; false at the end of the input.
    bool decode_next();
    void restart();
    void put_unit(std::uint16_t unit, std::int64_t offset);
    template <bool BigEndian> void decode(std::string_view in);
    // Calls visit(offset, unit) for each code unit of the text from its start while it returns true.
    template <class Visit> void walk_units(Visit&& visit);
    [[noreturn]] void fault_unpaired(std::uint16_t unit, std::int64_t offset);
    [[noreturn]] void fault_odd_length();
    // The line and column (in characters, both from 1) of the unit at offset in the input.
    struct Place {
        std::int64_t line = 1, column = 1;
    };
    Place place_of(std::int64_t offset);

    std::unique_ptr<Stream> m_inner;
    utf16::Steps m_steps;
    bool m_big_endian;
    std::int64_t m_start;
    std::int64_t m_input_size;
    // The decoded block: UTF-8 bytes [m_base, m_base + m_len).
    std::unique_ptr<char[]> m_buf;
    std::size_t m_capacity = 0;
    std::size_t m_len = 0;
    std::int64_t m_base = 0;
    std::int64_t m_pos = 0;
    // Where the next byte read from the inner stream stands in the input.
    std::int64_t m_input_pos;
    bool m_eof = false;
    // What a block's end cut off: a byte of a unit, or a high surrogate awaiting its pair.
    bool m_has_odd = false;
    unsigned char m_odd = 0;
    bool m_has_high = false;
    std::uint16_t m_high = 0;
    std::int64_t m_high_offset = 0;
};

// Takes UTF-8 and writes it as UTF-16 into a stream it does not own, the byte-order mark first
// when asked. Bytes are staged and converted in large pieces; a character cut between two writes
// is completed by the next. finish() converts what is staged and must be called before the
// target is closed. Bytes that are not UTF-8 raise StreamError. The steps as for the reader.
class Utf16Writer final : public Stream {
  public:
    Utf16Writer(Stream& out, bool big_endian, bool bom, utf16::Steps steps = utf16::chosen_steps());
    Utf16Writer(const Utf16Writer&) = delete;
    Utf16Writer& operator=(const Utf16Writer&) = delete;

    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override;
    std::int64_t size() const override { return position(); }
    // A writer only goes forward: a seek anywhere but where it stands raises StreamError.
    void seek(std::int64_t pos) override;

    void finish();

  private:
    void drain();
    void encode(std::string_view utf8);
    template <bool BigEndian> void encode_as(std::string_view utf8);
    [[noreturn]] void fault(std::int64_t at) const;

    Stream& m_out;
    utf16::Steps m_steps;
    bool m_big_endian;
    std::unique_ptr<char[]> m_stage;
    std::unique_ptr<char[]> m_units;
    std::size_t m_units_capacity = 0;
    char m_partial[4] = {};
    std::size_t m_partial_len = 0;
    // UTF-8 bytes converted so far.
    std::int64_t m_count = 0;
};

// The stream the readers read for a file of the given form: raw itself, or its UTF-16 as UTF-8.
std::unique_ptr<Stream> readable_as_utf8(std::unique_ptr<Stream> raw, const InputForm& form);


} // namespace nivlo
