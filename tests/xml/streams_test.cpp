// The byte streams under every reader and writer: positions, seeking back, borrowed views,
// checked writes and the file errors with their exact texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "errors.h"
#include "messages.h"
#include "stream.h"
#include "xml/test_streams.h"

namespace fs = std::filesystem;
using nivlo::FileStream;
using nivlo::MemoryStream;

namespace {

// A fresh folder per test, removed afterwards.
class TempDir {
  public:
    // Throws when no folder could be made, so a test never runs with an empty path, where file()
    // would name things in the working directory.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "nivlo_streams_XXXXXX").string();
        // mkdtemp writes the six characters it picks over the X's in place, so the pattern has to
        // be a mutable string handed over through non-const data().
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~TempDir() {
        // The overload taking an error_code keeps a failed removal from throwing out of a
        // destructor, which would end the whole test program.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Only joins the names and creates nothing, so the tests also use it to name files that must
    // not exist.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Replaces whatever the file held. The length is passed explicitly, so NUL bytes reach the disk,
// and binary mode keeps line ends as given.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// istreambuf_iterator takes the raw bytes, where istream_iterator would skip white space. A file
// that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from the current position, not from the start. Only a result of zero or less ends the
// loop, and just the bytes reported are appended, so short reads in the middle lose nothing.
std::string read_all(nivlo::Stream& s, std::int64_t block) {
    std::string out;
    std::string buf(static_cast<std::size_t>(block), '\0');
    for (;;) {
        std::int64_t got = s.read(buf.data(), block);
        if (got <= 0) break;
        out.append(buf.data(), static_cast<std::size_t>(got));
    }
    return out;
}

} // namespace

TEST(MemoryStream, ReadWriteSeekBackwardsAndPositions) {
    MemoryStream s;
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.write("hello world", 11), 11);
    EXPECT_EQ(s.position(), 11);
    EXPECT_EQ(s.size(), 11);

    char buf[16] = {};
    EXPECT_EQ(s.read(buf, 4), 0) << "reading at the end yields nothing";

    // "world" stands at bytes 6 to 10, so five bytes are left for a request of 16.
    s.seek(6);
    EXPECT_EQ(s.read(buf, 16), 5) << "a read returns what is left, not the amount asked";
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s.position(), 11);

    s.seek(0);
    EXPECT_EQ(s.write("HELLO", 5), 5) << "writing inside overwrites";
    EXPECT_EQ(s.data(), "HELLO world");
    EXPECT_EQ(s.size(), 11);

    // From position 9, "DO" replaces the last two bytes "ld" and "WN" lies past the old end of 11,
    // which makes the new size 9 + 4 = 13.
    s.seek(9);
    EXPECT_EQ(s.write("DOWN", 4), 4) << "writing across the end grows the stream";
    EXPECT_EQ(s.data(), "HELLO worDOWN");
    EXPECT_EQ(s.size(), 13);
}

TEST(MemoryStream, ConstructedFromBytesStartsAtZeroAndKeepsEveryByte) {
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    MemoryStream s(all);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.size(), 256);
    // 256 is 36 times 7 plus 4, so the last block comes back short and has to be kept all the
    // same.
    EXPECT_EQ(read_all(s, 7), all);
}

TEST(MemoryStream, ReadViewBorrowsTheStorageAndAdvances) {
    MemoryStream s(std::string("abcdefghij"));
    s.seek(2);
    std::string_view v = s.read_view(3);
    EXPECT_EQ(v, "cde");
    // Equal addresses, not just equal text, prove the borrowing. It follows that a view is good
    // only while the stream's storage stays as it is.
    EXPECT_EQ(v.data(), s.data().data() + 2) << "a memory stream must hand out its own bytes, not a copy";
    EXPECT_EQ(s.position(), 5);

    v = s.read_view(8192);
    EXPECT_EQ(v, "fghij") << "a view stops at the end";
    EXPECT_EQ(s.position(), 10);
    // Two separate cases: nothing left to view at the end, and a request for no bytes.
    EXPECT_TRUE(s.read_view(8192).empty());
    EXPECT_TRUE(s.read_view(0).empty());

    s.seek(0);
    EXPECT_EQ(s.read_view(1), "a") << "seeking back makes the bytes readable again";
}

