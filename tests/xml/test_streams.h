// Streams and helpers shared by the library's test suites.
//
// Every reader table runs once with the whole input available and again through streams that
// hand out 1, 2, 3 and 5 bytes per read: readers ask for 8192-byte blocks, so only short reads
// put each construct on a block seam somewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "orq_simple_xml.h"
#include "stream.h"

namespace nivlo::test {

// Bytes per read for the reruns of every reader table; 0 means everything at once.
inline constexpr std::size_t kChunkSizes[] = {0, 1, 2, 3, 5};

// Names a chunk size for SCOPED_TRACE.
inline std::string chunk_name(std::size_t chunk) {
    return chunk == 0 ? std::string("whole input per read") : std::to_string(chunk) + " bytes per read";
}

// The declaration line the document writes in front of a tree read without a prolog.
inline constexpr std::string_view kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// A seekable stream over bytes whose reads return at most chunk bytes. read_view goes through
// read(), so a reader's view of a block is short too. Writes behave as in a memory stream.
class ChunkedStream : public Stream {
  public:
    ChunkedStream(std::string bytes, std::size_t chunk) : m_data(std::move(bytes)), m_chunk(chunk) {}

    std::int64_t read(char* buf, std::int64_t count) override {
        std::int64_t avail = size() - m_pos;
        std::int64_t n = std::min({count, static_cast<std::int64_t>(m_chunk), avail});
        if (n <= 0) return 0;
        std::memcpy(buf, m_data.data() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    std::int64_t write(const char* buf, std::int64_t count) override {
        if (count <= 0) return 0;
        std::size_t end = static_cast<std::size_t>(m_pos + count);
        if (end > m_data.size()) m_data.resize(end);
        std::memcpy(m_data.data() + m_pos, buf, static_cast<std::size_t>(count));
        m_pos += count;
        return count;
    }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void seek(std::int64_t pos) override { m_pos = pos < 0 ? 0 : pos; }

    const std::string& data() const { return m_data; }

  private:
    std::string m_data;
    std::size_t m_chunk;
    std::int64_t m_pos = 0;
};

// A write target that takes the first limit bytes and refuses the rest: the write that crosses
// the limit is short, every later one takes nothing. Stands in for a full disk.
class FailingStream : public Stream {
  public:
    explicit FailingStream(std::int64_t limit) : m_limit(limit) {}

    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override {
        std::int64_t n = std::min(count, m_limit - m_pos);
        if (n <= 0) return 0;
        std::size_t end = static_cast<std::size_t>(m_pos + n);
        if (end > m_data.size()) m_data.resize(end);
        std::memcpy(m_data.data() + m_pos, buf, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void seek(std::int64_t pos) override { m_pos = pos < 0 ? 0 : pos; }

    // The bytes accepted so far.
    const std::string& data() const { return m_data; }

  private:
    std::int64_t m_limit;
    std::string m_data;
    std::int64_t m_pos = 0;
};

// A write target with a buffer of its own, of any size: the writers put whole lines straight into
// its free room where they fit, and write the pieces one by one where they do not. A write
// (the buffer full, or a piece larger than its room) first sends what the buffer holds on.
class BufferedStream : public Stream {
  public:
    explicit BufferedStream(std::size_t buffer) : m_buffer(new char[buffer]) {
        m_put = m_buffer.get();
        m_put_end = m_put + buffer;
    }
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override {
        drain();
        if (count > 0) m_data.append(buf, static_cast<std::size_t>(count));
        return count < 0 ? 0 : count;
    }
    std::int64_t position() const override { return static_cast<std::int64_t>(m_data.size() + held()); }
    std::int64_t size() const override { return position(); }
    void seek(std::int64_t) override {}

    // Every byte written, the buffered ones too.
    const std::string& data() {
        drain();
        return m_data;
    }

  private:
    std::size_t held() const { return static_cast<std::size_t>(m_put - m_buffer.get()); }
    void drain() {
        m_data.append(m_buffer.get(), held());
        m_put = m_buffer.get();
    }
    std::unique_ptr<char[]> m_buffer;
    std::string m_data;
};

// A stream over bytes: a memory stream for chunk 0, a ChunkedStream otherwise.
inline std::unique_ptr<Stream> make_input(std::string bytes, std::size_t chunk) {
    if (chunk == 0) return std::make_unique<MemoryStream>(std::move(bytes));
    return std::make_unique<ChunkedStream>(std::move(bytes), chunk);
}

// Loads bytes through the document's LoadFromStream, chunk bytes per read.
inline void load_string(TOrqSimpleXML& doc, std::string_view bytes, std::size_t chunk = 0) {
    auto in = make_input(std::string(bytes), chunk);
    doc.LoadFromStream(*in);
}

// A new document with these options and indent string; nothing loaded yet.
inline std::unique_ptr<TOrqSimpleXML> make_document(TOrqSimpleXMLOptions options,
                                                    std::string_view indent = "  ") {
    auto doc = std::make_unique<TOrqSimpleXML>();
    doc->SetOptions(options);
    doc->SetIndentString(indent);
    return doc;
}

// A new document with these options and indent string, loaded from bytes.
inline std::unique_ptr<TOrqSimpleXML> load_document(std::string_view bytes, TOrqSimpleXMLOptions options,
                                                    std::size_t chunk = 0, std::string_view indent = "  ") {
    auto doc = make_document(options, indent);
    load_string(*doc, bytes, chunk);
    return doc;
}

// Everything the document's SaveToStream writes.
inline std::string save_string(TOrqSimpleXML& doc) {
    MemoryStream out;
    doc.SaveToStream(out);
    return out.take_data();
}

// Everything one node writes with this prefix and Document argument.
inline std::string save_string(TOrqSimpleXMLElem& node, std::string_view prefix = "",
                               TOrqSimpleXML* document = nullptr) {
    MemoryStream out;
    node.SaveToStream(out, prefix, document);
    return out.take_data();
}

// What a call raised: raised stays false when it returned normally. Any exception other than
// EOrqSimpleXMLError passes through, so the test reports it.
struct RaisedError {
    bool raised = false;
    std::string message;
    std::int64_t offset = -1;
};

template <class F> RaisedError catch_error(F&& call) {
    try {
        call();
    } catch (const EOrqSimpleXMLError& e) {
        return RaisedError{true, e.what(), e.offset()};
    }
    return RaisedError{};
}

} // namespace nivlo::test
