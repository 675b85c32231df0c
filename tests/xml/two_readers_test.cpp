// A large file is read by two threads: the second takes parts of it from the back, each starting
// at what looks like the boundary between two of the root's children. Whatever the bytes hold there, the
// tree, the output and any error must be those of one reader going from start to end: here every document is
// loaded both ways, through LoadFromFile and from a stream that a single reader takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "element_reader.h"
#include "node_pool.h"
#include "orq_simple_xml.h"
#include "xml/test_streams.h"
#include "xml/tree_digest.h"

namespace {

using nivlo::test::catch_error;
using nivlo::test::tree_digest;

// count records of about 60 bytes; the marker is put in front of record number marked_at.
std::string records(std::size_t count, std::size_t marked_at = SIZE_MAX, std::string_view marker = {},
                    std::string_view root_end = "</root>") {
    std::string doc = "<?xml version=\"1.0\"?>\n<root kind=\"test\">\n";
    doc.reserve(count * 64 + 64);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == marked_at) doc.append(marker);
        doc += "  <rec id=\"" + std::to_string(i) + "\"><name>n" + std::to_string(i % 97) +
               "</name>  text  </rec>\n";
    }
    doc.append(root_end);
    doc.append("\n");
    return doc;
}

struct Outcome {
    bool failed = false;
    std::string message;
    std::int64_t offset = -1;
    std::uint64_t tree = 0;
    std::string output;
};

Outcome outcome(TOrqSimpleXML& doc, const nivlo::test::RaisedError& error) {
    Outcome o{error.raised, error.message, error.offset, tree_digest(doc), {}};
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    o.output = out.data();
    return o;
}

Outcome by_one_reader(const std::string& bytes) {
    TOrqSimpleXML doc;
    nivlo::MemoryStream in(bytes);
    auto error = catch_error([&] { doc.load_whole_input(in); });
    return outcome(doc, error);
}

Outcome from_file(const std::string& bytes) {
    // Tests run in parallel: each has a file of its own.
    std::string path = ::testing::TempDir() + "nivlo_two_readers_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fclose(f), 0);
    TOrqSimpleXML doc;
    auto error = catch_error([&] { doc.LoadFromFile(path); });
    std::remove(path.c_str());
    return outcome(doc, error);
}

void expect_same(const Outcome& two, const Outcome& one) {
    EXPECT_EQ(two.failed, one.failed);
    EXPECT_EQ(two.message, one.message);
    EXPECT_EQ(two.offset, one.offset);
    EXPECT_EQ(two.tree, one.tree);
    EXPECT_TRUE(two.output == one.output);
}

// Small documents reach the two-thread reading with the threshold lowered.
class TwoReaders : public ::testing::Test {
  protected:
    void SetUp() override { nivlo::g_split_min_bytes = 1024; }
    void TearDown() override {
        nivlo::g_split_min_bytes = std::int64_t{16} << 20;
        nivlo::g_split_parts = 16;
    }
};

TEST_F(TwoReaders, EveryDocumentLoadsAsWithOneReader) {
    constexpr std::size_t kCount = 4000; // about 240 KiB
    constexpr std::size_t kMiddle = kCount / 2;
    // Where the look-alike boundary the second reader starts at is part of something larger that
    // spans the middle, the first reader passes it and the second one's work is dropped.
    std::string look_alikes;
    for (int i = 0; i < 20000; ++i)
        look_alikes += " </rec>\n  <rec id=\"x\">";
    const std::string in_comment = "<!--" + look_alikes + " -->\n";
    const std::string in_cdata = "<![CDATA[" + look_alikes + "]]>\n";
    std::string spanning = "<wrap>";
    for (int i = 0; i < 30000; ++i)
        spanning += "<rec>" + std::to_string(i) + "</rec>\n";
    spanning += "</wrap>\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool second_reader_used;
    } cases[] = {
        {"plain records", records(kCount), true},
        {"one line",
         [] {
             std::string d = records(kCount);
             std::erase(d, '\n');
             return d;
         }(),
         true},
        {"look-alike in a comment", records(kCount, kMiddle, in_comment), false},
        {"look-alike in CDATA", records(kCount, kMiddle, in_cdata), false},
        {"a child spans the middle", records(kCount, kMiddle, spanning), false},
        {"error in the second half", records(kCount, kMiddle + 300, "<rec a=b>"), false},
        {"error in the first half", records(kCount, 100, "<rec a=b>"), false},
        {"wrong end tag of the root", records(kCount, SIZE_MAX, {}, "</rot>"), true},
        {"no end tag of the root", records(kCount, SIZE_MAX, {}, ""), true},
        {"text after the root", records(kCount, SIZE_MAX, {}, "</root> trailing"), true},
        {"records after the root", records(50) + records(kCount).substr(22), false},
        {"text children between records", records(kCount, kMiddle + 5, "loose text "), true},
    };
    // With two parts the one point lies half way and each case goes one known way. With more,
    // where the readers meet depends on their speeds, so a look-alike may lie in a part the
    // first reader takes for itself: only the outcome is certain then.
    for (std::size_t parts : {2, 16}) {
        nivlo::g_split_parts = parts;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", parts " + std::to_string(parts));
            const std::int64_t taken = nivlo::g_splits_taken.load();
            expect_same(from_file(c.bytes), by_one_reader(c.bytes));
            if (parts == 2 || c.second_reader_used) {
                EXPECT_EQ(nivlo::g_splits_taken.load() - taken, c.second_reader_used ? 1 : 0);
            }
        }
    }
}

