// Helpers of the robustness suites: scratch folders, whole-file bytes, and running a piece of a
// test in a child process that may lower its own limits (file size, user, mounts) without
// touching the test runner.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nivlo::robust {

namespace fs = std::filesystem;

// The longest a child of run_in_child may take.
inline constexpr unsigned kChildSeconds = 120;

// The account a root test run drops to, so that permission bits apply to it.
inline constexpr uid_t kNobody = 65534;

// A fresh folder under the system's temporary folder, open to every user (so that a child that
// dropped to another account can reach what is prepared inside), removed with its content.
class TempDir {
  public:
    explicit TempDir(const char* stem = "nivlo-robust") {
        std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
        fs::permissions(m_path, fs::perms(0777));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // Folders a test closed must be opened again before they can be emptied.
        for (auto it = fs::recursive_directory_iterator(m_path, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    fs::path m_path;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted; a stray temporary file shows up here.
inline std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Compares big byte strings without printing megabytes when they differ.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return ::testing::AssertionFailure()
           << "got " << got.size() << " bytes, want " << want.size() << "; first difference at byte " << at;
}

// A compact document of at least bytes bytes. Re-indenting adds a TAB and a CR LF per item, so
// the new content is about a tenth larger than the old.
inline std::string compact_document(std::size_t bytes) {
    std::string doc = "<?xml version=\"1.0\"?><list>";
    doc.reserve(bytes + 64);
    for (int i = 0; doc.size() < bytes; ++i)
        doc += "<item n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>";
    return doc + "</list>";
}

// Runs body in a forked child and returns the text it returned. A child that dies instead says
// how, so a crash shows up as a readable test failure. Child peak memory goes to max_rss_kib.
inline std::string run_in_child(const std::function<std::string()>& body, long* max_rss_kib = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe: ") + std::strerror(errno);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        // A child that hangs (a lock held across the fork, say) ends as a failure, not a stuck run.
        ::alarm(kChildSeconds);
        ::close(fds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        result.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (max_rss_kib != nullptr) *max_rss_kib = usage.ru_maxrss;
    if (WIFSIGNALED(status))
        return result + "[child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result + "[child exited with " + std::to_string(WEXITSTATUS(status)) + "]";
    return result;
}

// In a child: gives up root so that permission bits apply. "" on success. A run that is not root
// already has them applied and stays as it is.
inline std::string become_unprivileged() {
    if (::geteuid() != 0) return "";
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return std::string("cannot drop root: ") + std::strerror(errno);
    return "";
}

// In a child: no file may grow past bytes; the write that would is refused (EFBIG) instead of
// killing the process. "" on success.
inline std::string limit_file_size(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
        bytes, bytes
    };
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("setrlimit: ") + std::strerror(errno);
    return "";
}

// In a child: mounts a tmpfs of bytes over folder, seen by this child alone (its own mount
// namespace, gone when it exits). "" on success, else why it cannot be done here.
inline std::string mount_small_file_system(const std::string& folder, std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("nivlo-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("mount -t tmpfs: ") + std::strerror(errno);
    return "";
}

} // namespace nivlo::robust
