/*
 * Turns the command line's arguments into a CliParse: an action for main to take, the options of a
 * run, or the text of a usage error. parse_command_line splits each argument into an option name
 * and perhaps a value; long_name and short_name bring both spellings to one long name, and
 * apply_option stores the setting under that name. Settings gather in one CliParse passed by
 * reference, so a later option overrides an earlier one that writes the same field. Once the
 * arguments are read, check_combination judges them together. Nothing is printed here: errors
 * travel back as strings, empty meaning fine, and main writes them out.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "file_util.h"

namespace {

// Printed as it stands: the raw string starts right after its parenthesis and ends with a line
// break, so the caller adds neither. The option names and the default patterns are written out by
// hand, so a change to long_name, short_name, apply_option or kDefaultPattern has to be repeated
// here.
constexpr const char* kUsage =
    R"(Usage: nivlo-cli [OPTIONS] FILE...
Re-indents each XML FILE in place: one node per line, one indent unit per nesting level.

  -t, --tab             one TAB per nesting level (the default)
  -s, --spaces N        N spaces per nesting level (N >= 0; 0 means no indentation)
  -b, --backup          first copy FILE to its backup name: FILE with ".bak"
                        appended ("app.config.bak"), so no two files share one
      --backup-to NAME  first copy FILE to NAME (a file, or an existing folder)
      --eol crlf|lf|keep
                        line ends written: CR LF (the default), LF, or keep: those
                        of the file's first line break (CR LF when it has none)
      --keep-text       change no text: an element holding text (a CDATA section,
                        or text other than white space alone) keeps its whole
                        content byte for byte, as if it said xml:space="preserve";
                        only the white space between elements that hold no text
                        is re-indented
      --blank-lines N   keep up to N of the empty lines between two siblings (two
                        top-level nodes, or two children of one element), each as
                        a bare line end; 0 (the default) keeps none
      --keep-attribute-breaks
                        an attribute that starts a line in FILE starts one again,
                        one indent unit deeper than its element; the others follow
                        the one before after one blank
      --strict          refuse a FILE that is not well-formed XML 1.0 with
                        namespaces, though the default reading takes it (see
                        below); a FILE it accepts is written exactly as without it
      --check           write nothing; list on standard output each FILE whose
                        bytes would change; exit 1 when any would
      --stdout          write the result to standard output instead of in place
                        (FILE "-" reads standard input and implies --stdout)
  -r, --recursive       a FILE that is a folder stands for every file in it and in
                        its subfolders whose name matches the pattern (--include)
      --include PATTERN the names -r takes: ";"-separated, "*" any characters, "?"
                        one, letter case ignored; the default is
                        *.xml;*.config;*.xaml;*.csproj;*.vbproj;*.vcxproj;*.props;
                        *.targets;*.resx;*.svg;*.xsd;*.xsl;*.xslt;*.plist;*.manifest
  -j, --jobs N          re-indent N files at once (default: one per processor);
                        messages and listings still come in the order of the files
  -h, --help            show this help and exit
      --version         show the version and exit

Runs of spaces in text shrink to one and a text among other children loses the
line break and indentation after it, except inside an element that says
xml:space="preserve" (and everything in it, unless an element there says
xml:space="default"): such content is kept as it stands, on its element's line.
Output re-indented again with the same options is the same bytes. A FILE already
as it would be written is left untouched (not even backed up). A FILE without a
root element is refused.

With --strict these are refused too, each with its line and column: "<" in an
attribute value; "&" that starts no reference (&name;, &#N;, &#xH;); an entity
neither predefined nor declared in the DOCTYPE (taken when the DOCTYPE has an
external subset or a parameter entity); a character reference to a character
XML does not allow; "]]>" in text; an attribute given twice, also as two
prefixes bound to one namespace; a name that does not start as a name; an
undeclared namespace prefix; an end tag that is not its start tag's name byte
for byte; attributes without white space between them; an XML declaration
that is not the very first thing in the file; bytes that are not UTF-8 in a
UTF-8 file and control characters; a malformed DOCTYPE or internal subset;
and markup other than comments and processing instructions around the root.

A FILE that fails is reported on standard error as FILE: MESSAGE (a parse error
as FILE:LINE:COLUMN: MESSAGE, the column counted in characters of the file's
encoding) and the others are still processed. When FILE ends inside something
never closed (a quote, a comment, an element...), the place is where that was
opened, and a second line FILE:LINE:COLUMN: note: says what was left open.

Exit status: 0 when every FILE was rewritten (with --check: none would change),
1 when one or more failed (or would change), 2 for a usage error.
)";

// The largest indent width taken: the window's spin field holds a 32-bit whole number as well.
constexpr std::int64_t kMaxSpaces = std::numeric_limits<std::int32_t>::max();

// A whole number from 0 to most, digits only.
std::optional<std::size_t> parse_count(std::string_view text, std::int64_t most) {
    // The digit test keeps signs out: from_chars would read "-5" as a valid negative number, which
    // is not above most and would turn into a huge count in the cast below.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too long for 64 bits, such as twenty nines, sets ec and is refused like one above
    // most; it does not wrap round to a small value.
    if (ec != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
    // The value is not negative here, and the limits the callers pass fit in 32 bits, so the cast
    // loses nothing.
    return static_cast<std::size_t>(value);
}

// Matches the exact lower-case words only: "LF" gives nullopt, which apply_option turns into an
// error quoting the value.
std::optional<LineEnd> parse_line_end(std::string_view text) {
    if (text == "crlf") return LineEnd::crlf;
    if (text == "lf") return LineEnd::lf;
    if (text == "keep") return LineEnd::keep;
    return std::nullopt;
}

// Applies one option with its value (when it takes one); returns an error text, empty when fine.
std::string apply_option(std::string_view name, const std::string& value, CliParse& parse) {
    CliOptions& o = parse.options;
    if (name == "tab") {
        // Shares its field with --spaces, so the last one given wins: "-s 2 -t" indents with a
        // TAB.
        o.indent = "\t";
    } else if (name == "spaces") {
        std::optional<std::size_t> n = parse_count(value, kMaxSpaces);
        if (!n) return "invalid number of spaces '" + value + "' (a whole number, 0 or more)";
        // With N = 0 the indent becomes an empty string, which is a valid setting and not a
        // missing one.
        o.indent.assign(*n, ' ');
    } else if (name == "backup") {
        o.backup = true;
    } else if (name == "backup-to") {
        // An empty backup_to means that no such backup was asked for, both in check_combination
        // and when the file is run, so an empty name would silently drop the backup.
        if (value.empty()) return "--backup-to needs a file or folder name";
        o.backup_to = value;
    } else if (name == "eol") {
        std::optional<LineEnd> eol = parse_line_end(value);
        if (!eol) return "invalid line end '" + value + "' (crlf, lf or keep)";
        o.line_end = *eol;
    } else if (name == "keep-text") {
        o.keep_text = true;
    } else if (name == "blank-lines") {
        // The limit is the largest value the 32-bit field holds, so the cast below cannot cut the
        // number: 4294967295 is taken, 4294967296 refused.
        std::optional<std::size_t> n = parse_count(value, std::numeric_limits<std::uint32_t>::max());
        if (!n) return "invalid number of blank lines '" + value + "' (a whole number, 0 or more)";
        o.blank_lines = static_cast<std::uint32_t>(*n);
    } else if (name == "keep-attribute-breaks") {
        o.keep_attribute_breaks = true;
    } else if (name == "strict") {
        o.strict = true;
    } else if (name == "check") {
        o.check = true;
    } else if (name == "stdout") {
        o.to_stdout = true;
    } else if (name == "recursive") {
        o.recursive = true;
    } else if (name == "include") {
        // An empty include stands for the default pattern when folders are walked, so an empty
        // value would look like an option that was never given.
        if (value.empty()) return "--include needs a pattern, such as '*.xml;*.config'";
        o.include = value;
    } else if (name == "jobs") {
        std::optional<std::size_t> n = parse_count(value, 1024);
        // Zero is refused because run_all reads jobs == 0 as one job per processor.
        if (!n || *n == 0) return "invalid number of jobs '" + value + "' (a whole number from 1 to 1024)";
        o.jobs = static_cast<unsigned>(*n);
    } else if (name == "help") {
        // Only the action changes; parse_command_line sees that it is no longer run and stops
        // reading arguments.
        parse.action = CliAction::help;
    } else if (name == "version") {
        parse.action = CliAction::version;
    }
    // A name without a branch above also ends here and counts as fine, so an option added to
    // long_name but not handled here would be accepted without effect.
    return {};
}

// Has to agree with the branches of apply_option that read value: a name missing here would reach
// its branch with an empty string, and its argument would be taken for a FILE.
bool takes_value(std::string_view name) {
    return name == "spaces" || name == "backup-to" || name == "eol" || name == "blank-lines" || name == "include" ||
           name == "jobs";
}

// Names must match in full; a shortened "--rec" is unknown. The view returned points at the
// literal in the list, not into the argument, so it does not depend on the caller's string.
std::optional<std::string_view> long_name(std::string_view name) {
    for (std::string_view known :
         {"tab", "spaces", "backup", "backup-to", "eol", "keep-text", "blank-lines", "keep-attribute-breaks", "strict",
          "check", "stdout", "recursive", "include", "jobs", "help", "version"})
        if (name == known) return known;
    return std::nullopt;
}

// Gives the long name, so that takes_value and apply_option need to know one spelling only.
// Options without a letter here, such as --strict, have just the long form.
std::optional<std::string_view> short_name(char letter) {
    switch (letter) {
    case 't': return "tab";
    case 's': return "spaces";
    case 'b': return "backup";
    case 'r': return "recursive";
    case 'j': return "jobs";
    case 'h': return "help";
    default: return std::nullopt;
    }
}

// The combinations that cannot mean anything sensible; empty when the options fit together.
std::string check_combination(const CliOptions& o) {
    // The first rule broken decides the message, so one error is reported even when several apply.
    if (o.files.empty()) return "no FILE given";
    std::size_t stdin_count = static_cast<std::size_t>(std::count(o.files.begin(), o.files.end(), "-"));
    if (stdin_count > 1) return "standard input (\"-\") can be read only once";
    // The run uses the name made for --backup whenever that is set, so the --backup-to name would
    // be ignored.
    if (o.backup && !o.backup_to.empty()) return "--backup and --backup-to cannot be used together";
    if (o.check && o.to_stdout) return "--check and --stdout cannot be used together";
    bool backing_up = o.backup || !o.backup_to.empty();
    if (backing_up && (o.check || o.to_stdout || stdin_count > 0))
        return "a backup is made only of a file rewritten in place: not with --check, --stdout or \"-\"";
    if (!o.include.empty() && !o.recursive) return "--include chooses the files of folders walked with -r";
    // Files of the same name in different folders would share one backup there.
    if (o.recursive && !o.backup_to.empty())
        return "-r and --backup-to cannot be used together; -b keeps each backup beside its file";
    // Every file would be copied over the one before, leaving a single backup of the last file.
    if (!o.backup_to.empty() && o.files.size() > 1 && !nivlo::directory_exists(o.backup_to))
        return "--backup-to with several files needs an existing folder, not '" + o.backup_to + "'";
    return {};
}

} // namespace

// Expects the arguments without the program's name, which main removes first. Options and files
// may be mixed in any order.
CliParse parse_command_line(const std::vector<std::string>& args) {
    CliParse parse;
    // Returns a copy of parse, so a caller can leave with "return refuse(...)". The options read
    // so far stay in it, but the action tells main to look at the error alone.
    auto refuse = [&parse](std::string why) {
        parse.action = CliAction::usage_error;
        parse.error = std::move(why);
        return parse;
    };
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are too short to be options and count as files; the
        // size test also guards the look at the first character. After "--" even "-r" is a file
        // name, while "-" still means standard input.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            parse.options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg[1] == '-') {
            // The first "=" splits name from value: "--eol=lf" has it at 5, so the name is the 3
            // characters from 2 and the value starts at 6. Later ones belong to the value, as in
            // "--include=a=b".
            std::size_t eq = arg.find('=');
            std::string_view given =
                std::string_view(arg).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            std::optional<std::string_view> name = long_name(given);
            if (!name) return refuse("unknown option '--" + std::string(given) + "'");
            std::string value;
            if (takes_value(*name)) {
                if (eq != std::string::npos) {
                    value = arg.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument is taken whatever it looks like, and the loop then skips
                    // it: "--spaces --tab" tries "--tab" as the number and is refused.
                    value = args[++i];
                } else {
                    return refuse("option '--" + std::string(*name) + "' needs a value");
                }
            } else if (eq != std::string::npos) {
                return refuse("option '--" + std::string(*name) + "' takes no value");
            }
            if (std::string why = apply_option(*name, value, parse); !why.empty()) return refuse(why);
        } else {
            // Letters may be joined until one takes a value, which is then the rest of the
            // argument or else the next one: "-rj4" sets recursive, then jobs to 4. No "=" is
            // split off here, so "-j=4" offers "=4" and is refused.
            for (std::size_t j = 1; j < arg.size(); ++j) {
                std::optional<std::string_view> name = short_name(arg[j]);
                if (!name) return refuse(std::string("unknown option '-") + arg[j] + "'");
                std::string value;
                if (takes_value(*name)) {
                    if (j + 1 < arg.size()) {
                        value = arg.substr(j + 1);
                    } else if (i + 1 < args.size()) {
                        value = args[++i];
                    } else {
                        return refuse(std::string("option '-") + arg[j] + "' needs a value");
                    }
                    // Ends the letter loop, since the rest of the argument has been used as the
                    // value; otherwise the "4" of "-j4" would be looked up as an option.
                    j = arg.size();
                }
                if (std::string why = apply_option(*name, value, parse); !why.empty()) return refuse(why);
                // Leaves letters after "h" unread: "-hz" shows the help, while "-zh" is refused at
                // "z".
                if (parse.action != CliAction::run) return parse;
            }
        }
        // Help and version answer at once, whatever else the line holds after them.
        if (parse.action != CliAction::run) return parse;
    }
    // Waits until everything is read, so the order of the options does not matter. Help and
    // version have returned before this and need no FILE.
    if (std::string why = check_combination(parse.options); !why.empty()) return refuse(why);
    // Standard input has no file to write back to.
    CliOptions& o = parse.options;
    // The setting holds for the whole run: in "a.xml -" the result for a.xml goes to standard
    // output as well. With --check it stays off, since nothing but the list of names is written.
    if (!o.check && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) o.to_stdout = true;
    return parse;
}

const char* usage_text() {
    return kUsage;
}
