// What the fuzz targets share: input bytes as a string, a stream with short reads, and the one
// way a broken property is reported (a message and an abort, which libFuzzer records as a crash).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "orq_simple_xml.h"
#include "stream.h"
#include "write/kept_layout.h"

namespace nivlo::fuzz {

inline std::string bytes_of(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void broken(const char* property, std::string_view detail = {}) {
    std::fprintf(stderr, "\nBROKEN PROPERTY: %s\n%.*s\n", property, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// A stream over bytes whose reads hand out the next size of a repeating list of chunk sizes, so
// that every construct can land on a seam between reads. Writes behave as in a memory stream.
class ShortReadStream : public Stream {
  public:
    ShortReadStream(std::string bytes, std::vector<std::int64_t> chunks)
        : m_data(std::move(bytes)), m_chunks(std::move(chunks)) {}

    std::int64_t read(char* buf, std::int64_t count) override {
        std::int64_t chunk = m_chunks[m_next++ % m_chunks.size()];
        std::int64_t n = std::min({count, chunk, size() - m_pos});
        if (n <= 0) return 0;
        std::memcpy(buf, m_data.data() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void seek(std::int64_t pos) override { m_pos = pos < 0 ? 0 : pos; }

  private:
    std::string m_data;
    std::vector<std::int64_t> m_chunks;
    std::size_t m_next = 0;
    std::int64_t m_pos = 0;
};

// How a load ended: the saved bytes of the tree, or the error with its offset.
struct LoadOutcome {
    bool loaded = false;
    std::string error;
    std::int64_t offset = -1;
    std::int64_t stop = -1; // the stream position a successful load left
    std::string saved;

    friend bool operator==(const LoadOutcome&, const LoadOutcome&) = default;
    std::string describe() const {
        if (!loaded) return "error at " + std::to_string(offset) + ": " + error;
        return "loaded, stopped at " + std::to_string(stop) + ", saved as:\n" + saved;
    }
};

// Loads from the stream and saves what loaded, calling before_save in between; only the
// library's own error may come out of a load. Any other exception ends the run as a crash.
inline LoadOutcome load_and_save(TOrqSimpleXML& doc, Stream& in,
                                 const std::function<void(TOrqSimpleXML&)>& before_save = {}) {
    LoadOutcome out;
    try {
        doc.LoadFromStream(in);
    } catch (const EOrqSimpleXMLError& e) {
        out.error = e.what();
        out.offset = e.offset();
        return out;
    }
    out.loaded = true;
    out.stop = in.position();
    if (before_save) before_save(doc);
    MemoryStream saved;
    doc.SaveToStream(saved);
    out.saved = saved.take_data();
    return out;
}

// A document as UTF-16 and the UTF-8 it stands for. Valid UTF-8 in the fuzzer's bytes stays the
// same characters; any other byte becomes the character of that code, so the UTF-16 is always
// well formed and the two are always the same text.
struct Utf16Twin {
    std::string utf8;
    std::string utf16;
};

inline Utf16Twin utf16_twin(std::string_view bytes, bool big_endian, bool bom) {
    Utf16Twin twin;
    if (bom) twin.utf16 = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    const auto put = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        twin.utf16 += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    };
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        int len = utf8_character(p + i, bytes.size() - i, cp);
        if (len <= 0) {
            cp = p[i];
            len = 1;
            if (cp < 0x80) {
                twin.utf8.push_back(static_cast<char>(cp));
            } else {
                twin.utf8.push_back(static_cast<char>(0xC0 | cp >> 6));
                twin.utf8.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        } else {
            twin.utf8.append(bytes.substr(i, static_cast<std::size_t>(len)));
        }
        i += static_cast<std::size_t>(len);
        if (cp < 0x10000) {
            put(cp);
        } else {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return twin;
}

// How a layout target lays its document out, from the input's first byte: bits 0-1 the line
// end, bits 2-4 the number of spaces in the indent (0 to 7), bit 5 a tab instead, bit 6 keep
// text; with bit 7 the byte after it says what of the input's layout is kept (bits 0-1 the empty
// lines between siblings, 0 to 2; bit 2 attribute breaks). The rest is the document.
struct LayoutRun {
    std::string indent;
    std::string_view line_break;
    bool keep_text = false;
    nivlo::KeptLayout kept;
    std::string document;
};

inline std::optional<LayoutRun> layout_run_of(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view kLineBreaks[] = {"\r\n", "\n", "\r", "\r\n"};
    if (size < 1) return std::nullopt;
    const std::uint8_t settings = *data++;
    --size;
    LayoutRun run;
    run.indent = settings & 0x20 ? std::string("\t") : std::string((settings >> 2) & 7u, ' ');
    run.line_break = kLineBreaks[settings & 3u];
    run.keep_text = (settings & 0x40) != 0;
    if ((settings & 0x80) != 0 && size > 0) {
        const std::uint8_t how = *data++;
        --size;
        run.kept = {std::min<std::uint32_t>(how & 3u, 2), (how & 4u) != 0};
    }
    run.document = bytes_of(data, size);
    return run;
}

// A document that loads and saves as the run says.
inline void set_up(TOrqSimpleXML& doc, const LayoutRun& run) {
    doc.SetOptions({sxoAutoIndent});
    doc.SetIndentString(run.indent);
    doc.set_line_break(run.line_break);
    doc.set_keep_text(run.keep_text);
    doc.set_blank_lines(run.kept.blank_lines);
    doc.set_keep_attribute_breaks(run.kept.attribute_breaks);
}

} // namespace nivlo::fuzz
