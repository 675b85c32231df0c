// The short string the tree keeps its attribute names and values in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "perf/byte_copy.h"
#include "perf/compact_string.h"

using nivlo::CompactString;

namespace {

// Steps by 37 modulo 256. As 37 is odd, all 256 byte values occur before one repeats: 200, 237, 18
// and so on. The NUL comes first at index 216, so only lengths from 217 up contain one.
std::string bytes_of_length(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 37 + 200) & 0xFF)); // NULs and bytes >= 128 included
    return s;
}

} // namespace

TEST(CompactString, HoldsEveryLengthOnEitherSideOfTheInlineLimit) {
    // Lengths 14 to 17 surround the inline limit, 255 and 256 surround what one byte can count,
    // and 70000 does not fit 16 bits.
    for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 17u, 255u, 256u, 513u, 70000u}) {
        SCOPED_TRACE(n);
        const std::string text = bytes_of_length(n);
        CompactString s(text);
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.empty(), n == 0);

        CompactString copy(s);
        EXPECT_EQ(copy.view(), text);
        CompactString moved(std::move(copy));
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty()) << "a moved-from string is empty, not sharing the block";

        // Starts with other content, so each assignment below has to replace something.
        CompactString target("short");
        target = s;
        EXPECT_EQ(target.view(), text);
        target = std::move(moved);
        EXPECT_EQ(target.view(), text);
        target = "x";
        EXPECT_EQ(target, "x");
        EXPECT_EQ(s.str(), text) << "the original is untouched by what its copies did";
    }
}

TEST(CompactString, AssigningAPartOfItselfKeepsTheBytes) {
    for (std::size_t n : {5u, 10u, 15u, 18u, 40u}) {
        CompactString s(bytes_of_length(n));
        const std::string expected = bytes_of_length(n).substr(3);
        s = s.view().substr(3);
        EXPECT_EQ(s.view(), expected);
        const CompactString& same = s;
        s = same;
        EXPECT_EQ(s.view(), expected);
    }
}

// The short copy moves small lengths in overlapping pieces: every length across its steps must
// land exactly, without touching a byte on either side of the target.
TEST(ByteCopy, CopiesEveryLengthExactlyAndNothingBeyond) {
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::string from = bytes_of_length(n);
        // One guard byte on each side of the target. For n = 0 the result must be "##".
        std::string to(n + 2, '#');
        nivlo::copy_bytes(to.data() + 1, from.data(), n);
        EXPECT_EQ(to, "#" + from + "#");
    }
}

// A builder pointed at bytes held elsewhere reads them where they lie, and any change first
// makes them its own: the bytes pointed at never change, whatever follows.
TEST(ByteBuilder, BytesPointedAtAreReadInPlaceAndCopiedOnlyWhenChanged) {
    using Step = std::function<void(nivlo::ByteBuilder&)>;
    struct Row {
        const char* name;
        std::size_t own;     // bytes the builder held before (its block keeps them)
        std::size_t pointed; // length of the bytes it is pointed at
        Step change;
        std::function<std::string(const std::string& pointed)> expected;
    };
    const std::string added = bytes_of_length(70);
    const Row rows[] = {
        {"nothing changed", 0, 20, [](nivlo::ByteBuilder&) {}, [](const std::string& p) { return p; }},
        {"appended to", 5, 20, [&](nivlo::ByteBuilder& b) { b.append(added); },
         [&](const std::string& p) { return p + added; }},
        {"appended to, longer than its own block", 100, 600, [&](nivlo::ByteBuilder& b) { b.append(added); },
         [&](const std::string& p) { return p + added; }},
        {"one byte added", 0, 64, [](nivlo::ByteBuilder& b) { b.push_back('!'); },
         [](const std::string& p) { return p + "!"; }},
        {"nothing added", 3, 9, [](nivlo::ByteBuilder& b) { b.append({}); }, [](const std::string& p) { return p; }},
        {"cleared, then appended to", 30, 20,
         [&](nivlo::ByteBuilder& b) {
             b.clear();
             b.append(added);
         },
         [&](const std::string&) { return added; }},
        {"pointed at nothing, then appended to", 8, 0, [&](nivlo::ByteBuilder& b) { b.append(added); },
         [&](const std::string&) { return added; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string pointed = bytes_of_length(row.pointed);
        const std::string before = pointed;
        nivlo::ByteBuilder b;
        b.append(bytes_of_length(row.own));
        b.point_at(pointed);
        EXPECT_EQ(b.view().data(), pointed.data());
        row.change(b);
        EXPECT_EQ(b.view(), row.expected(pointed));
        EXPECT_EQ(b.size(), row.expected(pointed).size());
        EXPECT_EQ(pointed, before);
        // What it holds now survives the pointed bytes.
        const std::string held(b.view());
        const CompactString taken = b.take();
        EXPECT_EQ(taken.view(), held);
        EXPECT_TRUE(b.empty());
        if (taken.size() > 0) {
            EXPECT_NE(taken.view().data(), pointed.data());
        }
        // And the builder works on as before.
        b.append("xy");
        b.push_back('z');
        EXPECT_EQ(b.view(), "xyz");
    }
}

// A large value's block goes to the string whole; bytes pointed at are copied, being someone else's.
TEST(ByteBuilder, TakeHandsOverItsOwnBlockAndCopiesBytesPointedAt) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 512u, 513u, 5000u}) {
        SCOPED_TRACE(n);
        const std::string bytes = bytes_of_length(n);
        nivlo::ByteBuilder own;
        own.append(bytes);
        EXPECT_EQ(own.take().view(), bytes);
        EXPECT_TRUE(own.empty());
        nivlo::ByteBuilder pointing;
        pointing.point_at(bytes);
        EXPECT_EQ(pointing.take().view(), bytes);
        EXPECT_TRUE(pointing.empty());
    }
}

