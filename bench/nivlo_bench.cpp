// nivlo-bench: times the whole re-indent job (load a file, save it in place) against the usual
// formatting tool and a plain file copy, on generated documents of several shapes and sizes.
//
// Every measured program runs as a child process, so that its peak resident memory is the kernel's
// own figure for that process (wait4), and the time covers everything a user waits for.
#include "docgen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nivlo::bench::DocSpec;
using nivlo::bench::Layout;
using nivlo::bench::Shape;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::uint64_t kMiBBytes = std::uint64_t{1} << 20;
// The goals this program reports against, for the largest records document.
constexpr double kTargetTimeRatio = 0.2;
constexpr double kTargetMemoryRatio = 0.5;
constexpr double kTargetScaling = 2.3;
// "The same range" of throughput as records, taken as at least this share of it.
constexpr double kTargetThroughputShare = 0.5;

constexpr const char* kUsage = R"(Usage: nivlo-bench [OPTIONS]
Times the whole re-indent job (nivlo-cli: load, then save in place) against
`xmllint --format FILE -o OUT` and a plain `cp`, on generated documents of each
shape at a size N and at 2N, and prints medians, throughput, peak memory and
the scaling time(2N)/time(N).

Options:
  --quick              small sizes, for a smoke run
  --shapes LIST        comma-separated shapes: records,wide,deep,text,attrs (default: all)
  --size SHAPE=N       the size N of a shape: MiB for records, text and attrs;
                       children for wide; nesting levels for deep. Defaults:
                       records and text 50 MiB, attrs 10 MiB, wide 1,000,000,
                       deep 100,000 (--quick: 10 MiB, 2 MiB, 200,000, 50,000)
  --repeat N           runs of each program per document (default 5)
  --timeout S          stop a run that takes longer than S seconds (default 120);
                       the program is then not run again on that shape
  --spaces N           indent width given to nivlo-cli (default 2; deep always
                       uses 0, since indented output grows with the square of
                       the depth)
  --seed N             generator seed (default 1)
  --one-line           generate documents without white space between tags
  --cli PATH           the program to time (default: nivlo-cli beside this program)
  --xmllint PATH       the reference program (default: xmllint from PATH)
  --scratch DIR        folder for the documents (default: bench-scratch in the build folder)
  --keep               keep the generated documents
  --each               also print every single run to standard error
  --file FILE          time one given file instead (it is copied; the original stays untouched)
  --generate SHAPE N OUT
                       only write one generated document (N as for --size) and exit
  --help               this text
)";

// A request to write one document instead of timing anything.
struct Generate {
    Shape shape = Shape::records;
    std::uint64_t size = 0;
    std::string out;
};

struct Options {
    std::string cli;
    std::string xmllint = "xmllint";
    fs::path scratch;
    std::vector<Shape> shapes{std::begin(nivlo::bench::kAllShapes), std::end(nivlo::bench::kAllShapes)};
    std::optional<std::uint64_t> sizes[std::size(nivlo::bench::kAllShapes)];
    int repeat = 5;
    unsigned timeout_seconds = 120;
    int spaces = 2;
    std::uint64_t seed = 1;
    Layout layout = Layout::messy;
    bool quick = false;
    bool keep = false;
    bool each = false;
    std::string file;
    std::optional<Generate> generate;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "nivlo-bench: %s\nTry 'nivlo-bench --help'.\n", message.c_str());
    std::exit(2);
}

std::uint64_t parse_count(const std::string& text, const char* what) {
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        usage_error(std::string("not a number for ") + what + ": '" + text + "'");
    }
    return value;
}

Shape parse_shape_or_exit(const std::string& name) {
    const auto shape = nivlo::bench::parse_shape(name);
    if (!shape) usage_error("unknown shape '" + name + "' (records, wide, deep, text, attrs)");
    return *shape;
}

bool counts_bytes(Shape shape) {
    return shape == Shape::records || shape == Shape::text || shape == Shape::attrs;
}

