// nivlo-bench's measured runs: each program as a child process, timed from fork to reaping, its
// peak memory the kernel's figure; and what the machine itself offers and is busy with.
#include "bench_common.h"


#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace nivlo::bench {

// Only interrupts wait4, so that a run past its time limit can be stopped.
namespace {
extern "C" void on_alarm(int) {}
} // namespace

static std::string first_lines(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string text(max_bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(max_bytes));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Runs `args` with standard output discarded and standard error kept in `log`; the time covers
// fork to reaping, and the peak is the kernel's maximum resident set of the child.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& log, unsigned timeout_seconds) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string log_path = log.string();

    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        run.failure = std::string("cannot start a process: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
        }
        if (log_fd >= 0) dup2(log_fd, 2);
        execvp(argv[0], argv.data());
        dprintf(2, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    struct sigaction action {};
    action.sa_handler = on_alarm; // without SA_RESTART, so that wait4 returns EINTR
    sigaction(SIGALRM, &action, nullptr);
    alarm(timeout_seconds);
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            alarm(0);
            run.failure = std::string("cannot wait for a process: ") + std::strerror(errno);
            return run;
        }
        if (!run.timed_out) {
            run.timed_out = true;
            kill(pid, SIGKILL);
        }
    }
    alarm(0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    auto to_seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpu_seconds = to_seconds(usage.ru_utime) + to_seconds(usage.ru_stime);
    run.user_seconds = to_seconds(usage.ru_utime);
    if (run.timed_out) {
        run.failure = "stopped after the time limit of " + std::to_string(timeout_seconds) + " s";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.ok = true;
    } else {
        run.failure = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
        const std::string said = first_lines(log, 300);
        if (!said.empty()) run.failure += ": " + said;
    }
    return run;
}

// Puts a fresh copy of the input in place before each measured run; not timed. The kernel copies,
// so this program's own memory (which every child inherits at fork) stays small.
void restore(const fs::path& from, const fs::path& to) {
    const int in = open(from.c_str(), O_RDONLY);
    if (in < 0) throw std::runtime_error("cannot read " + from.string() + ": " + std::strerror(errno));
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        throw std::runtime_error("cannot write " + to.string() + ": " + std::strerror(errno));
    }
    bool kernel_copy = true;
    while (true) {
        ssize_t copied = -1;
        if (kernel_copy) {
            copied = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            static char buffer[1 << 16];
            copied = read(in, buffer, sizeof buffer);
            for (ssize_t done = 0; copied > 0 && done < copied;) {
                const ssize_t wrote = write(out, buffer + done, static_cast<std::size_t>(copied - done));
                if (wrote < 0) {
                    copied = -1;
                    break;
                }
                done += wrote;
            }
        }
        if (copied == 0) break;
        if (copied < 0) {
            const std::string why = std::strerror(errno);
            close(in);
            close(out);
            throw std::runtime_error("cannot copy " + from.string() + ": " + why);
        }
    }
    close(in);
    if (close(out) != 0)
        throw std::runtime_error("cannot write " + to.string() + ": " + std::strerror(errno));
    // Each run starts with nothing waiting to be written back: this copy and the output of the
    // run before would otherwise go to the disk during the next run, and slow whichever program
    // forces its own file to the disk.
    ::sync();
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::uint64_t own_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Seconds a child takes to map and first touch `mib` MiB of memory, in huge pages where the
// system offers them, as the job's own pools do. On a virtual machine this swings widely with how
// much of its memory the host still holds ready, and it is most of the job's system time.
// Negative when the probe could not run.
double fresh_memory_seconds(std::size_t mib) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const std::size_t bytes = mib << 20;
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) _exit(1);
        madvise(mapped, bytes, MADV_HUGEPAGE);
        volatile char* bytes_of = static_cast<char*>(mapped);
        for (std::size_t i = 0; i < bytes; i += 4096)
            bytes_of[i] = 1;
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double load_average() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Bytes an unprivileged writer may still put into the file system holding `folder`.
std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
    struct statvfs disk {};
    if (statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
    return std::uint64_t{disk.f_bavail} * disk.f_frsize;
}

} // namespace nivlo::bench