TEST(RareString, HoldsNothingWhileEmptyAndAnyTextOtherwise) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 600u}) {
        SCOPED_TRACE(n);
        const std::string text = bytes_of_length(n);
        nivlo::RareString s;
        EXPECT_TRUE(s.empty());
        s = text;
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.empty(), n == 0);

        nivlo::RareString copy(s);
        nivlo::RareString moved(std::move(copy));
        EXPECT_EQ(moved, text);
        EXPECT_TRUE(copy.empty());
        nivlo::RareString target;
        target = "old";
        target = moved;
        EXPECT_EQ(target, text);
        target = std::move(moved);
        EXPECT_EQ(target, text);
        target = "";
        EXPECT_TRUE(target.empty()) << "assigning nothing empties it";
        EXPECT_EQ(s.str(), text) << "the original is untouched by what its copies did";
    }
    nivlo::RareString part;
    part = "prefix";
    part = part.view().substr(2);
    EXPECT_EQ(part, "efix") << "a part of itself is kept whole";

    // The reserved prefix is shared between strings: changing one leaves the others as they are.
    nivlo::RareString a, b;
    a = "xml";
    b = a;
    a = "xmlns";
    EXPECT_EQ(b, "xml");
    b = "x";
    a = "xml";
    a = a.view().substr(1);
    EXPECT_EQ(a, "ml");
    nivlo::RareString c;
    c = "xml";
    EXPECT_EQ(c, "xml");
    EXPECT_EQ(b, "x");
}

// The marks are the holder's: no change of the text moves or drops them, and no text reads
// them as part of its pointer.
TEST(RareString, MarksStayWithTheHolderWhateverTheTextDoes) {
    const std::string long_text = bytes_of_length(600);
    const std::vector<std::function<void(nivlo::RareString&)>> changes = {
        [](nivlo::RareString& s) { s = "p"; },
        [&](nivlo::RareString& s) { s = long_text; },
        [](nivlo::RareString& s) { s = ""; },
        [](nivlo::RareString& s) { s.clear(); },
        [](nivlo::RareString& s) {
            nivlo::RareString other;
            other = "moved";
            other.set_mark(1, true);
            s = std::move(other);
            EXPECT_TRUE(other.empty());
            EXPECT_TRUE(other.mark(1)) << "the moved-from string keeps its own marks too";
        },
        [](nivlo::RareString& s) {
            nivlo::RareString other;
            other = "copied";
            s = other;
        },
    };
    for (unsigned marks = 0; marks < (1u << nivlo::RareString::kMarks); ++marks) {
        SCOPED_TRACE(marks);
        nivlo::RareString s;
        s = "start";
        for (unsigned i = 0; i < nivlo::RareString::kMarks; ++i)
            s.set_mark(i, (marks >> i) & 1u);
        for (const auto& change : changes) {
            change(s);
            for (unsigned i = 0; i < nivlo::RareString::kMarks; ++i)
                EXPECT_EQ(s.mark(i), ((marks >> i) & 1u) != 0);
        }
        EXPECT_EQ(s, "copied");
        EXPECT_FALSE(nivlo::RareString(s).mark(0) || nivlo::RareString(s).mark(2))
            << "a copy starts without marks";
        nivlo::RareString taken(std::move(s));
        EXPECT_EQ(taken, "copied");
        EXPECT_TRUE(s.empty());
        for (unsigned i = 0; i < nivlo::RareString::kMarks; ++i) {
            EXPECT_FALSE(taken.mark(i));
            EXPECT_EQ(s.mark(i), ((marks >> i) & 1u) != 0);
        }
    }
}
