#include "read/source.h"

#include <algorithm>

#include "perf/line_breaks.h"

namespace nivlo {

namespace {

using perf::line_breaks_in;

// The UTF-16 code units a run of UTF-8 bytes stands for, as an editor of the UTF-16 file counts
// its columns: one for every byte but the continuation bytes, two for a four-byte character.
std::int64_t characters_in(std::string_view bytes) {
    std::int64_t count = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        count += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return count;
}

} // namespace

Source::Counted Source::counted_to(std::int64_t to) const {
    const std::string_view bytes = from(m_counted).substr(0, static_cast<std::size_t>(to - m_counted));
    const perf::LineBreaks lines = line_breaks_in(bytes, m_after_cr);
    const std::string_view last = lines.last_start == std::string_view::npos ? bytes : bytes.substr(lines.last_start);
    const std::int64_t columns = m_in_characters ? characters_in(last) : static_cast<std::int64_t>(last.size());
    return {m_breaks + static_cast<std::int64_t>(lines.breaks),
            lines.last_start == std::string_view::npos ? m_column + columns : columns, lines.ends_in_cr};
}

void Source::count_to(std::int64_t to) {
    if (to <= m_counted) return;
    const Counted now = counted_to(to);
    m_counted = to;
    m_breaks = now.breaks;
    m_column = now.column;
    m_after_cr = now.after_cr;
}

Source::Place Source::place_of(std::int64_t pos) const {
    if (pos < m_counted || pos > end()) return {};
    const Counted at = counted_to(pos);
    return {at.breaks + 1, at.column + 1};
}

bool Source::more(std::int64_t keep) {
    keep = std::max(keep, m_base);
    const bool keeping = keep < end();
    // The bytes let go are counted first.
    count_to(keeping ? keep : end());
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
