// Byte streams: the small layer every reader and writer of the library works on.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "byte_copy.h"
#include "errors.h"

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

    // A reader says here that it will never again look at bytes before pos. A stream holding a
    // large copy of its input may give them back to the system (MemoryStream::release_behind);
    // every other stream ignores it. Cheap enough to call after every node.
    void forget_before(std::int64_t pos) {
        if (pos >= m_forget_next) forget_up_to(pos);
    }

    // The line end the writers put after each node; CR LF unless the document says otherwise.
    std::string_view line_break() const { return m_line_break; }
    void set_line_break(std::string_view eol) { m_line_break.assign(eol); }

  protected:
    // The free room of a write buffer, [m_put, m_put_end), that write_all may fill directly; the
    // stream counts what was put there. Empty for streams without one.
    char* m_put = nullptr;
    char* m_put_end = nullptr;

    virtual void forget_up_to(std::int64_t) {}
    // The position from which forget_before has anything to do.
    std::int64_t m_forget_next = INT64_MAX;

  private:
    void write_all_through(std::string_view bytes);

    std::string m_view_buffer;
    std::string m_line_break = "\r\n";
};

// Pages go back in aligned units of this size: huge pages where the system offers them.
inline constexpr std::int64_t kReleaseUnit = std::int64_t{2} << 20;
// Gives back to the system the whole 2 MiB units of bytes[released, pos) (bytes is the start of a
// buffer whose first `released` bytes went already); returns the new length of what went.
std::int64_t release_pages(const char* bytes, std::int64_t released, std::int64_t pos);
// Whether this process may run on two processors at once: work split in two only pays then.
bool two_processors();
// Files from this size on are read by two threads at once.
inline constexpr std::int64_t kHalvesReadMinBytes = std::int64_t{16} << 20;
// Inputs from this size on give their pages back as they are read.
inline constexpr std::int64_t kReleaseMinBytes = std::int64_t{16} << 20;
// How far a reader moves before releasing is worth a call: fifty calls for a 100 MiB file, and
// little held behind the reading.
inline constexpr std::int64_t kReleaseStep = std::int64_t{2} << 20;

class FileStream;

// A growable stream held in memory.
class MemoryStream : public Stream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_data(std::move(bytes)) {}

    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(data().size()); }
    void seek(std::int64_t pos) override;
    std::string_view read_view(std::int64_t max) override;

    // Replaces the content with the whole file and moves to position 0; raises FileOpenError.
    void load_from_file(const std::string& path);
    // The content; whole only as long as release_behind was never called.
    std::string_view data() const noexcept {
        return m_file ? std::string_view(m_file.get(), m_file_size) : std::string_view(m_data);
    }
    std::string take_data();
    void clear() {
        m_data.clear();
        m_file.reset();
        m_file_size = 0;
        m_pos = 0;
        m_released = 0;
        m_forget_next = INT64_MAX;
    }
    void reserve(std::size_t bytes) { m_data.reserve(bytes); }

    // For a large input read once from start to end (a whole file being parsed): the pages
    // behind what the readers have forgotten go back to the system as the reading moves on, so
    // the copy of the file and the tree built from it are never both held whole. Going back to
    // a released byte raises StreamError instead of reading what is no longer there. Small
    // contents are kept whole: the saving would not pay for the calls.
    void release_behind();

  private:
    void forget_up_to(std::int64_t pos) override;
    [[noreturn]] void raise_released() const;
    // Reads a large file in two halves at once; false when its size changed meanwhile.
    bool load_halves(const FileStream& in, std::int64_t expected);
    // Moves a loaded file's bytes into m_data, which writes can grow.
    void make_growable();

    std::string m_data;
    // A large file's bytes, in a buffer the read fills directly: sizing a std::string first
    // would write every byte once more, and on fresh memory that write costs as much as the
    // read. While set, this is the content and m_data is empty.
    std::unique_ptr<char[]> m_file;
    std::size_t m_file_size = 0;
    std::int64_t m_pos = 0;
    // Bytes before this offset were given back to the system.
    std::int64_t m_released = 0;
};

// A file opened through a descriptor, with buffered writes. Write errors raise StreamError.
class FileStream : public Stream {
  public:
    enum class Mode { read, write_existing, create_new };
    // Opens path; raises FileOpenError (read, write_existing) or FileCreateError (create_new).
    FileStream(const std::string& path, Mode mode);
    // Adopts an open descriptor (closed by this stream).
    explicit FileStream(int fd, std::string path);
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() override;

    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override;
    std::int64_t size() const override;
    void seek(std::int64_t pos) override;

    void truncate(std::int64_t length);
    // Sends buffered bytes to the file; raises StreamError.
    void flush();
    // Reads up to count bytes at offset without moving the position or touching the write
    // buffer, so that several threads may read one file at once; returns what it got (less only
    // at the end of the file). Raises StreamError.
    std::int64_t read_at(char* buf, std::int64_t count, std::int64_t offset) const;
    // From here on, once some megabytes were written, a thread of its own starts sending them
    // to the disk while more are written, so that sync() has less left to wait for. For large
    // files that are synced at the end; it changes nothing else.
    void write_behind();
    // Flushes and forces the bytes to the disk; raises StreamError.
    void sync();
    // Flushes and closes; raises StreamError. The destructor closes without reporting.
    void close();
    int fd() const { return m_fd; }

  private:
    class WriteBehind;
    void drop_write_buffer_quietly();
    // Hands what was written so far to the write-behind thread, every so many bytes.
    void pass_behind();
    // Ends write-behind for good, waiting for the thread.
    void stop_write_behind();
    // Bytes written but not yet sent to the file.
    std::size_t pending() const {
        return m_put == nullptr ? 0 : static_cast<std::size_t>(m_put - m_buffer.get());
    }
    void send(const char* bytes, std::size_t count);
    int m_fd = -1;
    std::string m_path;
    // The write buffer, made on the first write; write_all fills it through the put area.
    std::unique_ptr<char[]> m_buffer;
    // The file offset of the buffer's first byte (the descriptor's own offset).
    std::int64_t m_pos = 0;
    std::unique_ptr<WriteBehind> m_behind;
    bool m_write_behind = false;
    std::int64_t m_behind_next = 0;
};

} // namespace nivlo
