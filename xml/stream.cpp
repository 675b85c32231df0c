/*
 * Moves bytes between callers and either memory or a file, gathering file writes in one large
 * buffer. The inline write_all fills that buffer directly through the put area; what doesn't fit
 * goes through write_all_through to the virtual write, which makes the buffer, empties it or
 * bypasses it. A file's logical position is the offset already sent plus the bytes still pending,
 * so reading, seeking, truncating and syncing flush first. A failed send discards the pending
 * bytes, so a later flush or close doesn't send them again.
 */
#include "stream.h"

#include <cstdint>
#include <cstring>

#include "file_util.h"
#include "messages.h"

namespace nivlo {

namespace {
constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr std::size_t kCopyChunk = 1 << 16;
} // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
    platform::advise_huge_pages(data, bytes);
}

std::string_view Stream::read_view(std::int64_t max) {
    if (max <= 0) return {};
    // The buffer only grows: after a request for 8192 bytes, one for 4096 reuses it.
    if (static_cast<std::size_t>(max) > m_view_capacity) {
        m_view_buffer.reset(new char[static_cast<std::size_t>(max)]);
        m_view_capacity = static_cast<std::size_t>(max);
    }
    std::int64_t got = read(m_view_buffer.get(), max);
    return std::string_view(m_view_buffer.get(), static_cast<std::size_t>(got < 0 ? 0 : got));
}

void Stream::write_all_through(std::string_view bytes) {
    if (bytes.empty()) return;
    std::int64_t want = static_cast<std::int64_t>(bytes.size());
    std::int64_t done = write(bytes.data(), want);
    // A FileStream or MemoryStream takes the whole count or throws, so this catches other streams
    // that accept fewer bytes.
    if (done != want)
        throw StreamError(msg::format_message(msg::kStreamShortWrite,
                                              {std::to_string(done < 0 ? 0 : done), std::to_string(want)}));
}

std::int64_t MemoryStream::read(char* buf, std::int64_t count) {
    std::string_view v = read_view(count);
    if (!v.empty()) std::memcpy(buf, v.data(), v.size());
    return static_cast<std::int64_t>(v.size());
}

std::string_view MemoryStream::read_view(std::int64_t max) {
    // Negative after a seek past the end: with 10 bytes and position 15 it is -5, so the view is
    // empty and the position stays. At position 8, a request for 8 gets the last 2.
    const std::int64_t avail = static_cast<std::int64_t>(m_data.size()) - m_pos;
    if (max <= 0 || avail <= 0) return {};
    const std::int64_t n = max < avail ? max : avail;
    std::string_view v(m_data.data() + m_pos, static_cast<std::size_t>(n));
    m_pos += n;
    return v;
}

std::int64_t MemoryStream::write(const char* buf, std::int64_t count) {
    if (count <= 0) return 0;
    std::size_t end = static_cast<std::size_t>(m_pos + count);
    // Writing at the end is the usual case and appends. Elsewhere the bytes overwrite, growing the
    // string first if they run past its end: 4 bytes at position 8 of 10 resize it to 12.
    if (m_pos == size()) {
        m_data.append(buf, static_cast<std::size_t>(count));
    } else {
        if (end > m_data.size()) m_data.resize(end);
        std::memcpy(m_data.data() + m_pos, buf, static_cast<std::size_t>(count));
    }
    m_pos += count;
    return count;
}

std::string MemoryStream::take_data() {
    m_pos = 0;
    return std::move(m_data);
}

void MemoryStream::seek(std::int64_t pos) {
    // Seeking past the end is allowed: reads there see the end, a write fills the gap with zeros.
    m_pos = pos < 0 ? 0 : pos;
}

