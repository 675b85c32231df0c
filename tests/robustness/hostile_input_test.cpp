// Hostile input: extreme nesting, huge values and names, floods of attributes, files of NUL bytes
// or of "<", long runs of "]]" and "--". Each works or fails with a clear error, in bounded memory;
// each runs in a child of its own so that its peak memory can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qm_f_data_module.h"
#include "robustness_support.h"

extern char** environ;

namespace {

using namespace nivlo::robust;

constexpr std::size_t kMiB = 1 << 20;
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// A run of text: text repeated times times.
struct Piece {
    std::string text;
    std::size_t times = 1;
};

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out.append(text);
    return out;
}

// "" when bytes are exactly the pieces in order, else where they part. Long runs are compared a
// block at a time.
std::string match_pieces(const std::string& bytes, const std::vector<Piece>& pieces) {
    std::size_t at = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece& piece = pieces[p];
        const std::size_t per_block =
            std::max<std::size_t>(1, 65536 / std::max<std::size_t>(1, piece.text.size()));
        const std::string block = repeated(piece.text, std::min(per_block, piece.times));
        for (std::size_t done = 0; done < piece.times;) {
            const std::size_t n = std::min(per_block, piece.times - done);
            const std::size_t len = n * piece.text.size();
            if (bytes.compare(at, len, block, 0, len) != 0)
                return "differs in piece " + std::to_string(p) + " near byte " + std::to_string(at);
            at += len;
            done += n;
        }
    }
    if (at != bytes.size()) return std::to_string(bytes.size() - at) + " bytes too many";
    return "";
}

struct Row {
    const char* name;
    std::function<std::string()> input;
    std::vector<Piece> output; // what the job writes; empty when it must refuse
    std::string error;         // the text shown when it refuses
    std::int64_t offset;
    std::size_t memory_mib; // the child's peak resident memory may not pass this
};

// Runs the job on the row's input in a child; returns its outcome and peak memory.
std::string run_row(const Row& row, long& peak_kib) {
    return run_in_child(
        [&] {
            const std::string input = row.input();
            TFQmFDataModule job;
            JobError shown;
            job.set_error_handler([&](const JobError& e) { shown = e; });
            std::optional<std::string> out = job.reformat_bytes(input, "\t");
            if (!out) return "refused: " + shown.text + " @" + std::to_string(shown.offset);
            if (row.output.empty())
                return std::string("accepted, writing ") + std::to_string(out->size()) + " bytes";
            std::string mismatch = match_pieces(*out, row.output);
            return mismatch.empty() ? std::string("ok") : "wrote other bytes: " + mismatch;
        },
        &peak_kib);
}

#ifdef NIVLO_SANITIZED
// The sanitizers keep freed memory in quarantine and shadow every byte: allow for both.
constexpr std::size_t kMemoryFactor = 3;
constexpr std::size_t kMemoryBase = 320;
#else
constexpr std::size_t kMemoryFactor = 1;
constexpr std::size_t kMemoryBase = 64;
#endif

