#include "job_streams.h"

#include <algorithm>
#include <cstring>

namespace nivlo::job {

namespace {
// The comparison reads the original in blocks of this size: one system call per block, never
// one per written piece.
constexpr std::int64_t kCompareBlock = std::int64_t{1} << 20;
// The staged output reaches the file stream in pieces of at least half this, which it sends as
// they are (from its own buffer's size, 1 MiB, on) instead of copying them once more.
constexpr std::int64_t kStage = std::int64_t{1} << 21;
} // namespace

std::int64_t BytesStream::read(char* buf, std::int64_t count) {
    std::string_view v = read_view(count);
    if (!v.empty()) std::memcpy(buf, v.data(), v.size());
    return static_cast<std::int64_t>(v.size());
}

void BytesStream::seek(std::int64_t pos) {
    m_pos = std::clamp<std::int64_t>(pos, 0, size());
}

std::string_view BytesStream::read_view(std::int64_t max) {
    const std::string_view v = m_bytes.substr(static_cast<std::size_t>(m_pos),
                                              static_cast<std::size_t>(std::max<std::int64_t>(max, 0)));
    m_pos += static_cast<std::int64_t>(v.size());
    return v;
}

Comparison::Comparison(Stream& original, Divert divert)
    : m_stage(new char[kStage]), m_original(original), m_divert(std::move(divert)), m_block(new char[kCompareBlock]) {
    m_put = m_stage.get();
    m_put_end = m_put + kStage;
}

std::int64_t Comparison::write(const char* buf, std::int64_t count) {
    drain();
    if (count <= kStage / 2) {
        std::memcpy(m_put, buf, static_cast<std::size_t>(count));
        m_put += count;
    } else {
        take(buf, count);
    }
    return count;
}

void Comparison::drain() {
    const std::int64_t n = staged();
    m_put = m_stage.get();
    if (n > 0) take(m_stage.get(), n);
}

std::string_view Comparison::original_at(std::int64_t offset) {
    if (offset < m_block_start || offset >= m_block_start + m_block_len) {
        m_original.seek(offset);
        m_block_start = offset;
        m_block_len = 0;
        // A stream may hand out less than asked before its end: the block is filled up.
        while (m_block_len < kCompareBlock) {
            const std::int64_t got = m_original.read(m_block.get() + m_block_len, kCompareBlock - m_block_len);
            if (got <= 0) break;
            m_block_len += got;
        }
    }
    const std::int64_t skip = offset - m_block_start;
    if (skip >= m_block_len) return {};
    return std::string_view(m_block.get() + skip, static_cast<std::size_t>(m_block_len - skip));
}

void Comparison::take(const char* buf, std::int64_t count) {
    std::int64_t done = 0;
    while (m_target == nullptr && done < count) {
        const std::string_view v = original_at(m_written);
        const std::size_t n = std::min(v.size(), static_cast<std::size_t>(count - done));
        const char* a = buf + done;
        std::size_t same = 0;
        if (n != 0 && std::memcmp(v.data(), a, n) == 0) {
            same = n;
        } else {
            while (same < n && v[same] == a[same])
                ++same;
        }
        m_written += static_cast<std::int64_t>(same);
        done += static_cast<std::int64_t>(same);
        if (same < n || n == 0) divert();
    }
    if (done < count) {
        m_target->write_all(std::string_view(buf + done, static_cast<std::size_t>(count - done)));
        m_written += count - done;
    }
}

void Comparison::divert() {
    Stream& target = m_divert();
    // The bytes that matched are the original's: they are copied from there.
    for (std::int64_t at = 0; at < m_written;) {
        const std::string_view v = original_at(at);
        if (v.empty()) break;
        const std::size_t n = std::min(v.size(), static_cast<std::size_t>(m_written - at));
        target.write_all(v.substr(0, n));
        at += static_cast<std::int64_t>(n);
    }
    m_target = &target;
}

bool Comparison::settle() {
    drain();
    if (m_target != nullptr) return false;
    if (original_at(m_written).empty()) return true;
    divert();
    return false;
}

} // namespace nivlo::job
