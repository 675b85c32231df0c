#include "encoding/utf16.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/utf8.h"
#include "messages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nivlo {

namespace {

// The input is read in blocks of this size; each decodes to at most one and a half times as many
// UTF-8 bytes.
constexpr std::int64_t kInputBlock = std::int64_t{1} << 18;
// A write shorter than this is copied to the stage; one of this size or more is encoded directly
// from the caller's buffer.
constexpr std::size_t kStageSize = std::size_t{1} << 16;

bool is_high_surrogate(std::uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(std::uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// ASCII, the bulk of most markup, sixteen characters at a step with SSE2 (which every x86-64
// processor has); the word-at-a-time loops after them take the rest, and all there is elsewhere.
// Each returns how many input bytes it took and moves o past what it wrote.
#if defined(__SSE2__)
template <bool BigEndian> std::size_t ascii_units_to_bytes(const unsigned char* p, std::size_t n, char*& o) {
    // Lanes load little-endian, so a big-endian unit arrives with its bytes swapped: 'A', stored
    // as 00 41, becomes lane 0x4100. The mask must then cover the lane's low byte and the top bit
    // of its high byte.
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(BigEndian ? 0x80FF : 0xFF80));
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), not_ascii);
        // One unit outside ASCII stops the step for all sixteen; nothing of them is written, and
        // the caller's narrower loops take them from the same place.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xFFFF) break;
        if (BigEndian) {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        }
        // The pack saturates to 0..255, but each lane is below 0x80 by now, so every value passes
        // unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
        o += 16;
    }
    return i;
}

template <bool BigEndian> std::size_t ascii_bytes_to_units(const unsigned char* p, std::size_t n, char*& o) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (_mm_movemask_epi8(v) != 0) break;
        const __m128i lo = BigEndian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero);
        const __m128i hi = BigEndian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), hi);
        o += 32;
    }
    return i;
}
#else
template <bool> std::size_t ascii_units_to_bytes(const unsigned char*, std::size_t, char*&) {
    return 0;
}
template <bool> std::size_t ascii_bytes_to_units(const unsigned char*, std::size_t, char*&) {
    return 0;
}
#endif

// The characters from U+0800 on but the surrogates (most scripts of Asia: kana, kanji, hangul)
// take three UTF-8 bytes each. With the sse2 steps, eight of them are taken in one step on the
// way in, and a run of them one after the other both ways; the mixed steps (utf16_steps.*),
// where the processor has them, take the characters of every length in steps instead.

#if defined(__SSE2__)
// The UTF-8 bytes of the eight units at p, each in the low three bytes of a 32-bit lane (units
// 0-3 in first, 4-7 in second); false when one of them is below U+0800 or a surrogate.
template <bool BigEndian>
inline __attribute__((always_inline)) bool bmp_words(const unsigned char* p, __m128i& first, __m128i& second) {
    const __m128i low_six = _mm_set1_epi16(0x3F);
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (BigEndian) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
    // Below U+0800 the top five bits are clear; a surrogate's read 11011.
    const __m128i top = _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                       _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    if (_mm_movemask_epi8(other) != 0) return false;
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(0xE0));
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), low_six), _mm_set1_epi16(0x80));
    const __m128i last = _mm_or_si128(_mm_and_si128(u, low_six), _mm_set1_epi16(0x80));
    const __m128i first_two = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    first = _mm_unpacklo_epi16(first_two, last);
    second = _mm_unpackhi_epi16(first_two, last);
    return true;
}

template <bool BigEndian> std::size_t bmp_units_to_bytes(const unsigned char* p, std::size_t n, char*& o) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i first, second;
        if (!bmp_words<BigEndian>(p + i, first, second)) break;
        alignas(16) std::uint32_t words[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), second);
        // Each store writes one byte past its character, which the next overwrites; the buffer
        // has room for two units more than the input holds.
        for (int k = 0; k < 8; ++k)
            std::memcpy(o + 3 * k, &words[k], 4);
        o += 24;
    }
    return i;
}
#else
template <bool> std::size_t bmp_units_to_bytes(const unsigned char*, std::size_t, char*&) {
    return 0;
}
#endif

