// nivlo-cli end to end: the real binary on files in a temporary folder. Each case checks the
// whole bytes of the files, standard output and standard error, and the exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It goes to posix_spawn so that the tool runs with
// the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What the tool puts in front of a plain ASCII document that has no declaration. It ends in CR LF,
// so tests of other line ends spell the declaration out themselves.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
const std::string kNotFound = "XML ファイルが見つかりませんでした。";
const std::string kTryHelp = "Try 'nivlo-cli --help' for more information.\n";

// A messy document and what the default run (one TAB, CR LF) makes of it.
const std::string kMessy = "<root>\n      <item id=\"1\">one</item>\n<list><x/>\n<y/></list>\n</root>\n";
// Built from kDeclaration, which must stay above it: objects at namespace scope in one file are
// initialized in the order they are defined. It doubles as the input that is already tidy, for the
// runs that must change nothing.
const std::string kTidy =
    kDeclaration +
    "<root>\r\n\t<item id=\"1\">one</item>\r\n\t<list>\r\n\t\t<x/>\r\n\t\t<y/>\r\n\t</list>\r\n"
    "</root>\r\n";

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened gives an empty string,
// the same as an empty file, so a caller that must tell them apart compares contents() instead.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// mkdtemp writes the unique letters over the six X in place, so it needs a writable buffer, and
// the string then holds the name of the folder it created.
fs::path make_temp_folder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A status of -1 remains when the tool could not be started; it equals no exit status the tests
// expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Uses two folders: the tool works in m_work, while its redirected streams live in m_io. That way
// contents() compares just what the tool left behind, and a stray temporary or backup file fails
// the comparison.
class Cli : public ::testing::Test {
  protected:
    Cli() : m_work(make_temp_folder("nivlo-cli-work")), m_io(make_temp_folder("nivlo-cli-io")) {}
    ~Cli() override {
        // The overloads that take an error code do not throw; an exception leaving a destructor
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
        fs::remove_all(m_io, ignored);
    }

    // Creates the parent folders, so a name such as "sub/bad.xml" works in an empty folder, and
    // replaces a file that is there.
    void write(const std::string& name, const std::string& bytes) const {
        fs::create_directories((m_work / name).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a later run() reads it.
        std::ofstream(m_work / name, std::ios::binary) << bytes;
    }
    void make_folder(const std::string& name) const { fs::create_directories(m_work / name); }

    // Every entry of the working folder (relative name, bytes; "<dir>" for a folder).
    std::map<std::string, std::string> contents() const {
        // The iterator gives entries in no fixed order; the map sorts them by name, so two
        // listings compare directly.
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(m_work))
            out[entry.path().lexically_relative(m_work).string()] =
                entry.is_directory() ? "<dir>" : read_bytes(entry.path());
        return out;
    }

