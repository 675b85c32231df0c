#include "cli_streams.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "encoding/forms.h"
#include "errors.h"
#include "file_util.h"
#include "messages.h"

namespace nivlo::cli {

namespace {

// How much of standard input's start is kept for a second reading that is found to be needed
// only on the way (the declaration for a document without a prolog is decided at its root).
constexpr std::int64_t kKeptStart = std::int64_t{4} << 20;
// How far back of the furthest byte read the readers may seek.
constexpr std::int64_t kKeptBehind = std::int64_t{2} << 20;
constexpr std::int64_t kPipeChunk = std::int64_t{1} << 16;
// Output held in memory before it goes to a temporary file.
constexpr std::size_t kHeldInMemory = std::size_t{1} << 20;

[[noreturn]] void raise_temp(const std::string& path, platform::ErrorCode err) {
    throw StreamError(msg::format_message(msg::kWriteFailed, {absolute_path(path), platform::error_text(err)}));
}

// A reader over a SpoolFile, at its own position.
class SpoolReader final : public Stream {
  public:
    explicit SpoolReader(SpoolFile& file) : m_file(file) {}
    std::int64_t read(char* buf, std::int64_t count) override {
        const std::int64_t got = m_file.read_at(buf, count, m_pos);
        m_pos += got;
        return got;
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return m_file.size(); }
    void seek(std::int64_t pos) override { m_pos = std::max<std::int64_t>(pos, 0); }

  private:
    SpoolFile& m_file;
    std::int64_t m_pos = 0;
};

} // namespace

SpoolFile::SpoolFile() {
    const std::string target =
        platform::join_path(std::filesystem::temp_directory_path().string(), "nivlo-standard-input");
    platform::remove_stale_temp_files(target);
    platform::ErrorCode err = 0;
    m_file = platform::make_temp_file(target, m_path, err);
    if (!m_file.is_open()) raise_temp(target, err);
}

SpoolFile::~SpoolFile() {
    platform::ErrorCode ignored = 0;
    m_file.close(ignored);
    if (!m_path.empty()) platform::remove_file(m_path);
}

void SpoolFile::append(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        platform::ErrorCode err = 0;
        const std::int64_t put =
            m_file.write(bytes.data() + done, static_cast<std::int64_t>(bytes.size() - done), err);
        if (put <= 0) raise_temp(m_path.empty() ? "standard input" : m_path, put == 0 ? platform::error_disk_full() : err);
        done += static_cast<std::size_t>(put);
    }
    m_size += static_cast<std::int64_t>(bytes.size());
}

std::int64_t SpoolFile::read_at(char* buf, std::int64_t count, std::int64_t offset) {
    std::int64_t total = 0;
    while (total < count && offset + total < m_size) {
        platform::ErrorCode err = 0;
        const std::int64_t got = m_file.read_at(buf + total, count - total, offset + total, err);
        if (got < 0) raise_temp(m_path, err);
        if (got == 0) break;
        total += got;
    }
    return total;
}

std::unique_ptr<Stream> SpoolFile::reader() {
    return std::make_unique<SpoolReader>(*this);
}