// The run of three-byte characters at p (each valid UTF-8 whatever its last two bytes are, so the
// lead byte is E1-EC or EE-EF), as units; returns the input bytes it took.
template <bool BigEndian> std::size_t bmp_bytes_to_units(const unsigned char* p, std::size_t n, char*& o) {
    std::size_t i = 0;
    while (i + 3 <= n) {
        const unsigned char b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        const bool plain_lead = (b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF;
        if (!plain_lead || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) break;
        const unsigned unit = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
        o[BigEndian ? 0 : 1] = static_cast<char>(unit >> 8);
        o[BigEndian ? 1 : 0] = static_cast<char>(unit & 0xFF);
        o += 2;
        i += 3;
    }
    return i;
}

std::uint16_t unit_of(unsigned char first, unsigned char second, bool big_endian) {
    return big_endian ? static_cast<std::uint16_t>(first << 8 | second)
                      : static_cast<std::uint16_t>(second << 8 | first);
}

// Works from the top four bits down, so leading zeros stay and the result has four digits whatever
// the unit.
std::string hex_unit(std::uint16_t unit) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(unit >> shift) & 0xF]);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

Utf16Reader::Utf16Reader(std::unique_ptr<Stream> inner, InputForm form, utf16::Steps steps)
    : m_inner(std::move(inner)), m_steps(steps), m_big_endian(form.big_endian()), m_start(form.text_start()),
      m_input_size(m_inner->size()), m_input_pos(m_start) {
    m_inner->seek(m_start);
    // Half a character at the end is known from the size alone: refused before anything is read.
    if (m_input_size > m_start && (m_input_size - m_start) % 2 != 0) fault_odd_length();
}

std::int64_t Utf16Reader::size() const {
    const std::int64_t held = m_base + static_cast<std::int64_t>(m_len);
    if (m_eof) return held;
    // A cut-off byte or high surrogate is already behind m_input_pos but has given no output. Left
    // out, it could make size() equal the position while a character is still to come.
    const std::int64_t pending = (m_has_odd ? 1 : 0) + (m_has_high ? 2 : 0);
    // Each two bytes left give at least one byte of UTF-8.
    return held + (std::max<std::int64_t>(m_input_size - m_input_pos, 0) + pending) / 2;
}

// May return fewer bytes than asked, since a view stops at the end of the decoded block; 0 means
// the end or a count that is not positive.
std::int64_t Utf16Reader::read(char* buf, std::int64_t count) {
    const std::string_view v = read_view(count);
    if (!v.empty()) std::memcpy(buf, v.data(), v.size());
    return static_cast<std::int64_t>(v.size());
}

// The view points into m_buf and holds until the next block is decoded, which overwrites or
// replaces that buffer.
std::string_view Utf16Reader::read_view(std::int64_t max) {
    if (max <= 0) return {};
    if (m_pos < m_base) restart();
    // A forward seek is carried out here, by decoding and dropping blocks until one holds m_pos.
    // Meeting the end drops the last block too, so a later seek back by even one byte starts over.
    while (m_pos >= m_base + static_cast<std::int64_t>(m_len))
        if (!decode_next()) return {};
    const std::size_t at = static_cast<std::size_t>(m_pos - m_base);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), m_len - at);
    m_pos += static_cast<std::int64_t>(n);
    return {m_buf.get() + at, n};
}

// m_pos stays as it is: the next read decodes up to it again. The two pending flags must be
// cleared, or a leftover byte would be joined to the first byte of the text.
void Utf16Reader::restart() {
    m_inner->seek(m_start);
    m_input_pos = m_start;
    m_base = 0;
    m_len = 0;
    m_eof = false;
    m_has_odd = false;
    m_has_high = false;
}

bool Utf16Reader::decode_next() {
    m_base += static_cast<std::int64_t>(m_len);
    m_len = 0;
    while (!m_eof) {
        const std::string_view in = m_inner->read_view(kInputBlock);
        if (in.empty()) {
            m_eof = true;
            if (m_has_odd) fault_odd_length();
            if (m_has_high) fault_unpaired(m_high, m_high_offset);
            break;
        }
        // Each unit gives at most three bytes, a pair four; one unit may be left from before. The
        // steps may write a little past what they give.
        const std::size_t need = (in.size() / 2 + 2) * 3 + utf16::kStepSlack;
        if (need > m_capacity) {
            m_buf = std::make_unique<char[]>(need);
            m_capacity = need;
        }
        if (m_big_endian)
            decode<true>(in);
        else
            decode<false>(in);
        m_input_pos += static_cast<std::int64_t>(in.size());
        if (m_len > 0) return true;
    }
    return false;
}