TEST_F(TwoReaders, ALoadWatchedByAHandlerUsesOneReader) {
    // Handlers must see the reading in order and on the caller's thread.
    const std::string bytes = records(4000);
    std::string path = ::testing::TempDir() + "nivlo_two_readers_events.xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
    TOrqSimpleXML doc;
    int calls = 0;
    doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t, std::int32_t) { ++calls; };
    const std::int64_t taken = nivlo::g_splits_taken.load();
    doc.LoadFromFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(nivlo::g_splits_taken.load(), taken);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(tree_digest(doc), by_one_reader(bytes).tree);
}

TEST_F(TwoReaders, RepeatedLoadsReuseTheMemoryOfTheTreesBefore) {
    // Trees are built on the library's worker threads but cleared on the caller's: the memory
    // they give back must serve the next load instead of staying with the thread that freed it.
    const std::string bytes = records(30000); // about 2 MiB, read by two threads
    std::string path = ::testing::TempDir() + "nivlo_two_readers_reuse.xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
    const std::int64_t taken = nivlo::g_splits_taken.load();
    std::size_t after_two = 0;
    {
        TOrqSimpleXML doc;
        doc.LoadFromFile(path);
        doc.LoadFromFile(path);
        after_two = nivlo::pool_chunk_bytes();
        for (int i = 0; i < 6; ++i)
            doc.LoadFromFile(path);
    }
    // A tree freed on a thread that then ends serves the next load too.
    std::thread([&] {
        TOrqSimpleXML other;
        other.LoadFromFile(path);
    }).join();
    {
        TOrqSimpleXML again;
        again.LoadFromFile(path);
    }
    std::remove(path.c_str());
    EXPECT_EQ(nivlo::g_splits_taken.load() - taken, 10);
    // One tree is some megabytes of chunks; seven more loads may add a little, not seven trees.
    EXPECT_LT(nivlo::pool_chunk_bytes() - after_two, std::size_t{1} << 20);
}

TEST(TwoReadersOnLargeFiles, AReaderThatNeedsBytesAlreadyGivenBackStartsOver) {
    // From 16 MiB on both readers give the input's pages back as they go; when the second
    // reader's work is dropped after it gave some back, the load starts over from the file.
    // Pages go in whole 2 MiB units, so the parts here are halves: smaller parts of this file
    // would seldom hold one.
    nivlo::g_split_parts = 2;
    struct Reset {
        ~Reset() { nivlo::g_split_parts = 16; }
    } reset;
    constexpr std::size_t kCount = 360000; // about 18 MiB
    struct Case {
        const char* what;
        std::string bytes;
        int restarts;
    } cases[] = {
        {"plain records", records(kCount), 0},
        {"error in the second half", records(kCount, kCount * 3 / 4, "<rec a=b>"), 1},
        {"a child spans the middle",
         [] {
             // Half of its 10 MiB lie behind the middle: the second reader gives pages back.
             std::string wrap = "<wrap>";
             for (int i = 0; i < 700000; ++i)
                 wrap += "<rec>" + std::to_string(i) + "</rec>\n";
             wrap += "</wrap>\n";
             return records(kCount / 2, kCount / 4, wrap);
         }(),
         1},
    };
    // Fewer than a run of root children before one that holds everything: no second reader.
    std::string nested = "<root><meta/><meta/><wrap>";
    for (int i = 0; i < 900000; ++i)
        nested += "<meta k=\"" + std::to_string(i) + "\"/>\n";
    nested += "</wrap></root>";
    const std::int64_t taken = nivlo::g_splits_taken.load();
    const std::int64_t restarted = nivlo::g_split_restarts.load();
    expect_same(from_file(nested), by_one_reader(nested));
    EXPECT_EQ(nivlo::g_splits_taken.load(), taken);
    EXPECT_EQ(nivlo::g_split_restarts.load(), restarted);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.bytes.size(), std::size_t{16} << 20);
        const std::int64_t restarts = nivlo::g_split_restarts.load();
        expect_same(from_file(c.bytes), by_one_reader(c.bytes));
        EXPECT_EQ(nivlo::g_split_restarts.load() - restarts, c.restarts);
    }

    // In many parts, each part gives back its pages up to the next point once it is read; the
    // first reader must still find everything it takes over.
    nivlo::g_split_parts = 16;
    const std::string plain = records(kCount);
    const std::int64_t taken_before = nivlo::g_splits_taken.load();
    const std::int64_t restarts = nivlo::g_split_restarts.load();
    expect_same(from_file(plain), by_one_reader(plain));
    EXPECT_EQ(nivlo::g_splits_taken.load() - taken_before, 1);
    EXPECT_EQ(nivlo::g_split_restarts.load(), restarts);
}

} // namespace
