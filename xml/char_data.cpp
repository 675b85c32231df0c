// Character data nodes: comments, CDATA sections and runs of text.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "block_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

using nivlo::BlockReader;
using nivlo::one_byte;

namespace {

// Appends bytes up to the next byte equal to stop (not examined) and returns whether it was found.
bool take_run_until(BlockReader& in, nivlo::ByteBuilder& out, char stop) {
    std::string_view rest = in.rest();
    const void* hit = std::memchr(rest.data(), stop, rest.size());
    std::size_t run =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()) : rest.size();
    out.append(rest.substr(0, run));
    in.skip(run);
    return hit != nullptr;
}

// 0x80 in every byte of word that equals b, 0 in every other byte (exact, with no carries
// between bytes).
std::uint64_t bytes_equal(std::uint64_t word, unsigned char b) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t t = word ^ (0x0101010101010101ull * b);
    return ~(((t & kLow7) + kLow7) | t | kLow7);
}

void write_line(nivlo::Stream& s, std::string_view prefix, std::string_view open, std::string_view value,
                std::string_view close) {
    s.write_all(prefix);
    s.write_all(open);
    s.write_all(value);
    s.write_all(close);
    s.write_all(s.line_break());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Comment: "<!--" ... "-->". A "--" inside is data only when exactly one byte and ">" follow it.

void TOrqSimpleXMLElemComment::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    enum class CommentState {
        expect_lt,
        expect_bang,
        expect_dash1,
        expect_dash2,              // opening, states 1-4
        in_data,                   // 5
        after_dash,                // 6
        after_two_dashes,          // 7
        after_two_dashes_and_byte, // 7, waiting to see the byte after b
    };
    BlockReader in(Stream, Document);
    CommentState state = CommentState::expect_lt;
    // Reused from comment to comment; see ByteBuilder.
    static thread_local nivlo::ByteBuilder t_comment;
    static thread_local bool t_comment_in_use = false;
    nivlo::LentBuilder lent(t_comment, t_comment_in_use);
    nivlo::ByteBuilder& v = lent.get();
    unsigned char held = 0;
    bool closed = false;
    static constexpr char kOpening[] = "<!--";

    while (!closed && in.refill()) {
        // The data is copied as it goes: nothing before this block is looked at again.
        Stream.forget_before(in.pos());
        while (!closed && in.has_byte()) {
            if (state == CommentState::in_data) {
                if (!take_run_until(in, v, '-')) break;
            }
            unsigned char c = in.next();
            std::int64_t at = in.pos() - 1;
            switch (state) {
            case CommentState::expect_lt:
            case CommentState::expect_bang:
            case CommentState::expect_dash1:
            case CommentState::expect_dash2: {
                int step = static_cast<int>(state);
                if (c != static_cast<unsigned char>(kOpening[step]))
                    FmtError(nivlo::msg::kCommentExpected,
                             {std::string_view(&kOpening[step], 1), one_byte(c)}, at);
                state = static_cast<CommentState>(step + 1);
                break;
            }
            case CommentState::in_data:
                if (c == '-')
                    state = CommentState::after_dash;
                else
                    v.push_back(static_cast<char>(c));
                break;
            case CommentState::after_dash:
                if (c == '-') {
                    state = CommentState::after_two_dashes;
                } else {
                    v.push_back('-');
                    v.push_back(static_cast<char>(c));
                    state = CommentState::in_data;
                }
                break;
            case CommentState::after_two_dashes:
                if (c == '>') {
                    closed = true;
                } else {
                    held = c;
                    state = CommentState::after_two_dashes_and_byte;
                }
                break;
            case CommentState::after_two_dashes_and_byte:
                // The byte after the held one is only looked at: it is data in any case.
                if (c != '>') Error(nivlo::msg::kCommentDoubleHyphen, at);
                v.append("--");
                v.push_back(static_cast<char>(held));
                v.push_back(static_cast<char>(c));
                state = CommentState::in_data;
                break;
            }
        }
    }
    if (!closed) {
        if (state == CommentState::after_two_dashes_and_byte)
            Error(nivlo::msg::kCommentDoubleHyphen, in.pos());
        Error(nivlo::msg::kCommentEnd, in.pos());
    }
    SetValue(v.take());
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemComment::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    write_line(Stream, IndentPrefix, "<!--", Value(), "-->");
    if (Document != nullptr) Document->DoSaveProgress();
}

// ---------------------------------------------------------------------------------------------
// CDATA: "<![CDATA[" ... "]]>"; the data is kept byte for byte.

