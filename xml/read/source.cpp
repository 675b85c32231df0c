#include "read/source.h"

#include <algorithm>

namespace nivlo {

bool Source::more(std::int64_t keep) {
    keep = std::max(keep, m_base);
    const bool keeping = keep < end();
    if (m_pending.empty()) {
        if (m_eof) return false;
        // The stream may reuse the storage of its last block for the next one: bytes still
        // needed go to our own buffer first.
        if (keeping && m_view.data() != m_carry.data()) {
            m_carry.assign(m_view.substr(static_cast<std::size_t>(keep - m_base)));
            m_view = m_carry;
            m_base = keep;
        }
        m_pending = m_stream.read_view(m_block);
        if (m_pending.empty()) {
            m_eof = true;
            return false;
        }
    }
    const std::int64_t old_end = end();
    if (!keeping) {
        m_view = m_pending;
        m_pending = {};
        m_base = old_end;
        return true;
    }
    if (m_view.data() == m_carry.data()) {
        m_carry.erase(0, static_cast<std::size_t>(keep - m_base));
    } else {
        m_carry.assign(m_view.substr(static_cast<std::size_t>(keep - m_base)));
    }
    // Only as much of the block as doubles what is carried: a short token crossing the block's
    // start copies a little, and reading returns to the block itself once it is done.
    const std::size_t take = std::min(m_pending.size(), std::max<std::size_t>(4096, m_carry.size()));
    m_carry.append(m_pending.substr(0, take));
    m_pending.remove_prefix(take);
    m_view = m_carry;
    m_base = keep;
    return true;
}

std::string_view Source::peek(std::int64_t pos, std::size_t n) {
    if (pos < m_base) return {};
    const std::int64_t stood = m_stream.position();
    while (from(pos).size() < n && more(pos)) {
    }
    if (m_stream.position() != stood) m_stream.seek(stood);
    return from(pos);
}

} // namespace nivlo