// Appends at m_len and moves it, so a caller with its own output pointer must store it in m_len
// before the call and reload it after.
void Utf16Reader::put_unit(std::uint16_t unit, std::int64_t offset) {
    char* o = m_buf.get() + m_len;
    if (m_has_high) {
        if (!is_low_surrogate(unit)) fault_unpaired(m_high, m_high_offset);
        m_has_high = false;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        const std::uint32_t cp = 0x10000 + ((std::uint32_t{m_high} - 0xD800) << 10) + (unit - 0xDC00u);
        m_len = static_cast<std::size_t>(put_utf8(o, cp) - m_buf.get());
        return;
    }
    if (is_high_surrogate(unit)) {
        m_has_high = true;
        m_high = unit;
        // Kept because the missing partner may show up as a fault one block later, and the error
        // names the high half's place.
        m_high_offset = offset;
        return;
    }
    if (is_low_surrogate(unit)) fault_unpaired(unit, offset);
    m_len = static_cast<std::size_t>(put_utf8(o, unit) - m_buf.get());
}

template <bool BigEndian> void Utf16Reader::decode(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    if (m_has_odd) {
        m_has_odd = false;
        put_unit(unit_of(m_odd, p[0], BigEndian), m_input_pos - 1);
        i = 1;
    }
    // Four units of ASCII, the bulk of most markup, are taken in one step: in a little-endian
    // load, each unit's high byte and its low byte's top bit must be clear.
    constexpr std::uint64_t kNotAscii = BigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    char* o = m_buf.get() + m_len;
    // Copied here: the bytes written through o could alias the member, which would then be
    // loaded again after every write.
    const utf16::Steps steps = m_steps;
    const bool ascii_steps = steps != utf16::Steps::scalar, bmp_steps = steps >= utf16::Steps::sse2,
               mixed_steps = steps >= utf16::Steps::shuffle;
    while (i + 2 <= n) {
        if (mixed_steps) {
            // Everything but unpaired surrogates in steps; those, and the last units, go below.
            if (!m_has_high) i += utf16::units_to_utf8(steps, BigEndian, p + i, n - i, o);
            if (i + 2 > n) break;
        } else if (ascii_steps && !m_has_high) {
            i += ascii_units_to_bytes<BigEndian>(p + i, n - i, o);
            if constexpr (std::endian::native == std::endian::little) {
                while (i + 8 <= n) {
                    std::uint64_t word;
                    std::memcpy(&word, p + i, 8);
                    if ((word & kNotAscii) != 0) break;
                    // The four low bytes, gathered into the word's lowest four.
                    std::uint64_t x = (BigEndian ? word >> 8 : word) & 0x00FF00FF00FF00FFull;
                    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
                    x = (x | x >> 16) & 0xFFFFFFFFull;
                    const auto four = static_cast<std::uint32_t>(x);
                    std::memcpy(o, &four, 4);
                    o += 4;
                    i += 8;
                }
                if (i + 2 > n) break;
            }
            if (bmp_steps) {
                i += bmp_units_to_bytes<BigEndian>(p + i, n - i, o);
                if (i + 2 > n) break;
            }
        }
        const std::uint16_t unit = unit_of(p[i], p[i + 1], BigEndian);
        if (m_has_high || (unit >= 0xD800 && unit <= 0xDFFF)) {
            // Surrogates, and what follows a high one, take the careful way.
            m_len = static_cast<std::size_t>(o - m_buf.get());
            put_unit(unit, m_input_pos + static_cast<std::int64_t>(i));
            o = m_buf.get() + m_len;
        } else {
            o = put_utf8(o, unit);
            // The characters of a word in kana or kanji come one after another: the next ones
            // are taken here, without going back through the ASCII steps for each.
            while (bmp_steps && !mixed_steps && unit >= 0x800 && i + 4 <= n) {
                const std::uint16_t next = unit_of(p[i + 2], p[i + 3], BigEndian);
                if (next < 0x800 || (next & 0xF800) == 0xD800) break;
                o = put_utf8(o, next);
                i += 2;
            }
        }
        i += 2;
    }
    m_len = static_cast<std::size_t>(o - m_buf.get());
    if (i < n) {
        m_has_odd = true;
        m_odd = p[i];
    }
}

// Keeps its own carried byte and leaves the decoding members alone, but moves the inner stream.
// Decoding can't simply continue afterwards: the caller must throw or call restart.
template <class Visit> void Utf16Reader::walk_units(Visit&& visit) {
    m_inner->seek(m_start);
    std::int64_t offset = m_start;
    bool has_odd = false;
    unsigned char odd = 0;
    for (std::string_view in = m_inner->read_view(kInputBlock); !in.empty();
         in = m_inner->read_view(kInputBlock)) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        std::size_t i = 0;
        if (has_odd) {
            has_odd = false;
            if (!visit(offset - 1, unit_of(odd, p[0], m_big_endian))) return;
            i = 1;
        }
        for (; i + 2 <= in.size(); i += 2)
            if (!visit(offset + static_cast<std::int64_t>(i), unit_of(p[i], p[i + 1], m_big_endian))) return;
        if (i < in.size()) {
            has_odd = true;
            odd = p[i];
        }
        offset += static_cast<std::int64_t>(in.size());
    }
}