void MemoryStream::load_from_file(const std::string& path) {
    FileStream in(path, FileStream::Mode::read);
    const std::int64_t expected = in.size();
    std::string bytes;
    if (expected > 0) {
        bytes.reserve(static_cast<std::size_t>(expected));
        // The advice has to come before the bytes are filled in, since it is the first touch of
        // the pages that faults.
        advise_huge_pages(bytes.data(), bytes.capacity());
    }
    std::string chunk(kCopyChunk, '\0');
    // The size only guides the reservation; reading goes on until the file yields nothing, so a
    // file that grew meanwhile is still read to its end.
    for (;;) {
        std::int64_t got = in.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (got <= 0) break;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    // Replaced only after the whole file is read, so a read error leaves the old content and
    // position.
    m_data = std::move(bytes);
    m_pos = 0;
}

FileStream::FileStream(const std::string& path, Mode mode) : m_path(path) {
    platform::File::Access access = platform::File::Access::read;
    switch (mode) {
    case Mode::read: access = platform::File::Access::read; break;
    case Mode::write_existing: access = platform::File::Access::write; break;
    case Mode::create_new: access = platform::File::Access::create_new; break;
    }
    platform::ErrorCode err = 0;
    m_file = platform::File::open(path, access, err);
    if (!m_file.is_open()) {
        std::string text = msg::format_message(mode == Mode::create_new ? msg::kFileCreate : msg::kFileOpen,
                                               {absolute_path(path), platform::error_text(err)});
        if (mode == Mode::create_new) throw FileCreateError(text);
        throw FileOpenError(text);
    }
}

// Position counting starts at 0, so the file handed over should stand at its start.
FileStream::FileStream(platform::File file, std::string path)
    : m_file(std::move(file)), m_path(std::move(path)) {}

FileStream::~FileStream() {
    if (m_file.is_open()) {
        try {
            flush();
        } catch (const StreamError&) {
            // A destructor cannot report; callers that care call close() first.
        }
    }
}

std::int64_t FileStream::read(char* buf, std::int64_t count) {
    // Pending bytes belong before the read position, so they must reach the file before its offset
    // moves.
    flush();
    // Reads until count bytes are in or the file ends.
    std::int64_t total = 0;
    while (total < count) {
        platform::ErrorCode err = 0;
        std::int64_t got = m_file.read(buf + total, count - total, err);
        if (got < 0)
            throw StreamError(
                msg::format_message(msg::kFileOpen, {absolute_path(m_path), platform::error_text(err)}));
        if (got == 0) break;
        total += got;
    }
    m_pos += total;
    return total;
}

std::int64_t FileStream::write(const char* buf, std::int64_t count) {
    if (count <= 0) return 0;
    // A closed stream takes nothing: bytes kept in the buffer would never reach the file.
    if (!m_file.is_open())
        throw StreamError(msg::format_message(
            msg::kWriteFailed, {absolute_path(m_path), platform::error_text(platform::error_closed())}));
    auto n = static_cast<std::size_t>(count);
    if (!m_buffer) {
        m_buffer.reset(new char[kWriteBufferSize]);
        m_put = m_buffer.get();
        m_put_end = m_put + kWriteBufferSize;
    }
    // With 1,000,000 of the 1,048,576 bytes used, a write of 100,000 exceeds the 48,576 left: the
    // buffer is sent, then the new bytes go into the empty one. A piece of a full buffer's size or
    // more is sent directly, after the flush that keeps the bytes in order.
    if (n > static_cast<std::size_t>(m_put_end - m_put)) {
        flush();
        if (n >= kWriteBufferSize) {
            send(buf, n);
            m_pos += count;
            return count;
        }
    }
    std::memcpy(m_put, buf, n);
    m_put += n;
    return count;
}

void FileStream::send(const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        platform::ErrorCode err = 0;
        std::int64_t put = m_file.write(bytes + done, static_cast<std::int64_t>(count - done), err);
        // The system may take part of a block, so the loop goes on from what was taken. Accepting
        // nothing without an error is reported as a full disk, which also stops the loop from
        // spinning.
        if (put <= 0) {
            // Emptied before the throw, so that the seek in write_in_place's recovery doesn't
            // first send the failed bytes again.
            drop_write_buffer_quietly();
            if (put == 0) err = platform::error_disk_full();
            throw StreamError(
                msg::format_message(msg::kWriteFailed, {absolute_path(m_path), platform::error_text(err)}));
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileStream::flush() {
    std::size_t count = pending();
    if (count == 0) return;
    send(m_buffer.get(), count);
    // The count moves from pending to sent, so position() is the same before and after a flush.
    m_pos += static_cast<std::int64_t>(count);
    m_put = m_buffer.get();
}

void FileStream::drop_write_buffer_quietly() {
    if (m_buffer) m_put = m_buffer.get();
}

std::int64_t FileStream::position() const {
    return m_pos + static_cast<std::int64_t>(pending());
}

std::int64_t FileStream::size() const {
    platform::ErrorCode err = 0;
    std::int64_t on_disk = m_file.size(err);
    if (on_disk < 0) return 0;
    std::int64_t pending_end = position();
    // Buffered bytes may reach past the file's end: 100 bytes on disk with 20 pending after them
    // give 120.
    return on_disk > pending_end ? on_disk : pending_end;
}

void FileStream::seek(std::int64_t pos) {
    // Pending bytes belong at the old offset; sent after the move, they would land at the new one.
    flush();
    platform::ErrorCode err = 0;
    if (!m_file.seek(pos, err))
        throw StreamError(
            msg::format_message(msg::kFileOpen, {absolute_path(m_path), platform::error_text(err)}));
    m_pos = pos;
}

void FileStream::truncate(std::int64_t length) {
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again.
    flush();
    platform::ErrorCode err = 0;
    if (!m_file.truncate(length, err))
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), platform::error_text(err)}));
}

void FileStream::sync() {
    flush();
    platform::ErrorCode err = 0;
    if (!m_file.flush_to_disk(err))
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), platform::error_text(err)}));
}

void FileStream::close() {
    // A second close does nothing, which commit relies on where the replace needs the file closed
    // first.
    if (!m_file.is_open()) return;
    platform::ErrorCode err = 0;
    try {
        flush();
    } catch (...) {
        // The file is closed even when its last bytes can't be sent, and the flush error is the
        // one reported.
        m_file.close(err);
        m_put = m_put_end = nullptr;
        throw;
    }
    bool closed = m_file.close(err);
    // Without a put area, write_all can't copy into the buffer of a closed file; it falls through
    // to write, which raises.
    m_put = m_put_end = nullptr;
    if (!closed)
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), platform::error_text(err)}));
}

} // namespace nivlo
