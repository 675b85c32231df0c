// The tables nivlo-bench prints once every run is done.
#include "bench_report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace nivlo::bench {

// Prints the finished measurements to standard output as a series of tables, one row per document
// and mostly one column per timed program. print_report builds a Printer over the program list and
// calls its sections in a fixed order, adding scaling and targets only for generated documents.
// Comparisons mostly go through ratio, which applies one median method, passed as a member
// pointer, to both series. It gives no value when either series is unusable or the divisor is not
// above zero, and the tables then show a dash. The scaling section also depends on the order of
// the results, each size N directly followed by its 2N.
std::optional<double> ratio(const Series& a, const Series& b, double (Series::*figure)() const) {
    if (!a.usable() || !b.usable()) return std::nullopt;
    const double below = (b.*figure)();
    if (below <= 0) return std::nullopt;
    return (a.*figure)() / below;
}

namespace {

// Both branches print one space and then the same width, so a missing figure keeps the columns
// aligned.
void print_ratio(std::optional<double> value, int width) {
    if (value)
        std::printf(" %*.3f", width, *value);
    else
        std::printf(" %*s", width, "-");
}

// Keeps only a reference to the program list, which must outlive the printer; print_report meets
// this by using it as a local while the caller's list is alive. The order of that list is the
// order of the columns, in headings and rows alike.
class Printer {
  public:
    explicit Printer(const std::vector<Program>& programs) : m_programs(programs) {}

    bool has(Program program) const {
        return std::find(m_programs.begin(), m_programs.end(), program) != m_programs.end();
    }

    // The widths must stay the same as in print_head and in the blank heading rows further down.
    // They are minimum widths: a label longer than 18 characters is printed whole and pushes the
    // rest of its row to the right.
    static void print_row_head(const DocResult& r) {
        std::printf("%-8s %-7s %-18s |", r.kind.c_str(), r.layout_label().c_str(), r.label.c_str());
    }
    // Leaves the heading line open, so the caller adds its own column names and the line break.
    static void print_head(const char* title) {
        std::printf("\n%s\n%-8s %-7s %-18s |", title, "shape", "layout", "size");
    }

    void print_times(const std::vector<DocResult>& results) const {
        print_head("Wall seconds, medians:");
        std::printf(" %8s %6s |", "MiB", "indent");
        for (Program program : m_programs)
            std::printf(" %8s", name_of(program));
        std::printf(" %7s | %9s\n", "cp", "ours MiB/s");
        for (const auto& r : results) {
            print_row_head(r);
            std::printf(" %8.1f %6d |", static_cast<double>(r.bytes) / kMiB, r.spaces);
            for (Program program : m_programs) {
                const Series& series = r.of(program);
                // A failed run of the job itself is written in capitals so that it stands out from
                // the failure of a peer.
                if (series.usable())
                    std::printf(" %8.3f", series.median_seconds());
                else
                    std::printf(" %8s", program == Program::ours ? "FAILED" : "failed");
            }
            const Series& copy = r.of(Program::copy);
            const Series& ours = r.of(Program::ours);
            std::printf(" %7.3f |", copy.usable() ? copy.median_seconds() : 0.0);
            // Throughput is the document's size over the median wall time: 100 MiB in 2 seconds
            // prints as 50.0.
            if (ours.usable())
                std::printf(" %9.1f\n", static_cast<double>(r.bytes) / kMiB / ours.median_seconds());
            else
                std::printf(" %9s\n", "-");
        }
    }

    void print_memory(const std::vector<DocResult>& results) const {
        print_head("Peak memory in MiB, medians:");
        for (Program program : m_programs)
            std::printf(" %8s", name_of(program));
        std::printf("\n");
        for (const auto& r : results) {
            print_row_head(r);
            for (Program program : m_programs) {
                const Series& series = r.of(program);
                if (series.usable())
                    std::printf(" %8.0f", series.median_peak_mib());
                else
                    std::printf(" %8s", "-");
            }
            std::printf("\n");
        }
    }

