// nivlo-bench's command line: what it asks for, and the sizes and names derived from it.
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

// Turns argv into one Options value and holds the helpers that turn a shape into its default size,
// unit and label. parse_options walks the arguments once, left to right; the small parsers it
// calls either return a checked value or end the process through usage_error, so bad input does
// not come back to the caller. Defaults that depend on another option or on the program's own
// folder are filled in after the walk, which keeps them independent of option order. counts_bytes
// decides which sizes are stored in bytes, and parsing, generating and labelling rely on that one
// answer.
constexpr const char* kUsage = R"(Usage: nivlo-bench [OPTIONS]
Times the whole re-indent job (nivlo-cli: load, then save in place) against
`xmllint --format FILE -o OUT`, `pugixml-reindent FILE OUT` and a plain `cp`,
on generated documents of each shape at a size N and at 2N, and prints medians,
throughput, peak memory, the ratios of ours to both peers and the scaling
time(2N)/time(N). tree-reindent (the library's tree: load the whole document,
save it) is timed beside them as a second program of ours, and safecopy (read
the file, write it to a new file beside it, fsync, rename it over the file: the
in-place rewrite's I/O without any parsing) as the floor under the job's time.

Options:
  --quick              small sizes, for a smoke run
  --shapes LIST        comma-separated shapes: records,wide,deep,text,attrs,japanese
                       (default: all; japanese, a Japanese-heavy text timed beside
                       its UTF-16 form, is left out with --no-utf16)
  --compact LIST       shapes also timed in the compact layout, without white
                       space between tags (default: records,wide; 'none': none)
  --no-utf16           do not time records (messy) and the japanese text again as
                       UTF-16 LE with a byte-order mark, in the same rounds as their
                       UTF-8 form, and leave out japanese unless --shapes names it
  --size SHAPE=N       the size N of a shape: MiB for records, text, attrs and
                       japanese; children for wide; nesting levels for deep.
                       Defaults: records, text and japanese 50 MiB, attrs 10 MiB,
                       wide 1,000,000, deep 100,000 (--quick: 10 MiB, 5 MiB for
                       japanese, 2 MiB, 200,000, 50,000)
  --repeat N           runs of each program per document (default 5)
  --timeout S          stop a run that takes longer than S seconds (default 120;
                       4 hours for --huge); the program is then not run again on
                       that shape
  --spaces N           indent width given to nivlo-cli and the programs beside it
                       (default 2; deep always uses 0, since indented output
                       grows with the square of the depth)
  --seed N             generator seed (default 1)
  --one-line           every shape in the compact layout only, no messy runs
  --cli PATH           the program to time (default: nivlo-cli beside this program)
  --before PATH        an older nivlo-cli to time in the same rounds, with a
                       before/after column (default: none)
  --tree PATH          the tree program (default: tree-reindent beside this
                       program; left out when it is not there)
  --xmllint PATH       the first reference program (default: xmllint from PATH)
  --pugixml PATH       the second reference program (default: pugixml-reindent
                       beside this program; left out when it is not there)
  --safecopy PATH      the I/O floor (default: safecopy beside this program; left
                       out when it is not there)
  --scratch DIR        folder for the documents (default: bench-scratch in the build folder)
  --keep               keep the generated documents
  --each               also print every single run to standard error
  --file FILE          time one given file instead (it is copied; the original stays untouched)
  --huge N             only this: write a records document of N GiB (fractions
                       allowed) into the scratch folder, run nivlo-cli on it once,
                       in place, report its time and peak memory, and delete it;
                       refuses when less than 2.5 x N GiB is free there
  --generate SHAPE N OUT
                       only write one generated document (N as for --size) and exit
  --help               this text
)";

// Ends the process with status 2, while --help ends it with 0. Because it is marked noreturn,
// callers can go on to use a value right after the check that would have led here, without an else
// branch.
[[noreturn]] static void usage_error(const std::string& message) {
    std::fprintf(stderr, "nivlo-bench: %s\nTry 'nivlo-bench --help'.\n", message.c_str());
    std::exit(2);
}

// Accepts only plain decimal digits that fill the whole text. from_chars takes no leading blanks
// or plus sign, and for an unsigned type no minus sign either.
static std::uint64_t parse_count(const std::string& text, const char* what) {
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Two checks are needed: ec reports empty, non-numeric or overflowing input, while ptr shows
    // where parsing stopped. For '12x' ec is clear but ptr stands at the x, so the text is refused
    // instead of being read as 12.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        usage_error(std::string("not a number for ") + what + ": '" + text + "'");
    }
    return value;
}

static Shape parse_shape_or_exit(const std::string& name) {
    const auto shape = nivlo::bench::parse_shape(name);
    if (!shape) usage_error("unknown shape '" + name + "' (records, wide, deep, text, attrs, japanese)");
    return *shape;
}

