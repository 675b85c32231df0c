// The report of nivlo-bench: the programs it times, the figures of one document, and the
// tables printed from them at the end of a run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench_common.h"

namespace nivlo::bench {

// The programs timed on each document, in the order of the report's columns; cp is the plain
// copy each run's input is restored after, and has a column of its own.
enum class Program { ours, before, tree, xmllint, pugixml, safecopy, copy };
inline constexpr std::size_t kPrograms = 7;
inline constexpr const char* kProgramNames[kPrograms] = {"ours",    "before",   "tree", "xmllint",
                                                         "pugixml", "safecopy", "cp"};

inline const char* name_of(Program program) {
    return kProgramNames[static_cast<std::size_t>(program)];
}

struct DocResult {
    std::string kind; // the shape's name, or "file"
    std::string label;
    Shape shape = Shape::records;
    std::optional<Layout> layout; // none for a given file
    std::uint64_t scale = 0;
    std::uint64_t bytes = 0;
    int spaces = 2;
    // The same document stored as UTF-16 LE with a byte-order mark.
    bool utf16 = false;
    Series runs[kPrograms];

    Series& of(Program program) { return runs[static_cast<std::size_t>(program)]; }
    const Series& of(Program program) const { return runs[static_cast<std::size_t>(program)]; }
    std::string layout_label() const {
        if (!layout) return "-";
        return std::string(layout_name(*layout)) + (utf16 ? "16" : "");
    }
    std::string title() const { return kind + " " + layout_label() + " " + label; }
};

// `a` over `b` of one figure, when both series have it.
std::optional<double> ratio(const Series& a, const Series& b, double (Series::*figure)() const);

// Every table of the report, for the programs of its columns. generated: the documents were the
// generated shapes (not one given file), so scaling and the targets are printed too.
void print_report(const std::vector<DocResult>& results, const std::vector<Program>& programs, bool generated);

} // namespace nivlo::bench