    // Each of our programs over each reference, and the job over its older self: time, then memory.
    void print_ratios(const std::vector<DocResult>& results) const {
        // The pairs are collected once and used for both headings and cells, so the two cannot
        // drift apart. With everything timed the order is ours/xmllint, ours/pugixml,
        // tree/xmllint, tree/pugixml, ours/before; a pair with a program that was not timed gets
        // no column.
        std::vector<std::pair<Program, Program>> pairs;
        for (Program ours : {Program::ours, Program::tree}) {
            for (Program reference : {Program::xmllint, Program::pugixml}) {
                if (has(ours) && has(reference)) pairs.emplace_back(ours, reference);
            }
        }
        if (has(Program::before)) pairs.emplace_back(Program::ours, Program::before);
        print_head("Ratios of medians, time and peak memory (below 1: the first is faster or smaller):");
        for (const auto& [a, b] : pairs) {
            // The longest title built from the current names is 12 characters, 'tree/pugixml';
            // snprintf would cut a longer one off instead of overrunning the buffer.
            char title[32];
            std::snprintf(title, sizeof title, "%s/%s", name_of(a), name_of(b));
            // The width of 15 spans the two 7-wide figures below it and the space between them.
            std::printf(" %-15s |", title);
        }
        // A second heading row with a blank row head, so that the time and memory labels stand
        // under their pair's title.
        std::printf("\n%-8s %-7s %-18s |", "", "", "");
        for (std::size_t i = 0; i < pairs.size(); ++i)
            std::printf(" %7s %7s |", "time", "memory");
        std::printf("\n");
        for (const auto& r : results) {
            print_row_head(r);
            for (const auto& [a, b] : pairs) {
                print_ratio(ratio(r.of(a), r.of(b), &Series::median_seconds), 7);
                print_ratio(ratio(r.of(a), r.of(b), &Series::median_peak_mib), 7);
                std::printf(" |");
            }
            std::printf("\n");
        }
    }

    void print_cpu(const std::vector<DocResult>& results) const {
        print_head("CPU seconds (user + system), medians:");
        for (Program program : m_programs)
            std::printf(" %8s", name_of(program));
        // These two columns are printed whatever programs were timed, so the rows below print two
        // cells as well, a dash where there is no ratio.
        std::printf(" | %9s %9s\n", "ours/xmll", "ours/pugi");
        for (const auto& r : results) {
            print_row_head(r);
            for (Program program : m_programs) {
                const Series& series = r.of(program);
                if (series.usable())
                    std::printf(" %8.3f", series.median_cpu_seconds());
                else
                    std::printf(" %8s", "-");
            }
            std::printf(" |");
            print_ratio(ratio(r.of(Program::ours), r.of(Program::xmllint), &Series::median_cpu_seconds), 9);
            print_ratio(ratio(r.of(Program::ours), r.of(Program::pugixml), &Series::median_cpu_seconds), 9);
            std::printf("\n");
        }
    }

    // The job against the faster peer, and against the floor under any in-place rewrite: what is
    // left above the safe copy's time is the parsing and laying out alone.
    void print_floor(const std::vector<DocResult>& results) const {
        // With neither reference there is nothing to compare. With only one of them both column
        // groups are still printed, and the other shows dashes.
        if (!has(Program::pugixml) && !has(Program::safecopy)) return;
        print_head("nivlo-cli over pugixml-reindent and over safecopy, ratios of medians:");
        std::printf(" %-17s | %-17s |\n", "over pugixml", "over safecopy");
        std::printf("%-8s %-7s %-18s |", "", "", "");
        for (int i = 0; i < 2; ++i)
            std::printf(" %8s %8s |", "wall", "cpu");
        std::printf("\n");
        for (const auto& r : results) {
            print_row_head(r);
            for (Program reference : {Program::pugixml, Program::safecopy}) {
                // A job of 1.2 s over a safe copy of 0.8 s prints 1.500: the 0.4 s above the floor
                // is a third of the job's time.
                print_ratio(ratio(r.of(Program::ours), r.of(reference), &Series::median_seconds), 8);
                print_ratio(ratio(r.of(Program::ours), r.of(reference), &Series::median_cpu_seconds), 8);
                std::printf(" |");
            }
            std::printf("\n");
        }
    }

    // The medians hide how far single runs lie apart; on a virtual machine the cost of fresh
    // memory alone can double a run, and a ratio of two medians is only as steady as its runs.
    void print_spread(const std::vector<DocResult>& results) const {
        print_head("Wall seconds, fastest and slowest run:");
        for (Program program : m_programs)
            std::printf(" %15s |", name_of(program));
        std::printf("\n");
        for (const auto& r : results) {
            print_row_head(r);
            for (Program program : m_programs) {
                const Series& series = r.of(program);
                // The iterators from minmax_element are dereferenced below, which needs at least
                // one recorded time, so this test has to stay in front of them.
                if (series.usable()) {
                    const auto [low, high] =
                        std::minmax_element(series.seconds.begin(), series.seconds.end());
                    std::printf(" %7.3f %7.3f |", *low, *high);
                } else {
                    std::printf(" %15s |", "-");
                }
            }
            std::printf("\n");
        }
    }

