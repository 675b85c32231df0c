// The readers and writers were made faster without changing a byte: these digests were taken
// from the first, straightforward version of the library, on generated documents of every shape.
// The deep messy documents hold mixed content; theirs were taken again when a text among other
// children stopped keeping the line break the writer had put after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <typeinfo>
#include <vector>

#include "docgen.h"
#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "write/writer.h"
#include "xml/test_streams.h"
#include "xml/tree_digest.h"

namespace {

using nivlo::bench::DocSpec;
using nivlo::bench::Layout;
using nivlo::bench::Shape;
using nivlo::test::fnv1a;
using nivlo::test::kFnvBasis;
using nivlo::test::tree_digest;

struct Golden {
    Shape shape;
    std::uint64_t scale;
    std::uint64_t seed;
    Layout layout;
    std::uint64_t tree;
    std::uint64_t output;
};

constexpr Golden kGolden[] = {
    {Shape::records, 262144, 1, Layout::messy, 0xa2163234affedc84ull, 0x248fb40d70b1f5cdull},
    {Shape::records, 262144, 7, Layout::messy, 0x54a58b190b2bcdb1ull, 0x444d92d56e55c559ull},
    {Shape::wide, 5000, 1, Layout::messy, 0x09862c53179a2592ull, 0xada7a81cff522b39ull},
    {Shape::wide, 5000, 7, Layout::messy, 0x6db5669b10e549ceull, 0xfd39d98626fbaab9ull},
    {Shape::deep, 500, 1, Layout::messy, 0x94a5f0d4ee61fb5aull, 0xf5446d01ce2ea711ull},
    {Shape::deep, 500, 7, Layout::messy, 0x16353931cdea530dull, 0xc8a601663872f357ull},
    {Shape::text, 262144, 1, Layout::messy, 0xef067ca91b68a053ull, 0xf8da9bde8cbbf9aaull},
    {Shape::text, 262144, 7, Layout::messy, 0xae8499e21fa15a07ull, 0x3af311609af19728ull},
    {Shape::attrs, 262144, 1, Layout::messy, 0xc0cd4e8cc24addddull, 0x02521f446ff07030ull},
    {Shape::attrs, 262144, 7, Layout::messy, 0x54811e0bcf9d5017ull, 0x0d1f81e9d34785dfull},
    {Shape::records, 262144, 1, Layout::one_line, 0x2432126a175894dcull, 0x1b30ef1e5cf665e9ull},
    {Shape::records, 262144, 7, Layout::one_line, 0xc1581cd6d0649756ull, 0xdc6300cb5905fa6full},
    {Shape::wide, 5000, 1, Layout::one_line, 0x2c4e111b8cccbf46ull, 0x95e0cc7c3fa86f3full},
    {Shape::wide, 5000, 7, Layout::one_line, 0x9fabc2ec3951b78eull, 0x1771f7e473fa9f8full},
    {Shape::deep, 500, 1, Layout::one_line, 0x72b4878b75698c36ull, 0xe27b3d8e823c9dd9ull},
    {Shape::deep, 500, 7, Layout::one_line, 0x2dc622683bd1ffffull, 0x18ed9a0f42501403ull},
    {Shape::text, 262144, 1, Layout::one_line, 0x4bd0597c1ccfc920ull, 0xa35a46e643b1f88full},
    {Shape::text, 262144, 7, Layout::one_line, 0xb3520b76d088a8ecull, 0x93131847f25e1505ull},
    {Shape::attrs, 262144, 1, Layout::one_line, 0x65074f973e5c635cull, 0xeb3b7442f7cdfd96ull},
    {Shape::attrs, 262144, 7, Layout::one_line, 0x61bcb2d30cf9a02full, 0x2599a05c76f283dcull},
};

TEST(GeneratedShapes, LoadAndSaveAsTheFirstVersionDid) {
    for (const Golden& g : kGolden) {
        DocSpec spec{g.shape, g.scale, g.seed, g.layout};
        SCOPED_TRACE(std::string(nivlo::bench::shape_name(g.shape)) + " seed " + std::to_string(g.seed) +
                     (g.layout == Layout::messy ? " messy" : " one line"));
        nivlo::MemoryStream in(nivlo::bench::generate_document(spec));
        TOrqSimpleXML doc;
        doc.SetOptions({sxoAutoIndent});
        doc.LoadFromStream(in);
        nivlo::MemoryStream out;
        doc.SaveToStream(out);
        EXPECT_EQ(tree_digest(doc), g.tree);
        EXPECT_EQ(fnv1a(kFnvBasis, out.data()), g.output);

        // Streamed from the reader to the writer without a tree: the same bytes.
        nivlo::MemoryStream again(nivlo::bench::generate_document(spec));
        nivlo::Tokenizer tokenizer(again);
        nivlo::MemoryStream streamed;
        nivlo::reindent(tokenizer, streamed, doc.IndentString(), {});
        EXPECT_EQ(fnv1a(kFnvBasis, streamed.data()), g.output);

        // Into a write buffer, as the job writes: whole lines go straight into its room, and
        // a small one makes every kind of line meet its end somewhere.
        for (std::size_t buffer : {std::size_t{1} << 20, std::size_t{61}}) {
            nivlo::MemoryStream input(nivlo::bench::generate_document(spec));
            nivlo::Tokenizer reader(input);
            nivlo::test::BufferedStream buffered(buffer);
            nivlo::reindent(reader, buffered, doc.IndentString(), {});
            EXPECT_EQ(fnv1a(kFnvBasis, buffered.data()), g.output) << buffer << "-byte buffer";
        }
    }
}

TEST(GeneratedShapes, ReadingAndWritingLargeFilesLosesNothing) {
    // LoadFromFile reads a file block by block and SaveToFile writes a file of its own; the tree
    // and the output must be those of the same bytes held in memory.
    for (Shape shape : {Shape::records, Shape::text}) {
        DocSpec spec{shape, 20u << 20, 3, Layout::messy};
        SCOPED_TRACE(std::string(nivlo::bench::shape_name(shape)));
        std::string bytes = nivlo::bench::generate_document(spec);
        // The whole suite also runs in other processes at once, each with its own file.
        std::string path = ::testing::TempDir() + "nivlo_large_input_" + std::to_string(::getpid()) + ".xml";
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            ASSERT_EQ(std::fclose(f), 0);
        }
        TOrqSimpleXML kept, released;
        kept.SetOptions({sxoAutoIndent});
        released.SetOptions({sxoAutoIndent});
        nivlo::MemoryStream in(std::move(bytes));
        kept.load_whole_input(in);
        released.LoadFromFile(path);
        std::remove(path.c_str());
        EXPECT_EQ(tree_digest(released), tree_digest(kept));
        nivlo::MemoryStream out_kept, out_released;
        kept.SaveToStream(out_kept);
        released.SaveToStream(out_released);
        EXPECT_TRUE(out_released.data() == out_kept.data());
        released.SaveToFile(path);
        nivlo::MemoryStream saved;
        saved.load_from_file(path);
        std::remove(path.c_str());
        EXPECT_TRUE(saved.data() == out_kept.data());
    }
}

} // namespace
