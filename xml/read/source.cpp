#include "read/source.h"

#include <algorithm>

#include "perf/line_breaks.h"

namespace nivlo {

Source::Counted Source::advanced(const Counted& at, std::int64_t start, std::int64_t to) const {
    const std::string_view bytes = from(start).substr(0, static_cast<std::size_t>(to - start));
    const perf::LineBreaks lines = perf::line_breaks_in(bytes, at.after_cr);
    Counted now;
    now.breaks = at.breaks + static_cast<std::int64_t>(lines.breaks);
    now.after_cr = lines.ends_in_cr;
    if (lines.last_start == std::string_view::npos) {
        now.owed = at.owed;
        now.column = at.column + m_characters.count(bytes, now.owed);
    } else {
        // A line break ends any character: the new line's count starts afresh.
        now.column = m_characters.count(bytes.substr(lines.last_start), now.owed);
    }
    return now;
}

void Source::count_to(std::int64_t to) {
    if (to <= m_counted) return;
    m_count = advanced(m_count, m_counted, to);
    m_counted = to;
}

Source::Place Source::place_of(std::int64_t pos) const {
    if (pos < m_counted || pos > end()) return {};
    return place_at(advanced(m_count, m_counted, pos));
}

void Source::place_all(const std::int64_t* offsets, std::size_t n, Place* out, std::int64_t keep) {
    Counted at = m_count;
    std::int64_t start = m_counted;
    for (std::size_t i = 0; i < n; ++i) {
        if (offsets[i] < start || offsets[i] > end()) {
            out[i] = {};
            continue;
        }
        at = advanced(at, start, offsets[i]);
        start = offsets[i];
        out[i] = place_at(at);
        if (start <= keep) {
            m_count = at;
            m_counted = start;
        }
    }
}

bool Source::more(std::int64_t keep) {
    if (m_on_move != nullptr) m_on_move(m_on_move_context);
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