TEST(HostileInput, WorksOrFailsClearlyInBoundedMemory) {
    constexpr std::size_t kLevels = 1000000;
    constexpr std::size_t kValue = 100 * kMiB;
    constexpr std::size_t kAttributes = 100000;
    constexpr std::size_t kPairs = 3 * (1 << 21); // a run of 12 MiB
    constexpr std::size_t kName = 10 * kMiB;

    std::string many_attributes = "<r", many_written = "<r", same_attributes = "<r";
    for (std::size_t i = 0; i < kAttributes; ++i) {
        many_attributes += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        many_written += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    }
    // Memory is the input and what is built from it a few times over, never more: a copy per
    // level or per attribute would pass any such bound at once.
    const Row rows[] = {
        {"1,000,000 levels of nesting",
         [] { return repeated("<a>", kLevels) + repeated("</a>", kLevels); },
         {},
         "Invalid XML Element: elements nested too deeply (more than 250000 levels)",
         3 * 250000,
         1024},
        {"100 MiB in one attribute value",
         [] { return "<r a=\"" + std::string(kValue, 'v') + "\"/>"; },
         {{kDeclaration + "<r a=\""}, {"v", kValue}, {"\"/>\r\n"}},
         "",
         -1,
         6 * 100},
        {"100,000 attributes",
         [&] { return many_attributes + "/>"; },
         {{kDeclaration + many_written + "/>\r\n"}},
         "",
         -1,
         64},
        {"100,000 attributes of one name",
         [] { return repeated(" a='1'", kAttributes).insert(0, "<r") + "/>"; },
         {{kDeclaration + "<r"}, {" a=\"1\"", kAttributes}, {"/>\r\n"}},
         "",
         -1,
         64},
        {"a file of NUL bytes",
         [] { return std::string(kMiB, '\0'); },
         {},
         "Invalid Document: Unexpected text in file prolog.",
         0,
         16},
        {"a file of only \"<\"",
         [] { return std::string("<"); },
         {},
         "Invalid Document: Unexpected end of data.",
         0, // named where the cut-off markup began
         16},
        {"a megabyte of \"<\"",
         [] { return std::string(kMiB, '<'); },
         {},
         "Invalid Document: Unexpected end of data.",
         0,
         16},
        {"a long run of \"]]\" in CDATA",
         [] { return "<r><![CDATA[" + repeated("]]", kPairs) + "]]></r>"; },
         {{kDeclaration + "<r>\r\n\t<![CDATA["}, {"]]", kPairs}, {"]]>\r\n</r>\r\n"}},
         "",
         -1,
         5 * 12},
        {"a long run of \"]]\" in text",
         [] { return "<r>" + repeated("]]", kPairs) + "</r>"; },
         {{kDeclaration + "<r>"}, {"]]", kPairs}, {"</r>\r\n"}},
         "",
         -1,
         5 * 12},
        {"a long run of \"--\" in a comment",
         [] { return "<r><!--" + repeated("--", kPairs) + "--></r>"; },
         {},
         "Invalid Comment: \"--\" not allowed inside comments.",
         10,
         5 * 12},
        {"a long run of \"--\" in text",
         [] { return "<r>" + repeated("--", kPairs) + "</r>"; },
         {{kDeclaration + "<r>"}, {"--", kPairs}, {"</r>\r\n"}},
         "",
         -1,
         5 * 12},
        {"an element name of 10 MiB",
         [] { return "<" + std::string(kName, 'n') + ">x</" + std::string(kName, 'N') + ">"; },
         {{kDeclaration + "<"}, {"n", kName}, {">x</"}, {"n", kName}, {">\r\n"}},
         "",
         -1,
         6 * 20},
        {"an attribute name of 10 MiB",
         [] { return "<r " + std::string(kName, 'a') + "='1'/>"; },
         {{kDeclaration + "<r "}, {"a", kName}, {"=\"1\"/>\r\n"}},
         "",
         -1,
         8 * 10},
        {"an element name of 10 MiB that never ends",
         [] { return "<" + std::string(kName, 'n'); },
         {},
         "Invalid Document: Unexpected end of data.",
         0,
         6 * 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long peak_kib = 0;
        const auto started = std::chrono::steady_clock::now();
        const std::string result = run_row(row, peak_kib);
        const auto took = std::chrono::steady_clock::now() - started;
        if (row.output.empty())
            EXPECT_EQ(result, "refused: " + row.error + " @" + std::to_string(row.offset));
        else
            EXPECT_EQ(result, "ok");
        const std::size_t bound = kMemoryFactor * row.memory_mib + kMemoryBase;
        EXPECT_LE(static_cast<std::size_t>(peak_kib) / 1024, bound) << "peak memory in MiB";
        std::cout << "[ measured ] " << row.name << ": " << peak_kib / 1024 << " MiB (bound " << bound
                  << "), " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    }
}

// Standard error without the note the address sanitizer prints when an error unwinds a stack
// larger than it expects (the large stack the loads run on): three lines that begin "==PID==".
std::string without_sanitizer_notes(std::string text) {
#ifdef NIVLO_SANITIZED
    const std::size_t at = text.find("==WARNING: ASan is ignoring requested __asan_handle_no_return");
    if (at != std::string::npos) {
        const std::size_t line_start = text.rfind('\n', at);
        const std::size_t begin = line_start == std::string::npos ? 0 : line_start + 1;
        std::size_t end = begin;
        for (int line = 0; line < 3; ++line) {
            const std::size_t next = text.find('\n', end);
            end = next == std::string::npos ? text.size() : next + 1;
        }
        text.erase(begin, end - begin);
    }
#endif
    return text;
}

// Runs the command-line tool on path, in place, in a process of its own; true when it succeeded.
// The peak the system reports for a child counts what its parent held before the child's program
// started, so the peak of the program's own memory is read while it runs: it only ever grows.
bool run_cli_in_place(const std::string& path, long& peak_kib) {
    std::string program = NIVLO_CLI_PATH, arg = path;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream in(status_file);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::max(peak_kib, std::stol(line.substr(6)));
        ::usleep(2000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The job reads the file and writes the new one as it goes: its memory does not grow with the
// file, and it writes what loading the file into a tree and saving that would.
TEST(HostileInput, TheJobRewritesALargeFileInMemoryThatDoesNotGrowWithIt) {
    TempDir dir;
    const std::string path = dir.file("records.xml");
    long peak_kib[2] = {};
    const std::size_t sizes[2] = {8 * kMiB, 64 * kMiB};
    for (int i = 0; i < 2; ++i) {
        std::string input = "<?xml version=\"1.0\"?>\n<records>\n";
        for (std::size_t n = 0; input.size() < sizes[i]; ++n)
            input += "  <record id=\"" + std::to_string(n) + "\"><name>n" + std::to_string(n) +
                     "</name>  <v>1  2</v><!-- c --></record>\n";
        input += "</records>\n";
        write_file(path, input);
        const std::string expected = TFQmFDataModule().reformat_bytes_through_tree(input, "\t").value();
        input.clear();
        input.shrink_to_fit();
        // The command-line tool, in a process of its own.
        EXPECT_TRUE(run_cli_in_place(path, peak_kib[i]));
        EXPECT_TRUE(same_bytes(read_file(path), expected));
    }
    std::cout << "[ measured ] peak memory for 8 and 64 MiB: " << peak_kib[0] / 1024 << " and "
              << peak_kib[1] / 1024 << " MiB\n";
    EXPECT_LE(peak_kib[1] / 1024, static_cast<long>(kMemoryBase / 2));
    EXPECT_LE(peak_kib[1] - peak_kib[0], 8 * 1024) << "memory grew with the file";
}

// A file that is one long text, CDATA section, comment, attribute value or instruction: the job
// holds a piece of it at a time, never the whole.
TEST(HostileInput, TheJobRewritesOneLongRunInMemoryThatDoesNotGrowWithIt) {
    constexpr std::size_t kRun = 48 * kMiB;
    const std::string line = "words  and   spaces\tthat run on\r\n";
    const struct {
        const char* name;
        const char* head;
        const char* tail;
    } shapes[] = {
        {"a text, only child", "<r><t>", "</t></r>"},
        {"a text among children", "<r><a/>", "<b/></r>"},
        {"a CDATA section", "<r><![CDATA[", "]]></r>"},
        {"a comment", "<r><!--", "--></r>"},
        {"an attribute value", "<r a='", "'/>"},
        {"a processing instruction", "<r><?pi ", "?></r>"},
    };
    TempDir dir;
    const std::string path = dir.file("long.xml");
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string input = shape.head + repeated(line, kRun / line.size()) + shape.tail;
        write_file(path, input);
        const std::string expected = TFQmFDataModule().reformat_bytes_through_tree(input, "\t").value();
        input.clear();
        input.shrink_to_fit();
        long peak_kib = 0;
        EXPECT_TRUE(run_cli_in_place(path, peak_kib));
        EXPECT_TRUE(same_bytes(read_file(path), expected));
        std::cout << "[ measured ] peak memory for " << shape.name << " of 48 MiB: " << peak_kib / 1024 << " MiB\n";
        EXPECT_LE(peak_kib / 1024, static_cast<long>(kMemoryBase / 2));
    }
}

// The command-line tool on hostile files: the file stays as it was and the message says where.
TEST(HostileInput, TheCommandLineToolLeavesAHostileFileAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message; // after "FILE:"
    };
    const Case cases[] = {
        {"nul.xml", std::string(4096, '\0'), "1:1: Invalid Document: Unexpected text in file prolog."},
        {"lt.xml", "<", "1:1: Invalid Document: Unexpected end of data."},
        {"deep.xml", repeated("<a>\n", 300000),
         "250001:1: Invalid XML Element: elements nested too deeply (more than 250000 levels)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name), err = dir.file("stderr");
        write_file(path, c.bytes);
        std::string program = NIVLO_CLI_PATH, arg = path;
        char* argv[] = {program.data(), arg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_EQ(without_sanitizer_notes(read_file(err)), path + ":" + c.message + "\n");
        EXPECT_TRUE(same_bytes(read_file(path), c.bytes));
        fs::remove(err);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{c.name});
        fs::remove(path);
    }
}

} // namespace
