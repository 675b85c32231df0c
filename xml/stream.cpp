#include "stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_util.h"
#include "messages.h"

namespace nivlo {

namespace {
constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr std::size_t kCopyChunk = 1 << 16;
} // namespace

// Large buffers filled at once take far fewer page faults in huge pages, where offered.
void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (bytes < kHuge) return;
    auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

std::string_view Stream::read_view(std::int64_t max) {
    if (max <= 0) return {};
    m_view_buffer.resize(static_cast<std::size_t>(max));
    std::int64_t got = read(m_view_buffer.data(), max);
    return std::string_view(m_view_buffer.data(), static_cast<std::size_t>(got < 0 ? 0 : got));
}

void Stream::write_all_through(std::string_view bytes) {
    if (bytes.empty()) return;
    std::int64_t want = static_cast<std::int64_t>(bytes.size());
    std::int64_t done = write(bytes.data(), want);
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
        advise_huge_pages(bytes.data(), bytes.capacity());
    }
    std::string chunk(kCopyChunk, '\0');
    for (;;) {
        std::int64_t got = in.read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        if (got <= 0) break;
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    m_data = std::move(bytes);
    m_pos = 0;
}

FileStream::FileStream(const std::string& path, Mode mode) : m_path(path) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::read: flags |= O_RDONLY; break;
    case Mode::write_existing: flags |= O_WRONLY; break;
    case Mode::create_new: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    m_fd = ::open(path.c_str(), flags, 0666);
    if (m_fd < 0) {
        int err = errno;
        std::string text = msg::format_message(mode == Mode::create_new ? msg::kFileCreate : msg::kFileOpen,
                                               {absolute_path(path), std::strerror(err)});
        if (mode == Mode::create_new) throw FileCreateError(text);
        throw FileOpenError(text);
    }
    if (mode == Mode::read) {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            throw FileOpenError(
                msg::format_message(msg::kFileOpen, {absolute_path(path), std::strerror(EISDIR)}));
        }
    }
}

FileStream::FileStream(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

FileStream::~FileStream() {
    if (m_fd >= 0) {
        try {
            flush();
        } catch (const StreamError&) {
            // A destructor cannot report; callers that care call close() first.
        }
        ::close(m_fd);
    }
}

namespace {

// Reads until count bytes are in or the file ends, calling read_once(done) for the bytes from
// the done'th on; retries interrupted calls and raises StreamError naming path on a failure.
template <class ReadOnce>
std::int64_t read_fully(std::int64_t count, const std::string& path, ReadOnce read_once) {
    std::int64_t total = 0;
    while (total < count) {
        ssize_t got = read_once(total);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw StreamError(
                msg::format_message(msg::kFileOpen, {absolute_path(path), std::strerror(errno)}));
        }
        if (got == 0) break;
        total += got;
    }
    return total;
}

} // namespace

std::int64_t FileStream::read(char* buf, std::int64_t count) {
    flush();
    std::int64_t total = read_fully(count, m_path, [&](std::int64_t done) {
        return ::read(m_fd, buf + done, static_cast<std::size_t>(count - done));
    });
    m_pos += total;
    return total;
}


std::int64_t FileStream::write(const char* buf, std::int64_t count) {
    if (count <= 0) return 0;
    // A closed stream takes nothing: bytes kept in the buffer would never reach the file.
    if (m_fd < 0)
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(EBADF)}));
    auto n = static_cast<std::size_t>(count);
    if (!m_buffer) {
        m_buffer.reset(new char[kWriteBufferSize]);
        m_put = m_buffer.get();
        m_put_end = m_put + kWriteBufferSize;
    }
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
        ssize_t put = ::write(m_fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            drop_write_buffer_quietly();
            throw StreamError(
                msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(err)}));
        }
        if (put == 0) {
            drop_write_buffer_quietly();
            throw StreamError(
                msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(ENOSPC)}));
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileStream::flush() {
    std::size_t count = pending();
    if (count == 0) return;
    send(m_buffer.get(), count);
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
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return 0;
    std::int64_t on_disk = st.st_size;
    std::int64_t pending_end = position();
    return on_disk > pending_end ? on_disk : pending_end;
}

void FileStream::seek(std::int64_t pos) {
    flush();
    if (::lseek(m_fd, pos, SEEK_SET) < 0)
        throw StreamError(msg::format_message(msg::kFileOpen, {absolute_path(m_path), std::strerror(errno)}));
    m_pos = pos;
}

void FileStream::truncate(std::int64_t length) {
    flush();
    if (::ftruncate(m_fd, length) != 0)
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(errno)}));
}

void FileStream::sync() {
    flush();
    if (::fsync(m_fd) != 0)
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(errno)}));
}

void FileStream::close() {
    if (m_fd < 0) return;
    try {
        flush();
    } catch (...) {
        ::close(m_fd);
        m_fd = -1;
        m_put = m_put_end = nullptr;
        throw;
    }
    int rc = ::close(m_fd);
    m_fd = -1;
    m_put = m_put_end = nullptr;
    if (rc != 0)
        throw StreamError(
            msg::format_message(msg::kWriteFailed, {absolute_path(m_path), std::strerror(errno)}));
}

} // namespace nivlo