void TOrqSimpleXMLElemCData::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    static constexpr std::string_view kOpening = "<![CDATA[";
    constexpr int kInData = 10, kAfterBracket = 11, kAfterTwoBrackets = 12;
    BlockReader in(Stream, Document);
    int state = 1;
    static thread_local nivlo::ByteBuilder t_cdata;
    static thread_local bool t_cdata_in_use = false;
    nivlo::LentBuilder lent(t_cdata, t_cdata_in_use);
    nivlo::ByteBuilder& v = lent.get();
    bool closed = false;

    while (!closed && in.refill()) {
        // The data is copied as it goes: nothing before this block is looked at again.
        Stream.forget_before(in.pos());
        while (!closed && in.has_byte()) {
            if (state == kInData && !take_run_until(in, v, ']')) break;
            unsigned char c = in.next();
            std::int64_t at = in.pos() - 1;
            if (state <= 9) {
                char expected = kOpening[static_cast<std::size_t>(state - 1)];
                if (c != static_cast<unsigned char>(expected))
                    FmtError(nivlo::msg::kCDataExpected, {std::string_view(&expected, 1), one_byte(c)}, at);
                ++state;
            } else if (state == kInData) {
                if (c == ']')
                    state = kAfterBracket;
                else
                    v.push_back(static_cast<char>(c));
            } else if (state == kAfterBracket) {
                if (c == ']') {
                    state = kAfterTwoBrackets;
                } else {
                    v.push_back(']');
                    v.push_back(static_cast<char>(c));
                    state = kInData;
                }
            } else {
                if (c == '>') {
                    closed = true;
                } else {
                    // No step back: a third "]" goes to the data with the two before it.
                    v.append("]]");
                    v.push_back(static_cast<char>(c));
                    state = kInData;
                }
            }
        }
    }
    if (!closed) Error(nivlo::msg::kCDataEnd, in.pos());
    SetValue(v.take());
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemCData::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    write_line(Stream, IndentPrefix, "<![CDATA[", Value(), "]]>");
    if (Document != nullptr) Document->DoSaveProgress();
}

// ---------------------------------------------------------------------------------------------
// Text: up to the next "<"; each run of spaces becomes one blank, TAB, CR and LF stay.

void TOrqSimpleXMLElemText::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    BlockReader in(Stream, Document);
    // Built in a buffer that keeps its capacity from text to text.
    static thread_local nivlo::ByteBuilder t_text;
    static thread_local bool t_text_in_use = false;
    nivlo::LentBuilder lent(t_text, t_text_in_use);
    nivlo::ByteBuilder& v = lent.get();
    bool after_blank = false;
    bool ended = false;

    while (!ended && in.refill()) {
        // The text is copied as it goes: nothing before this block is looked at again.
        Stream.forget_before(in.pos());
        std::string_view rest = in.rest();
        const std::size_t n = rest.size();
        // Bytes from `from` on are kept and not yet copied; a space right after a space is
        // dropped, and "<" ends the text. Eight bytes are looked at in one step while none of
        // them does either.
        std::size_t from = 0, at = 0;
        while (at < n) {
            std::size_t stop = n;
            while (at + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, rest.data() + at, 8);
                const std::uint64_t spaces = bytes_equal(word, ' ');
                const std::uint64_t marks =
                    (spaces & ((spaces << 8) | (after_blank ? 0x80u : 0u))) | bytes_equal(word, '<');
                if (marks != 0) {
                    stop = at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
                    break;
                }
                after_blank = (spaces >> 63) != 0;
                at += 8;
            }
            if (stop == n) {
                for (; at < n; ++at) {
                    const char c = rest[at];
                    if (c == '<' || (c == ' ' && after_blank)) break;
                    after_blank = c == ' ';
                }
                stop = at;
                if (stop == n) break;
            }
            v.append(rest.substr(from, stop - from));
            if (rest[stop] == '<') {
                ended = true;
                from = at = stop;
                break;
            }
            // A second space of a run: dropped.
            from = at = stop + 1;
            after_blank = true;
        }
        if (!ended) {
            v.append(rest.substr(from));
            from = n;
        }
        in.skip(from);
    }
    TOrqSimpleXML* doc = SimpleXML();
    if (doc != nullptr && !doc->plain_values()) {
        std::string decoded(v.view());
        v.clear();
        doc->DoDecodeValue(decoded);
        SetValue(decoded);
    } else {
        SetValue(v.take());
    }
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemText::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                         TOrqSimpleXML* Document) {
    if (!Value().empty()) {
        TOrqSimpleXML* doc = SimpleXML();
        if (doc != nullptr && !doc->plain_values()) {
            std::string w(Value());
            doc->DoEncodeValue(w);
            write_line(Stream, IndentPrefix, "", w, "");
        } else {
            write_line(Stream, IndentPrefix, "", Value(), "");
        }
    }
    if (Document != nullptr) Document->DoSaveProgress();
}
