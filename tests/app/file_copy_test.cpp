// The backup copy: byte for byte, replacing, into folders, and never half done.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "errors.h"
#include "file_copy.h"
#include "messages.h"
#include "temp_folder.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, made in the constructor and removed in the destructor, so
// contents() can be compared whole with an expected map and shows nothing another test left.
class FileCopy : public ::testing::Test {
  protected:
    FileCopy() { m_root = nivlo_test::make_temp_folder("nivlo-copy"); }
    ~FileCopy() override {
        // The overload taking an error code reports a failed removal without throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // An empty name gives the folder itself with a trailing separator, which the row copying a
    // file into its own folder relies on.
    std::string path(const std::string& name) const { return (m_root / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Every entry below the folder (relative name, bytes; "<dir>" for a folder): stray temporary
    // files show up here too.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            std::string name = entry.path().lexically_relative(m_root).string();
            if (entry.is_directory()) {
                out[name] = "<dir>";
            } else {
                // Opening follows links, so a link to a file is listed with its target's bytes. A
                // test that must tell a link from a copy has to ask is_symlink as well.
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                out[name] = bytes.str();
            }
        }
        return out;
    }

    fs::path m_root;
};

// Every byte value, and more than one read block, arrive unchanged.
std::string awkward_bytes() {
    std::string bytes;
    // This makes 700 * 256 = 179,200 bytes. As 7 is odd, b * 7 runs through all 256 values in each
    // round, and adding the round shifts them: round 0 starts 0, 7, 14 and round 1 starts 1, 8,
    // 15, so neighbouring stretches differ.
    for (int round = 0; round < 700; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<char>((b * 7 + round) & 0xFF));
    return bytes;
}

TEST_F(FileCopy, CopiesByteForByteReplacingAndIntoFolders) {
    const std::string source = awkward_bytes();
    struct Row {
        const char* name;
        std::string target;
        std::map<std::string, std::string> before; // besides src.dat
        std::map<std::string, std::string> after;  // besides src.dat
    };
    const Row rows[] = {
        {"new file", "copy.bak", {}, {{"copy.bak", source}}},
        {"an existing longer file is replaced",
         "copy.bak",
         {{"copy.bak", source + source}},
         {{"copy.bak", source}}},
        {"a read-only file is replaced", "ro.bak", {{"ro.bak", "old"}}, {{"ro.bak", source}}},
        {"into a folder", "keep", {{"keep", "<dir>"}}, {{"keep", "<dir>"}, {"keep/src.dat", source}}},
        {"into a folder, trailing slash",
         "keep/",
         {{"keep", "<dir>"}, {"keep/src.dat", "old"}},
         {{"keep", "<dir>"}, {"keep/src.dat", source}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The whole folder is compared below, so anything kept from the row before would count as
        // a stray file.
        fs::remove_all(m_root);
        fs::create_directory(m_root);
        write("src.dat", source);
        // The map gives its names in sorted order, so "keep" is created before "keep/src.dat" is
        // written into it.
        for (const auto& [name, bytes] : row.before) {
            if (bytes == "<dir>")
                fs::create_directory(path(name));
            else
                write(name, bytes);
        }
        // The mode is changed only after the old bytes are in, since an ordinary user could not
        // write them into a read-only file.
        if (fs::exists(path("ro.bak"))) ::chmod(path("ro.bak").c_str(), 0444);
        nivlo::copy_file(path("src.dat"), path(row.target));
        std::map<std::string, std::string> expected = row.after;
        // The source is expected back unchanged in every row, and with it the map names all that
        // may be in the folder.
        expected["src.dat"] = source;
        EXPECT_EQ(contents(), expected);
    }
}

TEST_F(FileCopy, TheCopyTakesTheSourcesPermissions) {
    write("src.dat", "x");
    ::chmod(path("src.dat").c_str(), 0600);
    nivlo::copy_file(path("src.dat"), path("copy.bak"));
    struct stat st {};
    ASSERT_EQ(::stat(path("copy.bak").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 is narrower than what a
    // new file usually gets, so a copy left with default permissions fails here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A copy that cannot be completed raises with a clear message and leaves every file as it was.
TEST_F(FileCopy, AFailedCopyLeavesNothingBehind) {
    write("src.dat", "source");
    // A folder that is not empty stands where the copy into "keep" would land, so that copy gets a
    // valid destination folder and still cannot take its final name.
    fs::create_directories(path("keep/src.dat/inner"));
    write("old.bak", "old");
    // One snapshot serves all the rows: no row may change anything, so nothing has to be rebuilt
    // between them.
    const std::map<std::string, std::string> before = contents();
    struct Row {
        const char* name;
        std::string source;
        std::string target;
        std::string message;
    };
    // The messages name the resolved destination: the target "keep" is reported as "keep/src.dat",
    // while "keep/../src.dat" stays as it was spelled.
    const Row rows[] = {
        {"missing folder", path("src.dat"), path("missing/x.bak"),
         nivlo::msg::format_message(nivlo::text::kBackupCreate,
                                    {path("missing/x.bak"), std::strerror(ENOENT)})},
        {"the rename meets a folder", path("src.dat"), path("keep"),
         nivlo::msg::format_message(nivlo::text::kBackupCreate,
                                    {path("keep/src.dat"), std::strerror(EISDIR)})},
        {"missing source", path("nope.dat"), path("old.bak"),
         nivlo::msg::format_message(nivlo::msg::kFileOpen, {path("nope.dat"), std::strerror(ENOENT)})},
        {"onto itself", path("src.dat"), path("src.dat"),
         nivlo::msg::format_message(nivlo::text::kBackupIsSource, {path("src.dat")})},
        {"onto itself by another spelling", path("src.dat"), path("keep/../src.dat"),
         nivlo::msg::format_message(nivlo::text::kBackupIsSource, {path("keep/../src.dat")})},
        {"into its own folder", path("src.dat"), path(""),
         nivlo::msg::format_message(nivlo::text::kBackupIsSource, {path("src.dat")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            nivlo::copy_file(row.source, row.target);
            // Copying a file onto itself could leave the folder looking right, so a return without
            // an error has to be counted as a failure here.
            ADD_FAILURE() << "no error raised";
        } catch (const nivlo::Exception& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        EXPECT_EQ(contents(), before);
    }
}

// The save writes through a link to its target, so a copy onto that target would be lost.
TEST_F(FileCopy, ALinkedSourceIsFollowedButALinkedTargetIsReplaced) {
    write("real.xml", "content");
    // The link's target is relative and is looked up from the link's own folder, so it holds
    // wherever the temporary folder lies.
    fs::create_symlink("real.xml", path("link.xml"));
    EXPECT_THROW(nivlo::copy_file(path("link.xml"), path("real.xml")), nivlo::FileCreateError);
    EXPECT_EQ(contents(),
              (std::map<std::string, std::string>{{"real.xml", "content"}, {"link.xml", "content"}}));

    // A link under the backup name is replaced by the copy; the file it pointed to stays.
    write("other.xml", "other");
    fs::create_symlink("other.xml", path("b.bak"));
    nivlo::copy_file(path("real.xml"), path("b.bak"));
    // Writing through the link would also make "b.bak" read as "content"; only this check and the
    // one on "other.xml" tell that apart from a replacement.
    EXPECT_FALSE(fs::is_symlink(path("b.bak")));
    EXPECT_EQ(contents()["b.bak"], "content");
    EXPECT_EQ(contents()["other.xml"], "other");
}

// Only the last part of the source's name is used, and the source need not exist. A target that is
// not an existing folder is taken as the file name itself; a trailing slash does not double the
// separator.
TEST_F(FileCopy, DestinationIsTheTargetOrInsideAFolder) {
    fs::create_directory(path("keep"));
    EXPECT_EQ(nivlo::copy_destination("dir/a.xml", path("x.bak")), path("x.bak"));
    EXPECT_EQ(nivlo::copy_destination("dir/a.xml", path("keep")), path("keep/a.xml"));
    EXPECT_EQ(nivlo::copy_destination("a.xml", path("keep") + "/"), path("keep/a.xml"));
}

} // namespace