// N for a shape; the benchmark also runs 2N. The full sizes put the records document the goals
// speak of (100 MiB) at 2N and keep a whole run within about ten minutes on two cores.
std::uint64_t default_size(Shape shape, bool quick) {
    switch (shape) {
    case Shape::records:
    case Shape::text: return (quick ? 10 : 50) * kMiBBytes;
    // The reference program checks each attribute against all before it in the element, which makes
    // it run below 1 MiB/s here: larger sizes would take most of the run.
    case Shape::attrs: return (quick ? 2 : 10) * kMiBBytes;
    case Shape::wide: return quick ? 200'000 : 1'000'000;
    // The library refuses documents deeper than 250,000 levels, so 2N stays below that.
    case Shape::deep: return quick ? 50'000 : 100'000;
    }
    return 0;
}

std::string with_commas(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string size_label(Shape shape, std::uint64_t scale) {
    char text[64];
    if (counts_bytes(shape)) {
        std::snprintf(text, sizeof text, "%g MiB", static_cast<double>(scale) / kMiB);
        return text;
    }
    return with_commas(scale) + (shape == Shape::wide ? " children" : " levels");
}

std::string own_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

bool on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--shapes") {
            options.shapes.clear();
            std::string list = value("--shapes");
            std::size_t start = 0;
            while (start <= list.size()) {
                const auto comma = std::min(list.find(',', start), list.size());
                if (comma > start)
                    options.shapes.push_back(parse_shape_or_exit(list.substr(start, comma - start)));
                start = comma + 1;
            }
            if (options.shapes.empty()) usage_error("--shapes names no shape");
        } else if (arg == "--size") {
            const std::string spec = value("--size");
            const auto equals = spec.find('=');
            if (equals == std::string::npos) usage_error("--size wants SHAPE=N, got '" + spec + "'");
            const Shape shape = parse_shape_or_exit(spec.substr(0, equals));
            std::uint64_t size = parse_count(spec.substr(equals + 1), "--size");
            if (size == 0) usage_error("--size must be above 0");
            options.sizes[static_cast<std::size_t>(shape)] = counts_bytes(shape) ? size * kMiBBytes : size;
        } else if (arg == "--repeat") {
            options.repeat = static_cast<int>(
                std::clamp<std::uint64_t>(parse_count(value("--repeat"), "--repeat"), 0, 1000));
            if (options.repeat == 0) usage_error("--repeat must be at least 1");
        } else if (arg == "--timeout") {
            options.timeout_seconds = static_cast<unsigned>(
                std::min<std::uint64_t>(parse_count(value("--timeout"), "--timeout"), 86400));
            if (options.timeout_seconds == 0) usage_error("--timeout must be at least 1");
        } else if (arg == "--spaces") {
            options.spaces =
                static_cast<int>(std::min<std::uint64_t>(parse_count(value("--spaces"), "--spaces"), 64));
        } else if (arg == "--seed") {
            options.seed = parse_count(value("--seed"), "--seed");
        } else if (arg == "--one-line") {
            options.layout = Layout::one_line;
        } else if (arg == "--cli") {
            options.cli = value("--cli");
        } else if (arg == "--xmllint") {
            options.xmllint = value("--xmllint");
        } else if (arg == "--scratch") {
            options.scratch = value("--scratch");
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--each") {
            options.each = true;
        } else if (arg == "--file") {
            options.file = value("--file");
        } else if (arg == "--generate") {
            if (i + 3 >= argc) usage_error("--generate needs SHAPE N OUT");
            Generate request;
            request.shape = parse_shape_or_exit(argv[i + 1]);
            request.size = parse_count(argv[i + 2], "--generate");
            request.out = argv[i + 3];
            if (counts_bytes(request.shape)) request.size *= kMiBBytes;
            options.generate = request;
            i += 3;
        } else {
            usage_error("unknown option '" + arg + "'");
        }
    }
    if (options.cli.empty()) options.cli = own_folder() + "/nivlo-cli";
    if (options.scratch.empty()) options.scratch = fs::path(own_folder()).parent_path() / "bench-scratch";
    return options;
}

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

// Only interrupts wait4, so that a run past its time limit can be stopped.
extern "C" void on_alarm(int) {}

