// Peak memory of the command-line tool on documents holding one long run: a text (the only child
// of its element, and among other children), a CDATA section, a comment, an attribute value and a
// processing instruction, and the text again in UTF-16. Each document is run through every path
// of the job: --check, --stdout, standard input, --strict, --keep-text, the kept layout, in place,
// and in place again on the file left unchanged. The peak is the child's own (its rusage), which
// /usr/bin/time reports too.
//
// Usage: nivlo-long-runs [--mib N] [--cli PATH] [--only SHAPE] FOLDER
// The documents are made in FOLDER (N MiB each, 1024 by default) and removed after their runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Shape {
    const char* name;
    const char* head;
    const char* tail;
    bool utf16 = false;
};

// Words, runs of spaces and line breaks: nothing any of the runs would end at.
constexpr std::string_view kLine = "Lorem ipsum dolor  sit amet,   consectetur adipiscing elit;\tsed do eiusmod.\n";

const Shape kShapes[] = {
    {"text", "<?xml version=\"1.0\"?>\n<doc>\n  <t>", "</t>\n</doc>\n"},
    {"text-among-children", "<?xml version=\"1.0\"?>\n<doc>\n  <a/>", "<b/>\n</doc>\n"},
    {"cdata", "<?xml version=\"1.0\"?>\n<doc>\n  <![CDATA[", "]]>\n</doc>\n"},
    {"comment", "<?xml version=\"1.0\"?>\n<doc>\n  <!--", "-->\n</doc>\n"},
    {"attribute", "<?xml version=\"1.0\"?>\n<doc>\n  <a v=\"", "\"/>\n</doc>\n"},
    {"instruction", "<?xml version=\"1.0\"?>\n<doc>\n  <?pi ", "?>\n</doc>\n"},
    {"text-utf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<doc>\n  <a/>", "<b/>\n</doc>\n", true},
};

struct Path {
    const char* name;
    std::vector<std::string> options;
    // Standard input is the file, standard output /dev/null.
    bool pipe = false;
};

const Path kPaths[] = {
    {"--check", {"--check"}},
    {"--stdout", {"--stdout"}},
    {"standard input", {"-"}, true},
    {"--strict --stdout", {"--strict", "--stdout"}},
    {"--keep-text --stdout", {"--keep-text", "--stdout"}},
    {"--blank-lines 2 --keep-attribute-breaks --stdout", {"--blank-lines", "2", "--keep-attribute-breaks", "--stdout"}},
    {"in place", {}},
    {"in place, unchanged", {}},
};

void put(std::FILE* out, std::string_view bytes, bool utf16) {
    if (!utf16) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        return;
    }
    std::string wide;
    wide.reserve(bytes.size() * 2);
    for (char c : bytes) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    std::fwrite(wide.data(), 1, wide.size(), out);
}

bool make_document(const std::string& path, const Shape& shape, long long bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    if (shape.utf16) std::fwrite("\xFF\xFE", 1, 2, out);
    put(out, shape.head, shape.utf16);
    std::string block;
    while (block.size() < (1u << 20))
        block.append(kLine);
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
        put(out, std::string_view(block).substr(0, static_cast<std::size_t>(std::min<long long>(left, block.size()))),
            shape.utf16);
    put(out, shape.tail, shape.utf16);
    return std::fclose(out) == 0;
}

struct Run {
    int status = -1;
    long peak_kib = 0;
    double cpu_seconds = 0;
};

Run run(const std::string& cli, const Path& path, const std::string& file) {
    std::vector<std::string> args{cli};
    args.insert(args.end(), path.options.begin(), path.options.end());
    if (!path.pipe) args.push_back(file);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        if (path.pipe) {
            const int in = ::open(file.c_str(), O_RDONLY);
            ::dup2(in, 0);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Run result;
    rusage usage{};
    ::wait4(pid, &result.status, 0, &usage);
    result.peak_kib = usage.ru_maxrss;
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    long long mib = 1024;
    std::string cli = "build/bin/nivlo-cli", only, folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mib" && i + 1 < argc) {
            mib = std::atoll(argv[++i]);
        } else if (a == "--cli" && i + 1 < argc) {
            cli = argv[++i];
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (!a.empty() && a[0] != '-' && folder.empty()) {
            folder = a;
        } else {
            std::fprintf(stderr, "Usage: nivlo-long-runs [--mib N] [--cli PATH] [--only SHAPE] FOLDER\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "Usage: nivlo-long-runs [--mib N] [--cli PATH] [--only SHAPE] FOLDER\n");
        return 2;
    }
    std::printf("%-20s %-50s %10s %8s  %s\n", "shape", "path", "peak MiB", "CPU s", "exit");
    int failed = 0;
    for (const Shape& shape : kShapes) {
        if (!only.empty() && only != shape.name) continue;
        const std::string file = folder + "/long-run-" + shape.name + ".xml";
        if (!make_document(file, shape, mib << 20)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        for (const Path& path : kPaths) {
            const Run r = run(cli, path, file);
            const int code = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
            // --check says 1 when the file would change.
            if (code != 0 && !(code == 1 && std::strcmp(path.name, "--check") == 0)) ++failed;
            std::printf("%-20s %-50s %10.1f %8.2f  %d\n", shape.name, path.name, static_cast<double>(r.peak_kib) / 1024,
                        r.cpu_seconds, code);
            std::fflush(stdout);
        }
        std::remove(file.c_str());
    }
    return failed == 0 ? 0 : 1;
}
