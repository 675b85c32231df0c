// The small streams the reformat job plugs between its reader, the original file and the save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "stream.h"

namespace nivlo::job {

// A read-only stream over bytes held by the caller.
class BytesStream final : public Stream {
  public:
    explicit BytesStream(std::string_view bytes) : m_bytes(bytes) {}
    std::int64_t read(char* buf, std::int64_t count) override;
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    void seek(std::int64_t pos) override;
    std::string_view read_view(std::int64_t max) override;

  private:
    std::string_view m_bytes;
    std::int64_t m_pos = 0;
};

// Another stream, lent: readers that own their input can read one the job keeps for later.
class LentStream final : public Stream {
  public:
    explicit LentStream(Stream& inner) : m_inner(inner) {}
    std::int64_t read(char* buf, std::int64_t count) override { return m_inner.read(buf, count); }
    std::int64_t write(const char* buf, std::int64_t count) override { return m_inner.write(buf, count); }
    std::int64_t position() const override { return m_inner.position(); }
    std::int64_t size() const override { return m_inner.size(); }
    void seek(std::int64_t pos) override { m_inner.seek(pos); }
    std::string_view read_view(std::int64_t max) override { return m_inner.read_view(max); }

  private:
    Stream& m_inner;
};

// Another stream, owned, that tells report how far into it reading has come after each read. A
// reader takes its input in large blocks, so this costs one call per block. What report raises
// stops the reader there.
class ReportingStream final : public Stream {
  public:
    using Report = std::function<void(std::int64_t position, std::int64_t size)>;
    ReportingStream(std::unique_ptr<Stream> inner, Report report)
        : m_inner(std::move(inner)), m_report(std::move(report)) {}
    std::int64_t read(char* buf, std::int64_t count) override {
        const std::int64_t got = m_inner->read(buf, count);
        m_report(m_inner->position(), m_inner->size());
        return got;
    }
    std::int64_t write(const char* buf, std::int64_t count) override { return m_inner->write(buf, count); }
    std::int64_t position() const override { return m_inner->position(); }
    std::int64_t size() const override { return m_inner->size(); }
    void seek(std::int64_t pos) override { m_inner->seek(pos); }
    std::string_view read_view(std::int64_t max) override {
        const std::string_view view = m_inner->read_view(max);
        m_report(m_inner->position(), m_inner->size());
        return view;
    }
    bool converted_to_utf8() const override { return m_inner->converted_to_utf8(); }

  private:
    std::unique_ptr<Stream> m_inner;
    Report m_report;
};

// Takes every byte and keeps none.
class DiscardStream final : public Stream {
  public:
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char*, std::int64_t count) override {
        m_count += count;
        return count;
    }
    std::int64_t position() const override { return m_count; }
    std::int64_t size() const override { return m_count; }
    void seek(std::int64_t) override {}

  private:
    std::int64_t m_count = 0;
};

// Compares what is written with the original, which it reads in large blocks from its own offset
// (so the original's stream may serve other readers between two writes). At the first byte that
// differs it asks for the stream the output really goes to, copies into it the original's bytes
// written so far, and from then on passes everything there. Only a job whose output differs from
// its input writes anything at all.
class Comparison final : public Stream {
  public:
    using Divert = std::function<Stream&()>;
    Comparison(Stream& original, Divert divert);

    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override;
    std::int64_t position() const override { return m_written + staged(); }
    std::int64_t size() const override { return position(); }
    void seek(std::int64_t) override {}

    // Whether the output has gone to the diverted stream.
    bool diverted() const { return m_target != nullptr; }
    // After the last write: true when the original holds exactly the bytes written. Otherwise
    // (the output is a shorter beginning of the original) the output is diverted now, and false.
    bool settle();

  private:
    std::int64_t staged() const { return m_put - m_stage.get(); }
    // Compares or passes on what is staged.
    void drain();
    void take(const char* buf, std::int64_t count);
    void divert();
    std::string_view original_at(std::int64_t offset);

    // The writers' many small pieces are gathered here (write_all copies them straight in), and
    // compared or passed on in large ones.
    std::unique_ptr<char[]> m_stage;

    Stream& m_original;
    Divert m_divert;
    Stream* m_target = nullptr;
    std::unique_ptr<char[]> m_block;
    // The original's bytes [m_block_start, m_block_start + m_block_len) are in m_block.
    std::int64_t m_block_start = 0;
    std::int64_t m_block_len = 0;
    std::int64_t m_written = 0;
};

} // namespace nivlo::job