Utf16Reader::Place Utf16Reader::place_of(std::int64_t offset) {
    Place place;
    bool after_cr = false, after_high = false;
    walk_units([&](std::int64_t at, std::uint16_t unit) {
        if (at >= offset) return false;
        if (unit == '\n' ? !after_cr : unit == '\r') {
            ++place.line;
            place.column = 1;
        } else if (unit != '\n' && !(after_high && is_low_surrogate(unit))) {
            // A surrogate pair is one character.
            ++place.column;
        }
        after_cr = unit == '\r';
        after_high = is_high_surrogate(unit);
        return true;
    });
    return place;
}

std::int64_t Utf16Reader::input_offset(std::int64_t utf8_offset) {
    std::int64_t found = m_input_size;
    std::int64_t utf8 = 0;
    walk_units([&](std::int64_t at, std::uint16_t unit) {
        // The low half of a pair was counted with the high half.
        if (is_low_surrogate(unit)) return true;
        const std::int64_t len = unit < 0x80 ? 1 : unit < 0x800 ? 2 : is_high_surrogate(unit) ? 4 : 3;
        // True for any byte inside the character, not just its first: with é (two bytes) at the
        // start, UTF-8 offsets 0 and 1 both give é's place, and 2 gives the next unit.
        if (utf8 + len > utf8_offset) {
            found = at;
            return false;
        }
        utf8 += len;
        return true;
    });
    // The walk moved the inner stream, so the held block and m_input_pos no longer match it.
    restart();
    return found;
}

void Utf16Reader::fault_unpaired(std::uint16_t unit, std::int64_t offset) {
    const Place at = place_of(offset);
    throw Utf16Error(msg::format_message(msg::kUtf16Unpaired, {hex_unit(unit), std::to_string(at.line)}), offset,
                     at.line, at.column);
}

void Utf16Reader::fault_odd_length() {
    const std::int64_t last = m_input_size - 1;
    const Place at = place_of(last);
    throw Utf16Error(msg::format_message(msg::kUtf16OddLength, {std::to_string(at.line)}), last, at.line,
                     at.column);
}

// ---------------------------------------------------------------------------------------------

Utf16Writer::Utf16Writer(Stream& out, bool big_endian, bool bom, utf16::Steps steps)
    : m_out(out), m_steps(steps), m_big_endian(big_endian), m_stage(std::make_unique<char[]>(kStageSize)) {
    if (bom) m_out.write_all(big_endian ? std::string_view("\xFE\xFF", 2) : std::string_view("\xFF\xFE", 2));
    m_put = m_stage.get();
    m_put_end = m_stage.get() + kStageSize;
}

// Counts UTF-8 bytes accepted, staged ones included, not the UTF-16 bytes written.
std::int64_t Utf16Writer::position() const {
    return m_count + static_cast<std::int64_t>(m_put - m_stage.get());
}

void Utf16Writer::seek(std::int64_t pos) {
    if (pos != position()) throw StreamError("a UTF-16 writer cannot seek");
}

std::int64_t Utf16Writer::write(const char* buf, std::int64_t count) {
    if (count <= 0) return 0;
    // Emptying the stage first keeps the bytes in order and ensures that a piece shorter than the
    // stage fits.
    drain();
    const std::size_t n = static_cast<std::size_t>(count);
    if (n < kStageSize) {
        std::memcpy(m_put, buf, n);
        m_put += n;
    } else {
        encode({buf, n});
    }
    return count;
}

void Utf16Writer::drain() {
    const std::size_t staged = static_cast<std::size_t>(m_put - m_stage.get());
    // Reset before encoding, so that an exception from encode does not leave the same bytes staged
    // to be converted twice.
    m_put = m_stage.get();
    if (staged > 0) encode({m_stage.get(), staged});
}

void Utf16Writer::finish() {
    drain();
    // Checked after the drain, which may complete a cut character or leave a new one. m_count
    // includes the cut bytes, so with a count of 10 and two left over the fault is at 8.
    if (m_partial_len > 0) fault(m_count - static_cast<std::int64_t>(m_partial_len));
}

void Utf16Writer::fault(std::int64_t at) const {
    throw StreamError(msg::format_message(msg::kUtf16NotUtf8, {std::to_string(at)}));
}

void Utf16Writer::encode(std::string_view utf8) {
    if (m_big_endian)
        encode_as<true>(utf8);
    else
        encode_as<false>(utf8);
}

