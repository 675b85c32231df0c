// nivlo-cli killed with SIGKILL at many moments while it rewrites a large file. Afterwards the file
// holds exactly the old bytes or exactly the new ones, never a mix or a cut-off copy, and a backup
// is either absent or whole. Whatever a kill leaves beside them is gone once the next ordinary run on
// the same file has finished.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/file.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "robustness_support.h"

extern char** environ;

namespace {

using namespace nivlo::robust;
using Clock = std::chrono::steady_clock;

#ifdef NIVLO_SANITIZED
constexpr std::size_t kDocumentBytes = 1 << 20;
#else
constexpr std::size_t kDocumentBytes = 3 << 20;
#endif
constexpr int kKills = 32;

// Starts nivlo-cli with args, its output thrown away; returns its process id.
pid_t start_cli(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = NIVLO_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(CrashConsistency, AKillAtAnyMomentLeavesTheOldBytesOrTheNew) {
    TempDir dir;
    const std::string original = compact_document(kDocumentBytes);
    const std::string path = dir.file("doc.xml"), backup = dir.file("doc.xml.bak");

    // One undisturbed run gives the new bytes and the time a whole run takes.
    write_file(path, original);
    const Clock::time_point started = Clock::now();
    const pid_t reference = start_cli({path});
    ASSERT_GT(reference, 0);
    int status = 0;
    ::waitpid(reference, &status, 0);
    const auto whole_run = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string output = read_file(path);
    ASSERT_NE(output, original);
    ASSERT_GT(output.size(), original.size());

    int old_bytes = 0, new_bytes = 0, killed_while_running = 0, stray_files = 0;
    for (int i = 0; i < kKills; ++i) {
        // Moments spread evenly over the whole run and a little beyond it; every other run also
        // makes a backup, so kills land in the copy as well.
        const auto delay = whole_run * (i + 0.5) * 1.1 / kKills;
        const bool with_backup = i % 2 == 1;
        SCOPED_TRACE("kill " + std::to_string(i) + " after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                     " us" + (with_backup ? ", with a backup" : ""));
        for (const auto& name : entries(dir.path()))
            fs::remove(dir.path() / name);
        write_file(path, original);

        const pid_t pid = with_backup ? start_cli({"--backup", path}) : start_cli({path});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed_while_running;

        const std::string now = read_file(path);
        if (now == original) {
            ++old_bytes;
        } else if (now == output) {
            ++new_bytes;
        } else {
            ADD_FAILURE() << "the file holds neither the old nor the new bytes: "
                          << same_bytes(now, output).message();
        }
        if (fs::exists(backup)) {
            EXPECT_TRUE(same_bytes(read_file(backup), original)) << "a backup must be whole";
        }
        for (const auto& name : entries(dir.path()))
            if (name != "doc.xml" && name != "doc.xml.bak") ++stray_files;

        // The next run finishes the work and clears what the killed one left.
        const pid_t next = with_backup ? start_cli({"--backup", path}) : start_cli({path});
        ASSERT_GT(next, 0);
        ::waitpid(next, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(same_bytes(read_file(path), output));
        for (const auto& name : entries(dir.path()))
            EXPECT_TRUE(name == "doc.xml" || (with_backup && name == "doc.xml.bak")) << name << " was left behind";
    }
    std::cout << "[ kills    ] " << kKills << " kills over a run of "
              << std::chrono::duration_cast<std::chrono::milliseconds>(whole_run).count()
              << " ms: " << killed_while_running << " while running, " << old_bytes << " left the old bytes, "
              << new_bytes << " the new, " << stray_files << " left a temporary file until the next run\n";
    // Kills that all came too late would prove nothing.
    EXPECT_GE(killed_while_running, kKills / 4);
    EXPECT_GT(old_bytes, 0);
}

// Files a run left where the system has no unnamed files, or between naming its file and the rename:
// the next run that saves the file removes them, but only those of its own pattern beside that file,
// and never one a live run still holds.
TEST(CrashConsistency, TheNextSaveRemovesOnlyTheLeftoversOfDeadRuns) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    write_file(path, "<r><a/></r>");
    const std::vector<std::string> dead = {".doc.xml.nivlo-Ab12Cd", ".doc.xml.nivlo-123-45"};
    const std::vector<std::string> kept = {
        ".doc.xml.nivlo-Held01",    // a live writer holds it
        ".other.xml.nivlo-Ab12Cd",  // beside another file
        ".doc.xml.nivlo-",          // no unique ending
        ".doc.xml.nivlo-a.b",       // not an ending we make
        "doc.xml.nivlo-Ab12Cd",     // not hidden
        ".doc.xml.nivlo-Folder",    // a folder
    };
    for (const auto& name : dead)
        write_file(dir.file(name), "partial");
    for (const auto& name : kept)
        if (name != ".doc.xml.nivlo-Folder") write_file(dir.file(name), "partial");
    fs::create_directory(dir.file(".doc.xml.nivlo-Folder"));
    const int held = ::open(dir.file(".doc.xml.nivlo-Held01").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const pid_t pid = start_cli({path});
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> expected = kept;
    expected.push_back("doc.xml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path()), expected);
}

} // namespace