std::string first_lines(const fs::path& path, std::size_t max_bytes) {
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

struct DocResult {
    std::string kind; // the shape's name, or "file"
    std::string label;
    Shape shape = Shape::records;
    std::uint64_t scale = 0;
    std::uint64_t bytes = 0;
    int spaces = 2;
    Series ours;
    Series reference;
    Series copy;
};

class Bench {
  public:
    explicit Bench(Options options) : m_options(std::move(options)) {}

    // The documents timed together: one, or the same shape at N and at 2N.
    struct Timed {
        fs::path input;
        DocResult result;
    };

    // Times the three programs on each document, round after round: in every round each document
    // gets a run of ours, one of xmllint and a copy, and the rounds alternate the order of the
    // documents. The cost of fresh memory on a virtual machine drifts, so the N and 2N figures of a
    // scaling ratio are taken in the same stretch of time rather than one after the other. The
    // order of the programs stays fixed: a program whose run follows its own previous one draws on
    // the memory that run just gave back, which the host still holds ready, and comes out far
    // faster than in any other place. Here every run of ours follows one of xmllint and a copy.
    void measure(std::vector<Timed>& documents) {
        const fs::path work = m_options.scratch / "work.xml";
        const fs::path reference_out = m_options.scratch / "xmllint-out.xml";
        const fs::path copy_out = m_options.scratch / "copy-out.xml";
        const fs::path log = m_options.scratch / "stderr.txt";
        for (auto& document : documents)
            document.result.bytes = size_or_zero(document.input);

        std::vector<std::vector<std::string>> references;
        for (std::size_t i = 0; i < documents.size(); ++i)
            references.push_back(
                {m_options.xmllint, "--format", work.string(), "-o", reference_out.string()});
        const std::vector<std::string> copy{"cp", work.string(), copy_out.string()};

        auto report = [&](std::size_t i, const char* program, ChildRun run) {
            if (m_options.each && run.ok) {
                std::fprintf(stderr, "\n  %s %s %s: %.3f s, cpu %.3f s, %.0f MiB",
                             documents[i].result.kind.c_str(), documents[i].result.label.c_str(), program,
                             run.seconds, run.cpu_seconds, static_cast<double>(run.peak_kib) / 1024.0);
            }
            return run;
        };
        // A program that ran out of time on a smaller document is not waited for on a larger one.
        auto skip_after_time_out = [&](std::size_t i, Series DocResult::*series) {
            for (std::size_t smaller = 0; smaller < i; ++smaller) {
                if ((documents[smaller].result.*series).timed_out &&
                    (documents[i].result.*series).failure.empty())
                    (documents[i].result.*series).failure = "skipped: timed out at N";
            }
        };
        auto run_ours = [&](std::size_t i) {
            skip_after_time_out(i, &DocResult::ours);
            DocResult& result = documents[i].result;
            if (!result.ours.failure.empty()) return;
            restore(documents[i].input, work);
            const std::vector<std::string> ours{m_options.cli, "--spaces", std::to_string(result.spaces),
                                                work.string()};
            result.ours.add(report(i, "ours", run_child(ours, log, m_options.timeout_seconds)));
            // A job that reports success must have left a document behind.
            if (result.ours.failure.empty() && size_or_zero(work) == 0)
                result.ours.failure = "left an empty file";
        };
        auto run_reference = [&](std::size_t i) {
            skip_after_time_out(i, &DocResult::reference);
            DocResult& result = documents[i].result;
            std::vector<std::string>& reference = references[i];
            if (!result.reference.failure.empty()) return;
            restore(documents[i].input, work);
            ChildRun run = run_child(reference, log, m_options.timeout_seconds);
            if (!run.ok && !run.timed_out && result.reference.seconds.empty() && reference.size() == 5) {
                // Its default limits refuse long text nodes; its own switch lifts them. Depth stays limited.
                reference.insert(reference.begin() + 1, "--huge");
                result.reference.note = "needed --huge";
                run = run_child(reference, log, m_options.timeout_seconds);
            }
            result.reference.add(report(i, "xmllint", run));
        };
        for (int rep = 0; rep < m_options.repeat; ++rep) {
            for (std::size_t k = 0; k < documents.size(); ++k) {
                const std::size_t i = rep % 2 == 0 ? k : documents.size() - 1 - k;
                run_ours(i);
                run_reference(i);
                restore(documents[i].input, work);
                documents[i].result.copy.add(
                    report(i, "cp", run_child(copy, log, m_options.timeout_seconds)));
            }
            std::fputc('.', stderr);
        }
        std::fputc('\n', stderr);
        std::error_code ignored;
        fs::remove(work, ignored);
        fs::remove(reference_out, ignored);
        fs::remove(copy_out, ignored);
        fs::remove(log, ignored);
    }

    // Writes the shape at N and at 2N, then times both together.
    std::vector<DocResult> generate_and_measure(Shape shape, std::uint64_t n) {
        std::vector<Timed> documents;
        for (std::uint64_t scale : {n, 2 * n}) {
            DocSpec spec;
            spec.shape = shape;
            spec.scale = scale;
            spec.seed = m_options.seed;
            spec.layout = m_options.layout;
            Timed document;
            document.input =
                m_options.scratch / (std::string(shape_name(shape)) + "-" + std::to_string(scale) + ".xml");
            document.result.kind = std::string(shape_name(shape));
            document.result.label = size_label(shape, scale);
            document.result.shape = shape;
            document.result.scale = scale;
            document.result.spaces = shape == Shape::deep ? 0 : m_options.spaces;
            std::fprintf(stderr, "%-8s %-18s generating... ", document.result.kind.c_str(),
                         document.result.label.c_str());
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t bytes = nivlo::bench::write_document_file(spec, document.input.string());
            std::fprintf(stderr, "%.1f MiB in %.1f s\n", static_cast<double>(bytes) / kMiB,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            documents.push_back(std::move(document));
        }
        std::fprintf(stderr, "%-8s timing both sizes ", std::string(shape_name(shape)).c_str());
        measure(documents);
        std::vector<DocResult> results;
        for (auto& document : documents) {
            if (!m_options.keep) {
                std::error_code ignored;
                fs::remove(document.input, ignored);
            }
            results.push_back(std::move(document.result));
        }
        return results;
    }

    int run() {
        std::error_code error;
        const bool scratch_existed = fs::exists(m_options.scratch);
        fs::create_directories(m_options.scratch, error);
        if (error) {
            std::fprintf(stderr, "nivlo-bench: cannot create %s: %s\n", m_options.scratch.c_str(),
                         error.message().c_str());
            return 1;
        }
        std::printf("nivlo-bench: %s vs %s --format vs cp; %d runs each, medians; seed %llu, %s layout\n",
                    m_options.cli.c_str(), m_options.xmllint.c_str(), m_options.repeat,
                    static_cast<unsigned long long>(m_options.seed),
                    m_options.layout == Layout::messy ? "messy" : "one-line");
        std::printf("scratch folder: %s%s\n", m_options.scratch.c_str(), m_options.keep ? " (kept)" : "");
        const double load_before = load_average();
        std::fflush(stdout);

        std::vector<DocResult> results;
        try {
            if (!m_options.file.empty()) {
                const fs::path input = m_options.scratch / "input.xml";
                restore(m_options.file, input);
                std::vector<Timed> documents(1);
                documents[0].input = input;
                documents[0].result.kind = "file";
                documents[0].result.label = fs::path(m_options.file).filename().string();
                documents[0].result.spaces = m_options.spaces;
                std::fprintf(stderr, "%s: timing ", documents[0].result.label.c_str());
                probe_fresh_memory();
                measure(documents);
                probe_fresh_memory();
                results.push_back(std::move(documents[0].result));
                fs::remove(input, error);
            } else {
                probe_fresh_memory();
                for (Shape shape : m_options.shapes) {
                    const std::uint64_t n = m_options.sizes[static_cast<std::size_t>(shape)].value_or(
                        default_size(shape, m_options.quick));
                    for (auto& result : generate_and_measure(shape, n))
                        results.push_back(std::move(result));
                }
                probe_fresh_memory();
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "\nnivlo-bench: %s\n", failure.what());
            return 1;
        }
        // A run stopped mid-save may leave its temporary file behind; the folder is ours to clear
        // only when this run created it.
        if (!m_options.keep && !scratch_existed) fs::remove_all(m_options.scratch, error);

        print_table(results);
        print_cpu(results);
        print_spread(results);
        if (m_options.file.empty()) print_scaling_and_targets(results);
        std::printf(
            "\nPeak memory is ru_maxrss of each child; every figure includes the ~%.0f MiB a child\n"
            "inherits from this program at fork. Times run from fork to reaping; before each run the\n"
            "input is copied into place and written back to the disk (not timed). A shape's two sizes\n"
            "are timed in the same rounds, each round running ours, xmllint and cp on one size, then\n"
            "on the other (the order of the sizes alternates from round to round).\n",
            static_cast<double>(own_rss_kib()) / 1024.0);
        print_fresh_memory();
        const double load_after = load_average();
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        // Only the figure from before counts: the two threads our job reads large files with
        // raise the one after by themselves.
        if (load_before > static_cast<double>(cores)) {
            std::printf(
                "The machine was busy (load average %.1f before, %.1f after, %ld cores): wall times are\n"
                "inflated; the CPU seconds above are the steadier comparison.\n",
                load_before, load_after, cores);
        }
        for (const auto& result : results) {
            if (!result.ours.failure.empty()) return 1;
        }
        return 0;
    }

  private:
    static constexpr std::size_t kProbeMiB = 256;

    // Taken at the start and at the end only: a probe frees memory the host still backs, and the
    // run right after it would draw on that.
    void probe_fresh_memory() {
        const double seconds = fresh_memory_seconds(kProbeMiB);
        if (seconds >= 0) m_probe_seconds.push_back(seconds);
    }

    void print_fresh_memory() const {
        if (m_probe_seconds.empty()) return;
        const auto [low, high] = std::minmax_element(m_probe_seconds.begin(), m_probe_seconds.end());
        const double per_mib = 1000.0 / static_cast<double>(kProbeMiB);
        std::printf("Fresh memory: mapping and first touching %zu MiB took %.3f to %.3f s (%.2f to %.2f ms\n"
                    "per MiB) at the start and the end of the run. Every program pays this for the memory\n"
                    "it uses; where it swings, so do the wall times above.\n",
                    kProbeMiB, *low, *high, *low * per_mib, *high * per_mib);
    }

    static void print_table(const std::vector<DocResult>& results) {
        std::printf("\n%-8s %-18s %8s %6s | %8s %7s %8s | %9s %7s %8s | %6s %6s | %7s\n", "shape", "size",
                    "MiB", "indent", "ours s", "MiB/s", "ours MiB", "xmllint s", "MiB/s", "xmllint", "time x",
                    "mem x", "copy s");
        std::vector<std::string> notes;
        for (const auto& r : results) {
            const double mib = static_cast<double>(r.bytes) / kMiB;
            std::printf("%-8s %-18s %8.1f %6d | ", r.kind.c_str(), r.label.c_str(), mib, r.spaces);
            if (r.ours.usable()) {
                std::printf("%8.3f %7.1f %8.0f | ", r.ours.median_seconds(), mib / r.ours.median_seconds(),
                            r.ours.median_peak_mib());
            } else {
                std::printf("%8s %7s %8s | ", "FAILED", "-", "-");
            }
            if (r.reference.usable()) {
                std::printf("%9.3f %7.1f %8.0f | ", r.reference.median_seconds(),
                            mib / r.reference.median_seconds(), r.reference.median_peak_mib());
            } else {
                std::printf("%9s %7s %8s | ", "failed", "-", "-");
            }
            if (r.ours.usable() && r.reference.usable()) {
                std::printf("%6.2f %6.2f | ", r.ours.median_seconds() / r.reference.median_seconds(),
                            r.ours.median_peak_mib() / r.reference.median_peak_mib());
            } else {
                std::printf("%6s %6s | ", "-", "-");
            }
            std::printf("%7.3f\n", r.copy.usable() ? r.copy.median_seconds() : 0.0);
            const std::string what = r.kind + " " + r.label;
            if (!r.ours.failure.empty()) notes.push_back(what + ": nivlo-cli " + r.ours.failure);
            if (!r.reference.failure.empty()) notes.push_back(what + ": xmllint " + r.reference.failure);
            if (!r.reference.note.empty() && r.reference.failure.empty())
                notes.push_back(what + ": xmllint " + r.reference.note);
            if (!r.copy.failure.empty()) notes.push_back(what + ": cp " + r.copy.failure);
        }
        for (const auto& note : notes)
            std::printf("  note: %s\n", note.c_str());
    }

    static void print_cpu(const std::vector<DocResult>& results) {
        std::printf("\nCPU seconds (user + system), medians:\n");
        std::printf("%-8s %-18s | %8s %9s %6s\n", "shape", "size", "ours", "xmllint", "cpu x");
        for (const auto& r : results) {
            std::printf("%-8s %-18s | ", r.kind.c_str(), r.label.c_str());
            if (r.ours.usable())
                std::printf("%8.3f ", r.ours.median_cpu_seconds());
            else
                std::printf("%8s ", "-");
            if (r.reference.usable())
                std::printf("%9.3f ", r.reference.median_cpu_seconds());
            else
                std::printf("%9s ", "-");
            if (r.ours.usable() && r.reference.usable() && r.reference.median_cpu_seconds() > 0) {
                std::printf("%6.2f\n", r.ours.median_cpu_seconds() / r.reference.median_cpu_seconds());
            } else {
                std::printf("%6s\n", "-");
            }
        }
    }

    // The medians hide how far single runs lie apart; on a virtual machine the cost of fresh
    // memory alone can double a run, and a ratio of two medians is only as steady as its runs.
    static void print_spread(const std::vector<DocResult>& results) {
        std::printf("\nWall seconds, fastest and slowest run:\n");
        std::printf("%-8s %-18s | %17s | %17s\n", "shape", "size", "ours", "xmllint");
        auto range = [](const Series& series) {
            if (!series.usable()) {
                std::printf("%17s", "-");
                return;
            }
            const auto [low, high] = std::minmax_element(series.seconds.begin(), series.seconds.end());
            std::printf("%8.3f %8.3f", *low, *high);
        };
        for (const auto& r : results) {
            std::printf("%-8s %-18s | ", r.kind.c_str(), r.label.c_str());
            range(r.ours);
            std::printf(" | ");
            range(r.reference);
            std::printf("\n");
        }
    }

    void print_scaling_and_targets(const std::vector<DocResult>& results) const {
        std::printf("\nScaling time(2N)/time(N), medians of wall time; in brackets, of CPU time (user and\n"
                    "system) and of user time alone, which leaves out what the kernel spends handing\n"
                    "out memory (target <= %.1f for ours, on wall time):\n",
                    kTargetScaling);
        bool scaling_met = true;
        bool scaling_known = true;
        for (std::size_t i = 0; i + 1 < results.size(); i += 2) {
            const DocResult& n = results[i];
            const DocResult& n2 = results[i + 1];
            std::printf("  %-8s ours ", std::string(shape_name(n.shape)).c_str());
            if (n.ours.usable() && n2.ours.usable()) {
                const double ratio = n2.ours.median_seconds() / n.ours.median_seconds();
                scaling_met = scaling_met && ratio <= kTargetScaling;
                std::printf("%5.2f (cpu %5.2f, user %5.2f)", ratio,
                            n2.ours.median_cpu_seconds() / n.ours.median_cpu_seconds(),
                            n2.ours.median_user_seconds() / n.ours.median_user_seconds());
            } else {
                scaling_known = false;
                std::printf("%5s %23s", "-", "");
            }
            std::printf("   xmllint ");
            if (n.reference.usable() && n2.reference.usable()) {
                std::printf("%5.2f (cpu %5.2f, user %5.2f)",
                            n2.reference.median_seconds() / n.reference.median_seconds(),
                            n2.reference.median_cpu_seconds() / n.reference.median_cpu_seconds(),
                            n2.reference.median_user_seconds() / n.reference.median_user_seconds());
            } else {
                std::printf("%5s %23s", "-", "");
            }
            std::printf("   (%s -> %s)\n", n.label.c_str(), n2.label.c_str());
        }

        auto find = [&](Shape shape) -> const DocResult* {
            const DocResult* largest = nullptr;
            for (const auto& r : results) {
                if (r.shape == shape && (largest == nullptr || r.scale > largest->scale)) largest = &r;
            }
            return largest;
        };
        auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
        std::printf("\nTargets:\n");
        const DocResult* records = find(Shape::records);
        if (records != nullptr && records->ours.usable() && records->reference.usable()) {
            const double time_ratio = records->ours.median_seconds() / records->reference.median_seconds();
            const double memory_ratio =
                records->ours.median_peak_mib() / records->reference.median_peak_mib();
            std::printf(
                "  records %s: time ours/xmllint %.3f (<= %.1f) %s; memory ours/xmllint %.3f (<= %.1f) %s\n",
                records->label.c_str(), time_ratio, kTargetTimeRatio, verdict(time_ratio <= kTargetTimeRatio),
                memory_ratio, kTargetMemoryRatio, verdict(memory_ratio <= kTargetMemoryRatio));
            if (records->bytes < 100 * kMiBBytes) {
                std::printf("  (the goals are stated for a 100 MiB records document; this one is smaller)\n");
            }
        } else {
            std::printf("  records: no figures (not run, or a program failed)\n");
        }
        if (scaling_known)
            std::printf("  scaling of every shape run: %s\n", verdict(scaling_met));
        else
            std::printf("  scaling: incomplete (a run of nivlo-cli failed)\n");
        if (records != nullptr && records->ours.usable()) {
            const double records_rate =
                static_cast<double>(records->bytes) / kMiB / records->ours.median_seconds();
            for (Shape shape : {Shape::wide, Shape::deep}) {
                const DocResult* r = find(shape);
                if (r == nullptr) continue;
                if (!r->ours.usable()) {
                    std::printf("  %s %s: no figure, nivlo-cli %s\n", std::string(shape_name(shape)).c_str(),
                                r->label.c_str(), r->ours.failure.c_str());
                    continue;
                }
                const double rate = static_cast<double>(r->bytes) / kMiB / r->ours.median_seconds();
                std::printf("  %s %s: %.1f MiB/s vs records %.1f MiB/s (at least %.0f%% of it) %s\n",
                            std::string(shape_name(shape)).c_str(), r->label.c_str(), rate, records_rate,
                            kTargetThroughputShare * 100,
                            verdict(rate >= kTargetThroughputShare * records_rate));
            }
        }
    }

    Options m_options;
    std::vector<double> m_probe_seconds;
};

int generate_only(const Options& options) {
    DocSpec spec;
    spec.shape = options.generate->shape;
    spec.scale = options.generate->size;
    spec.seed = options.seed;
    spec.layout = options.layout;
    try {
        const std::uint64_t bytes = nivlo::bench::write_document_file(spec, options.generate->out);
        std::printf("%s: %s document, %s bytes\n", options.generate->out.c_str(),
                    std::string(shape_name(spec.shape)).c_str(), with_commas(bytes).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nivlo-bench: %s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    if (options.generate) return generate_only(options);
    if (access(options.cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "nivlo-bench: %s is not there; build it first (or name it with --cli)\n",
                     options.cli.c_str());
        return 1;
    }
    if (!on_path(options.xmllint)) {
        std::fprintf(stderr, "nivlo-bench: %s not found; it comes with Debian's libxml2-utils\n",
                     options.xmllint.c_str());
        return 1;
    }
    if (!options.file.empty() && !fs::is_regular_file(options.file)) {
        std::fprintf(stderr, "nivlo-bench: %s is not a file\n", options.file.c_str());
        return 1;
    }
    return Bench(std::move(options)).run();
}
