// The reformat job when the file system fails it: a full disk, write limits at every byte, closed
// files and folders, missing folders, a folder or a link where the file was. Whatever happens,
// the file holds its old bytes or the complete new ones, no temporary file stays behind, and the
// job says why it failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "messages.h"
#include "qm_f_data_module.h"
#include "robustness_support.h"
#include "texts.h"

namespace {

using namespace nivlo::robust;
using Names = std::vector<std::string>;

// What the job writes for a document: the same bytes the file job would put on disk.
std::string reformatted(const std::string& document) {
    TFQmFDataModule job;
    return job.reformat_bytes(document, "\t").value_or("(refused)");
}

// Runs the job as the window does (one TAB, CR LF, a backup when a name is given) and returns
// "ok" or exactly the text it showed.
std::string run_job(const std::string& path, const std::string& backup = "",
                    const std::function<void(TOrqSimpleXML&)>& prepare = {}) {
    TFQmFDataModule job;
    std::string shown;
    job.set_error_handler([&](const JobError& e) { shown = e.text; });
    if (prepare) prepare(job.FXml());
    const bool ok = job.ReformatFile(path, "\t", backup, !backup.empty());
    if (ok) return shown.empty() ? "ok" : "ok, yet it showed: " + shown;
    return shown.empty() ? "failed without saying why" : shown;
}

// The text the job shows for a message with a file name and a system error.
std::string shown_text(std::string_view format, const std::string& path, int err) {
    return error_display_text(nivlo::msg::format_message(format, {path, std::strerror(err)}));
}

// Which of the expected contents a file holds.
std::string which(const std::string& path, const std::string& old_bytes, const std::string& new_bytes) {
    if (!fs::exists(fs::symlink_status(path))) return "none";
    const std::string bytes = read_file(path);
    if (bytes == old_bytes) return "old";
    if (bytes == new_bytes) return "new";
    return "other (" + std::to_string(bytes.size()) + " bytes)";
}

std::string joined(const Names& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out;
}

struct FileState {
    ino_t inode;
    mode_t mode;
    timespec modified;
};

FileState state_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, st.st_mode, st.st_mtim};
}

