// The parts of nivlo-bench shared between its files: the settings read from the command line,
// one measured child process and the figures of a series of them.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen.h"

namespace nivlo::bench {

namespace fs = std::filesystem;


inline constexpr double kMiB = 1024.0 * 1024.0;
inline constexpr std::uint64_t kMiBBytes = std::uint64_t{1} << 20;
inline constexpr double kGiBBytes = 1024.0 * 1024.0 * 1024.0;
// The goals this program reports against, for the largest records and wide documents.
inline constexpr double kTargetTimeRatio = 0.2;
inline constexpr double kTargetMemoryRatio = 0.5;
inline constexpr double kTargetScaling = 2.3;
// The records document and the Japanese text in UTF-16 against the same in UTF-8: time and memory
// at most this much.
inline constexpr double kTargetUtf16TimeRatio = 1.3;
inline constexpr double kTargetUtf16MemoryRatio = 1.5;
// "The same range" of throughput as records, taken as at least this share of it.
inline constexpr double kTargetThroughputShare = 0.5;
// A huge run needs room for the document, the job's new copy of it, and some to spare.
inline constexpr double kHugeDiskFactor = 2.5;

// A request to write one document instead of timing anything.
struct Generate {
    Shape shape = Shape::records;
    std::uint64_t size = 0;
    std::string out;
};

struct Options {
    std::string cli;
    std::string before;
    std::string tree;
    std::string xmllint = "xmllint";
    std::string pugixml;
    std::string safecopy;
    bool tree_named = false;
    bool pugixml_named = false;
    bool safecopy_named = false;
    fs::path scratch;
    std::vector<Shape> shapes{std::begin(nivlo::bench::kAllShapes), std::end(nivlo::bench::kAllShapes)};
    std::vector<Shape> compact_shapes{Shape::records, Shape::wide};
    std::optional<std::uint64_t> sizes[std::size(nivlo::bench::kAllShapes)];
    int repeat = 5;
    unsigned timeout_seconds = 120;
    bool timeout_named = false;
    int spaces = 2;
    std::uint64_t seed = 1;
    Layout layout = Layout::messy;
    bool quick = false;
    bool keep = false;
    bool each = false;
    bool utf16 = true;
    std::string file;
    std::optional<double> huge_gib;
    std::optional<Generate> generate;
};

// One finished child process.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time, which other load on the machine inflates less
    double user_seconds = 0; // the program's own work, without what the kernel spends on its memory
    std::uint64_t peak_kib = 0;
    std::string failure; // why it failed: exit status and the start of what it printed
    bool timed_out = false;
};

// CPU seconds the whole machine has been busy, and those this program and its reaped children
// used: the difference over a run is what other processes took from the measured ones.
struct CpuUse {
    double machine = 0;
    double ours = 0;

    static CpuUse now() {
        CpuUse use;
        std::ifstream stat("/proc/stat");
        std::string cpu;
        // user nice system idle iowait irq softirq steal
        double ticks[8] = {};
        stat >> cpu;
        for (double& t : ticks)
            stat >> t;
        const double busy = ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7];
        use.machine = busy / static_cast<double>(sysconf(_SC_CLK_TCK));
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            struct rusage usage {};
            getrusage(who, &usage);
            use.ours += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        }
        return use;
    }
};

// The runs of one program on one document.
struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    std::vector<double> user_seconds;
    std::vector<std::uint64_t> peak_kib;
    std::string failure;
    std::string note;
    bool timed_out = false;

    bool usable() const { return failure.empty() && !seconds.empty(); }
    void add(const ChildRun& run) {
        if (!run.ok) {
            failure = run.failure;
            timed_out = run.timed_out;
            return;
        }
        seconds.push_back(run.seconds);
        cpu_seconds.push_back(run.cpu_seconds);
        user_seconds.push_back(run.user_seconds);
        peak_kib.push_back(run.peak_kib);
    }
    double median_seconds() const { return median(seconds); }
    double median_cpu_seconds() const { return median(cpu_seconds); }
    double median_user_seconds() const { return median(user_seconds); }
    double median_peak_mib() const {
        std::vector<double> mib;
        for (auto kib : peak_kib)
            mib.push_back(static_cast<double>(kib) / 1024.0);
        return median(mib);
    }
    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const std::size_t mid = values.size() / 2;
        return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    }
};

// ---- Settings (bench_options.cpp) -----------------------------------------------------------

bool counts_bytes(Shape shape);
std::string_view layout_name(Layout layout);
// N for a shape; the benchmark also runs 2N. The full sizes put the records document the goals
// speak of (100 MiB) at 2N and keep a whole run within about twenty minutes on two cores.
std::uint64_t default_size(Shape shape, bool quick);
std::string with_commas(std::uint64_t value);
std::string size_label(Shape shape, std::uint64_t scale);
bool on_path(const std::string& program);
Options parse_options(int argc, char** argv);

// ---- Child processes and the machine (bench_runs.cpp) ---------------------------------------

// Runs `args` with standard output discarded and standard error kept in `log`; the time covers
// fork to reaping, and the peak is the kernel's maximum resident set of the child.
ChildRun run_child(const std::vector<std::string>& args, const fs::path& log, unsigned timeout_seconds);
// Puts a fresh copy of the input in place before each measured run; not timed. The kernel copies,
// so this program's own memory (which every child inherits at fork) stays small.
void restore(const fs::path& from, const fs::path& to);
std::uint64_t size_or_zero(const fs::path& path);
std::uint64_t own_rss_kib();
// Seconds a child takes to map and first touch `mib` MiB of memory, in huge pages where the
// system offers them, as the job's own pools do. On a virtual machine this swings widely with how
// much of its memory the host still holds ready, and it is most of the job's system time.
// Negative when the probe could not run.
double fresh_memory_seconds(std::size_t mib);
double load_average();
// Bytes an unprivileged writer may still put into the file system holding `folder`.
std::optional<std::uint64_t> free_bytes(const fs::path& folder);

} // namespace nivlo::bench