// The first opening of standard input: the pipe, or the spool once there is one.
class StandardInput::Reader final : public Stream {
  public:
    explicit Reader(StandardInput& input) : m_input(input) {}
    std::int64_t read(char* buf, std::int64_t count) override {
        if (m_input.m_spool) {
            const std::int64_t got = m_input.m_spool->read_at(buf, count, m_pos);
            m_pos += got;
            return got;
        }
        const std::string_view v = read_view(count);
        if (!v.empty()) std::memcpy(buf, v.data(), v.size());
        return static_cast<std::int64_t>(v.size());
    }
    std::string_view read_view(std::int64_t max) override {
        if (m_input.m_spool) return Stream::read_view(max);
        const std::string_view v = m_input.at(m_pos, max);
        m_pos += static_cast<std::int64_t>(v.size());
        return v;
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    // Until the end is reached, one byte more than is at hand: a reader asking whether the
    // input goes on is told so only when it does.
    std::int64_t size() const override {
        if (m_input.m_spool) return m_input.m_spool->size();
        return m_input.known_size(m_pos);
    }
    void seek(std::int64_t pos) override {
        if (!m_input.m_spool && pos < m_input.m_buffer_start)
            throw StreamError("Standard input cannot be read again from offset " + std::to_string(pos));
        m_pos = pos;
    }

  private:
    StandardInput& m_input;
    std::int64_t m_pos = 0;
};

StandardInput::StandardInput(bool spool_now) {
    fill(4);
    if (!spool_now && !m_failed) {
        try {
            spool_now = input_form_of(m_buffer).is_utf16();
        } catch (const Exception&) {
            // A form the job refuses: it says so when it reads the same bytes.
        }
    }
    if (spool_now && !m_failed) spool();
}

StandardInput::~StandardInput() = default;

std::size_t StandardInput::read_pipe(char* chunk, std::size_t count) {
    const std::size_t got = std::fread(chunk, 1, count, stdin);
    if (got < count) {
        if (std::ferror(stdin)) m_failed = true;
        m_eof = true;
    }
    return got;
}

std::int64_t StandardInput::known_size(std::int64_t pos) {
    // The view a reader holds points into the buffer, so a look ahead goes beside it.
    const std::int64_t end = m_buffer_start + static_cast<std::int64_t>(m_buffer.size());
    if (pos >= end && m_ahead.empty() && !m_eof) {
        m_ahead.resize(static_cast<std::size_t>(kPipeChunk));
        m_ahead.resize(read_pipe(m_ahead.data(), m_ahead.size()));
    }
    const std::int64_t now = end + static_cast<std::int64_t>(m_ahead.size());
    return m_eof ? now : now + 1;
}

bool StandardInput::fill(std::int64_t want) {
    std::int64_t got_total = static_cast<std::int64_t>(m_ahead.size());
    if (m_eof && got_total == 0) return false;
    const std::int64_t end = m_buffer_start + static_cast<std::int64_t>(m_buffer.size());
    // The start is let go once it has grown large; then only what the readers may seek back to stays.
    if (m_buffer_start > 0 || end >= kKeptStart) {
        const std::int64_t keep_from = std::max<std::int64_t>(end - kKeptBehind, m_buffer_start);
        if (keep_from - m_buffer_start >= kKeptBehind) {
            m_buffer.erase(0, static_cast<std::size_t>(keep_from - m_buffer_start));
            m_buffer_start = keep_from;
        }
    }
    m_buffer += m_ahead;
    m_ahead.clear();
    char chunk[kPipeChunk];
    while (got_total < want && !m_eof) {
        const std::size_t got = read_pipe(chunk, sizeof chunk);
        m_buffer.append(chunk, got);
        got_total += static_cast<std::int64_t>(got);
    }
    return got_total > 0;
}

std::string_view StandardInput::at(std::int64_t pos, std::int64_t max) {
    for (;;) {
        const std::int64_t end = m_buffer_start + static_cast<std::int64_t>(m_buffer.size());
        if (pos < end) {
            const std::size_t from = static_cast<std::size_t>(pos - m_buffer_start);
            return std::string_view(m_buffer).substr(from, static_cast<std::size_t>(std::min(max, end - pos)));
        }
        if (!fill(std::max<std::int64_t>(max, kPipeChunk))) return {};
        if (m_failed) throw StreamError(std::string("Standard input: ") + std::strerror(errno));
    }
}

void StandardInput::spool() {
    m_spool = std::make_unique<SpoolFile>();
    m_spool->append(m_buffer);
    m_spool->append(m_ahead);
    m_buffer.clear();
    m_ahead.clear();
    std::string chunk(static_cast<std::size_t>(kKeptBehind), '\0');
    while (!m_eof)
        m_spool->append(std::string_view(chunk.data(), read_pipe(chunk.data(), chunk.size())));
    if (m_failed) throw StreamError(std::string("Standard input: ") + std::strerror(errno));
}

TFQmFDataModule::Opener StandardInput::opener() {
    return [this]() -> std::unique_ptr<Stream> {
        if (!m_opened) {
            m_opened = true;
            if (m_spool) return m_spool->reader();
            return std::make_unique<Reader>(*this);
        }
        if (!m_spool) {
            if (m_buffer_start > 0) return nullptr;
            spool();
        }
        return m_spool->reader();
    };
}

HeldOutput::HeldOutput() : m_memory(new char[kHeldInMemory]) {
    m_put = m_memory.get();
    m_put_end = m_put + kHeldInMemory;
}

std::int64_t HeldOutput::position() const {
    return (m_spool ? m_spool->size() : 0) + (m_put - m_memory.get());
}

std::int64_t HeldOutput::write(const char* buf, std::int64_t count) {
    if (count <= 0) return 0;
    // The memory is full: what it holds, and pieces as large, go to the temporary file.
    if (!m_spool) m_spool = std::make_unique<SpoolFile>();
    m_spool->append(std::string_view(m_memory.get(), static_cast<std::size_t>(m_put - m_memory.get())));
    m_put = m_memory.get();
    const auto n = static_cast<std::size_t>(count);
    if (n < kHeldInMemory / 2) {
        std::memcpy(m_put, buf, n);
        m_put += n;
    } else {
        m_spool->append(std::string_view(buf, n));
    }
    return count;
}

bool HeldOutput::copy_to(std::FILE* out) {
    if (m_spool && out == stdout) {
        // The held bytes go from the temporary file to the output in the system, not through
        // here a second time.
        if (std::fflush(out) != 0) return false;
        platform::ErrorCode err = 0;
        if (m_spool->send_to_standard_output(err)) {
            const auto held = static_cast<std::size_t>(m_put - m_memory.get());
            return std::fwrite(m_memory.get(), 1, held, out) == held;
        }
        if (err != 0) return false;
    }
    if (m_spool) {
        std::string chunk(kHeldInMemory, '\0');
        for (std::int64_t at = 0; at < m_spool->size();) {
            const std::int64_t got = m_spool->read_at(chunk.data(), static_cast<std::int64_t>(chunk.size()), at);
            if (got <= 0) return false;
            if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
                return false;
            at += got;
        }
    }
    const auto held = static_cast<std::size_t>(m_put - m_memory.get());
    return std::fwrite(m_memory.get(), 1, held, out) == held;
}

} // namespace nivlo::cli