template <bool BigEndian> void Utf16Writer::encode_as(std::string_view utf8) {
    // Each byte gives at most one unit (a four-byte character two), and a cut character at most two.
    const std::size_t need = (utf8.size() + m_partial_len) * 2 + 8 + utf16::kStepSlack;
    if (need > m_units_capacity) {
        m_units = std::make_unique<char[]>(need);
        m_units_capacity = need;
    }
    char* o = m_units.get();
    // Copied here, as in the reader.
    const utf16::Steps steps = m_steps;
    const bool ascii_steps = steps != utf16::Steps::scalar, bmp_steps = steps >= utf16::Steps::sse2,
               mixed_steps = steps >= utf16::Steps::shuffle;
    const auto put = [&](std::uint32_t unit) {
        o[BigEndian ? 0 : 1] = static_cast<char>(unit >> 8);
        o[BigEndian ? 1 : 0] = static_cast<char>(unit & 0xFF);
        o += 2;
    };
    const auto put_code_point = [&](std::uint32_t cp) {
        if (cp < 0x10000) {
            put(cp);
        } else {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        }
    };
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    const std::int64_t first = m_count;
    if (m_partial_len > 0) {
        // Complete the character the last piece cut off.
        unsigned char joined[4];
        std::memcpy(joined, m_partial, m_partial_len);
        const std::size_t take = std::min(n, 4 - m_partial_len);
        std::memcpy(joined + m_partial_len, p, take);
        std::uint32_t cp = 0;
        const int len = utf8_character(joined, m_partial_len + take, cp);
        if (len < 0) fault(first - static_cast<std::int64_t>(m_partial_len));
        if (len == 0) {
            m_partial_len += take;
            std::memcpy(m_partial, joined, m_partial_len);
            m_count += static_cast<std::int64_t>(n);
            return;
        }
        put_code_point(cp);
        i = static_cast<std::size_t>(len) - m_partial_len;
        m_partial_len = 0;
    }
    // One character the careful way: false when the bytes end before it does (it is kept for
    // the next piece).
    const auto one_character = [&]() {
        std::uint32_t cp = 0;
        const int len = utf8_character(p + i, n - i, cp);
        if (len < 0) fault(first + static_cast<std::int64_t>(i));
        if (len == 0) {
            m_partial_len = n - i;
            std::memcpy(m_partial, p + i, m_partial_len);
            return false;
        }
        put_code_point(cp);
        i += static_cast<std::size_t>(len);
        return true;
    };
    if (mixed_steps) {
        // Whole characters of up to three bytes in steps; what the steps cannot vouch for (a
        // four-byte character, a fault, the last bytes) a character at a time, then steps again.
        while (i < n) {
            std::size_t careful = 0;
            i += utf16::utf8_to_units(steps, BigEndian, p + i, n - i, o, careful);
            const std::size_t until = i + careful;
            while (i < until && i < n) {
                if (p[i] < 0x80) {
                    put(p[i++]);
                } else if (!one_character()) {
                    i = n;
                    break;
                }
            }
        }
    }
    while (i < n) {
        if (ascii_steps) i += ascii_bytes_to_units<BigEndian>(p + i, n - i, o);
        // Eight ASCII bytes at a step, the bulk of most markup: each half of the word is spread
        // into four units.
        if constexpr (std::endian::native == std::endian::little) {
            while (ascii_steps && i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if ((word & 0x8080808080808080ull) != 0) break;
                for (int half = 0; half < 2; ++half) {
                    std::uint64_t x = half == 0 ? word & 0xFFFFFFFFull : word >> 32;
                    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
                    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
                    if (BigEndian) x <<= 8;
                    std::memcpy(o, &x, 8);
                    o += 8;
                }
                i += 8;
            }
        }
        if (i == n) break;
        if (p[i] < 0x80) {
            put(p[i++]);
            continue;
        }
        if (bmp_steps) {
            if (const std::size_t took = bmp_bytes_to_units<BigEndian>(p + i, n - i, o); took > 0) {
                i += took;
                continue;
            }
        }
        if (!one_character()) break;
    }
    m_count += static_cast<std::int64_t>(n);
    m_out.write_all({m_units.get(), static_cast<std::size_t>(o - m_units.get())});
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<Stream> readable_as_utf8(std::unique_ptr<Stream> raw, const InputForm& form) {
    if (!form.is_utf16()) return raw;
    // Takes over the raw stream, and can already throw Utf16Error here when the text has an odd
    // number of bytes.
    return std::make_unique<Utf16Reader>(std::move(raw), form);
}

} // namespace nivlo
