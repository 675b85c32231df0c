// nivlo-bench: times the whole re-indent job (load a file, save it in place) against two usual
// formatting tools and a plain file copy, on generated documents of several shapes and sizes.
//
// Every measured program runs as a child process, so that its peak resident memory is the kernel's
// own figure for that process (wait4), and the time covers everything a user waits for.
#include "bench_common.h"
#include "bench_report.h"
#include "docgen.h"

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

namespace {

using namespace nivlo::bench;

// Writes the UTF-8 document in as UTF-16 LE with a byte-order mark, converted here rather than
// by the library, so that the figures do not rest on the code they time. Its declaration then
// names UTF-16, as any other program reading the file expects.
void write_utf16_twin(const fs::path& in, const fs::path& out) {
    std::ifstream from(in, std::ios::binary);
    std::ofstream to(out, std::ios::binary | std::ios::trunc);
    // The mark U+FEFF is stored low byte first, the same order in which put writes each unit
    // below.
    to.write("\xFF\xFE", 2);
    // The input is read in blocks of 1 MiB. A block can end in the middle of a UTF-8 character, so
    // the cut bytes wait in carry and are put in front of the next block.
    std::string block(std::size_t{1} << 20, '\0');
    std::string carry, units;
    bool first = true;
    while (from) {
        // The last read usually comes up short and sets the stream's fail state, yet gcount still
        // tells how many bytes arrived. That tail is converted in this pass, before the loop
        // condition ends the loop.
        from.read(block.data(), static_cast<std::streamsize>(block.size()));
        std::string text = carry + block.substr(0, static_cast<std::size_t>(from.gcount()));
        carry.clear();
        // The declaration can only stand at the very start of a document, so only the first block
        // is searched for it.
        if (first) {
            first = false;
            const std::string label = "encoding=\"UTF-8\"?>";
            const std::size_t at = text.find(label);
            // The label counts only when it lies on the first line. A document without any line
            // break gives npos here, which is larger than every real position, so its label is
            // accepted as well.
            if (at != std::string::npos && at < text.find('\n'))
                text.replace(at, label.size(), "encoding=\"UTF-16\"?>");
        }
        units.clear();
        std::size_t i = 0;
        while (i < text.size()) {
            const auto b = static_cast<unsigned char>(text[i]);
            // The lead byte tells the length of the character: below 0x80 one byte, below 0xE0
            // two, below 0xF0 three, otherwise four. This takes valid UTF-8 for granted; a stray
            // continuation byte would be read as the lead of a pair.
            const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // The character runs past the end of the block. Leaving i on its lead byte makes the
            // carry below start there, with at most three bytes.
            if (i + len > text.size()) break;
            // The lead byte gives its low bits and each further byte adds six. E6 97 A5, for
            // instance, starts as 6, becomes 0x197 with the second byte and 0x65E5 with the third.
            std::uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
            for (std::size_t k = 1; k < len; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
            i += len;
            const auto put = [&](std::uint32_t u) {
                units.push_back(static_cast<char>(u & 0xFF));
                units.push_back(static_cast<char>(u >> 8));
            };
            if (cp < 0x10000) {
                put(cp);
            } else {
                // Code points above 0xFFFF become a surrogate pair. For U+1F600 the offset is
                // 0xF600: its top bits give 0xD83D and its low ten bits 0xDE00, written as the
                // bytes 3D D8 00 DE.
                put(0xD800 + ((cp - 0x10000) >> 10));
                put(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        // When the block ended on a whole character, i equals text.size() and substr returns an
        // empty string.
        carry = text.substr(i);
        to.write(units.data(), static_cast<std::streamsize>(units.size()));
    }
    // Bytes still in carry mean that the input ended inside a character. The output stream stays
    // in its failed state after an earlier error, so one test at the end covers opening it and the
    // writes of the loop.
    if (!carry.empty() || !to) throw std::runtime_error("cannot write the UTF-16 form of " + in.string());
}


class Bench {
  public:
    explicit Bench(Options options) : m_options(std::move(options)) {
        // The columns of the report, our programs first.
        m_programs.push_back(Program::ours);
        if (!m_options.before.empty()) m_programs.push_back(Program::before);
        if (!m_options.tree.empty()) m_programs.push_back(Program::tree);
        m_programs.push_back(Program::xmllint);
        if (!m_options.pugixml.empty()) m_programs.push_back(Program::pugixml);
        if (!m_options.safecopy.empty()) m_programs.push_back(Program::safecopy);
    }

    // The documents timed together: one, or the same shape at N and at 2N.
    struct Timed {
        fs::path input;
        DocResult result;
        // Set once xmllint has refused this document under its default limits. It then holds for
        // the remaining rounds, so the refused attempt is not repeated in each of them.
        bool xmllint_huge = false;
    };

    // Times the programs on each document, round after round: in every round each document gets a
    // run of every program and of a copy, and the rounds alternate the order of the documents. The
    // cost of fresh memory on a virtual machine drifts, so the N and 2N figures of a scaling ratio
    // are taken in the same stretch of time rather than one after the other. The order of the
    // programs stays fixed: a program whose run follows its own previous one draws on the memory
    // that run just gave back, which the host still holds ready, and comes out far faster than in
    // any other place. Each of our programs runs right after a copy, which gives back little, and
    // each reference program right after one of ours: where the order favours anyone, it favours
    // the references. The older job, when given, also follows a copy, as ours does. The safe copy
    // comes last: like cp it gives back next to no memory, so the next round's job still follows
    // a copy of a kind.
    void measure(std::vector<Timed>& documents) {
        const fs::path work = m_options.scratch / "work.xml";
        const fs::path out = m_options.scratch / "out.xml";
        const fs::path log = m_options.scratch / "stderr.txt";
        for (auto& document : documents)
            document.result.bytes = size_or_zero(document.input);

        std::vector<Program> order{Program::ours, Program::xmllint, Program::copy};
        if (has(Program::tree) || has(Program::pugixml)) {
            if (has(Program::tree)) order.push_back(Program::tree);
            if (has(Program::pugixml)) order.push_back(Program::pugixml);
            order.push_back(Program::copy);
        }
        if (has(Program::before)) {
            order.push_back(Program::before);
            order.push_back(Program::copy);
        }
        if (has(Program::safecopy)) order.push_back(Program::safecopy);

        auto command = [&](Program program, const Timed& document) -> std::vector<std::string> {
            const std::string spaces = std::to_string(document.result.spaces);
            switch (program) {
            case Program::ours: return {m_options.cli, "--spaces", spaces, work.string()};
            case Program::before: return {m_options.before, "--spaces", spaces, work.string()};
            case Program::tree: return {m_options.tree, work.string(), out.string(), spaces};
            case Program::xmllint:
                // Its default limits refuse long text nodes; its own switch lifts them. Depth stays limited.
                if (document.xmllint_huge)
                    return {m_options.xmllint, "--huge", "--format", work.string(), "-o", out.string()};
                return {m_options.xmllint, "--format", work.string(), "-o", out.string()};
            case Program::pugixml: return {m_options.pugixml, work.string(), out.string(), spaces};
            case Program::safecopy: return {m_options.safecopy, work.string()};
            case Program::copy: return {"cp", work.string(), out.string()};
            }
            return {};
        };
        auto run = [&](std::size_t i, Program program) {
            Timed& document = documents[i];
            Series& series = document.result.of(program);
            // A program that ran out of time on a smaller document is not waited for on a larger one.
            for (std::size_t smaller = 0; smaller < i; ++smaller) {
                if (documents[smaller].result.of(program).timed_out && series.failure.empty())
                    series.failure = "skipped: timed out at N";
            }
            if (!series.failure.empty()) return;
            restore(document.input, work);
            std::error_code ignored;
            fs::remove(out, ignored);
            ChildRun child = run_child(command(program, document), log, m_options.timeout_seconds);
            if (program == Program::xmllint && !child.ok && !child.timed_out && series.seconds.empty() &&
                !document.xmllint_huge) {
                document.xmllint_huge = true;
                series.note = "needed --huge";
                child = run_child(command(program, document), log, m_options.timeout_seconds);
            }
            if (m_options.each && child.ok) {
                std::fprintf(stderr, "\n  %s %s: %.3f s, cpu %.3f s, %.0f MiB",
                             document.result.title().c_str(), name_of(program), child.seconds,
                             child.cpu_seconds, static_cast<double>(child.peak_kib) / 1024.0);
            }
            series.add(child);
            // A program that reports success must have left a document behind.
            const bool in_place =
                program == Program::ours || program == Program::before || program == Program::safecopy;
            if (series.failure.empty() && size_or_zero(in_place ? work : out) == 0)
                series.failure = "left an empty file";
        };
        for (int rep = 0; rep < m_options.repeat; ++rep) {
            for (std::size_t k = 0; k < documents.size(); ++k) {
                const std::size_t i = rep % 2 == 0 ? k : documents.size() - 1 - k;
                for (Program program : order)
                    run(i, program);
            }
            std::fputc('.', stderr);
        }
        std::fputc('\n', stderr);
        std::error_code ignored;
        fs::remove(work, ignored);
        fs::remove(out, ignored);
        fs::remove(log, ignored);
    }

    // Writes the shape at N and at 2N, then times both together.
    std::vector<DocResult> generate_and_measure(Shape shape, Layout layout, std::uint64_t n) {
        std::vector<Timed> documents;
        for (std::uint64_t scale : {n, 2 * n}) {
            DocSpec spec;
            spec.shape = shape;
            spec.scale = scale;
            spec.seed = m_options.seed;
            spec.layout = layout;
            Timed document;
            document.input =
                m_options.scratch / (std::string(shape_name(shape)) + "-" + std::string(layout_name(layout)) +
                                     "-" + std::to_string(scale) + ".xml");
            document.result.kind = std::string(shape_name(shape));
            document.result.label = size_label(shape, scale);
            document.result.shape = shape;
            document.result.layout = layout;
            document.result.scale = scale;
            document.result.spaces = shape == Shape::deep ? 0 : m_options.spaces;
            std::fprintf(stderr, "%-8s %-8s %-18s generating... ", document.result.kind.c_str(),
                         document.result.layout_label().c_str(), document.result.label.c_str());
            const auto start = std::chrono::steady_clock::now();
            const std::uint64_t bytes = nivlo::bench::write_document_file(spec, document.input.string());
            std::fprintf(stderr, "%.1f MiB in %.1f s\n", static_cast<double>(bytes) / kMiB,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            documents.push_back(std::move(document));
        }
        // The UTF-16 twins follow their UTF-8 pair, so that scaling still reads pairs of rows.
        if (m_options.utf16 &&
            ((shape == Shape::records && layout == Layout::messy) || shape == Shape::japanese)) {
            for (std::size_t i = 0; i < 2; ++i) {
                Timed twin;
                twin.input = documents[i].input;
                twin.input.replace_extension(".utf16.xml");
                twin.result = documents[i].result;
                twin.result.utf16 = true;
                write_utf16_twin(documents[i].input, twin.input);
                documents.push_back(std::move(twin));
            }
        }
        std::fprintf(stderr, "%-8s %-8s timing both sizes ", std::string(shape_name(shape)).c_str(),
                     std::string(layout_name(layout)).c_str());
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
        std::printf("nivlo-bench: %d runs of each program per document, medians; seed %llu\n",
                    m_options.repeat, static_cast<unsigned long long>(m_options.seed));
        std::printf("  ours     %s\n", m_options.cli.c_str());
        if (has(Program::before)) std::printf("  before   %s\n", m_options.before.c_str());
        if (has(Program::tree)) std::printf("  tree     %s\n", m_options.tree.c_str());
        std::printf("  xmllint  %s --format\n", m_options.xmllint.c_str());
        if (has(Program::pugixml)) std::printf("  pugixml  %s\n", m_options.pugixml.c_str());
        if (has(Program::safecopy)) std::printf("  safecopy %s\n", m_options.safecopy.c_str());
        for (const auto& note : m_notes)
            std::printf("  note: %s\n", note.c_str());
        std::printf("scratch folder: %s%s\n", m_options.scratch.c_str(), m_options.keep ? " (kept)" : "");
        const double load_before = load_average();
        const CpuUse cpu_before = CpuUse::now();
        const auto run_start = std::chrono::steady_clock::now();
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
                    std::vector<Layout> layouts{m_options.layout};
                    if (m_options.layout == Layout::messy &&
                        std::find(m_options.compact_shapes.begin(), m_options.compact_shapes.end(), shape) !=
                            m_options.compact_shapes.end())
                        layouts.push_back(Layout::one_line);
                    for (Layout layout : layouts) {
                        for (auto& result : generate_and_measure(shape, layout, n))
                            results.push_back(std::move(result));
                    }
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

        print_report(results, m_programs, m_options.file.empty());
        std::printf(
            "\nPeak memory is ru_maxrss of each child; every figure includes the ~%.0f MiB a child\n"
            "inherits from this program at fork. Times run from fork to reaping; before each run the\n"
            "input is copied into place and written back to the disk (not timed). A shape's two sizes\n"
            "are timed in the same rounds, each round running every program on one size, then on the\n"
            "other (the order of the sizes alternates from round to round). Our programs write the\n"
            "indent width shown; xmllint indents by two spaces whatever the width.\n",
            static_cast<double>(own_rss_kib()) / 1024.0);
        print_fresh_memory();
        const double load_after = load_average();
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const CpuUse cpu_after = CpuUse::now();
        const double run_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
        const double others =
            std::max(0.0, (cpu_after.machine - cpu_before.machine) - (cpu_after.ours - cpu_before.ours));
        std::printf(
            "Other processes kept %.2f of the %ld cores busy on average through the %.0f s of the run\n"
            "(%.0f CPU seconds); load average %.1f before, %.1f after.\n",
            others / run_seconds, cores, run_seconds, others, load_before, load_after);
        // Only the figure from before counts: the two threads our job reads large files with
        // raise the one after by themselves.
        if (load_before > static_cast<double>(cores)) {
            std::printf(
                "The machine was busy (load average %.1f before, %.1f after, %ld cores): wall times are\n"
                "inflated; the CPU seconds above are the steadier comparison.\n",
                load_before, load_after, cores);
        }
        for (const auto& result : results) {
            if (!result.of(Program::ours).failure.empty()) return 1;
        }
        return 0;
    }

    // One run of the job on one records document too large to load whole on this machine; the
    // document is written and deleted here, and needs room beside it for the job's new copy.
    int run_huge() {
        // Needs huge_gib to be set; main calls this method only in that case.
        const double gib = *m_options.huge_gib;
        // The size may be a fraction: 1.5 GiB becomes 1,610,612,736 bytes.
        const auto bytes = static_cast<std::uint64_t>(std::llround(gib * kGiBBytes));
        std::error_code error;
        const bool scratch_existed = fs::exists(m_options.scratch);
        fs::create_directories(m_options.scratch, error);
        if (error) {
            std::fprintf(stderr, "nivlo-bench: cannot create %s: %s\n", m_options.scratch.c_str(),
                         error.message().c_str());
            return 1;
        }
        const auto room = free_bytes(m_options.scratch);
        if (!room) {
            std::fprintf(stderr, "nivlo-bench: cannot tell the free space of %s: %s\n",
                         m_options.scratch.c_str(), std::strerror(errno));
            return 1;
        }
        const double free_gib = static_cast<double>(*room) / kGiBBytes;
        // Checked before generating, since writing a document of this size takes long and the job
        // needs room for a second copy while the first still exists. The factor covers both and a
        // margin.
        if (free_gib < kHugeDiskFactor * gib) {
            std::fprintf(stderr,
                         "nivlo-bench: a %g GiB document needs %.1f GiB free in %s (the document, the job's\n"
                         "new copy of it and some to spare); only %.1f GiB is free. Name another folder\n"
                         "with --scratch, or a smaller size.\n",
                         gib, kHugeDiskFactor * gib, m_options.scratch.c_str(), free_gib);
            // From here on each early return clears the folder, but only if this run created it; a
            // folder that was there before may hold other files.
            if (!scratch_existed) fs::remove_all(m_options.scratch, error);
            return 1;
        }
        // A timeout named by the user holds; otherwise this single run gets 14,400 seconds, which
        // is four hours.
        const unsigned timeout = m_options.timeout_named ? m_options.timeout_seconds : 4 * 3600;
        const fs::path document = m_options.scratch / "huge-records.xml";
        const fs::path log = m_options.scratch / "huge-stderr.txt";
        std::printf("nivlo-bench: one run of %s on a %g GiB records document (%s layout, seed %llu)\n",
                    m_options.cli.c_str(), gib, std::string(layout_name(m_options.layout)).c_str(),
                    static_cast<unsigned long long>(m_options.seed));
        std::printf("scratch folder: %s, %.1f GiB free\n", m_options.scratch.c_str(), free_gib);
        std::fflush(stdout);

        DocSpec spec;
        spec.shape = Shape::records;
        spec.scale = bytes;
        spec.seed = m_options.seed;
        spec.layout = m_options.layout;
        std::uint64_t written = 0;
        try {
            std::fprintf(stderr, "generating... ");
            const auto start = std::chrono::steady_clock::now();
            // The size actually written can lie slightly above the one asked for, because the
            // generator stops after a whole record. The figures below use the real one.
            written = nivlo::bench::write_document_file(spec, document.string());
            // The job should not share the disk with the write-back of the document it reads.
            ::sync();
            std::fprintf(stderr, "%.1f MiB in %.1f s; running nivlo-cli... ",
                         static_cast<double>(written) / kMiB,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "\nnivlo-bench: %s\n", failure.what());
            fs::remove(document, error);
            if (!scratch_existed) fs::remove_all(m_options.scratch, error);
            return 1;
        }
        // Read after generating and before the child starts, so the job itself does not raise the
        // value that decides about the busy warning.
        const double load_before = load_average();
        const ChildRun run = run_child(
            {m_options.cli, "--spaces", std::to_string(m_options.spaces), document.string()}, log, timeout);
        // The job rewrites the document in place, so its result is found under the same path. The
        // size must be read before the file is removed below.
        const std::uint64_t result_bytes = size_or_zero(document);
        std::fprintf(stderr, "done\n");
        fs::remove(document, error);
        fs::remove(log, error);
        if (!scratch_existed) fs::remove_all(m_options.scratch, error);

        // The rate and the memory share refer to the input as generated, not to the indented
        // result.
        const double mib = static_cast<double>(written) / kMiB;
        std::printf("\n%-10s %12s | %9s %8s %8s %8s | %9s %9s\n", "document", "bytes", "wall s", "MiB/s",
                    "cpu s", "user s", "peak MiB", "peak/doc");
        std::printf("%-10s %12s | ", "records", with_commas(written).c_str());
        if (run.ok) {
            // The last column is peak memory as a share of the document: 51,200 KiB are 50 MiB,
            // which for a document of 10,240 MiB is 0.49%.
            std::printf("%9.2f %8.1f %8.2f %8.2f | %9.0f %8.2f%%\n", run.seconds, mib / run.seconds,
                        run.cpu_seconds, run.user_seconds, static_cast<double>(run.peak_kib) / 1024.0,
                        100.0 * static_cast<double>(run.peak_kib) / 1024.0 / mib);
            std::printf("The job left %s bytes (indent %d).\n", with_commas(result_bytes).c_str(),
                        m_options.spaces);
        } else {
            std::printf("FAILED after %.2f s, peak %.0f MiB: %s\n", run.seconds,
                        static_cast<double>(run.peak_kib) / 1024.0, run.failure.c_str());
        }
        std::printf("Peak memory is ru_maxrss of the child; the time runs from fork to reaping. The\n"
                    "document was generated, written back to the disk, and deleted after the run.\n");
        if (load_before > static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)))
            std::printf(
                "The machine was busy (load average %.1f before the run): the wall time is inflated.\n",
                load_before);
        return run.ok ? 0 : 1;
    }

    // Why a program is left out of the report.
    void note(std::string text) { m_notes.push_back(std::move(text)); }

  private:
    // The size of one probe, used both for taking it and for turning its time into a cost per MiB,
    // so the two cannot drift apart.
    static constexpr std::size_t kProbeMiB = 256;

    // Tells whether a program has a column in this report. It is false for Program::copy, which is
    // never in m_programs although it is timed.
    bool has(Program program) const {
        return std::find(m_programs.begin(), m_programs.end(), program) != m_programs.end();
    }

    // Taken at the start and at the end only: a probe frees memory the host still backs, and the
    // run right after it would draw on that.
    void probe_fresh_memory() {
        const double seconds = fresh_memory_seconds(kProbeMiB);
        // A negative time stands for a probe that gave no figure and is dropped. If no probe gives
        // one, print_fresh_memory prints nothing.
        if (seconds >= 0) m_probe_seconds.push_back(seconds);
    }

    void print_fresh_memory() const {
        if (m_probe_seconds.empty()) return;
        // minmax_element returns iterators, and reading them is valid only because the empty case
        // has returned above.
        const auto [low, high] = std::minmax_element(m_probe_seconds.begin(), m_probe_seconds.end());
        // Turns seconds for the whole probe into milliseconds per MiB: 0.128 s for 256 MiB is 0.5
        // ms.
        const double per_mib = 1000.0 / static_cast<double>(kProbeMiB);
        std::printf("Fresh memory: mapping and first touching %zu MiB took %.3f to %.3f s (%.2f to %.2f ms\n"
                    "per MiB) at the start and the end of the run. Every program pays this for the memory\n"
                    "it uses; where it swings, so do the wall times above.\n",
                    kProbeMiB, *low, *high, *low * per_mib, *high * per_mib);
    }


    Options m_options;
    // The programs that get columns, in printing order. Filled by the constructor and unchanged
    // after it.
    std::vector<Program> m_programs;
    // Reasons for leaving programs out, added through note before run prints its heading.
    std::vector<std::string> m_notes;
    // Seconds for each probe that gave a figure, at most one from the start and one from the end.
    std::vector<double> m_probe_seconds;
};

int generate_only(const Options& options) {
    DocSpec spec;
    spec.shape = options.generate->shape;
    spec.scale = options.generate->size;
    spec.seed = options.seed;
    spec.layout = options.layout;
    // A size meant in bytes reads as that many MiB and would fill the disk before failing.
    fs::path folder = fs::path(options.generate->out).parent_path();
    if (folder.empty()) folder = ".";
    const auto room = free_bytes(folder);
    if (counts_bytes(spec.shape) && room && spec.scale > *room) {
        std::fprintf(stderr,
                     "nivlo-bench: a %s MiB document does not fit in %s (%s MiB free); N is in MiB for\n"
                     "records, text, attrs and japanese\n",
                     with_commas(spec.scale / kMiBBytes).c_str(), folder.c_str(),
                     with_commas(*room / kMiBBytes).c_str());
        return 1;
    }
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
    if (options.huge_gib) return Bench(std::move(options)).run_huge();
    if (!on_path(options.xmllint)) {
        std::fprintf(stderr, "nivlo-bench: %s not found; it comes with Debian's libxml2-utils\n",
                     options.xmllint.c_str());
        return 1;
    }
    if (!options.before.empty() && access(options.before.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "nivlo-bench: %s (--before) is not there\n", options.before.c_str());
        return 1;
    }
    // Named programs must be there; the ones looked for beside this program may be missing.
    for (auto [path, named, option] : {std::tuple{&options.tree, options.tree_named, "--tree"},
                                       std::tuple{&options.pugixml, options.pugixml_named, "--pugixml"},
                                       std::tuple{&options.safecopy, options.safecopy_named, "--safecopy"}}) {
        if (named && access(path->c_str(), X_OK) != 0) {
            std::fprintf(stderr, "nivlo-bench: %s (%s) is not there\n", path->c_str(), option);
            return 1;
        }
    }
    if (!options.file.empty() && !fs::is_regular_file(options.file)) {
        std::fprintf(stderr, "nivlo-bench: %s is not a file\n", options.file.c_str());
        return 1;
    }
    std::vector<std::string> notes;
    if (access(options.tree.c_str(), X_OK) != 0) {
        notes.push_back(options.tree + " is not there: the tree program is left out");
        options.tree.clear();
    }
    if (access(options.pugixml.c_str(), X_OK) != 0) {
        notes.push_back(
            options.pugixml +
            " is not there (it is built where Debian's libpugixml-dev is installed): pugixml is left out");
        options.pugixml.clear();
    }
    if (access(options.safecopy.c_str(), X_OK) != 0) {
        notes.push_back(options.safecopy + " is not there: safecopy is left out");
        options.safecopy.clear();
    }
    Bench bench(std::move(options));
    for (auto& note : notes)
        bench.note(std::move(note));
    return bench.run();
}