TEST(MemoryStream, LoadFromFileReplacesTheContentAndRewinds) {
    TempDir dir;
    // The length is given because the literal holds a NUL: built from the bare pointer, the string
    // would stop after "<r>" and the line end, with 5 bytes instead of 14.
    std::string bytes("<r>\r\n\x00\xEF\xBB\xBF\xFF</r>", 14);
    write_file(dir.file("in.xml"), bytes);

    MemoryStream s(std::string("old content"));
    // Leaves the position away from zero, so that finding it at zero after the load shows a real
    // rewind.
    s.seek(5);
    s.load_from_file(dir.file("in.xml"));
    EXPECT_EQ(s.data(), bytes);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(s.size(), static_cast<std::int64_t>(bytes.size()));

    write_file(dir.file("empty.xml"), "");
    // Loaded over the 14 bytes of the previous file, so a size of zero also shows that an empty
    // file clears what was there.
    s.load_from_file(dir.file("empty.xml"));
    EXPECT_EQ(s.size(), 0);
}

TEST(MemoryStream, ALargeFileLoadsWholeAndStaysWritable) {
    // Larger than the read chunks, with an odd size, and a pattern that never repeats within a
    // page shows a misplaced chunk.
    TempDir dir;
    // 17 MiB plus 4097 comes to 17829889 bytes.
    const std::size_t size = (17u << 20) + 4097;
    std::string bytes(size, '\0');
    // Multiplying and then dropping 13 bits makes neighbouring bytes differ widely: index 0 gives
    // 0, index 1 gives 0xBB and index 2 gives 0x77.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_file(dir.file("big.xml"), bytes);

    MemoryStream s(std::string("old content"));
    s.seek(3);
    s.load_from_file(dir.file("big.xml"));
    // An ASSERT, since the offsets used further down are worked out from this size. The contents
    // are compared with EXPECT_TRUE because EXPECT_EQ would print megabytes on a mismatch.
    ASSERT_EQ(s.size(), static_cast<std::int64_t>(size));
    EXPECT_EQ(s.position(), 0);
    EXPECT_TRUE(s.data() == bytes) << "the loaded bytes differ from the file";

    // Writes land in the loaded content as in any other.
    s.seek(static_cast<std::int64_t>(size / 2));
    EXPECT_EQ(s.write("XYZ", 3), 3);
    s.seek(static_cast<std::int64_t>(size));
    EXPECT_EQ(s.write("!", 1), 1);
    // The same two edits are made to the expected bytes: three overwritten in the middle and one
    // appended, so the size grows by one only.
    bytes.replace(size / 2, 3, "XYZ");
    bytes += '!';
    EXPECT_TRUE(s.data() == bytes) << "a write into a loaded file went wrong";
    // take_data empties the stream, so every check of data() has to come before it.
    EXPECT_TRUE(s.take_data() == bytes);
    EXPECT_EQ(s.size(), 0);
}

TEST(MemoryStream, LoadFromFileReportsAMissingFileOrAFolderWithTheOpenMessage) {
    TempDir dir;
    const std::string missing = dir.file("missing.xml");
    MemoryStream s(std::string("kept"));
    try {
        s.load_from_file(missing);
        FAIL() << "no error for a missing file";
    } catch (const nivlo::FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + missing + "\" は開けません。" + std::strerror(ENOENT));
    }
    EXPECT_EQ(s.data(), "kept") << "a failed load must not touch the stream";

    const std::string folder = dir.path().string();
    // A search from the back that may start only at 0 can match nowhere but at the beginning, so
    // this is a prefix test. The system's own reason after the prefix is left open.
    try {
        s.load_from_file(folder);
        FAIL() << "no error for a folder";
    } catch (const nivlo::FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ファイル \"" + folder + "\" は開けません。", 0), 0u)
            << e.what();
    }
}

TEST(MemoryStream, LoadFromFileNamesARelativePathInFull) {
    TempDir dir;
    // The working directory belongs to the whole process, so it is put back before the folder is
    // removed and before other tests run.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    try {
        MemoryStream s;
        s.load_from_file("nope.xml");
        // Not FAIL(), which returns at once and would skip the line restoring the working
        // directory.
        ADD_FAILURE() << "no error for a missing file";
    } catch (const nivlo::FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + dir.file("nope.xml") + "\" は開けません。" + std::strerror(ENOENT));
    }
    fs::current_path(before);
}