// Empty pieces are skipped, so 'records,,wide' gives two shapes and an empty list gives none; the
// caller decides whether none is acceptable. Order and duplicates are kept as given.
static std::vector<Shape> parse_shape_list(const std::string& list) {
    std::vector<Shape> shapes;
    std::size_t start = 0;
    while (start <= list.size()) {
        // A missing comma makes find return npos, which min turns into the end of the list. For
        // 'records,wide' the pieces end at 7 and 12; start then becomes 8 and 13, and 13 is past
        // the size of 12, which ends the loop.
        const auto comma = std::min(list.find(',', start), list.size());
        if (comma > start) shapes.push_back(parse_shape_or_exit(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return shapes;
}

// True for shapes whose size is a number of bytes; wide and deep count children and levels
// instead. A new shape measured in bytes has to be added here, or --size and --generate would not
// multiply its N by a MiB and size_label would print it as levels.
bool counts_bytes(Shape shape) {
    return shape == Shape::records || shape == Shape::text || shape == Shape::attrs ||
           shape == Shape::japanese;
}

// The layout chosen by --one-line is reported as 'compact', the word the usage text and the tables
// use for it.
std::string_view layout_name(Layout layout) {
    return layout == Layout::messy ? "messy" : "compact";
}

// N for a shape; the benchmark also runs 2N. The full sizes put the records document the goals
// speak of (100 MiB) at 2N and keep a whole run within about twenty minutes on two cores.
std::uint64_t default_size(Shape shape, bool quick) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new shape missing here. The byte-sized shapes return bytes, already multiplied out, just
    // as parse_options stores them.
    switch (shape) {
    case Shape::records:
    case Shape::text: return (quick ? 10 : 50) * kMiBBytes;
    // Timed twice over, in UTF-8 and in UTF-16.
    case Shape::japanese: return (quick ? 5 : 50) * kMiBBytes;
    // The reference program checks each attribute against all before it in the element, which makes
    // it run below 1 MiB/s here: larger sizes would take most of the run.
    case Shape::attrs: return (quick ? 2 : 10) * kMiBBytes;
    case Shape::wide: return quick ? 200'000 : 1'000'000;
    // The library refuses documents deeper than 250,000 levels, so 2N stays below that.
    case Shape::deep: return quick ? 50'000 : 100'000;
    }
    // Reached only for a value that matches no case above.
    return 0;
}

// Puts a comma before a digit when the number of digits still to come, counting that one, is a
// multiple of three. For 1234567 that holds at i = 1 (six left) and i = 4 (three left), giving
// 1,234,567; the i > 0 test keeps a six-digit number from starting with a comma.
std::string with_commas(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The scale is in bytes or in elements, as counts_bytes says. %g drops trailing zeros, so 50 MiB
// prints as '50 MiB' and half a MiB as '0.5 MiB'.
std::string size_label(Shape shape, std::uint64_t scale) {
    char text[64];
    if (counts_bytes(shape)) {
        std::snprintf(text, sizeof text, "%g MiB", static_cast<double>(scale) / kMiB);
        return text;
    }
    return with_commas(scale) + (shape == Shape::wide ? " children" : " levels");
}

// Follows the Linux link to the running executable, so programs beside it are found whatever the
// current directory is. If the link cannot be read, the current directory stands in for it.
static std::string own_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// Looks a program up much as a shell does, by trying the PATH entries in order, but reports only
// whether one was found and not which.
bool on_path(const std::string& program) {
    // A name with a slash is a path already, so PATH is not consulted for it.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        const auto colon = rest.find(':');
        // When no colon is left, substr with npos takes the whole remainder as the last entry. An
        // empty entry, or an unset PATH, joins to the bare program name, which access resolves
        // against the current directory.
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

Options parse_options(int argc, char** argv) {
    Options options;
    bool shapes_named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop does not
        // read it again as an option. Whatever follows is taken, even when it starts with dashes.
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
            // Replaces the whole list, so the last --shapes wins.
            options.shapes = parse_shape_list(value("--shapes"));
            if (options.shapes.empty()) usage_error("--shapes names no shape");
            shapes_named = true;
        } else if (arg == "--compact") {
            const std::string list = value("--compact");
            // Unlike --shapes, an empty list is allowed here and means the same as 'none'.
            options.compact_shapes = list == "none" ? std::vector<Shape>{} : parse_shape_list(list);
        } else if (arg == "--size") {
            const std::string spec = value("--size");
            const auto equals = spec.find('=');
            if (equals == std::string::npos) usage_error("--size wants SHAPE=N, got '" + spec + "'");
            const Shape shape = parse_shape_or_exit(spec.substr(0, equals));
            std::uint64_t size = parse_count(spec.substr(equals + 1), "--size");
            if (size == 0) usage_error("--size must be above 0");
            // Stored under the shape's enum value and in the unit default_size uses: records=20
            // becomes 20 MiB in bytes, wide=5000 stays 5000.
            options.sizes[static_cast<std::size_t>(shape)] = counts_bytes(shape) ? size * kMiBBytes : size;
        } else if (arg == "--repeat") {
            // The clamp comes before the cast, so a huge count becomes 1000 instead of being
            // narrowed to some other int. Zero passes through the clamp and is refused just below.
            options.repeat = static_cast<int>(
                std::clamp<std::uint64_t>(parse_count(value("--repeat"), "--repeat"), 0, 1000));
            if (options.repeat == 0) usage_error("--repeat must be at least 1");
        } else if (arg == "--timeout") {
            options.timeout_seconds = static_cast<unsigned>(
                std::min<std::uint64_t>(parse_count(value("--timeout"), "--timeout"), 86400));
            if (options.timeout_seconds == 0) usage_error("--timeout must be at least 1");
            // Records that the limit was given, so that it can be told apart from the default; the
            // usage text promises --huge a longer default.
            options.timeout_named = true;
        } else if (arg == "--spaces") {
            // Zero is a valid width; anything above 64 is lowered to 64 without a message.
            options.spaces =
                static_cast<int>(std::min<std::uint64_t>(parse_count(value("--spaces"), "--spaces"), 64));
        } else if (arg == "--seed") {
            options.seed = parse_count(value("--seed"), "--seed");
        } else if (arg == "--one-line") {
            options.layout = Layout::one_line;
        } else if (arg == "--cli") {
            options.cli = value("--cli");
        } else if (arg == "--before") {
            options.before = value("--before");
        } else if (arg == "--tree") {
            options.tree = value("--tree");
            // The flag keeps a path the user gave distinguishable from the default filled in after
            // the loop, since both end up in the same field.
            options.tree_named = true;
        } else if (arg == "--xmllint") {
            options.xmllint = value("--xmllint");
        } else if (arg == "--pugixml") {
            options.pugixml = value("--pugixml");
            options.pugixml_named = true;
        } else if (arg == "--safecopy") {
            options.safecopy = value("--safecopy");
            options.safecopy_named = true;
        } else if (arg == "--scratch") {
            options.scratch = value("--scratch");
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--each") {
            options.each = true;
        } else if (arg == "--no-utf16") {
            options.utf16 = false;
        } else if (arg == "--file") {
            options.file = value("--file");
        } else if (arg == "--huge") {
            const std::string text = value("--huge");
            char* end = nullptr;
            const double gib = std::strtod(text.c_str(), &end);
            // Refuses text without a number, trailing characters, and sizes outside the range
            // above 0 up to 1024. Writing !(gib > 0) rather than gib <= 0 also catches NaN, for
            // which every ordering comparison is false.
            if (end == text.c_str() || *end != '\0' || !(gib > 0) || gib > 1024)
                usage_error("--huge wants a size in GiB above 0, got '" + text + "'");
            options.huge_gib = gib;
        } else if (arg == "--generate") {
            // All three arguments must exist before they are read. With '--generate wide 1000
            // out.xml' alone, argc is 5 and i is 1, so i + 3 = 4 is the last valid index.
            if (i + 3 >= argc) usage_error("--generate needs SHAPE N OUT");
            Generate request;
            request.shape = parse_shape_or_exit(argv[i + 1]);
            request.size = parse_count(argv[i + 2], "--generate");
            request.out = argv[i + 3];
            if (counts_bytes(request.shape)) request.size *= kMiBBytes;
            options.generate = request;
            // Skips the three arguments read here; the loop's own step then moves to the next
            // option.
            i += 3;
        } else {
            usage_error("unknown option '" + arg + "'");
        }
    }
    // The Japanese text is there for its UTF-16 form.
    if (!options.utf16 && !shapes_named) std::erase(options.shapes, Shape::japanese);
    if (options.cli.empty()) options.cli = own_folder() + "/nivlo-cli";
    if (options.tree.empty()) options.tree = own_folder() + "/tree-reindent";
    if (options.pugixml.empty()) options.pugixml = own_folder() + "/pugixml-reindent";
    if (options.safecopy.empty()) options.safecopy = own_folder() + "/safecopy";
    // The scratch folder goes beside the program's folder, not inside it: a program in build/bench
    // gives build/bench-scratch. When own_folder falls back to '.', the parent is empty and the
    // folder lands in the current directory.
    if (options.scratch.empty()) options.scratch = fs::path(own_folder()).parent_path() / "bench-scratch";
    return options;
}

} // namespace nivlo::bench