    void print_failures(const std::vector<DocResult>& results) const {
        bool any = false;
        for (const auto& r : results) {
            for (Program program : m_programs) {
                const Series& series = r.of(program);
                // A failure takes precedence over a note; the note is shown only when no failure
                // was recorded.
                const std::string& why = series.failure.empty() ? series.note : series.failure;
                if (why.empty()) continue;
                if (!any) std::printf("\nNotes:\n");
                any = true;
                std::printf("  %s: %s %s\n", r.title().c_str(), name_of(program), why.c_str());
            }
            const Series& copy = r.of(Program::copy);
            if (!copy.failure.empty()) std::printf("  %s: cp %s\n", r.title().c_str(), copy.failure.c_str());
        }
    }

    // The largest document of a shape in a layout.
    static const DocResult* largest(const std::vector<DocResult>& results, Shape shape, Layout layout) {
        const DocResult* found = nullptr;
        for (const auto& r : results) {
            // UTF-16 documents are left out, so the targets are judged on the UTF-8 form. A result
            // without a layout, as for a given file, compares unequal to both layouts. The strict
            // comparison keeps the first of two equal scales, and the result is null when nothing
            // matches.
            if (r.shape == shape && r.layout == layout && !r.utf16 &&
                (found == nullptr || r.scale > found->scale))
                found = &r;
        }
        return found;
    }

