// A start tag's attributes point into the bytes the tokenizer holds, and are copied only when
// the tag runs across the end of a block. Here the stream writes over its last block before it
// hands out the next, so that an attribute still pointing at bytes let go reads "#" instead of
// its own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "read/tokenizer.h"
#include "stream.h"

namespace {

// Hands out at most chunk bytes a read, always in the same storage, filled with "#" first.
class ScribblingStream : public nivlo::Stream {
  public:
    ScribblingStream(std::string bytes, std::size_t chunk) : m_data(std::move(bytes)), m_room(chunk, '#') {}

    std::string_view read_view(std::int64_t max) override {
        std::fill(m_room.begin(), m_room.end(), '#');
        const std::int64_t n =
            read(m_room.data(), std::min<std::int64_t>(max, static_cast<std::int64_t>(m_room.size())));
        return {m_room.data(), static_cast<std::size_t>(n)};
    }
    std::int64_t read(char* buf, std::int64_t count) override {
        const std::int64_t n = std::min(count, size() - m_pos);
        if (n <= 0) return 0;
        std::memcpy(buf, m_data.data() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_pos; }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void seek(std::int64_t pos) override { m_pos = pos; }

  private:
    std::string m_data;
    std::string m_room;
    std::int64_t m_pos = 0;
};

std::string written(const nivlo::Attribute& a) {
    return " " + std::string(a.prefix) + ":" + std::string(a.name) + "=" + std::string(a.value);
}

// Every token's attributes as read, each value whole however it came; the attributes also
// copied and moved (their own buffers go with them) right after they are read.
std::string attributes_of(nivlo::Stream& in, std::int64_t block, std::size_t piece, bool strict) {
    nivlo::Tokenizer tokenizer(in, block);
    tokenizer.set_piece_size(piece);
    tokenizer.set_strict(strict);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    nivlo::Token t;
    std::string out;
    while (tokenizer.next(t)) {
        out += "\n" + std::to_string(static_cast<int>(t.kind));
        // Other tokens leave the last list as it was, no longer held.
        if (t.kind != nivlo::TokenKind::start_tag && t.kind != nivlo::TokenKind::declaration &&
            t.kind != nivlo::TokenKind::stylesheet)
            continue;
        std::string cut;
        for (std::size_t done = 0;;) {
            for (; done < t.attribute_count; ++done) {
                const nivlo::Attribute& a = t.attributes[done];
                out += cut.empty() ? written(a) : cut + std::string(a.value);
                cut.clear();
            }
            if (!t.more) break;
            const nivlo::Attribute& a = t.attributes[t.attribute_count];
            if (cut.empty())
                cut = written(a);
            else
                cut += a.value;
            tokenizer.next_piece(t);
        }
        std::vector<nivlo::Attribute> copies(
            t.attributes.begin(), t.attributes.begin() + static_cast<std::ptrdiff_t>(t.attribute_count));
        std::vector<nivlo::Attribute> moved;
        for (nivlo::Attribute& a : copies)
            moved.push_back(std::move(a));
        for (std::size_t i = 0; i < moved.size() && piece == 0; ++i)
            EXPECT_EQ(written(moved[i]), written(t.attributes[i]));
    }
    return out;
}

TEST(BorrowedAttributes, HoldTheirBytesAcrossEveryBlockEdge) {
    const std::string long_value(300, 'v');
    const std::string inputs[] = {
        "<a xmlns:y=\"urn:y\" x=\"1\" y:z='two' long=\"" + long_value + "\" q=\"3\"/>",
        "<r><e a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\"/>"
        "<p:e xmlns:p=\"urn:p\" p:a=\"x:y\"\n   p:b = 'z' /></r>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><r xml:space=\"preserve\" k=\"\"> t </r>",
    };
    for (const std::string& input : inputs) {
        for (const bool strict : {false, true}) {
            nivlo::MemoryStream whole(input);
            const std::string expected = attributes_of(whole, nivlo::kBlockSize, 0, strict);
            ASSERT_EQ(expected.find('#'), std::string::npos);
            for (const std::size_t piece : {std::size_t{0}, std::size_t{4}}) {
                for (const std::size_t chunk : {1, 2, 3, 7, 64}) {
                    ScribblingStream in(input, chunk);
                    EXPECT_EQ(attributes_of(in, static_cast<std::int64_t>(chunk), piece, strict), expected)
                        << input << "\nstrict " << strict << ", pieces of " << piece << ", blocks of "
                        << chunk;
                }
            }
        }
    }
}

} // namespace