TEST(Stream, WriteAllRaisesOnAShortWriteWithTheCounts) {
    // With a limit of 3 the stream accepts "123" and refuses the rest, which gives the two counts
    // in the message.
    nivlo::test::FailingStream s(3);
    try {
        s.write_all("12345");
        FAIL() << "a short write passed silently";
    } catch (const nivlo::StreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Stream write error: 3 of 5 bytes written");
    }
    // The limit equals the length, so the write just fits. The empty write afterwards meets a
    // stream that takes nothing more, and 0 of 0 bytes still counts as complete.
    nivlo::test::FailingStream ok(5);
    EXPECT_NO_THROW(ok.write_all("12345"));
    EXPECT_NO_THROW(ok.write_all("")) << "nothing to write is never a short write";
    EXPECT_EQ(ok.data(), "12345");
}

TEST(Stream, DefaultReadViewCopiesFromAnyStream) {
    TempDir dir;
    write_file(dir.file("f"), "0123456789");
    FileStream f(dir.file("f"), FileStream::Mode::read);
    EXPECT_EQ(f.read_view(4), "0123");
    EXPECT_EQ(f.position(), 4);
    // Two bytes remain from position 8 of 10, so the view is shorter than the 100 asked for, and
    // the next one is empty.
    f.seek(8);
    EXPECT_EQ(f.read_view(100), "89");
    EXPECT_TRUE(f.read_view(100).empty());
}

TEST(FileStream, ReadSeekBackwardsAndSize) {
    TempDir dir;
    std::string bytes(20000, 'x');
    // 7 is odd, so any 256 neighbouring bytes take all 256 values, control bytes and NUL among
    // them.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    write_file(dir.file("f"), bytes);
    FileStream f(dir.file("f"), FileStream::Mode::read);
    EXPECT_EQ(f.size(), 20000);
    EXPECT_EQ(read_all(f, 8192), bytes);
    EXPECT_EQ(f.position(), 20000);
    // Bytes 8190 to 8193 lie on both sides of the 8192 seam that the block reads above used.
    f.seek(8190);
    char buf[4];
    // An ASSERT because buf is not initialised: after a shorter read the comparison would look at
    // bytes nobody set.
    ASSERT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), bytes.substr(8190, 4));
    EXPECT_EQ(f.position(), 8194);
}

TEST(FileStream, CreateNewWritesAndRefusesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.file("new.xml");
    {
        FileStream f(path, FileStream::Mode::create_new);
        f.write_all("abc");
        EXPECT_EQ(f.position(), 3);
        EXPECT_EQ(f.size(), 3) << "bytes still buffered count in the size";
        // Closing passes the buffered bytes on, so the file is read back only after this.
        f.close();
    }
    EXPECT_EQ(read_file(path), "abc");

    try {
        FileStream again(path, FileStream::Mode::create_new);
        FAIL() << "creating over an existing file succeeded";
    } catch (const nivlo::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + path + "\" を作成できません。" + std::strerror(EEXIST));
    }
    // The refused attempt must leave the existing content alone, not only raise the error.
    EXPECT_EQ(read_file(path), "abc");

    // The parent folder is missing, so the reason is ENOENT, yet the error is still the one for
    // creating, not for opening.
    const std::string nowhere = dir.file("no/such/folder.xml");
    try {
        FileStream f(nowhere, FileStream::Mode::create_new);
        FAIL() << "created a file in a missing folder";
    } catch (const nivlo::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + nowhere + "\" を作成できません。" + std::strerror(ENOENT));
    }
}

