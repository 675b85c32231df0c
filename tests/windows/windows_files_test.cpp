// What only Windows can get wrong: line ends translated by text mode, replacing a file that
// exists, files other programs hold open or mark read-only, names outside the code page, "\"
// between folders. Built and run only in the Windows build (under Wine in CI).
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "stream.h"

namespace {

namespace fs = std::filesystem;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
const std::string kMessy = "<r>\r\n<a>x</a>\n  <b/>\r\n</r>";
const std::string kTidy = kDeclaration + "<r>\r\n\t<a>x</a>\r\n\t<b/>\r\n</r>\r\n";

// UTF-8 in the sources, UTF-8 in the library: the file names below are these bytes.
fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string to_utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_bytes(const std::string& path) {
    nivlo::MemoryStream bytes;
    bytes.load_from_file(path);
    return std::string(bytes.data());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    nivlo::FileStream out(path, nivlo::FileStream::Mode::create_new);
    out.write_all(bytes);
    out.close();
}

// A fresh folder with a Japanese name and a blank in it, removed with everything in it.
class TempFolder {
  public:
    TempFolder() {
        m_root =
            fs::temp_directory_path() / from_utf8("nivlo 試験-" + std::to_string(::GetCurrentProcessId()) +
                                                  "-" + std::to_string(s_count++));
        fs::create_directories(m_root);
    }
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(m_root, ignored);
    }
    // The full path of name inside the folder, with "\" between the parts.
    std::string path(const std::string& name) const { return to_utf8(m_root / from_utf8(name)); }
    // Every file in the folder and below (relative name, bytes).
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            if (!entry.is_directory())
                out[to_utf8(entry.path().lexically_relative(m_root))] = read_bytes(to_utf8(entry.path()));
        return out;
    }

  private:
    static inline int s_count = 0;
    fs::path m_root;
};

// The job with its error box replaced by a record of what it would show.
struct Job {
    Job() {
        module.set_error_handler([this](const JobError& e) { errors.push_back(e.text); });
    }
    TFQmFDataModule module;
    std::vector<std::string> errors;
};

TEST(WindowsFiles, LineEndsPassThroughByteForByte) {
    TempFolder folder;
    const std::string file = folder.path("a.xml");
    // A stray CR and LF inside text must come out exactly as well, not doubled or dropped.
    const std::string raw = "a\nb\r\nc\rd\r\r\n";
    write_bytes(file, raw);
    EXPECT_EQ(read_bytes(file), raw);

    nivlo::platform::ErrorCode err = 0;
    nivlo::platform::File handle =
        nivlo::platform::File::open(file, nivlo::platform::File::Access::read, err);
    ASSERT_TRUE(handle.is_open()) << nivlo::platform::error_text(err);
    char at[4] = {};
    EXPECT_EQ(handle.read_at(at, 3, 3, err), 3);
    EXPECT_EQ(std::string(at, 3), "\r\nc");
    EXPECT_EQ(handle.size(err), static_cast<std::int64_t>(raw.size()));
}

TEST(WindowsFiles, ReindentsOverAnExistingFileAndLeavesNothingBehind) {
    struct Row {
        const char* name;
        std::string file;
    };
    const Row rows[] = {
        {"plain", "a.xml"},
        {"Japanese name", "設定ファイル.xml"},
        {"blanks in the name", "my settings file.xml"},
        {"Japanese folder", "下位 フォルダ/データ.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string file = folder.path(row.file);
        fs::create_directories(from_utf8(file).parent_path());
        write_bytes(file, kMessy);
        Job job;
        EXPECT_TRUE(job.module.ReformatFile(file, "\t", file + ".bak", true));
        EXPECT_TRUE(job.errors.empty()) << job.errors.front();
        const std::string file_key = to_utf8(from_utf8(row.file).make_preferred());
        const std::map<std::string, std::string> expected{{file_key, kTidy}, {file_key + ".bak", kMessy}};
        EXPECT_EQ(folder.contents(), expected);
    }
}

TEST(WindowsFiles, FileHeldOpenByAnotherProgramIsLeftAlone) {
    TempFolder folder;
    const std::string file = folder.path("held.xml");
    write_bytes(file, kMessy);
    // Another program holding the file without sharing it, as editors often do.
    HANDLE other = ::CreateFileW(from_utf8(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    Job job;
    EXPECT_FALSE(job.module.ReformatFile(file, "\t", "", false));
    ::CloseHandle(other);
    ASSERT_EQ(job.errors.size(), 1u);
    EXPECT_NE(job.errors.front().find("held.xml"), std::string::npos) << job.errors.front();
    EXPECT_EQ(folder.contents(), (std::map<std::string, std::string>{{"held.xml", kMessy}}));
}

TEST(WindowsFiles, ReadOnlyFileFailsWithTheOpenMessage) {
    TempFolder folder;
    const std::string file = folder.path("locked.xml");
    write_bytes(file, kMessy);
    ASSERT_TRUE(::SetFileAttributesW(from_utf8(file).c_str(), FILE_ATTRIBUTE_READONLY));
    Job job;
    EXPECT_FALSE(job.module.ReformatFile(file, "\t", "", false));
    ASSERT_EQ(job.errors.size(), 1u);
    EXPECT_EQ(job.errors.front().rfind("ファイル \"" + file + "\" は開けません。", 0), 0u)
        << job.errors.front();
    EXPECT_EQ(folder.contents(), (std::map<std::string, std::string>{{"locked.xml", kMessy}}));
    // The attribute is the user's: still set.
    EXPECT_NE(::GetFileAttributesW(from_utf8(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(WindowsFiles, BackupIntoAFolderNamedWithBackslashes) {
    struct Row {
        const char* name;
        std::string folder_suffix;
    };
    const Row rows[] = {
        {"no separator at the end", ""}, {"\"\\\" at the end", "\\"}, {"\"/\" at the end", "/"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string file = folder.path("データ.xml");
        write_bytes(file, kMessy);
        fs::create_directories(from_utf8(folder.path("控え")));
        Job job;
        EXPECT_TRUE(job.module.ReformatFile(file, "\t", folder.path("控え") + row.folder_suffix, true));
        EXPECT_EQ(folder.contents(),
                  (std::map<std::string, std::string>{{"データ.xml", kTidy}, {"控え\\データ.xml", kMessy}}));
    }
}

TEST(WindowsFiles, BackupOntoTheFileItselfIsRefusedWhateverTheSpelling) {
    TempFolder folder;
    const std::string file = folder.path("same.xml");
    write_bytes(file, kMessy);
    std::string shouting = file;
    shouting.replace(shouting.size() - 8, 8, "SAME.XML");
    for (const std::string& backup : {file, shouting}) {
        SCOPED_TRACE(backup);
        Job job;
        EXPECT_FALSE(job.module.ReformatFile(file, "\t", backup, true));
        EXPECT_EQ(job.errors.size(), 1u);
        EXPECT_EQ(folder.contents(), (std::map<std::string, std::string>{{"same.xml", kMessy}}));
    }
}

} // namespace