    // Runs nivlo-cli in the working folder with args and the given standard input.
    Outcome run(const std::vector<std::string>& args, const std::string& input = "") const {
        // The same three files serve each run: the output files are truncated when opened, so
        // nothing of an earlier run is left in them. Standard input is written even when empty, so
        // a tool that reads it gets end of file instead of waiting on a terminal.
        const fs::path in = m_io / "stdin", out = m_io / "stdout", err = m_io / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out these actions in the order they are added: the redirections come
        // first, then the change of folder, so the stream paths are resolved from the test's own
        // folder.
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Changes the folder of the child alone. The tests can then pass short relative names and
        // expect the same names in the messages.
        posix_spawn_file_actions_addchdir_np(&actions, m_work.c_str());
        // words owns the text and argv points into it. It has to be complete before the pointers
        // are taken, as a later insert could move the strings and leave argv dangling.
        std::vector<std::string> words{NIVLO_CLI_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // The argument list of a new program ends with a null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns the error number itself instead of setting errno, hence strerror(rc)
        // below. It does not search PATH: NIVLO_CLI_PATH is used as a path.
        int rc = posix_spawn(&pid, NIVLO_CLI_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        // A failed start is recorded here, and the status of -1 then fails the caller's own check
        // as well. ADD_FAILURE does not leave the function, so the return is needed to avoid
        // waiting for a child that does not exist.
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << NIVLO_CLI_PATH << ": " << std::strerror(rc);
            return outcome;
        }
        int wait_status = 0;
        // A signal to the test can interrupt the wait; it is then repeated, otherwise the status
        // would be read while the child still runs.
        while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        // A death by signal is told apart from an exit as a shell does it: signal 11 gives 139,
        // far from the 0, 1 and 2 the tests expect.
        outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        // Read after the wait, when the child has ended and its output is complete.
        outcome.out = read_bytes(out);
        outcome.err = read_bytes(err);
        return outcome;
    }

    fs::path m_work;
    fs::path m_io;
};

using Files = std::map<std::string, std::string>;

TEST_F(Cli, RewritesInPlaceAndSaysNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string expected;
    };
    // The forms an option value can take: a separate word (-s 2), joined by an equals sign
    // (--spaces=0) and attached to the letter (-s1). With 0 the line breaks stay and just the
    // indentation goes.
    const Row rows[] = {
        {"default: one TAB", {}, kTidy},
        {"-t", {"-t"}, kTidy},
        {"-s 2",
         {"-s", "2"},
         kDeclaration + "<root>\r\n  <item id=\"1\">one</item>\r\n  <list>\r\n    <x/>\r\n"
                        "    <y/>\r\n  </list>\r\n</root>\r\n"},
        {"--spaces=0: no indentation",
         {"--spaces=0"},
         kDeclaration +
             "<root>\r\n<item id=\"1\">one</item>\r\n<list>\r\n<x/>\r\n<y/>\r\n</list>\r\n</root>\r\n"},
        {"-s1 grouped",
         {"-s1"},
         kDeclaration + "<root>\r\n <item id=\"1\">one</item>\r\n <list>\r\n  <x/>\r\n"
                        "  <y/>\r\n </list>\r\n</root>\r\n"},
        {"the last indent option wins", {"--spaces", "3", "--tab"}, kTidy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before left the file tidy, so the messy text is put back for each row.
        write("a.xml", kMessy);
        std::vector<std::string> args = row.options;
        args.push_back("a.xml");
        Outcome o = run(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        // The parentheses around Files are needed: the macro would otherwise split its arguments
        // at the commas between the braces.
        EXPECT_EQ(contents(), (Files{{"a.xml", row.expected}}));
    }
}

TEST_F(Cli, AParseErrorNamesItsLineAndColumn) {
    struct Row {
        const char* name;
        std::string file;
        std::string input;
        std::string err;
        // Has a default so that rows run without options can leave it out.
        std::vector<std::string> options = {};
    };
    // A wrong end tag is reported at its closing bracket: in "<a>猫<b></a>" that is character 11,
    // though it is byte 13. The unclosed quote is reported at the quote instead. The UTF-16 rows
    // give their length (22 = a mark of 2 and 10 characters of 2) because the literals hold NUL
    // bytes. In the Shift_JIS row the literal is split before "2", which would otherwise be read
    // as part of the hex escape.
    const Row rows[] = {
        {"wrong end tag", "bad.xml", "<a>\n  <b>\n</a>\n",
         "bad.xml:3:4: Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.\n"},
        {"CR LF counts as one line break", "bad.xml", "<a>\r\n  <b>\r\n</a>\r\n",
         "bad.xml:3:4: Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.\n"},
        {"columns count characters, not bytes", "bad.xml", "<a>\xE7\x8C\xAB<b></a>",
         "bad.xml:1:11: Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.\n"},
        // Shift_JIS names print in Japanese, counted in characters: <データ>, <項目>値</項目2>.
        {"Shift_JIS names decoded", "bad.xml",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<\x83\x66\x81\x5B\x83\x5E>\n"
         "  <\x8D\x80\x96\xDA>\x92\x6C</\x8D\x80\x96\xDA" "2>\n</\x83\x66\x81\x5B\x83\x5E>\n",
         "bad.xml:3:13: Invalid XML Element: Erroneous end of tag, expecting </項目> but </項目2> found.\n"},
        {"a byte that is no UTF-8 is shown by its code", "bad.xml", "<a\xFF></b>",
         "bad.xml:1:8: Invalid XML Element: Erroneous end of tag, expecting </a0xFF> but </b> found.\n"},
        // The quote that never closed is where the user has to look; a second line says so.
        {"an attribute value left open", "bad.xml", "<a>\n<b attr=\"1>\n<c/>\n</a>\n",
         "bad.xml:2:9: Invalid XML Element: Erroneous end of tag, expecting </a> but </> found.\n"
         "bad.xml:2:9: note: 属性値の引用符が閉じていません\n"},
        {"data after the root", "sub/bad.xml", "<a/>\n\n  x",
         "sub/bad.xml:3:3: Invalid Document: Unexpected data after the root element.\n"},
        {"text before the root", "./bad.xml", "hello <a/>",
         "./bad.xml:1:1: Invalid Document: Unexpected text in file prolog.\n"},
        // UTF-16: lines and columns in the file's characters, as its editor counts them.
        {"UTF-16 LE, wrong end tag", "bad.xml", std::string("\xFF\xFE<\0a\0>\0\r\0\n\0 \0<\0/\0b\0>\0", 22),
         "bad.xml:2:5: Invalid XML Element: Erroneous end of tag, expecting </a> but </b> found.\n"},
        {"UTF-16 BE, unpaired surrogate", "bad.xml", std::string("\0<\0?\0a\0?\0>\0\n\xDC\0", 14),
         "bad.xml:2:1: Invalid Document: unpaired UTF-16 surrogate 0xDC00 on line 2.\n"},
        // Taken as it is without --strict.
        {"--strict: an entity declared nowhere", "bad.xml", "<a>\n  <b>&nbsp;</b>\n</a>\n",
         "bad.xml:2:6: Invalid XML Element: entity \"nbsp\" is not declared.\n", {"--strict"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows use different file names, so the folder is emptied to keep one row's file out of
        // the next.
        fs::remove_all(m_work);
        fs::create_directory(m_work);
        write(row.file, row.input);
        std::vector<std::string> args = row.options;
        args.push_back(row.file);
        Outcome o = run(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, row.err);
        // A document that cannot be read leaves its file byte for byte as it was.
        EXPECT_EQ(read_bytes(m_work / row.file), row.input);
    }
}

// xmllint reads what the tool writes from a UTF-16 file, in either order with or without a mark,
// as the same document as what it writes from the file's UTF-8 twin.
TEST_F(Cli, Utf16FilesComeBackAsUtf16ThatOtherParsersRead) {
    // The test relies on an outside parser and is skipped, not failed, where the shell cannot run
    // it.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc a=\"\xE5\x90\x8D\">\n<item>text "
        "\xF0\x9F\x98\x80 \xC3\xA9</item><x/><!-- n --><![CDATA[<&>]]></doc>\n";
    // The same text as UTF-16 code units, spelled out, with its own declaration.
    const std::u16string units =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<doc a=\"\u540D\">\n<item>text "
        u"\U0001F600 \u00E9</item><x/><!-- n --><![CDATA[<&>]]></doc>\n";
    // Splits code units into bytes and no more: the compiler has already turned U+1F600 into the
    // pair D83D DE00, which comes out as 3D D8 00 DE in little-endian order.
    const auto utf16 = [](std::u16string_view text, bool big_endian) {
        std::string out;
        for (char16_t u : text) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // Canonical XML is UTF-8 without a declaration, so a UTF-16 file and its UTF-8 twin compare
    // equal when they hold the same document. The plain parse goes first, so a file that is not
    // well-formed fails the command. Names enter the shell unquoted: pass plain ones. The result
    // goes to m_io, outside the folder under test.
    const auto canonical = [&](const std::string& name) {
        const std::string command = "cd '" + m_work.string() + "' && xmllint --noout " + name +
                                    " && xmllint --c14n " + name + " > '" + (m_io / "c14n").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        return read_bytes(m_io / "c14n");
    };
    write("twin.xml", utf8);
    // The twin is the reference for the rows below, so the test stops here if it could not be
    // made.
    ASSERT_EQ(run({"twin.xml"}).status, 0);
    const std::string twin = canonical("twin.xml");
    // Guards the reference itself: an empty or damaged canonical form could otherwise match
    // another one just like it.
    EXPECT_NE(twin.find("\xE5\x90\x8D"), std::string::npos);
    struct Row {
        const char* name;
        std::string mark;
        bool big_endian;
    };
    const Row rows[] = {{"LE with mark", "\xFF\xFE", false},
                        {"BE with mark", "\xFE\xFF", true},
                        {"LE", "", false},
                        {"BE", "", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write("a.xml", row.mark + utf16(units, row.big_endian));
        Outcome o = run({"a.xml"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        const std::string written = read_bytes(m_work / "a.xml");
        // Tells something for the marked rows alone; with an empty mark it compares two empty
        // strings. The canonical form and the second run cover the others.
        EXPECT_EQ(written.substr(0, row.mark.size()), row.mark);
        EXPECT_EQ(canonical("a.xml"), twin);
        // Run again: already tidy, the file does not change.
        EXPECT_EQ(run({"a.xml"}).status, 0);
        EXPECT_EQ(read_bytes(m_work / "a.xml"), written);
    }
}

// Both cases give the same message, one line each in the order of the arguments, and a status of
// 1. The second name is still handled after the first has failed.
TEST_F(Cli, AMissingFileOrAFolderIsReportedAndSkipped) {
    make_folder("sub");
    Outcome o = run({"nope.xml", "sub"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "nope.xml: " + kNotFound + "\nsub: " + kNotFound + "\n");
    EXPECT_EQ(contents(), (Files{{"sub", "<dir>"}}));
}

// A failing file does not stop the others, and each failure gets its own line, in order.
TEST_F(Cli, SeveralFilesWithSomeFailing) {
    write("a.xml", kMessy);
    write("bad.xml", "<a><b></a>");
    write("c.xml", kMessy);
    Outcome o = run({"a.xml", "bad.xml", "missing.xml", "c.xml"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "bad.xml:1:10: Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.\n"
              "missing.xml: " +
                  kNotFound + "\n");
    EXPECT_EQ(contents(), (Files{{"a.xml", kTidy}, {"bad.xml", "<a><b></a>"}, {"c.xml", kTidy}}));
}

// -r walks folders, nested and Japanese-named ones too, for the default pattern or --include's;
// a broken file fails alone, other files are left as they are, and any -j gives the same
// results, messages and listing, in the files' order.
TEST_F(Cli, FoldersWalkedForThePatternWithAnyNumberOfJobs) {
    // The names cover nesting, Japanese folders, an upper-case extension and a file the default
    // pattern passes over. other/b.xml lies outside "top" and is reached just by being named.
    const Files tree = {
        {"top/a.xml", kMessy},
        {"top/深い/設定.config", kMessy},
        {"top/深い/フォルダ/壊れた.XML", "<a><b></a>"},
        {"top/深い/フォルダ/z.svg", kMessy},
        {"top/readme.txt", "not XML"},
        {"top/z.xaml", kMessy},
        {"other/b.xml", kMessy},
    };
    const std::string broken =
        "top/深い/フォルダ/壊れた.XML:1:10: Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.\n";
    for (const char* jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // The runs below rewrite the tree, so it is built afresh for each number of jobs.
        fs::remove_all(m_work);
        fs::create_directory(m_work);
        for (const auto& [name, bytes] : tree)
            write(name, bytes);
        // The files of a folder come before those of its subfolders, each in name order.
        Outcome check = run({"-j", jobs, "--check", "-r", "top", "other/b.xml"});
        // The status is 1 for two reasons here, files that would change and a broken one. The
        // broken file appears on standard error and not in the listing; the file named directly
        // follows those of the folder before it.
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.out, "top/a.xml\ntop/z.xaml\ntop/深い/設定.config\ntop/深い/フォルダ/z.svg\nother/b.xml\n");
        EXPECT_EQ(check.err, broken);
        // Matches z.svg although the pattern is in upper case, and takes the space after the
        // semicolon. The broken .XML file falls outside the pattern, so this run succeeds where
        // the others fail.
        Outcome only_svg = run({"-j", jobs, "-r", "--include", "*.SVG; *.none", "top"});
        EXPECT_EQ(only_svg.status, 0);
        EXPECT_EQ(only_svg.err, "");
        // Walks "top" alone, so other/b.xml must stay messy although the first run listed it.
        Outcome all = run({"-j", jobs, "-b", "-r", "top"});
        EXPECT_EQ(all.status, 1);
        EXPECT_EQ(all.err, broken);
        // Starts from the input, so the files not named below (the broken one, the text file,
        // other/b.xml) are expected unchanged and without a backup.
        Files expected = tree;
        for (const char* name : {"top/a.xml", "top/z.xaml", "top/深い/設定.config"}) {
            expected[name] = kTidy;
            expected[std::string(name) + ".bak"] = kMessy;
        }
        // Backed up by the run that rewrote it, not by the second, which found it tidy.
        expected["top/深い/フォルダ/z.svg"] = kTidy;
        // contents() lists folders too, so they have to be in the expected map.
        for (const char* folder : {"top", "top/深い", "top/深い/フォルダ", "other"})
            expected[folder] = "<dir>";
        EXPECT_EQ(contents(), expected);
    }
    // Without -r a folder is no file.
    Outcome plain = run({"top"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "top: " + kNotFound + "\n");
}

// A usage error gives status 2, apart from the 1 of a file that fails, and comes before any file
// is touched, even when valid names stand beside the bad option.
TEST_F(Cli, UsageErrorsTouchNothing) {
    make_folder("keep");
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    // In the group "-tx" the t is accepted and x is named alone as '-x'. The word after -s is its
    // value even if it starts with a dash, so "-1" is a bad number and not an unknown option.
    // 99999999999 does not fit in 32 bits and is refused, not cut down. "keep" exists, so the rows
    // that use it fail for the clash of options and not for the folder.
    const Row rows[] = {
        {{}, "no FILE given"},
        {{"-t"}, "no FILE given"},
        {{"--bogus", "a.xml"}, "unknown option '--bogus'"},
        {{"-tx", "a.xml"}, "unknown option '-x'"},
        {{"-s", "abc", "a.xml"}, "invalid number of spaces 'abc' (a whole number, 0 or more)"},
        {{"-s", "-1", "a.xml"}, "invalid number of spaces '-1' (a whole number, 0 or more)"},
        {{"--spaces=99999999999", "a.xml"},
         "invalid number of spaces '99999999999' (a whole number, 0 or more)"},
        {{"a.xml", "--spaces"}, "option '--spaces' needs a value"},
        {{"a.xml", "-s"}, "option '-s' needs a value"},
        {{"--tab=1", "a.xml"}, "option '--tab' takes no value"},
        {{"--eol", "cr", "a.xml"}, "invalid line end 'cr' (crlf, lf or keep)"},
        {{"--blank-lines", "x", "a.xml"}, "invalid number of blank lines 'x' (a whole number, 0 or more)"},
        {{"--blank-lines=-1", "a.xml"}, "invalid number of blank lines '-1' (a whole number, 0 or more)"},
        {{"--backup-to=", "a.xml"}, "--backup-to needs a file or folder name"},
        {{"-b", "--backup-to", "x.bak", "a.xml"}, "--backup and --backup-to cannot be used together"},
        {{"--check", "--stdout", "a.xml"}, "--check and --stdout cannot be used together"},
        {{"-b", "--stdout", "a.xml"},
         "a backup is made only of a file rewritten in place: not with --check, --stdout or \"-\""},
        {{"--backup-to", "keep", "--check", "a.xml"},
         "a backup is made only of a file rewritten in place: not with --check, --stdout or \"-\""},
        {{"-b", "-"},
         "a backup is made only of a file rewritten in place: not with --check, --stdout or \"-\""},
        {{"-", "a.xml", "-"}, "standard input (\"-\") can be read only once"},
        {{"--backup-to", "x.bak", "a.xml", "c.xml"},
         "--backup-to with several files needs an existing folder, not 'x.bak'"},
        {{"--include", "*.xml", "a.xml"}, "--include chooses the files of folders walked with -r"},
        {{"-r", "--include=", "."}, "--include needs a pattern, such as '*.xml;*.config'"},
        {{"-r", "--backup-to", "keep", "."},
         "-r and --backup-to cannot be used together; -b keeps each backup beside its file"},
        {{"-j", "0", "a.xml"}, "invalid number of jobs '0' (a whole number from 1 to 1024)"},
        {{"--jobs=x", "a.xml"}, "invalid number of jobs 'x' (a whole number from 1 to 1024)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // Written again for each row, so that a row which did change a file would not spoil the
        // ones after it.
        write("a.xml", kMessy);
        write("c.xml", kMessy);
        Outcome o = run(row.args, kMessy);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "nivlo-cli: " + row.message + "\n" + kTryHelp);
        // Also shows that no x.bak was made by the rows that name one.
        EXPECT_EQ(contents(), (Files{{"a.xml", kMessy}, {"c.xml", kMessy}, {"keep", "<dir>"}}));
    }
}

// Without the double dash the same word is the tab option, and the run would end with "no FILE
// given".
TEST_F(Cli, OptionsEndAtADoubleDash) {
    write("-t", kMessy);
    Outcome o = run({"--", "-t"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(contents(), (Files{{"-t", kTidy}}));
}

TEST_F(Cli, CheckListsTheFilesThatWouldChange) {
    // Set up once for the whole table, since --check must write nothing; the comparison at the end
    // of each row proves it.
    write("tidy.xml", kTidy);
    write("messy.xml", kMessy);
    write("bad.xml", "<a>");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    // Tidy is relative to the options: the file made with a TAB is listed once -s 2 is asked for.
    // A broken file gives status 1 as well, but is left out of the listing. Standard input is
    // listed as "-". An element that is never closed is reported at its start tag, 1:1 for "<a>",
    // with a second line that explains it.
    const Row rows[] = {
        {"a formatted file only", {"--check", "tidy.xml"}, "", 0, "", ""},
        {"a formatted and an unformatted file",
         {"--check", "tidy.xml", "messy.xml"},
         "",
         1,
         "messy.xml\n",
         ""},
        {"another indent makes the formatted one change",
         {"--check", "-s", "2", "tidy.xml"},
         "",
         1,
         "tidy.xml\n",
         ""},
        {"a broken file fails",
         {"--check", "bad.xml", "tidy.xml"},
         "",
         1,
         "",
         "bad.xml:1:1: Invalid XML Element: Erroneous end of tag, expecting </a> but </> found.\n"
         "bad.xml:1:1: note: 要素が閉じていません (終了タグがありません)\n"},
        {"standard input, formatted", {"--check", "-"}, kTidy, 0, "", ""},
        {"standard input, unformatted", {"--check", "-"}, kMessy, 1, "-\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o = run(row.args, row.input);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.out, row.out);
        EXPECT_EQ(o.err, row.err);
        EXPECT_EQ(contents(), (Files{{"tidy.xml", kTidy}, {"messy.xml", kMessy}, {"bad.xml", "<a>"}}));
    }
}

TEST_F(Cli, StdoutAndStandardInputWriteNoFile) {
    write("a.xml", kMessy);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    // Results follow the order of the arguments, each with its own declaration, so a.xml and "-"
    // give kTidy and then the small document. In the last row the first character after the root
    // is a space, yet column 6 is reported, where "<b/>" begins.
    const Row rows[] = {
        {"--stdout", {"--stdout", "a.xml"}, "", 0, kTidy, ""},
        {"--stdout, two files in order", {"--stdout", "a.xml", "a.xml"}, "", 0, kTidy + kTidy, ""},
        {"\"-\" reads standard input", {"-"}, kMessy, 0, kTidy, ""},
        {"\"-\" implies --stdout for the other files",
         {"a.xml", "-"},
         "<z/>",
         0,
         kTidy + kDeclaration + "<z/>\r\n",
         ""},
        {"\"-\" with a parse error",
         {"-"},
         "<a>\n<b></c>",
         1,
         "",
         "-:2:7: Invalid XML Element: Erroneous end of tag, expecting </b> but </c> found.\n"},
        {"\"-\" with data after the root",
         {"-"},
         "<a/> <b/>",
         1,
         "",
         "-:1:6: Invalid Document: Unexpected data after the root element.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o = run(row.args, row.input);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.out, row.out);
        EXPECT_EQ(o.err, row.err);
        // Naming a.xml beside "-" would rewrite it in place if "-" did not turn the whole run to
        // standard output.
        EXPECT_EQ(contents(), (Files{{"a.xml", kMessy}}));
    }
}

// Standard input larger than the start the tool keeps of it: read as it comes, or kept aside
// when the job needs a second reading (a document without a prolog, the settings); each way
// gives the bytes the file job gives, and a failure writes nothing.
TEST_F(Cli, LargeStandardInputGivesWhatTheFileJobGives) {
    std::string records;
    // Stops at the first record that brings the text to 6 MiB (6 << 20 = 6291456 bytes). The
    // number in each record makes it unique, so a block lost, repeated or out of order changes the
    // output.
    for (int i = 0; records.size() < (6u << 20); ++i)
        records += "<rec id=\"" + std::to_string(i) + "\">\n  <n>\xE7\x8C\xAB " + std::to_string(i) + "</n></rec>\n";
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> options;
    };
    // The second and third rows hold the same document; the options alone decide when it is kept
    // aside.
    const Row rows[] = {
        {"with a prolog, streamed", "<?xml version=\"1.0\"?>\n<r>\n" + records + "</r>\n", {}},
        {"without a prolog: kept aside at the root", "<r>\n" + records + "</r>\n", {}},
        {"the input's line end and its text: kept aside at once", "<r>\n" + records + "</r>\n",
         {"--eol", "keep", "--keep-text"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write("a.xml", row.input);
        std::vector<std::string> from_file = row.options, from_input = row.options;
        // The file goes to standard output too, so both runs deliver their bytes the same way and
        // can be compared whole.
        from_file.insert(from_file.end(), {"--stdout", "a.xml"});
        from_input.push_back("-");
        const Outcome expected = run(from_file);
        // Stops the test when the reference run fails, since its output would be no measure for
        // the other.
        ASSERT_EQ(expected.status, 0);
        const Outcome got = run(from_input, row.input);
        EXPECT_EQ(got.status, 0);
        // Compared as a condition: EXPECT_EQ would print megabytes of both strings on a mismatch.
        EXPECT_TRUE(got.out == expected.out) << "standard input gave other bytes";
        EXPECT_EQ(got.err, "");
    }
    // The fault sits in the last tag, after megabytes of good records, so standard output stays
    // empty just if nothing is sent before the end has been read.
    const Outcome broken = run({"-"}, "<?xml version=\"1.0\"?>\n<r>\n" + records + "</q>\n");
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
    // Searches for the message alone, since the line in front of it depends on how many records
    // were built.
    EXPECT_NE(broken.err.find("expecting </r> but </q> found"), std::string::npos) << broken.err;
}

TEST_F(Cli, WritesTheChosenLineEnds) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        std::string eol;
    };
    // The two "keep" rows with mixed ends show that the first break in the input decides: LF and
    // then CR LF gives LF throughout, and the reverse gives CR LF. The other rows start from the
    // opposite of what they ask for, or from no break at all.
    const Row rows[] = {
        {"crlf", {"--eol", "crlf"}, "<a>\n<b/></a>\n", "\r\n"},
        {"lf", {"--eol=lf"}, "<a>\r\n<b/></a>\r\n", "\n"},
        {"keep: LF", {"--eol", "keep"}, "<a>\n<b/></a>\r\n", "\n"},
        {"keep: CR LF", {"--eol", "keep"}, "<a>\r\n<b/></a>\n", "\r\n"},
        {"keep: none gives CR LF", {"--eol", "keep"}, "<a><b/></a>", "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string expected = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + row.eol + "<a>" +
                                     row.eol + "\t<b/>" + row.eol + "</a>" + row.eol;
        write("a.xml", row.input);
        std::vector<std::string> args = row.options;
        args.push_back("a.xml");
        Outcome o = run(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(contents(), (Files{{"a.xml", expected}}));

        // Replaces the file name, which was added last, so the same options now run on standard
        // input and must give the same bytes.
        args.back() = "-";
        o = run(args, row.input);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, expected);
    }
}

TEST_F(Cli, BacksUpBeforeRewriting) {
    write("a.xml", kMessy);
    // Gets a declaration added by the first run, so it counts as changed and is backed up. Its
    // extension does not matter, since it is named and not found by a walk.
    write("c.data", "<c/>");
    make_folder("keep");
    Outcome o = run({"-b", "a.xml", "c.data"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // A file already tidy is not copied again; the others are.
    write("c.data", "<c>\n</c>");
    // The two kinds of backup differ in name: -b adds ".bak" beside the file, while an existing
    // folder takes the file under its own name. a.xml is tidy by now, so keep/a.xml must not
    // appear, and c.data.bak still holds the text of the first run.
    Outcome to_folder = run({"--backup-to", "keep", "a.xml", "c.data"});
    EXPECT_EQ(to_folder.status, 0);
    EXPECT_EQ(to_folder.err, "");
    // An element that holds nothing but a line break is written as an empty one, so both versions
    // of c.data end as the same text.
    const std::string c_tidy = kDeclaration + "<c/>\r\n";
    // Each backup is the file's whole name and ".bak": a.xml and a.svg would not share one.
    EXPECT_EQ(contents(), (Files{{"a.xml", kTidy},
                                 {"a.xml.bak", kMessy},
                                 {"c.data", c_tidy},
                                 {"c.data.bak", "<c/>"},
                                 {"keep", "<dir>"},
                                 {"keep/c.data", "<c>\n</c>"}}));
}

// --keep-text changes no text; run again, the tool leaves its own output and the first backup
// alone, and --check finds nothing to do.
TEST_F(Cli, KeepTextAndASecondRun) {
    // Mixes text that must survive, with its double spaces and its line break inside <p>, and
    // blank text between the tags of <q>, which is mere layout and may be replaced.
    const std::string input = "<doc><p>  Hello <b>world</b>,\n  again </p>\n  <q> <r/> </q></doc>";
    write("a.xml", input);
    // A second backup would overwrite a.xml.bak with the tidy text, and the comparison with the
    // input would then fail.
    for (int pass = 0; pass < 2; ++pass) {
        Outcome o = run({"--keep-text", "-s", "2", "-b", "a.xml"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
    }
    // The break inside the text stays a lone LF, while the breaks the tool adds around the
    // elements are CR LF.
    const std::string kept =
        kDeclaration + "<doc>\r\n  <p>  Hello <b>world</b>,\n  again </p>\r\n  <q>\r\n    <r/>\r\n  </q>\r\n</doc>\r\n";
    EXPECT_EQ(contents(), (Files{{"a.xml", kept}, {"a.xml.bak", input}}));
    Outcome check = run({"--check", "--keep-text", "-s", "2", "a.xml"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    // Without it, the text's spaces shrink, and the file would change.
    check = run({"--check", "-s", "2", "a.xml"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "a.xml\n");
}

// A XAML window written one attribute per line, its groups apart: both kept, on every path, and
// a second run changes nothing.
TEST_F(Cli, BlankLinesAndAttributeBreaksOnEveryPath) {
    const std::string input =
        "<Window x:Class=\"A\"\r\n        Title=\"T\" Height=\"1\">\r\n\r\n  <Grid>\r\n    <Button Content=\"OK\"\r\n"
        "            Width=\"75\"/>\r\n\r\n\r\n\r\n    <TextBox/>\r\n  </Grid>\r\n</Window>\r\n";
    // Three blank lines before <TextBox/> are cut to the 2 allowed, and the one right after the
    // start tag of Window is dropped. A broken attribute line is set one step deeper than its
    // element: 2 spaces for Window, 6 for Button, which stands at 4.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<Window x:Class=\"A\"\n  Title=\"T\" "
                                 "Height=\"1\">\n  <Grid>\n    <Button Content=\"OK\"\n      Width=\"75\"/>\n\n\n    "
                                 "<TextBox/>\n  </Grid>\n</Window>\n";
    const std::vector<std::string> options{"-s", "2", "--eol", "lf", "--blank-lines", "2", "--keep-attribute-breaks"};
    // Takes the arguments by value and puts the shared options in front, so the paths below differ
    // in nothing but how the input comes in and the result goes out.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), options.begin(), options.end());
        return args;
    };
    write("w.xaml", input);
    // These three runs leave w.xaml as it was; they must come before the loop, which rewrites it,
    // or --check would find nothing to change.
    EXPECT_EQ(run(with({"--stdout", "w.xaml"})).out, expected);
    EXPECT_EQ(run(with({"-"}), input).out, expected);
    EXPECT_EQ(run(with({"--check", "w.xaml"})).status, 1);
    for (int pass = 0; pass < 2; ++pass) {
        const Outcome o = run(with({"w.xaml"}));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(contents(), (Files{{"w.xaml", expected}}));
    }
    EXPECT_EQ(run(with({"--check", "w.xaml"})).status, 0);
    // Without the options the layout is the usual one.
    EXPECT_EQ(run({"-s", "2", "--eol", "lf", "--check", "w.xaml"}).status, 1);
}

// The backup comes before the rewrite, so when it fails the file keeps its old text. The folder
// "missing" is not created for it.
TEST_F(Cli, AFailedBackupStopsThatFile) {
    write("a.xml", kMessy);
    Outcome o = run({"--backup-to", "missing/a.bak", "a.xml"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // The name was given relative to the working folder but is shown in full, followed by the
    // system's own text for the error.
    EXPECT_EQ(o.err, "a.xml: バックアップ ファイル \"" + (m_work / "missing/a.bak").string() +
                         "\" を作成できません。No such file or directory.\n");
    EXPECT_EQ(contents(), (Files{{"a.xml", kMessy}}));
}

TEST_F(Cli, HelpAndVersion) {
    write("a.xml", kMessy);
    // Options are read from left to right and the first that settles the run wins: here the
    // unknown one comes before -h and gives status 2. Below, --help comes first and --bogus after
    // it is not looked at.
    Outcome help = run({"--bogus-later-is-not-read", "-h"});
    EXPECT_EQ(help.status, 2);
    help = run({"a.xml", "--help", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind from position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: nivlo-cli [OPTIONS] FILE...\n", 0), 0u);
    // Looks for each name somewhere in the text, so the wording and layout of the help can change
    // freely. An option that is not in this list is not checked.
    for (const char* option : {"--tab", "--spaces N", "--backup", "--backup-to NAME", "--eol crlf|lf|keep",
                               "--keep-text", "--strict", "--check", "--stdout", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("nivlo-cli ") + NIVLO_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    // Neither help nor version touches the file, although one run names it before --help.
    EXPECT_EQ(contents(), (Files{{"a.xml", kMessy}}));
}

} // namespace
