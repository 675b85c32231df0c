// The command-line tool's own streams: standard input read as it comes, kept aside in a temporary
// file only when the job must read it twice, and output held back until a job has succeeded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "stream.h"

namespace nivlo::cli {

// A file of the system's temporary folder that no one else sees (unnamed where the system allows),
// gone when this is destroyed. Its readers share it, each at its own position.
class SpoolFile {
  public:
    SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    ~SpoolFile();
    // Appends bytes; raises StreamError.
    void append(std::string_view bytes);
    std::int64_t size() const { return m_size; }
    // Up to count bytes at offset; 0 at the end. Raises StreamError.
    std::int64_t read_at(char* buf, std::int64_t count, std::int64_t offset);
    // A reader of the whole file from its start.
    std::unique_ptr<Stream> reader();
    // The whole file to standard output by the system itself; false when it cannot (error 0:
    // copy it another way).
    bool send_to_standard_output(platform::ErrorCode& error) {
        return platform::send_to_standard_output(m_file, 0, m_size, error);
    }

  private:
    platform::File m_file;
    std::string m_path;
    std::int64_t m_size = 0;
};

// Standard input for one job. Its first opening reads the pipe as it comes, keeping only the
// bytes the readers may seek back to and, until it grows past a few megabytes, the input's
// start. A second opening keeps the whole input aside in a SpoolFile, which from then on serves
// every reading; once the start is no longer held, there is no second opening (null).
class StandardInput {
  public:
    // Reads up to the first bytes; spool_now: keep everything aside at once (the job's settings
    // read the input twice, or its text is UTF-16, whose reader needs the size up front).
    explicit StandardInput(bool spool_now);
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    ~StandardInput();

    TFQmFDataModule::Opener opener();
    // Whether reading standard input failed; errno then says why.
    bool failed() const { return m_failed; }

  private:
    class Reader;
    friend class Reader;
    // Reads at least want bytes more of the pipe into the buffer, unless it ends first; false
    // when nothing more came.
    bool fill(std::int64_t want);
    std::size_t read_pipe(char* chunk, std::size_t count);
    // The input's size as far as it is known from pos: one byte more than is at hand while more
    // may follow, so that a reader asking whether the input goes on is told so only when it does.
    std::int64_t known_size(std::int64_t pos);
    void spool();
    // The bytes from pos on that are at hand, reading more as needed; empty at the end.
    std::string_view at(std::int64_t pos, std::int64_t max);

    std::string m_buffer;
    // Read ahead to answer known_size, not yet in the buffer.
    std::string m_ahead;
    // The offset of m_buffer's first byte in the input.
    std::int64_t m_buffer_start = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_opened = false;
    std::unique_ptr<SpoolFile> m_spool;
};

// Output held back until the job has succeeded: in memory while small, then in a SpoolFile. The
// writers' small pieces are copied straight into the memory part.
class HeldOutput final : public Stream {
  public:
    HeldOutput();
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override;
    std::int64_t size() const override { return position(); }
    void seek(std::int64_t) override {}
    // Writes everything held to out; false when out fails.
    bool copy_to(std::FILE* out);

  private:
    std::unique_ptr<char[]> m_memory;
    std::unique_ptr<SpoolFile> m_spool;
};

} // namespace nivlo::cli