    void print_scaling_and_targets(const std::vector<DocResult>& results) const {
        std::printf("\nScaling time(2N)/time(N), medians of wall time, of CPU time (user and system) and of\n"
                    "user time alone, which leaves out what the kernel spends handing out memory (target\n"
                    "<= %.1f for ours, on wall time):\n",
                    kTargetScaling);
        std::printf("%-8s %-7s %-18s |", "shape", "layout", "N");
        for (Program program : m_programs)
            std::printf(" %-8s %5s %5s |", name_of(program), "cpu", "user");
        std::printf("\n");
        // Two flags, because a missed target and a missing figure are different outcomes: the
        // closing verdict is given only when every pair had usable runs of ours.
        bool scaling_met = true;
        bool scaling_known = true;
        // Takes the results two at a time, so the caller must put N directly before 2N of the same
        // shape, layout and encoding. An inserted or dropped result would shift the pairs after
        // it; an unpaired last one is ignored.
        for (std::size_t i = 0; i + 1 < results.size(); i += 2) {
            const DocResult& n = results[i];
            const DocResult& n2 = results[i + 1];
            print_row_head(n);
            for (Program program : m_programs) {
                const Series& a = n.of(program);
                const Series& b = n2.of(program);
                if (a.usable() && b.usable()) {
                    const double wall = b.median_seconds() / a.median_seconds();
                    // Only our own program is held to the target, and one pair above it makes the
                    // verdict a miss for good. With 1.0 s at N and 2.1 s at 2N the wall figure is
                    // 2.10.
                    if (program == Program::ours) scaling_met = scaling_met && wall <= kTargetScaling;
                    std::printf(" %8.2f", wall);
                    // A program that barely computes (the safe copy) can measure no user time at N.
                    for (auto figure : {&Series::median_cpu_seconds, &Series::median_user_seconds}) {
                        if (const auto r = ratio(b, a, figure))
                            std::printf(" %5.2f", *r);
                        else
                            std::printf(" %5s", "-");
                    }
                    std::printf(" |");
                } else {
                    if (program == Program::ours) scaling_known = false;
                    std::printf(" %8s %5s %5s |", "-", "", "");
                }
            }
            std::printf("\n");
        }

        auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
        std::printf(
            "\nTargets (the largest document of each; time and memory of ours over xmllint, and over\n"
            "pugixml for comparison):\n");
        bool small = false;
        for (Shape shape : {Shape::records, Shape::wide}) {
            for (Layout layout : {Layout::messy, Layout::one_line}) {
                const DocResult* r = largest(results, shape, layout);
                // This shape was not run in this layout, so there is no line for it.
                if (r == nullptr) continue;
                std::printf("  %-8s %-7s %-18s ", r->kind.c_str(), r->layout_label().c_str(),
                            r->label.c_str());
                const Series& ours = r->of(Program::ours);
                const auto time_x = ratio(ours, r->of(Program::xmllint), &Series::median_seconds);
                const auto memory_x = ratio(ours, r->of(Program::xmllint), &Series::median_peak_mib);
                // Both figures must be there before either verdict is printed.
                if (time_x && memory_x) {
                    std::printf("time %.3f (<= %.1f) %-6s memory %.3f (<= %.1f) %-6s", *time_x,
                                kTargetTimeRatio, verdict(*time_x <= kTargetTimeRatio), *memory_x,
                                kTargetMemoryRatio, verdict(*memory_x <= kTargetMemoryRatio));
                } else {
                    std::printf("no figures against xmllint (a program failed)");
                }
                const auto time_p = ratio(ours, r->of(Program::pugixml), &Series::median_seconds);
                const auto memory_p = ratio(ours, r->of(Program::pugixml), &Series::median_peak_mib);
                // Shown for comparison only: the ratios to pugixml carry no target and no verdict.
                if (time_p && memory_p) std::printf(" | pugixml: time %.3f memory %.3f", *time_p, *memory_p);
                std::printf("\n");
                // Only records sets this, because the 100 MiB goal is stated for that shape. A
                // --quick run, with 20 MiB at 2N, leads to the remark printed further down.
                if (shape == Shape::records && r->bytes < 100 * kMiBBytes) small = true;
            }
        }
        for (const auto& r : results) {
            if (!r.utf16) continue;
            const DocResult* twin = nullptr;
            // The twin is matched by scale and not by bytes, since the same text takes a different
            // number of bytes in the two encodings.
            for (const auto& u : results)
                if (!u.utf16 && u.shape == r.shape && u.layout == r.layout && u.scale == r.scale) twin = &u;
            if (twin == nullptr) continue;
            std::printf("  %-8s %-7s %-18s ", r.kind.c_str(), r.layout_label().c_str(), r.label.c_str());
            // Both sides are our own program, so this measures what the UTF-16 form costs and does
            // not depend on any peer.
            const auto time_u = ratio(r.of(Program::ours), twin->of(Program::ours), &Series::median_seconds);
            const auto memory_u =
                ratio(r.of(Program::ours), twin->of(Program::ours), &Series::median_peak_mib);
            if (time_u && memory_u)
                std::printf("UTF-16 over UTF-8: time %.3f (<= %.1f) %-6s memory %.3f (<= %.1f) %s\n", *time_u,
                            kTargetUtf16TimeRatio, verdict(*time_u <= kTargetUtf16TimeRatio), *memory_u,
                            kTargetUtf16MemoryRatio, verdict(*memory_u <= kTargetUtf16MemoryRatio));
            else
                std::printf("no UTF-16 figures (a run of nivlo-cli failed)\n");
        }
        if (small)
            std::printf("  (the goals are stated for a 100 MiB records document; these are smaller)\n");
        if (scaling_known)
            std::printf("  scaling of every shape run: %s\n", verdict(scaling_met));
        else
            std::printf("  scaling: incomplete (a run of nivlo-cli failed)\n");
        // Compares throughput and not time, because wide and deep are sized in elements and their
        // documents differ in bytes from the records one. The baseline is the largest records
        // document in the same layout.
        for (Layout layout : {Layout::messy, Layout::one_line}) {
            const DocResult* records = largest(results, Shape::records, layout);
            // Without a usable records run there is no baseline, so the whole layout is passed
            // over.
            if (records == nullptr || !records->of(Program::ours).usable()) continue;
            const double records_rate =
                static_cast<double>(records->bytes) / kMiB / records->of(Program::ours).median_seconds();
            for (Shape shape : {Shape::wide, Shape::deep}) {
                const DocResult* r = largest(results, shape, layout);
                if (r == nullptr) continue;
                // The temporary string gives printf a terminated text and lives until the call is
                // over.
                std::printf("  %-8s %-7s %-18s ", std::string(shape_name(shape)).c_str(),
                            r->layout_label().c_str(), r->label.c_str());
                const Series& ours = r->of(Program::ours);
                // Checked before the division, so a failed run prints its reason instead of a
                // rate.
                if (!ours.usable()) {
                    std::printf("no figure, nivlo-cli %s\n", ours.failure.c_str());
                    continue;
                }
                const double rate = static_cast<double>(r->bytes) / kMiB / ours.median_seconds();
                std::printf("%.1f MiB/s vs records %.1f MiB/s (at least %.0f%% of it) %s\n", rate,
                            records_rate, kTargetThroughputShare * 100,
                            verdict(rate >= kTargetThroughputShare * records_rate));
            }
        }
    }

  private:
    const std::vector<Program>& m_programs;
};

} // namespace

void print_report(const std::vector<DocResult>& results, const std::vector<Program>& programs, bool generated) {
    const Printer printer(programs);
    printer.print_times(results);
    printer.print_memory(results);
    printer.print_ratios(results);
    printer.print_cpu(results);
    printer.print_floor(results);
    printer.print_spread(results);
    printer.print_failures(results);
    // A given file comes without the N and 2N pairs and the shape targets that this section is
    // built on.
    if (generated) printer.print_scaling_and_targets(results);
}

} // namespace nivlo::bench
