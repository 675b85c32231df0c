// The reading discipline every reader of the library shares.
//
// A reader keeps its own position P, takes the stream in blocks of 8192 bytes, and reports load
// progress after each block when it was given a document. To let a nested reader take over it
// seeks to the construct's first byte, calls it, takes the position it left as P and starts a
// fresh block there. When it stops it seeks to P, so the stream stands exactly behind what it
// consumed however far it read ahead. After an error it does not seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "orq_simple_xml.h"

namespace nivlo {

inline constexpr std::int64_t kBlockSize = 8192;

inline bool is_white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The index of the first byte at or after from that is not white space (the size when none is).
inline std::size_t skip_white(std::string_view bytes, std::size_t from) {
    while (from < bytes.size() && is_white(static_cast<unsigned char>(bytes[from])))
        ++from;
    return from;
}

class BlockReader {
  public:
    BlockReader(Stream& stream, TOrqSimpleXML* document)
        : m_stream(stream), m_document(document), m_pos(stream.position()) {}

    // Reads the next block from the stream's position; false at the end of the input.
    bool refill() {
        m_block = m_stream.read_view(kBlockSize);
        m_at = 0;
        if (m_document != nullptr) m_document->DoLoadProgress(m_stream.position(), m_stream.size());
        return !m_block.empty();
    }
    bool has_byte() const { return m_at < m_block.size(); }
    // Examines the next byte of the block: P moves past it.
    unsigned char next() {
        ++m_pos;
        return static_cast<unsigned char>(m_block[m_at++]);
    }
    // The unexamined rest of the block, for readers that scan runs of ordinary bytes at once.
    std::string_view rest() const { return m_block.substr(m_at); }
    // Marks n bytes of rest() as examined.
    void skip(std::size_t n) {
        m_at += n;
        m_pos += static_cast<std::int64_t>(n);
    }

    // Seeks to an absolute position so that a nested reader can start there.
    void hand_off_at(std::int64_t position) { m_stream.seek(position); }
    // Takes the position a nested reader left as P; the caller reads a fresh block next.
    void take_back() {
        m_pos = m_stream.position();
        m_block = {};
        m_at = 0;
    }
    void finish() { m_stream.seek(m_pos); }

    std::int64_t pos() const { return m_pos; }
    void set_pos(std::int64_t p) { m_pos = p; }
    Stream& stream() { return m_stream; }

  private:
    Stream& m_stream;
    TOrqSimpleXML* m_document;
    std::int64_t m_pos;
    std::string_view m_block;
    std::size_t m_at = 0;
};

// Frees a reusable buffer that a huge value made large, so that it does not linger.
inline void let_go_if_large(std::string& buffer) {
    if (buffer.capacity() >= 256 * 1024) std::string().swap(buffer);
}

inline std::string_view one_byte(const unsigned char& c) {
    return {reinterpret_cast<const char*>(&c), 1};
}

} // namespace nivlo