void expect_untouched(const std::string& path, const std::string& original, const FileState& before) {
    EXPECT_TRUE(same_bytes(read_file(path), original)) << "the old bytes must stay as they were";
    const FileState after = state_of(path);
    EXPECT_EQ(after.inode, before.inode) << "the file must not have been replaced";
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

// Every limit from nothing to the whole new content: the job either finishes or changes nothing.
// The save goes through a temporary file, alone or after a backup, or, in a folder that takes no
// new file, over the file itself.
TEST(JobFaults, EveryFileSizeLimitAcrossASmallDocument) {
    const std::string original =
        "<?xml version=\"1.0\"?><r a=\"1\"><!--c--><b>text</b><![CDATA[x<y]]><c><d/></c>tail</r>";
    const std::string output = reformatted(original);
    ASSERT_GT(output.size(), original.size());
    TempDir dir;
    const std::string closed = dir.file("closed");
    fs::create_directory(closed);

    enum class Way { temporary_file, after_a_backup, in_place };
    for (Way way : {Way::temporary_file, Way::after_a_backup, Way::in_place}) {
        const std::string folder = way == Way::in_place ? closed : dir.path().string();
        const std::string path = folder + "/doc.xml",
                          backup = way == Way::after_a_backup ? folder + "/doc.bak" : "";
        for (rlim_t limit = 0; limit <= output.size() + 1; ++limit) {
            SCOPED_TRACE((way == Way::temporary_file   ? std::string("through a temporary file")
                          : way == Way::after_a_backup ? std::string("after a backup")
                                                       : std::string("in place")) +
                         ", files limited to " + std::to_string(limit) + " bytes");
            fs::permissions(closed, fs::perms(0777));
            if (!backup.empty()) fs::remove(backup);
            write_file(path, original);
            ::chmod(path.c_str(), 0666);
            if (way == Way::in_place) fs::permissions(closed, fs::perms(0555));
            const std::string result = run_in_child([&] {
                std::string failed = way == Way::in_place ? become_unprivileged() : "";
                if (failed.empty()) failed = limit_file_size(limit);
                return failed.empty() ? run_job(path, backup) : failed;
            });
            const bool backup_fails = !backup.empty() && limit < original.size();
            if (backup_fails) {
                EXPECT_EQ(result, shown_text(nivlo::text::kBackupCreate, backup, EFBIG));
            } else if (limit < output.size()) {
                EXPECT_EQ(result, shown_text(nivlo::msg::kWriteFailed, path, EFBIG));
            } else {
                EXPECT_EQ(result, "ok");
            }
            EXPECT_EQ(which(path, original, output), !backup_fails && limit >= output.size() ? "new" : "old");
            if (!backup.empty() && !backup_fails) {
                EXPECT_EQ(entries(folder), (Names{"closed", "doc.bak", "doc.xml"}));
                EXPECT_EQ(which(backup, original, output), "old");
            } else {
                EXPECT_EQ(entries(folder),
                          way == Way::in_place ? Names{"doc.xml"} : (Names{"closed", "doc.xml"}));
            }
        }
    }
}

// A real file system that runs out of space: a 1 MiB tmpfs mounted for the child alone.
TEST(JobFaults, AFullDiskOnASmallFileSystem) {
    constexpr std::size_t kDisk = 1 << 20;
    TempDir dir;
    const std::string disk = dir.file("disk");
    fs::create_directory(disk);
    const std::string why_not = run_in_child([&] { return mount_small_file_system(disk, kDisk); });
    if (!why_not.empty())
        GTEST_SKIP() << "\n*** NOT RUN: a tmpfs cannot be mounted here (" << why_not
                     << ").\n*** Run the tests as root to cover a real full disk; the file size limit test "
                        "still covers every failing write.\n";

    struct Row {
        const char* name;
        std::size_t size;
        bool backup;
        // The document lies in a folder that takes no new file, beside a file that leaves less
        // room than the new content needs, so the job must rewrite it in place.
        bool closed_folder;
        std::string result; // "ok", "save" (no space for the new content) or "backup"
        std::string after;  // the file, the backup, the folder's names
    };
    const Row rows[] = {
        {"the new content does not fit beside the old", 700000, false, false, "save",
         "doc: old; backup: none; doc.xml"},
        {"the backup does not fit", 600000, true, false, "backup", "doc: old; backup: none; doc.xml"},
        {"the backup fits, the new content does not", 400000, true, false, "save",
         "doc: old; backup: old; doc.bak doc.xml"},
        {"everything fits", 100000, true, false, "ok", "doc: new; backup: old; doc.bak doc.xml"},
        {"rewritten in place, the new content does not fit", 500000, false, true, "save",
         "doc: old; backup: none; doc.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string original = compact_document(row.size);
        const std::string output = reformatted(original);
        const std::string folder = row.closed_folder ? disk + "/closed" : disk;
        const std::string path = folder + "/doc.xml", backup = folder + "/doc.bak";
        const std::string result = run_in_child([&] {
            std::string failed = mount_small_file_system(disk, kDisk);
            if (!failed.empty()) return failed;
            if (row.closed_folder) {
                // Room for the old content with a little to spare, but not for the new.
                write_file(disk + "/filler", std::string(kDisk - original.size() - 16384, 'f'));
                fs::create_directory(folder);
            }
            write_file(path, original);
            if (read_file(path) != original) return std::string("the original does not fit the disk");
            if (row.closed_folder) {
                ::chmod(path.c_str(), 0666);
                fs::permissions(folder, fs::perms(0555));
                failed = become_unprivileged();
                if (!failed.empty()) return failed;
            }
            std::string outcome = run_job(path, row.backup ? backup : "");
            return outcome + "\n" + "doc: " + which(path, original, output) +
                   "; backup: " + which(backup, original, output) + "; " + joined(entries(folder));
        });
        std::string expected_result = row.result == "ok" ? "ok"
                                      : row.result == "save"
                                          ? shown_text(nivlo::msg::kWriteFailed, path, ENOSPC)
                                          : shown_text(nivlo::text::kBackupCreate, backup, ENOSPC);
        EXPECT_EQ(result, expected_result + "\n" + row.after);
    }
}

TEST(JobFaults, AReadOnlyFileIsLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.file("doc.xml"), backup = dir.file("doc.bak");
    const std::string original = compact_document(3000);
    for (bool with_backup : {false, true}) {
        SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
        fs::remove(backup);
        write_file(path, original);
        ::chmod(path.c_str(), 0444);
        const FileState before = state_of(path);
        const std::string result = run_in_child([&] {
            std::string failed = become_unprivileged();
            return failed.empty() ? run_job(path, with_backup ? backup : "") : failed;
        });
        EXPECT_EQ(result, shown_text(nivlo::msg::kFileOpen, path, EACCES));
        expect_untouched(path, original, before);
        // A backup made before the refusal is a whole copy of the untouched file.
        if (with_backup) {
            EXPECT_EQ(entries(dir.path()), (Names{"doc.bak", "doc.xml"}));
            EXPECT_TRUE(same_bytes(read_file(backup), original));
        } else {
            EXPECT_EQ(entries(dir.path()), Names{"doc.xml"});
        }
        fs::remove(path);
    }
}

// The folder takes no new file, so there is no room for a temporary file beside the target.
TEST(JobFaults, AFolderWithoutWritePermission) {
    TempDir dir;
    const std::string closed = dir.file("closed");
    fs::create_directory(closed);
    const std::string path = closed + "/doc.xml";
    const std::string original = compact_document(3000);
    const std::string output = reformatted(original);

    struct Row {
        const char* name;
        std::string backup;
        rlim_t limit; // 0: none
        std::string result;
        std::string doc;
    };
    const std::string open_backup = dir.file("doc.bak"), closed_backup = closed + "/doc.bak";
    const Row rows[] = {
        {"the file itself is rewritten in place", "", 0, "ok", "new"},
        {"a backup beside it cannot be made", closed_backup, 0,
         shown_text(nivlo::text::kBackupCreate, closed_backup, EACCES), "old"},
        {"a backup in another folder", open_backup, 0, "ok", "new"},
        {"the disk fills up while the file is rewritten in place", "", output.size() / 2,
         shown_text(nivlo::msg::kWriteFailed, path, EFBIG), "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::permissions(closed, fs::perms(0777));
        fs::remove(open_backup);
        write_file(path, original);
        ::chmod(path.c_str(), 0666);
        fs::permissions(closed, fs::perms(0555));
        const ino_t inode = state_of(path).inode;
        const std::string result = run_in_child([&] {
            std::string failed = become_unprivileged();
            if (failed.empty() && row.limit != 0) failed = limit_file_size(row.limit);
            return failed.empty() ? run_job(path, row.backup) : failed;
        });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(which(path, original, output), row.doc);
        EXPECT_EQ(state_of(path).inode, inode);
        EXPECT_EQ(entries(closed), Names{"doc.xml"});
        if (row.backup == open_backup) {
            EXPECT_TRUE(same_bytes(read_file(open_backup), original));
        }
    }
}

TEST(JobFaults, ABackupNameInAMissingFolder) {
    TempDir dir;
    const std::string path = dir.file("doc.xml"), backup = dir.file("no/such/folder/doc.bak");
    const std::string original = compact_document(2000);
    write_file(path, original);
    const FileState before = state_of(path);
    EXPECT_EQ(run_job(path, backup), shown_text(nivlo::text::kBackupCreate, backup, ENOENT));
    expect_untouched(path, original, before);
    EXPECT_EQ(entries(dir.path()), Names{"doc.xml"});
}

TEST(JobFaults, AFolderWhereTheFileShouldBe) {
    TempDir dir;
    const std::string path = dir.file("doc.xml"), moved = dir.file("doc.xml.moved");
    const std::string original = compact_document(20000);

    // A folder of that name from the start.
    fs::create_directory(path);
    EXPECT_EQ(run_job(path), shown_text(nivlo::msg::kFileOpen, path, EISDIR));
    EXPECT_TRUE(fs::is_empty(path));
    fs::remove(path);

    // The file is replaced by a folder after it was read, before it is written: the folder stays,
    // and so does the file under its new name.
    for (bool with_backup : {false, true}) {
        SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
        fs::remove_all(path);
        fs::remove(moved);
        fs::remove(dir.file("doc.bak"));
        write_file(path, original);
        bool swapped = false;
        const std::string result =
            run_job(path, with_backup ? dir.file("doc.bak") : "", [&](TOrqSimpleXML& xml) {
                xml.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t position, std::int32_t total) {
                    if (swapped || position < total) return;
                    fs::rename(path, moved);
                    fs::create_directory(path);
                    swapped = true;
                };
            });
        ASSERT_TRUE(swapped);
        EXPECT_EQ(result, with_backup ? shown_text(nivlo::msg::kFileOpen, path, EISDIR)
                                      : shown_text(nivlo::msg::kFileCreate, path, EISDIR));
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_TRUE(fs::is_empty(path));
        EXPECT_TRUE(same_bytes(read_file(moved), original));
        EXPECT_EQ(entries(dir.path()), (Names{"doc.xml", "doc.xml.moved"}));
    }
}

TEST(JobFaults, SymbolicLinks) {
    TempDir dir;
    const std::string original = compact_document(5000);
    const std::string output = reformatted(original);
    fs::create_directory(dir.path() / "links");
    fs::create_directory(dir.path() / "files");
    const std::string file = dir.file("files/doc.xml");
    const std::string link = dir.file("links/doc.xml"), chain = dir.file("links/chain.xml");

    // The file behind a link, and behind a link to a link, is rewritten; the links stay links.
    for (const std::string& name : {link, chain}) {
        SCOPED_TRACE(name);
        fs::remove(link);
        fs::remove(chain);
        write_file(file, original);
        fs::create_symlink("../files/doc.xml", link);
        fs::create_symlink("doc.xml", chain);
        const std::string backup = default_backup_name(name);
        EXPECT_EQ(run_job(name, backup), "ok");
        EXPECT_EQ(which(file, original, output), "new");
        EXPECT_EQ(fs::read_symlink(link), "../files/doc.xml");
        EXPECT_EQ(fs::read_symlink(chain), "doc.xml");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << "the backup is a copy, not a link";
        EXPECT_TRUE(same_bytes(read_file(backup), original));
        EXPECT_EQ(entries(dir.path() / "files"), Names{"doc.xml"});
        fs::remove(backup);
    }

    // A link to nothing, and links that point at each other, load nothing and make nothing.
    fs::remove(link);
    fs::remove(chain);
    fs::create_symlink("../files/missing.xml", link);
    EXPECT_EQ(run_job(link), shown_text(nivlo::msg::kFileOpen, link, ENOENT));
    fs::create_symlink("loop-b.xml", dir.file("links/loop-a.xml"));
    fs::create_symlink("loop-a.xml", dir.file("links/loop-b.xml"));
    EXPECT_EQ(run_job(dir.file("links/loop-a.xml")),
              shown_text(nivlo::msg::kFileOpen, dir.file("links/loop-a.xml"), ELOOP));
    EXPECT_EQ(entries(dir.path() / "links"), (Names{"doc.xml", "loop-a.xml", "loop-b.xml"}));
    EXPECT_EQ(entries(dir.path() / "files"), Names{"doc.xml"});

    // A link to a file that may not be written.
    fs::remove(link);
    write_file(file, original);
    ::chmod(file.c_str(), 0444);
    fs::create_symlink("../files/doc.xml", link);
    const FileState before = state_of(file);
    EXPECT_EQ(run_in_child([&] {
                  std::string failed = become_unprivileged();
                  return failed.empty() ? run_job(link) : failed;
              }),
              shown_text(nivlo::msg::kFileOpen, link, EACCES));
    expect_untouched(file, original, before);
    EXPECT_EQ(entries(dir.path() / "files"), Names{"doc.xml"});
}

} // namespace