TEST(FileStream, LargeWritesSeeksAndSyncsLeaveTheBytesAsWritten) {
    // Small writes through the buffer and large ones past it, one seek back and a sync in the
    // middle must all end in exactly the bytes written.
    TempDir dir;
    const std::string path = dir.file("big.xml");
    std::string expected;
    {
        FileStream f(path, FileStream::Mode::create_new);
        std::string piece;
        // Each piece is 14 bytes at i = 0 and 315 at i = 299. The changing lengths let buffer
        // boundaries fall at ever different places within a piece.
        for (int i = 0; expected.size() < (20u << 20); ++i) {
            piece = "<r i=\"" + std::to_string(i) + "\">" +
                    std::string(static_cast<std::size_t>(i % 300), 'x') + "</r>\n";
            f.write_all(piece);
            expected += piece;
        }
        const std::string block(3u << 20, 'B');
        f.write_all(block);
        expected += block;
        f.sync();
        // The first piece begins with <r i="0">, so bytes 5 to 8, the quoted number and the ">",
        // become SEEN.
        f.seek(5);
        f.write_all("SEEN");
        expected.replace(5, 4, "SEEN");
        // Without going back to the end, the next block would overwrite the file from byte 9 on.
        f.seek(static_cast<std::int64_t>(expected.size()));
        f.write_all(block);
        expected += block;
        f.sync();
        f.close();
    }
    EXPECT_TRUE(read_file(path) == expected) << "the file differs from what was written";
}

TEST(FileStream, WriteExistingKeepsBytesUntilTruncated) {
    TempDir dir;
    const std::string path = dir.file("f");
    write_file(path, "0123456789");
    {
        FileStream f(path, FileStream::Mode::write_existing);
        f.write_all("ab");
        f.close();
    }
    EXPECT_EQ(read_file(path), "ab23456789") << "opening for writing must not empty the file by itself";
    {
        FileStream f(path, FileStream::Mode::write_existing);
        // Cuts the file before anything is written, so no old digits survive behind "xyz". The
        // seek to 1 then changes only the middle byte.
        f.truncate(0);
        f.write_all("xyz");
        f.seek(1);
        f.write_all("Y");
        f.close();
    }
    EXPECT_EQ(read_file(path), "xYz");

    // This mode never creates: a missing file raises the opening error with ENOENT.
    try {
        FileStream f(dir.file("absent"), FileStream::Mode::write_existing);
        FAIL() << "opened a missing file for writing";
    } catch (const nivlo::FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + dir.file("absent") + "\" は開けません。" + std::strerror(ENOENT));
    }
}

TEST(FileStream, AFailedWriteIsReportedNotSwallowed) {
    // /dev/full refuses every byte with ENOSPC, like a disk that has just filled up.
    FileStream f("/dev/full", FileStream::Mode::write_existing);
    // Stands outside the try because it must succeed: the bytes only reach the buffer, and the
    // device gets to refuse them on close.
    f.write_all("some bytes");
    try {
        f.close();
        FAIL() << "bytes lost on a full device without an error";
    } catch (const nivlo::StreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("ファイル \"/dev/full\" に書き込めません。") + std::strerror(ENOSPC));
    }

    // A second stream, since an explicit flush has to report the failure as well, without waiting
    // for close.
    FileStream g("/dev/full", FileStream::Mode::write_existing);
    g.write_all("x");
    EXPECT_THROW(g.flush(), nivlo::StreamError);

    // Bytes written after closing could only wait in the buffer for a file that is gone.
    TempDir dir;
    FileStream h(dir.file("closed"), FileStream::Mode::create_new);
    h.write_all("kept");
    h.close();
    EXPECT_THROW(h.write_all("lost"), nivlo::StreamError);
    EXPECT_EQ(read_file(dir.file("closed")), "kept");
}

TEST(FileStream, PositionsBeyondFourGibibytesAreExact) {
    // A sparse file: the write far out costs one block of disk, not five gigabytes.
    TempDir dir;
    const std::string path = dir.file("sparse");
    // The braces make the 5 a 64-bit value before the shift; a plain int would overflow. The
    // result is 5368709243.
    const std::int64_t far = (std::int64_t{5} << 30) + 123;
    {
        FileStream f(path, FileStream::Mode::create_new);
        f.seek(far);
        EXPECT_EQ(f.position(), far);
        f.write_all("Z");
        EXPECT_EQ(f.position(), far + 1);
        f.close();
    }
    FileStream r(path, FileStream::Mode::read);
    EXPECT_EQ(r.size(), far + 1);
    // Two bytes are left from here: the last one of the hole, which reads as NUL, and the Z.
    r.seek(far - 1);
    // Filled with question marks so that the NUL checked below must have come from the read.
    char buf[4] = {'?', '?', '?', '?'};
    ASSERT_EQ(r.read(buf, 4), 2);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'Z');
}
