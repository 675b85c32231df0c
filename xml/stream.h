// Byte streams: the small layer every reader and writer of the library works on.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "errors.h"
#include "perf/byte_copy.h"
#include "platform/platform.h"

namespace nivlo {

// How many bytes a reader asks a stream for at a time.
inline constexpr std::int64_t kBlockSize = 8192;

// A seekable byte stream with 64-bit positions.
class Stream {
  public:
    virtual ~Stream() = default;

    // Copies up to count bytes to buf and advances; returns the number copied (0 at the end).
    virtual std::int64_t read(char* buf, std::int64_t count) = 0;
    // Writes up to count bytes; returns the number the stream accepted.
    virtual std::int64_t write(const char* buf, std::int64_t count) = 0;
    virtual std::int64_t position() const = 0;
    virtual std::int64_t size() const = 0;
    // Moves to an absolute position, backwards as well as forwards.
    virtual void seek(std::int64_t pos) = 0;

    // Borrows up to max bytes at the current position and advances past them. The view stays
    // valid until the next call on this stream. In-memory streams hand out their own storage,
    // so a reader's block costs no copy; other streams copy into a buffer kept here.
    virtual std::string_view read_view(std::int64_t max);

    // True when the bytes read are not the file's own but its text converted to UTF-8 (a UTF-16
    // file): an encoding its declaration names then says nothing about them.
    virtual bool converted_to_utf8() const { return false; }

    // Writes all bytes or raises StreamError: a short write must never pass silently. Pieces
    // that fit the free room a buffering stream offers are copied straight in.
    void write_all(std::string_view bytes) {
        if (!bytes.empty() && bytes.size() <= static_cast<std::size_t>(m_put_end - m_put)) {
            copy_bytes(m_put, bytes.data(), bytes.size());
            m_put += bytes.size();
            return;
        }
        write_all_through(bytes);
    }

    // Room for n bytes straight in the write buffer: where they go, or null when the stream has
    // no buffer or less free room. The writers fill a whole line this way with one check; the
    // bytes count once filled() is given the end of what was put there.
    char* room(std::size_t n) const {
        return n <= static_cast<std::size_t>(m_put_end - m_put) ? m_put : nullptr;
    }
    void filled(char* end) { m_put = end; }

    // The line end the writers put after each node; CR LF unless the document says otherwise.
    std::string_view line_break() const { return m_line_break; }
    void set_line_break(std::string_view eol) { m_line_break.assign(eol); }

  protected:
    // The free room of a write buffer, [m_put, m_put_end), that write_all may fill directly; the
    // stream counts what was put there. Empty for streams without one.
    char* m_put = nullptr;
    char* m_put_end = nullptr;

  private:
    void write_all_through(std::string_view bytes);

    // read_view's room, never cleared: a job reads many small files, and filling a block of
    // zeros for each would cost more than reading them.
    std::unique_ptr<char[]> m_view_buffer;
    std::size_t m_view_capacity = 0;
    std::string m_line_break = "\r\n";
};

class FileStream;

// Asks the system to back the whole 2 MiB units of [data, data + bytes) with huge pages, where it
// offers them: a large buffer filled at once then takes far fewer page faults.
void advise_huge_pages(void* data, std::size_t bytes);

// A growable stream held in memory.
class MemoryStream : public Stream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_data(std::move(bytes)) {}

    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void seek(std::int64_t pos) override;
    // Lends the content itself: a reader's block costs no copy.
    std::string_view read_view(std::int64_t max) override;

    // Replaces the content with the whole file and moves to position 0; raises FileOpenError.
    void load_from_file(const std::string& path);
    std::string_view data() const noexcept { return m_data; }
    // Hands the content out and leaves the stream empty.
    std::string take_data();

  private:
    std::string m_data;
    std::int64_t m_pos = 0;
};

// A file with buffered writes. Write errors raise StreamError.
class FileStream : public Stream {
  public:
    enum class Mode { read, write_existing, create_new };
    // Opens path; raises FileOpenError (read, write_existing) or FileCreateError (create_new).
    FileStream(const std::string& path, Mode mode);
    // Adopts an open file; messages name path.
    FileStream(platform::File file, std::string path);
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override;

    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override;
    std::int64_t size() const override;
    void seek(std::int64_t pos) override;

    void truncate(std::int64_t length);
    // The open file itself, for the platform calls that need it.
    platform::File& file() { return m_file; }
    // Sends buffered bytes to the file; raises StreamError.
    void flush();
    // Flushes and forces the bytes to the disk; raises StreamError.
    void sync();
    // Flushes and closes; raises StreamError. The destructor closes without reporting.
    void close();

  private:
    void drop_write_buffer_quietly();
    // Bytes written but not yet sent to the file.
    std::size_t pending() const {
        return m_put == nullptr ? 0 : static_cast<std::size_t>(m_put - m_buffer.get());
    }
    void send(const char* bytes, std::size_t count);
    platform::File m_file;
    std::string m_path;
    // The write buffer, made on the first write; write_all fills it through the put area.
    std::unique_ptr<char[]> m_buffer;
    // The file offset of the buffer's first byte (the file's own position).
    std::int64_t m_pos = 0;
};

} // namespace nivlo
