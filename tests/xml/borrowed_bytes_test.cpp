// Tokens point into the bytes the tokenizer holds: a start tag's attributes are copied only when
// the tag runs across the end of a block, and a token's names and values when a token that still
// views them is alive as the held bytes move. Here the stream writes over its last block before it
// hands out the next, so that a string still pointing at bytes let go reads "#" instead of its own
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

TEST(BorrowedBytes, AttributesHoldTheirBytesAcrossEveryBlockEdge) {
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

// A token as a line: its kind, names and value.
std::string shown(const nivlo::Token& t) {
    std::string out = std::to_string(static_cast<int>(t.kind));
    switch (t.kind) {
    case nivlo::TokenKind::start_tag:
        out += " <" + std::string(t.prefix.view()) + "|" + std::string(t.name.view());
        if (t.complete) out += t.empty_element ? "/>" : ">";
        break;
    case nivlo::TokenKind::end_tag:
        out += " </" + std::string(t.name.view()) + "|" + std::string(t.closes.view()) + ">";
        break;
    case nivlo::TokenKind::end_of_input: break;
    default: out += " [" + std::string(t.value.view()) + "]";
    }
    return out;
}

// Reads the whole input, holding the last `held` tokens as the writer holds its look-ahead, and
// shows each token as read and again once `held - 1` more were read after it; every value whole.
// fresh: each token is a new object, gone before the next is read, instead.
std::string tokens_of(nivlo::Stream& in, std::int64_t block, std::size_t piece, bool strict, std::size_t held,
                      bool fresh = false) {
    nivlo::Tokenizer tokenizer(in, block);
    tokenizer.set_piece_size(piece);
    tokenizer.set_strict(strict);
    tokenizer.begin(nivlo::Tokenizer::Mode::document);
    std::vector<std::unique_ptr<nivlo::Token>> ring(held);
    std::vector<std::string> as_read(held);
    std::string out;
    for (std::size_t n = 0;; ++n) {
        std::unique_ptr<nivlo::Token>& slot = ring[n % held];
        if (fresh || slot == nullptr) slot = std::make_unique<nivlo::Token>();
        nivlo::Token& t = *slot;
        const bool more = tokenizer.next(t);
        std::string line = shown(t);
        while (t.more) {
            tokenizer.next_piece(t);
            line += "+" + shown(t);
        }
        if (t.kind == nivlo::TokenKind::start_tag) line += " a" + std::to_string(t.attribute_count);
        out += "\n" + line;
        as_read[n % held] = line;
        // The oldest token held is shown again, as it was read; pieces show only the last.
        const std::size_t oldest = (n + 1) % held;
        if (!fresh && n + 1 >= held && ring[oldest] != nullptr) {
            const std::string& then = as_read[oldest];
            const std::size_t cut = then.rfind('+');
            std::string again = shown(*ring[oldest]);
            if (ring[oldest]->kind == nivlo::TokenKind::start_tag)
                again += " a" + std::to_string(ring[oldest]->attribute_count);
            EXPECT_EQ(again, cut == std::string::npos ? then : then.substr(cut + 1)) << "held " << held;
        }
        if (!more) break;
        if (fresh) slot.reset();
    }
    return out;
}

// Names and values of every kind, each in a form that reads as a view and in one the reader
// changes (runs of spaces made one, an end tag's name of other case, marks that are data).
const char* const kTokenInputs[] = {
    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><!-- a - b --><?pi a?b>?>"
    "<p:r xmlns:p=\"urn:p\">text  with   runs<p:e  a=\"1\"/><x:y:z>t</x:y:z  >"
    "<![CDATA[a]b]]]c]]>]]><q>kept</Q><w>long text that runs over several blocks of the stream</w>"
    "<!--x--y>--></p:r><!-- after -->",
    "<r xml:space=\"preserve\"> <a>  two  </a> <b/>\n<c>x</c></r>",
};

TEST(BorrowedBytes, TokensHoldTheirBytesWhileTheyLive) {
    for (const char* input : kTokenInputs) {
        nivlo::MemoryStream whole{std::string(input)};
        const std::string expected = tokens_of(whole, nivlo::kBlockSize, 0, false, 1);
        ASSERT_EQ(expected.find('#'), std::string::npos) << expected;
        // Three tokens as the writer holds them, and more than the tokenizer lists at once.
        for (const std::size_t held : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
            for (const std::size_t piece : {std::size_t{0}, std::size_t{5}}) {
                for (const std::size_t chunk : {1, 2, 3, 7, 64}) {
                    ScribblingStream in(input, chunk);
                    const std::string got = tokens_of(in, static_cast<std::int64_t>(chunk), piece, false, held);
                    if (piece == 0)
                        EXPECT_EQ(got, expected) << "held " << held << ", blocks of " << chunk;
                    else
                        EXPECT_EQ(got.find('#'), std::string::npos) << got;
                }
            }
        }
    }
}

TEST(BorrowedBytes, AStrictReadingAndTokensGoneBeforeTheNextReadGiveTheSame) {
    const std::string input = "<p:r xmlns:p=\"urn:p\"><p:e a=\"1\">some text</p:e ><!-- c --><?pi x?></p:r>";
    nivlo::MemoryStream whole(input);
    const std::string expected = tokens_of(whole, nivlo::kBlockSize, 0, false, 1);
    for (const bool strict : {false, true}) {
        for (const std::size_t chunk : {1, 3, 64}) {
            ScribblingStream in(input, chunk);
            EXPECT_EQ(tokens_of(in, static_cast<std::int64_t>(chunk), 0, strict, 2, true), expected)
                << "strict " << strict << ", blocks of " << chunk;
        }
    }
}

TEST(BorrowedBytes, ATokenKeepsItsBytesWhenItsTokenizerGoes) {
    nivlo::Token t;
    {
        ScribblingStream in("<a>one</a>", 64);
        nivlo::Tokenizer tokenizer(in, 64);
        tokenizer.begin(nivlo::Tokenizer::Mode::document);
        ASSERT_TRUE(tokenizer.next(t));
        ASSERT_TRUE(tokenizer.next(t));
    }
    EXPECT_EQ(t.value.view(), "one");
    EXPECT_FALSE(t.value.lent());
}

} // namespace
