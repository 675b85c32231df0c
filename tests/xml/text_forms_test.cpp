// Text forms: what a file's first bytes say, and UTF-16 read as UTF-8 and written back, at every
// read size (a character or a surrogate pair cut between two reads is where decoders go wrong).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "encoding/forms.h"
#include "encoding/utf16.h"
#include "test_streams.h"

namespace {

using namespace std::string_literals;
using nivlo::InputForm;
using nivlo::TextForm;

// UTF-16 code units as the bytes of a file, in either order: written out unit by unit here, so
// that the expectations do not come from the code under test.
std::string utf16_bytes(std::u16string_view units, bool big_endian) {
    // The unit is cut with shifts and masks, so the result does not depend on the byte order of
    // the machine running the test. U+540D becomes 0D 54 in little-endian order and 54 0D in
    // big-endian.
    std::string out;
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Reads from wherever the stream stands, without rewinding, so a caller that wants the whole text
// again must seek first. An empty view is taken as the end, and each view is copied out before the
// next read is asked for.
std::string read_all(nivlo::Stream& in, std::int64_t block) {
    std::string out;
    for (std::string_view v = in.read_view(block); !v.empty(); v = in.read_view(block))
        out.append(v);
    return out;
}

// The same text three ways: ASCII, two- and three-byte characters, and a pair (U+1F600).
constexpr std::u16string_view kUnits = u"<a b=\"\u540D\u00E9\">x \U0001F600 y\r\n</a>";
// 27 bytes here against 22 units, or 44 bytes, in UTF-16. The sizes and offsets the tests below
// expect follow from these two lengths.
const std::string kUtf8 = "<a b=\"\xE5\x90\x8D\xC3\xA9\">x \xF0\x9F\x98\x80 y\r\n</a>";

TEST(TextForms, FirstBytesNameTheForm) {
    struct Row {
        const char* name;
        std::string head;
        TextForm form;
        bool utf16_bom;
    };
    // Heads that hold a NUL need the s suffix, since a plain literal turned into a std::string
    // would end at the first NUL. The utf16_bom column is true just for a UTF-16 mark: the UTF-8
    // mark leaves it false, and so does UTF-16 known by its "<?".
    const Row rows[] = {
        {"plain ASCII", "<?xm", TextForm::bytes, false},
        {"empty", "", TextForm::bytes, false},
        {"Shift-JIS text first", "\x83\x5C<a", TextForm::bytes, false},
        {"UTF-8 mark", "\xEF\xBB\xBF<", TextForm::utf8_bom, false},
        {"UTF-16 LE mark", "\xFF\xFE<\0"s, TextForm::utf16_le, true},
        {"UTF-16 BE mark", "\xFE\xFF\0<"s, TextForm::utf16_be, true},
        {"UTF-16 LE mark alone", "\xFF\xFE", TextForm::utf16_le, true},
        {"UTF-16 LE \"<?\"", "<\0?\0"s, TextForm::utf16_le, false},
        {"UTF-16 BE \"<?\"", "\0<\0?"s, TextForm::utf16_be, false},
        {"\"<\" then NUL then not \"?\" is not UTF-16", "<\0a\0"s, TextForm::bytes, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const InputForm form = nivlo::input_form_of(row.head);
        EXPECT_EQ(form.form, row.form);
        EXPECT_EQ(form.utf16_bom, row.utf16_bom);
    }
}

TEST(TextForms, EncodingsThatCannotPassAsBytesAreRefusedByName) {
    struct Row {
        std::string head;
        std::string message;
    };
    const std::string utf32 =
        "Invalid Document: UTF-32 files are not supported; save the file as UTF-8 or UTF-16";
    // Two of these heads begin like UTF-16 LE: FF FE is its mark, and "<" NUL starts its "<?". The
    // two NULs that follow must decide for UTF-32, so a check of the first two bytes alone would
    // take these files for UTF-16.
    const Row rows[] = {
        {"\0\0\0<"s, utf32},
        {"<\0\0\0"s, utf32},
        {"\0\0\xFE\xFF"s, utf32},
        {"\xFF\xFE\0\0"s, utf32},
        {"\x4C\x6F\xA7\x94",
         "Invalid Document: EBCDIC files are not supported; save the file as UTF-8 or UTF-16"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        try {
            // The added text shows that the first four bytes settle the matter, whatever follows
            // them. The returned form is not needed: reaching the next statement at all is the
            // failure.
            nivlo::input_form_of(row.head + "rest");
            ADD_FAILURE() << "not refused";
        } catch (const EOrqSimpleXMLError& e) {
            EXPECT_EQ(e.what(), row.message);
            EXPECT_EQ(e.offset(), 0);
        }
    }
}

TEST(Utf16Reader, GivesTheUtf8OfEveryCharacterAtEveryReadSize) {
    for (bool big_endian : {false, true})
        for (bool bom : {false, true})
            for (std::size_t chunk : nivlo::test::kChunkSizes) {
                SCOPED_TRACE(std::string(big_endian ? "BE" : "LE") + (bom ? " with mark, " : ", ") +
                             nivlo::test::chunk_name(chunk));
                // The mark goes into the file's bytes but not into the expected text, so the
                // reader has to step over it when its form says one is there.
                const std::string mark = !bom ? "" : big_endian ? "\xFE\xFF" : "\xFF\xFE";
                std::string bytes = mark + utf16_bytes(kUnits, big_endian);
                // A chunk of 0 stands for an undivided stream in memory. The first branch names
                // the base type because two unique_ptr types of different streams have no common
                // type for the conditional to take.
                auto raw = chunk == 0
                               ? std::unique_ptr<nivlo::Stream>(std::make_unique<nivlo::MemoryStream>(bytes))
                               : std::make_unique<nivlo::test::ChunkedStream>(bytes, chunk);
                nivlo::Utf16Reader reader(std::move(raw),
                                          {big_endian ? TextForm::utf16_be : TextForm::utf16_le, bom});
                // Blocks of 1 and 3 bytes are shorter than the pair's four UTF-8 bytes, so the
                // reader must hand out one character over several views. 8192 has room for the
                // whole text.
                for (std::int64_t block : {std::int64_t{1}, std::int64_t{3}, std::int64_t{8192}}) {
                    // The same reader serves every block size, so from the second round on this
                    // also tests a rewind after the end was reached.
                    reader.seek(0);
                    EXPECT_EQ(read_all(reader, block), kUtf8);
                    // The size is counted in UTF-8 bytes, 27, and not in the 44 or 46 bytes of the
                    // file.
                    EXPECT_EQ(reader.size(), static_cast<std::int64_t>(kUtf8.size()));
                }
                // Back to the middle of a character's bytes and on from there.
                reader.seek(7);
                // U+540D takes up bytes 6 to 8, so the text from 7 on starts with its last two
                // bytes, 90 8D.
                EXPECT_EQ(read_all(reader, 2), kUtf8.substr(7));
            }
}

TEST(Utf16Reader, SizeNeverFallsBelowWhatIsLeftBeforeTheEnd) {
    const std::string bytes = utf16_bytes(u"<?a?>   ", false);
    nivlo::Utf16Reader reader(std::make_unique<nivlo::test::ChunkedStream>(bytes, 2),
                              {TextForm::utf16_le, false});
    // The text is eight ASCII characters, so positions 0 to 7 each still have a byte ahead of
    // them. A size equal to the position there would announce the end too early.
    for (std::int64_t read = 0; read < 8; ++read) {
        EXPECT_GT(reader.size(), reader.position());
        reader.read_view(1);
    }
    EXPECT_TRUE(reader.read_view(1).empty());
    // Once the end has been met the size must be exact: 8 bytes of UTF-8 from 16 bytes of file.
    EXPECT_EQ(reader.size(), 8);
}

TEST(Utf16Reader, FaultsNameTheLineAndTheOffsetInTheFile) {
    struct Row {
        const char* name;
        std::string bytes;
        std::string message;
        std::int64_t offset;
    };
    const Row rows[] = {
        {"odd number of bytes", "\xFF\xFE" + utf16_bytes(u"<a>\n\r\n</a>", false) + "x",
         "Invalid Document: the UTF-16 text ends in half a character (an odd number of bytes) on line 3", 22},
        {"high surrogate before another character", utf16_bytes(u"<?a?>\n", false) + "\x3D\xD8" + "a\0"s,
         "Invalid Document: unpaired UTF-16 surrogate 0xD83D on line 2", 12},
        {"high surrogate at the end", utf16_bytes(u"<?a?>\r\r", true) + "\xD8\x3D",
         "Invalid Document: unpaired UTF-16 surrogate 0xD83D on line 3", 14},
        {"low surrogate alone", utf16_bytes(u"<?a?>", false) + "\x00\xDC"s,
         "Invalid Document: unpaired UTF-16 surrogate 0xDC00 on line 1", 10},
    };
    for (const Row& row : rows)
        for (std::size_t chunk : nivlo::test::kChunkSizes) {
            SCOPED_TRACE(std::string(row.name) + ", " + nivlo::test::chunk_name(chunk));
            try {
                // For chunk 0 the limit is 1 MiB, far more than any row holds, so the bytes need
                // no cutting.
                auto raw =
                    std::make_unique<nivlo::test::ChunkedStream>(row.bytes, chunk == 0 ? 1 << 20 : chunk);
                nivlo::Utf16Reader reader(std::move(raw), nivlo::input_form_of(row.bytes));
                read_all(reader, 8192);
                ADD_FAILURE() << "no fault";
            } catch (const nivlo::Utf16Error& e) {
                EXPECT_EQ(e.what(), row.message);
                EXPECT_EQ(e.offset(), row.offset);
            }
        }
}

TEST(Utf16Reader, MapsAUtf8OffsetBackToTheFile) {
    const std::string bytes = "\xFF\xFE" + utf16_bytes(kUnits, false);
    nivlo::Utf16Reader reader(std::make_unique<nivlo::MemoryStream>(bytes), {TextForm::utf16_le, true});
    // kUtf8: "<a b=\"" is 6 bytes, then U+540D (3), U+00E9 (2), "\">x " (4), the pair (4).
    EXPECT_EQ(reader.input_offset(0), 2);
    // Six one-unit characters after the mark: 2 + 6 * 2 = 14. Offset 8, the last byte of the same
    // character, maps to that character's start as well, and 9 is the first to reach the next
    // unit.
    EXPECT_EQ(reader.input_offset(6), 14);
    EXPECT_EQ(reader.input_offset(8), 14);
    EXPECT_EQ(reader.input_offset(9), 16);
    // The pair starts after 12 units, at 2 + 24 = 26. It fills two units, so the offset behind it,
    // 19, maps to 30.
    EXPECT_EQ(reader.input_offset(15), 26);
    EXPECT_EQ(reader.input_offset(19), 30);
    // An offset past the end gives the end of the file, 2 + 44 = 46.
    EXPECT_EQ(reader.input_offset(1000), static_cast<std::int64_t>(bytes.size()));
    // Asking for offsets must not move the reader: the text still comes out whole from its start.
    EXPECT_EQ(read_all(reader, 8192), kUtf8);
}

TEST(Utf16Writer, WritesUtf16WhereverTheWritesCutTheCharacters) {
    for (bool big_endian : {false, true})
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, kUtf8.size()}) {
            SCOPED_TRACE(std::string(big_endian ? "BE, " : "LE, ") + std::to_string(piece) +
                         " bytes per write");
            nivlo::MemoryStream out;
            nivlo::Utf16Writer writer(out, big_endian, true);
            // The last piece may be short, since substr stops at the end: with pieces of 5 the
            // write at 25 has 2 bytes.
            for (std::size_t at = 0; at < kUtf8.size(); at += piece)
                writer.write_all(std::string_view(kUtf8).substr(at, piece));
            writer.finish();
            EXPECT_EQ(out.data(), (big_endian ? "\xFE\xFF" : "\xFF\xFE") + utf16_bytes(kUnits, big_endian));
        }
    // A piece larger than the staging area goes straight through.
    std::string large(200000, 'x');
    nivlo::MemoryStream out;
    nivlo::Utf16Writer writer(out, false, false);
    // The lead byte of U+00E9 is left waiting, so the large write has to complete that character
    // before the run of x can go through.
    writer.write_all("\xC3");
    writer.write_all("\xA9" + large);
    writer.finish();
    EXPECT_EQ(out.data(), utf16_bytes(u"\u00E9" + std::u16string(large.size(), u'x'), false));
}

// Long ASCII runs go sixteen characters at a step where the processor allows, runs of
// three-byte characters eight at a step, and the rest a word or a character at a time: random
// texts of runs of every length around those steps, mixed with runs of the characters next to
// the ASCII boundary, two- and three-byte characters (those next to the surrogates too) and
// pairs, come out as the unit-by-unit conversion here says, both ways and in either order.
TEST(Utf16, EveryRunLengthConvertsAsCharacterByCharacter) {
    // The seed is fixed and the generator's sequence is set by the standard, so a round number in
    // a failure leads back to the same text.
    std::mt19937 rng(1217);
    const char32_t others[] = {0x7F,   0x80,   0xE9,   0xFF,   0x100,  0x7FF,  0x800,   0x540D,
                               0x3042, 0xD7FF, 0xE000, 0xFF71, 0xFFFF, 0x1000, 0x1F600, 0x10FFFF};
    for (int round = 0; round < 600; ++round) {
        std::u16string units;
        std::string utf8;
        while (utf8.size() < 400) {
            // The length may be 0, which puts two groups of the other characters side by side with
            // no ASCII between them.
            for (std::size_t n = rng() % 70; n > 0; --n) {
                const char c = static_cast<char>('!' + rng() % 90);
                units.push_back(static_cast<char16_t>(c));
                utf8.push_back(c);
            }
            // Mostly one character, sometimes a run reaching past the eight-unit step.
            for (std::size_t run = rng() % 4 == 0 ? rng() % 40 : 1; run > 0; --run) {
                const char32_t cp = others[rng() % std::size(others)];
                // For U+1F600 the rest above 0x10000 is 0xF600: its upper bits give D83D and its
                // lower ten DE00. The UTF-8 is built from the whole code point, F0 9F 98 80.
                if (cp >= 0x10000) {
                    units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                    units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                    utf8 +=
                        {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                         static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
                } else {
                    units.push_back(static_cast<char16_t>(cp));
                    // The limits are where UTF-8 grows by a byte: 0x7F stays one byte, 0x80
                    // becomes C2 80 and 0x800 becomes E0 A0 80.
                    if (cp < 0x80)
                        utf8.push_back(static_cast<char>(cp));
                    else if (cp < 0x800)
                        utf8 += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
                    else
                        utf8 +=
                            {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                             static_cast<char>(0x80 | (cp & 0x3F))};
                }
            }
        }
        for (bool big_endian : {false, true}) {
            const std::string bytes = utf16_bytes(units, big_endian);
            nivlo::Utf16Reader reader(std::make_unique<nivlo::MemoryStream>(bytes),
                                      {big_endian ? TextForm::utf16_be : TextForm::utf16_le, false});
            ASSERT_EQ(read_all(reader, 8192), utf8) << round;
            // The writer is given the expected UTF-8 and not what the reader returned, so each
            // direction is judged by itself. The piece size, 1 to 100, is drawn anew for each byte
            // order.
            const std::size_t piece = 1 + rng() % 100;
            nivlo::MemoryStream out;
            nivlo::Utf16Writer writer(out, big_endian, false);
            for (std::size_t at = 0; at < utf8.size(); at += piece)
                writer.write_all(std::string_view(utf8).substr(at, piece));
            writer.finish();
            ASSERT_EQ(out.data(), bytes) << round;
        }
    }
}

TEST(Utf16Writer, BytesThatAreNotUtf8AreRefused) {
    // In order: a continuation byte without a lead, an overlong form of "/", the surrogate U+D800,
    // a value just past U+10FFFF, and a three-byte character missing its last byte.
    const std::string rows[] = {"a\x83z", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE5\x90"};
    for (const std::string& bytes : rows) {
        SCOPED_TRACE(bytes);
        nivlo::MemoryStream out;
        nivlo::Utf16Writer writer(out, false, false);
        // Both calls stand in the one statement because the cut-off character of the last row is
        // known to be incomplete only when finish() says that nothing follows.
        EXPECT_THROW(
            {
                writer.write_all(bytes);
                writer.finish();
            },
            nivlo::StreamError);
    }
}

} // namespace
