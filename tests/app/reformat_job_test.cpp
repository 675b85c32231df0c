// The reformat job: what it writes, what it copies, what it leaves alone, and what it shows.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_util.h"
#include "messages.h"
#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "stream.h"
#include "temp_folder.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;

// Expected at the top when the input has no prolog and no byte above 0x7F. It ends in CR LF
// because a new job writes that line end, so tests choosing another line end build their own
// string.
const std::string kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
// Expected when a declaration is added to a file holding high bytes or a byte-order mark: naming
// iso-8859-1 there would misdescribe UTF-8 text, so no encoding is named.
const std::string kBareDeclaration = "<?xml version=\"1.0\"?>\r\n";

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder() { m_root = nivlo_test::make_temp_folder("nivlo-job"); }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the whole test run.
        fs::remove_all(m_root, ignored);
    }
    // Separators become the platform's own, so the string can be compared with paths inside error
    // messages. An empty name gives the folder itself with a trailing separator, and a slash at
    // the end of a name is kept; the backup tests use both.
    std::string path(const std::string& name) const { return (m_root / name).make_preferred().string(); }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so the file is flushed and closed when this statement ends
        // and the job can open it straight away. Binary mode keeps "\n" from becoming CR LF on
        // Windows, and an existing file is truncated first.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Every file below the folder (relative name, bytes); folders show as "<dir>".
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            // Forward slashes on every platform, so a key such as "keep/a.xml" matches the
            // expected maps everywhere.
            std::string name = entry.path().lexically_relative(m_root).generic_string();
            out[name] = entry.is_directory() ? "<dir>" : read_bytes(entry.path().string());
        }
        return out;
    }
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look alike here; contents() tells them apart, because a missing file has no key.
    static std::string read_bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

  private:
    fs::path m_root;
};

// Googletest builds a new fixture for each test, so folder, job settings and collected errors
// start afresh every time. Within one test they are shared by all rows, which is why loops clear
// the errors or use a folder of their own where that matters.
class ReformatJob : public ::testing::Test {
  protected:
    ReformatJob() {
        // Errors are collected instead of displayed. The handler holds a pointer to this fixture,
        // so it must not be called once the fixture is gone; the job is a member and ends with it.
        job.set_error_handler([this](const JobError& e) { shown.push_back(e); });
    }
    std::string file_bytes(const std::string& name) const { return TempFolder::read_bytes(dir.path(name)); }

    // Declared before the job and so destroyed after it: the folder is removed when the job can no
    // longer hold a file in it.
    TempFolder dir;
    TFQmFDataModule job;
    std::vector<JobError> shown;
};

TEST(DataModule, StartsWithTwoSpacesAndAutoIndentOnly) {
    TFQmFDataModule module;
    EXPECT_EQ(module.FXml().IndentString(), "  ");
    // The whole option set is compared, so an extra option switched on by default fails as surely
    // as a missing auto-indent.
    EXPECT_EQ(module.FXml().Options(), TOrqSimpleXMLOptions({sxoAutoIndent}));
    // The other tests rely on this default wherever they expect CR LF without calling
    // set_line_end.
    EXPECT_EQ(module.line_end(), LineEnd::crlf);
}

// What lands on disk for each input and indent: whole bytes, and nothing else in the folder.
TEST_F(ReformatJob, RewritesTheFileInPlace) {
    struct Row {
        const char* name;
        std::string input;
        std::string indent;
        std::string expected;
    };
    // Two questions decide the first line: does the input have a prolog, and does it hold a high
    // byte? "<a>&#xE9;</a>" has no prolog and spells its reference in ASCII characters, so it gets
    // the iso-8859-1 declaration; the same element holding the bytes E7 8C AB gets the bare one. A
    // prolog, even one of a single comment, means nothing is added.
    const Row rows[] = {
        {"tab, declaration kept as read",
         "<?xml version='1.0' encoding='UTF-8' ?><a x=\"1\"><b>t</b>  <c/></a>", "\t",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a x=\"1\">\r\n\t<b>t</b>\r\n\t<c/>\r\n</a>\r\n"},
        {"four spaces per level", "<?xml version=\"1.0\"?>\n<a>\n<b><c/></b>\n</a>\n", "    ",
         kBareDeclaration + "<a>\r\n    <b>\r\n        <c/>\r\n    </b>\r\n</a>\r\n"},
        {"empty indent: no indentation at all", "<?xml version=\"1.0\"?><a><b><c/></b><!--n--></a>", "",
         kBareDeclaration + "<a>\r\n<b>\r\n<c/>\r\n</b>\r\n<!--n-->\r\n</a>\r\n"},
        {"no prolog, plain ASCII: the default declaration", "<a>\n  <b/>\n</a>", "  ",
         kDefaultDeclaration + "<a>\r\n  <b/>\r\n</a>\r\n"},
        {"a character reference is ASCII as written", "<a>&#xE9;</a>", "\t",
         kDefaultDeclaration + "<a>&#xE9;</a>\r\n"},
        {"a UTF-8 byte-order mark is kept, and the declaration then names no encoding", "\xEF\xBB\xBF<a/>",
         "\t", "\xEF\xBB\xBF" + kBareDeclaration + "<a/>\r\n"},
        {"no prolog, UTF-8 text: a declaration naming no encoding", "<a>\xE7\x8C\xAB</a>", "\t",
         kBareDeclaration + "<a>\xE7\x8C\xAB</a>\r\n"},
        {"no prolog, high byte in an element name", "<a><\xC3\xA9t\xC3\xA9/></a>", "\t",
         kBareDeclaration + "<a>\r\n\t<\xC3\xA9t\xC3\xA9/>\r\n</a>\r\n"},
        {"no prolog, high byte in an attribute value", "<a><b c=\"\xC3\xA9\"/></a>", "\t",
         kBareDeclaration + "<a>\r\n\t<b c=\"\xC3\xA9\"/>\r\n</a>\r\n"},
        {"no prolog, high byte in a prefix", "<\xC3\xA9:a/>", "\t", kBareDeclaration + "<\xC3\xA9:a/>\r\n"},
        {"no prolog, high byte in a comment", "<a><!--\xC3\xA9--><b/></a>", "\t",
         kBareDeclaration + "<a>\r\n\t<!--\xC3\xA9-->\r\n\t<b/>\r\n</a>\r\n"},
        {"no prolog, high byte in CDATA", "<a><![CDATA[\xC3\xA9]]></a>", "\t",
         kBareDeclaration + "<a>\r\n\t<![CDATA[\xC3\xA9]]>\r\n</a>\r\n"},
        {"a prolog of a comment only gets no declaration", "<!--\xC3\xA9-->\n<a/>", "\t",
         "<!--\xC3\xA9-->\r\n<a/>\r\n"},
        {"a declaration the file has is kept, whatever it says",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xE9</a>", "\t",
         kDefaultDeclaration + "<a>\xE9</a>\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, while the job is reused: a file left by one row cannot
        // disturb the next, but state left in the job would show.
        TempFolder folder;
        folder.write("a.xml", row.input);
        EXPECT_TRUE(job.ReformatFile(folder.path("a.xml"), row.indent, "", false));
        // Comparing the whole folder also catches a leftover temporary file or a backup nobody
        // asked for, which a look at a.xml alone would miss.
        EXPECT_EQ(folder.contents(), (std::map<std::string, std::string>{{"a.xml", row.expected}}));
    }
    EXPECT_TRUE(shown.empty());
}

// The scan for high bytes must not recurse: trees get far deeper than a machine stack allows.
TEST(HighByteScan, ReachesTheBottomOfAVeryDeepTree) {
    // Even at 100 bytes of stack a call, recursing through 300,000 levels would take 30 MB, well
    // beyond the usual main-thread stack of 1 to 8 MB.
    constexpr int kDepth = 300000;
    TOrqSimpleXML doc;
    TOrqSimpleXMLElem* node = &doc.Root();
    node->SetName("a");
    for (int i = 0; i < kDepth; ++i) {
        auto child = std::make_unique<TOrqSimpleXMLElemClassic>(node);
        child->SetName("a");
        // Ownership passes to the parent's list, and the returned pointer becomes the parent for
        // the next round. After the loop, node is the deepest element of a single chain.
        node = node->Items().Add(std::move(child));
    }
    // Asked first while the tree is pure ASCII, so that the later true can come only from the one
    // attribute added at the bottom.
    EXPECT_FALSE(subtree_has_high_byte(doc.Root()));
    node->Properties().Add("n", "\xC3\xA9");
    EXPECT_TRUE(subtree_has_high_byte(doc.Root()));
}

// The backup rules: made only with the flag and a name, byte for byte, replacing, into folders.
TEST_F(ReformatJob, BacksUpOnlyWhenAskedAndNamed) {
    // The bytes 01 and FF and the bare LF breaks would be altered by a copy in text mode or one
    // passed through the parser. The input also differs from the output, so a backup taken after
    // the rewrite would be noticed.
    const std::string input = "<r>\n<x y=\"\x01\xFF\">\xC3\xA9</x>\n</r>\n";
    const std::string output = kBareDeclaration + "<r>\r\n\t<x y=\"\x01\xFF\">\xC3\xA9</x>\r\n</r>\r\n";
    struct Row {
        const char* name;
        bool backup;
        std::string backup_name;                   // relative to the folder, "" for none
        std::map<std::string, std::string> before; // besides a.xml
        std::map<std::string, std::string> after;  // besides a.xml
    };
    // The old backup of 4096 bytes is longer than the input, so a copy that wrote over it without
    // truncating would leave a tail of "o" characters and fail the comparison.
    const Row rows[] = {
        {"flag without a name: no copy", true, "", {}, {}},
        {"name without the flag: no copy",
         false,
         "a.bak",
         {{"a.bak", "old backup"}},
         {{"a.bak", "old backup"}}},
        {"new backup file", true, "a.bak", {}, {{"a.bak", input}}},
        {"an existing, longer backup is replaced",
         true,
         "a.bak",
         {{"a.bak", std::string(4096, 'o')}},
         {{"a.bak", input}}},
        {"a folder receives the copy under the file's name",
         true,
         "keep",
         {{"keep", "<dir>"}},
         {{"keep", "<dir>"}, {"keep/a.xml", input}}},
        {"a folder named with a trailing slash",
         true,
         "keep/",
         {{"keep", "<dir>"}},
         {{"keep", "<dir>"}, {"keep/a.xml", input}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        folder.write("a.xml", input);
        for (const auto& [name, bytes] : row.before) {
            // The same "<dir>" marker that contents() reports, so the maps before and after can be
            // written in one notation.
            if (bytes == "<dir>")
                fs::create_directory(folder.path(name));
            else
                folder.write(name, bytes);
        }
        // path("") would yield the folder itself, which is a usable backup target, so an absent
        // name has to be passed on as a truly empty string.
        std::string backup_name = row.backup_name.empty() ? "" : folder.path(row.backup_name);
        EXPECT_TRUE(job.ReformatFile(folder.path("a.xml"), "\t", backup_name, row.backup));
        std::map<std::string, std::string> expected = row.after;
        // The file is rewritten in every row, with or without a copy; a flag without a name is not
        // an error.
        expected["a.xml"] = output;
        EXPECT_EQ(folder.contents(), expected);
    }
    EXPECT_TRUE(shown.empty());
}

// A backup that cannot be made stops the job before the file is rewritten.
TEST_F(ReformatJob, AFailedBackupLeavesTheFileAsItWas) {
    const std::string input = "<r><x/></r>";
    dir.write("a.xml", input);
    struct Row {
        const char* name;
        std::string backup_name;
        std::string message;
    };
    // The system's reason is fetched from the platform layer instead of being spelled out, so the
    // expectation does not depend on the system's wording. In the last row the target is a folder,
    // where a copy takes the file's own name: that resolves to a.xml again, so the message names
    // the file and not the folder.
    const Row rows[] = {
        {"a missing folder", dir.path("missing/a.bak"),
         nivlo::msg::format_message(
             nivlo::text::kBackupCreate,
             {dir.path("missing/a.bak"),
              nivlo::platform::error_text(nivlo::platform::error_folder_not_found())})},
        {"the file itself", dir.path("a.xml"),
         nivlo::msg::format_message(nivlo::text::kBackupIsSource, {dir.path("a.xml")})},
        {"the file's own folder", dir.path(""),
         nivlo::msg::format_message(nivlo::text::kBackupIsSource, {dir.path("a.xml")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        // All rows work on the same a.xml, which is possible because a refused job leaves it
        // unchanged; the last check of each round confirms that for the next one.
        EXPECT_FALSE(job.ReformatFile(dir.path("a.xml"), "\t", row.backup_name, true));
        ASSERT_EQ(shown.size(), 1u);
        // The handler receives the display form, which may have a full stop added, so the expected
        // message goes through the same function.
        EXPECT_EQ(shown[0].text, error_display_text(row.message));
        // A failed backup has no place in the input to point at, and -1 stands for that.
        EXPECT_EQ(shown[0].offset, -1);
        // Nothing but a.xml may be present, so a half-made backup or a newly created "missing"
        // folder would fail here.
        EXPECT_EQ(dir.contents(), (std::map<std::string, std::string>{{"a.xml", input}}));
    }
}

// A file the parser rejects is neither copied nor written, and an old backup survives.
TEST_F(ReformatJob, AMalformedFileIsReportedAndLeftAlone) {
    struct Row {
        const char* name;
        std::string input;
        std::string message;
        std::int64_t offset;
    };
    // Offsets count bytes from 0. In "<a>\n  <b>\n</a>\n" the end tag starts at 10, and 13 is its
    // ">", where the name is complete and found wrong. In "<a/>\n<b/>" the second element starts
    // at 5. A missing root is a fault of the whole file and has no position, hence -1.
    const Row rows[] = {
        {"wrong end tag", "<a>\n  <b>\n</a>\n",
         "Invalid XML Element: Erroneous end of tag, expecting </b> but </a> found.", 13},
        {"text after the root", "<a/>\n<b/>", "Invalid Document: Unexpected data after the root element.", 5},
        {"text before the root", "hello <a/>", "Invalid Document: Unexpected text in file prolog.", 0},
        // Written, these would be a bare declaration: no document at all.
        {"an empty file", "", "Invalid Document: No root element found.", -1},
        {"white space only", " \r\n\t", "Invalid Document: No root element found.", -1},
        {"a prolog only", "<?xml version=\"1.0\"?>\n<!-- c -->\n", "Invalid Document: No root element found.", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        folder.write("a.xml", row.input);
        // The job is asked for a backup under this existing name, so the old content survives only
        // if the input is rejected before the backup is replaced. Copying first would destroy the
        // last good backup in favour of a broken file.
        folder.write("a.bak", "old backup");
        shown.clear();
        EXPECT_FALSE(job.ReformatFile(folder.path("a.xml"), "\t", folder.path("a.bak"), true));
        ASSERT_EQ(shown.size(), 1u);
        // Compared without error_display_text, since these messages already end in a full stop and
        // are shown as they are.
        EXPECT_EQ(shown[0].text, row.message);
        EXPECT_EQ(shown[0].offset, row.offset);
        EXPECT_EQ(folder.contents(),
                  (std::map<std::string, std::string>{{"a.xml", row.input}, {"a.bak", "old backup"}}));
    }
}

TEST_F(ReformatJob, AnUnreadableFileShowsTheOpenError) {
    const std::string missing = dir.path("missing.xml");
    EXPECT_FALSE(job.ReformatFile(missing, "\t", dir.path("missing.bak"), true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              error_display_text(nivlo::msg::format_message(
                  nivlo::msg::kFileOpen,
                  {missing, nivlo::platform::error_text(nivlo::platform::error_not_found())})));
    // A failed open must not create anything: neither an empty missing.xml nor the backup that was
    // asked for.
    EXPECT_TRUE(dir.contents().empty());
}

TEST_F(ReformatJob, ErrorsWithoutAHandlerOnlyReturnFalse) {
    // A module of its own, because the fixture's job already has a handler. The unclosed "<a>"
    // makes loading fail, and with nobody to tell, the return value is the only sign.
    TFQmFDataModule silent;
    dir.write("bad.xml", "<a>");
    EXPECT_FALSE(silent.ReformatFile(dir.path("bad.xml"), "\t", "", false));
    EXPECT_EQ(file_bytes("bad.xml"), "<a>");
}

// Nothing of one job reaches the next: not the tree, the added declaration, nor a failed load's rest.
TEST_F(ReformatJob, JobsInARowShareNothing) {
    dir.write("first.xml", "<first a=\"1\"><x>\xC3\xA9</x><y/></first>");
    // Cut off with p and r still open and carrying attributes, so the failed load leaves as much
    // unfinished state as possible for the next job to trip over.
    dir.write("broken.xml", "<p q=\"1\"><r s=\"2\"><t/>");
    dir.write("second.xml", "<second/>");
    EXPECT_TRUE(job.ReformatFile(dir.path("first.xml"), "\t", "", false));
    EXPECT_FALSE(job.ReformatFile(dir.path("broken.xml"), "\t", "", false));
    // This input has no attribute, no high byte and another indent than the first. A leftover
    // high-byte finding would give it the bare declaration, and a leftover tree would put other
    // elements into the output.
    EXPECT_TRUE(job.ReformatFile(dir.path("second.xml"), "", "", false));
    EXPECT_EQ(file_bytes("first.xml"),
              kBareDeclaration + "<first a=\"1\">\r\n\t<x>\xC3\xA9</x>\r\n\t<y/>\r\n</first>\r\n");
    EXPECT_EQ(file_bytes("second.xml"), kDefaultDeclaration + "<second/>\r\n");
}

// The line end is a setting of the writers, and "keep" takes the file's first line break.
TEST_F(ReformatJob, WritesTheChosenLineEnds) {
    // With the three bytes of "<a>" in front, the text ends at offset 65534 and the CR sits at
    // 65535, the last byte of a 65536-byte block. The LF is then the first byte of the next block,
    // so a look at the first block alone would take the pair for a lone CR.
    const std::string long_line(65535 - 3, 'x'); // puts a line break across the first read block's end
    struct Row {
        const char* name;
        LineEnd line_end;
        std::string input;
        std::string eol;
    };
    // The "keep" rows with two breaks mix their kinds on purpose: the first one decides, and the
    // later, different one is rewritten to match it.
    const Row rows[] = {
        {"crlf", LineEnd::crlf, "<a>\n<b/></a>", "\r\n"},
        {"lf", LineEnd::lf, "<a>\r\n<b/></a>", "\n"},
        {"keep: LF", LineEnd::keep, "<a>\n<b/>\r\n</a>", "\n"},
        {"keep: CR LF", LineEnd::keep, "<a>\r\n<b/>\n</a>", "\r\n"},
        {"keep: a lone CR", LineEnd::keep, "<a>\r<b/>\r\n</a>", "\r"},
        {"keep: no line break gives CR LF", LineEnd::keep, "<a><b/></a>", "\r\n"},
        {"keep: CR LF split by the read block", LineEnd::keep, "<a>" + long_line + "\r\n<b/></a>", "\r\n"},
        {"keep: lone CR at the block's end", LineEnd::keep, "<a>" + long_line + "\r<b/></a>", "\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting stays on the job until it is changed, so each row has to set its own.
        job.set_line_end(row.line_end);
        dir.write("a.xml", row.input);
        ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "\t", "", false));
        std::string out = file_bytes("a.xml");
        // None of the inputs has a prolog or a high byte, so the declaration is the iso-8859-1 one
        // with just its line end varying.
        std::string declaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + row.eol;
        EXPECT_EQ(out.substr(0, declaration.size()), declaration);
        // "</a>" is 4 bytes, so this takes exactly the closing tag and the final break: with CR LF
        // the last 6 bytes, with LF the last 5.
        EXPECT_EQ(out.substr(out.size() - 4 - row.eol.size()), "</a>" + row.eol);
        // No other line end slips in: every break in the output is the chosen one.
        std::string other = row.eol == "\n" ? "\r" : (row.eol == "\r" ? "\n" : "");
        // For CR LF both characters belong to the chosen break, so there is no foreign one to look
        // for, and searching for an empty string would always report a match at 0. The whole-file
        // comparison after the loop covers CR LF.
        if (!other.empty()) {
            EXPECT_EQ(out.find(other), std::string::npos);
        }
    }
    // The last row left the job on "keep", which would write LF for the next input; the choice
    // must override the file's own break.
    job.set_line_end(LineEnd::crlf);
    dir.write("a.xml", "<a>\n<b/></a>");
    ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "", "", false));
    EXPECT_EQ(file_bytes("a.xml"), kDefaultDeclaration + "<a>\r\n<b/>\r\n</a>\r\n");
}

// The in-memory variants give exactly the bytes the in-place job writes, and write nothing.
TEST_F(ReformatJob, InMemoryVariantsMatchTheInPlaceJob) {
    const std::string input = "<a>\n<b c=\"\xC3\xA9\">t</b><!--x--><d/></a>\n";
    dir.write("a.xml", input);
    job.set_line_end(LineEnd::keep);
    // Both variants run before the in-place job, while the file still holds the input. Run
    // afterwards, the file variant would read text that is already reformatted and prove much
    // less.
    std::optional<std::string> from_file = job.reformat_to_bytes(dir.path("a.xml"), "  ");
    std::optional<std::string> from_memory = job.reformat_bytes(input, "  ");
    EXPECT_EQ(file_bytes("a.xml"), input);
    ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "  ", "", false));
    // These stop the test on an empty result, since the comparisons below dereference the
    // optionals.
    ASSERT_TRUE(from_file.has_value());
    ASSERT_TRUE(from_memory.has_value());
    EXPECT_EQ(*from_file, file_bytes("a.xml"));
    EXPECT_EQ(*from_memory, file_bytes("a.xml"));
    EXPECT_EQ(dir.contents().size(), 1u);
    EXPECT_TRUE(shown.empty());
}

// The three ways in have to report the same text and offset, so a caller can show an error without
// knowing which one was used. Each row runs them in a fixed order: in place, from the file, from
// memory.
TEST_F(ReformatJob, InMemoryVariantsReportErrorsLikeTheFileJob) {
    struct Row {
        const char* name;
        std::string input;
    };
    const Row rows[] = {
        {"wrong end tag", "<a><b></a>"},
        {"data after the root", "<a/>  <b/>"},
        {"cut off in the start tag", "<a x=\"1\""},
        {"no root element", "<!-- c -->"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dir.write("bad.xml", row.input);
        shown.clear();
        EXPECT_FALSE(job.ReformatFile(dir.path("bad.xml"), "\t", "", false));
        EXPECT_FALSE(job.reformat_to_bytes(dir.path("bad.xml"), "\t").has_value());
        EXPECT_FALSE(job.reformat_bytes(row.input, "\t").has_value());
        // One error from each call. The test stops here on any other count, because the lines
        // below index the first three entries.
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[1].text, shown[0].text);
        EXPECT_EQ(shown[2].text, shown[0].text);
        EXPECT_EQ(shown[1].offset, shown[0].offset);
        EXPECT_EQ(shown[2].offset, shown[0].offset);
        EXPECT_EQ(file_bytes("bad.xml"), row.input);
    }
}

// A file already as the job writes it is not touched at all: the same file (its hard link still
// shares it), the same time, and a backup made by an earlier run survives a second run.
TEST_F(ReformatJob, AFileAlreadyAsItWouldBeWrittenIsLeftAlone) {
    const std::string input = "<p>Hello <b>world</b>, again\r\n<t xml:space=\"preserve\">  x  </t></p>";
    dir.write("a.xml", input);
    // The first run really changes the file, so it writes the backup. A second backup would hold
    // the reformatted text instead, which is how the later check for the original input notices
    // one.
    ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "\t", dir.path("a.bak"), true));
    EXPECT_FALSE(job.left_unchanged());
    const std::string first = file_bytes("a.xml");
    // Made after the first run, because a run that replaces the file would leave the link pointing
    // at the old one.
    fs::create_hard_link(dir.path("a.xml"), dir.path("link.xml"));
    // Moved back an hour so that a rewrite shows: a file written twice within the clock's
    // resolution could otherwise keep an equal time.
    const auto old_time = fs::last_write_time(dir.path("a.xml")) - std::chrono::hours(1);
    fs::last_write_time(dir.path("a.xml"), old_time);
    // The streamed pass must come first, since the handler set for the tree pass stays on the
    // document afterwards.
    for (bool through_tree : {false, true}) {
        SCOPED_TRACE(through_tree ? "through the tree" : "streamed");
        // A handler on the document sends the job through the tree.
        if (through_tree) job.FXml().OnTagParsed = [](TOrqSimpleXML*, std::string_view) {};
        ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "\t", dir.path("a.bak"), true));
        EXPECT_TRUE(job.left_unchanged());
        // A replaced file would be a new one, no longer shared with the link.
        EXPECT_TRUE(fs::equivalent(dir.path("a.xml"), dir.path("link.xml")));
        EXPECT_EQ(fs::last_write_time(dir.path("a.xml")), old_time);
        // The backup must still hold the input of the very first run. Had it been made again, it
        // would equal the reformatted text.
        EXPECT_EQ(dir.contents(),
                  (std::map<std::string, std::string>{{"a.xml", first}, {"link.xml", first}, {"a.bak", input}}));
    }
    // Another indent changes the bytes, so the file is written again.
    ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "  ", "", false));
    EXPECT_FALSE(job.left_unchanged());
    EXPECT_NE(file_bytes("a.xml"), first);
    EXPECT_TRUE(shown.empty());
}

// Opens of the input, counted through the job's opener, and the reads made on them: a file is
// opened for the writer and once more for everything else (prescan, the declaration's look, the
// depth check, the comparison), whatever the settings; the backup copy is the only other reader.
// Nothing reads in small pieces, also when the file turns out unchanged.
class CountedInput final : public nivlo::Stream {
  public:
    // The counter belongs to the test and is held by reference, so the reads of several streams
    // opened in one run add up. It has to outlive each of them.
    CountedInput(std::unique_ptr<nivlo::Stream> inner, int& reads) : m_inner(std::move(inner)), m_reads(reads) {}
    std::int64_t read(char* buf, std::int64_t count) override {
        ++m_reads;
        return m_inner->read(buf, count);
    }
    // Counted like read(), so that a reader cannot escape the limit by using views instead of
    // copying into a buffer.
    std::string_view read_view(std::int64_t max) override {
        ++m_reads;
        return m_inner->read_view(max);
    }
    // Required by the interface; this stream stands for an input, so it accepts no bytes.
    std::int64_t write(const char*, std::int64_t) override { return 0; }
    std::int64_t position() const override { return m_inner->position(); }
    std::int64_t size() const override { return m_inner->size(); }
    void seek(std::int64_t pos) override { m_inner->seek(pos); }

  private:
    std::unique_ptr<nivlo::Stream> m_inner;
    int& m_reads;
};

TEST_F(ReformatJob, OneFileIsOpenedTwiceAtMostAndReadInLargePieces) {
    int opens = 0, reads = 0;
    job.set_input_opener([&](const std::string& path) -> std::unique_ptr<nivlo::Stream> {
        ++opens;
        return std::make_unique<CountedInput>(
            std::make_unique<nivlo::FileStream>(path, nivlo::FileStream::Mode::read), reads);
    });
    std::string records;
    // Grows until it holds at least 3 MB (3 << 20 is 3,145,728 bytes), enough for the number of
    // reads to depend on the size of the pieces.
    for (int i = 0; records.size() < (3u << 20); ++i)
        records += "<rec id=\"" + std::to_string(i) + "\"><name>n\xC3\xA9</name><v>" + std::to_string(i * 7) + "</v></rec>";
    std::string deep;
    for (int i = 0; i < 3000; ++i)
        deep += "<d>";
    for (int i = 0; i < 3000; ++i)
        deep += "</d>";
    struct Row {
        const char* name;
        std::string input;
        LineEnd line_end;
        bool keep_text;
        bool backup;
    };
    // The last row closes r with "</q>" after 3 MB of good records, so the job fails late; the
    // limits hold for failing runs too, which is why the loop does not check results.
    const Row rows[] = {
        {"no options, with a prolog", "<?xml version=\"1.0\"?><r>" + records + "</r>", LineEnd::crlf, false, false},
        {"no prolog: the declaration looks at the body", "<r>" + records + "</r>", LineEnd::crlf, false, false},
        {"backup, the input's line end, keeping text", "<r>\n" + records + "</r>", LineEnd::keep, true, true},
        {"backup alone", "<r>" + records + "</r>", LineEnd::lf, false, true},
        {"deeper than the early check", deep, LineEnd::crlf, false, false},
        {"a fault far in", "<r>" + records + "</q>", LineEnd::crlf, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        folder.write("a.xml", row.input);
        job.set_line_end(row.line_end);
        job.FXml().set_keep_text(row.keep_text);
        const std::string backup = row.backup ? folder.path("a.bak") : "";
        // The runs build on each other: the first rewrites the file, and the second, the stream
        // and the check then meet it in its reformatted form. A file with a fault stays as it was
        // throughout.
        for (const char* run : {"first run", "second run", "to a stream", "check"}) {
            SCOPED_TRACE(run);
            opens = reads = 0;
            // Compared as strings, because comparing two character pointers would compare
            // addresses and not the words.
            if (run == std::string("to a stream")) {
                nivlo::MemoryStream out;
                job.reformat_file_to(folder.path("a.xml"), "\t", out);
            } else if (run == std::string("check")) {
                job.is_reformatted(folder.path("a.xml"), "\t");
            } else {
                job.ReformatFile(folder.path("a.xml"), "\t", backup, row.backup);
            }
            EXPECT_LE(opens, 2);
            // Each reading goes through the file a few times at most (prescan passes, the
            // writer, the comparison), a megabyte at a time.
            EXPECT_LE(reads, 40) << reads << " reads";
        }
    }
}

// Keeping text, the streamed job (which reads the file once more to find the elements holding
// text) and the tree give the same bytes, and every text stays as it was.
TEST_F(ReformatJob, KeepingTextStreamedAndThroughTheTree) {
    // The p element holds text directly, so everything in it stays, down to its LF, while the
    // breaks added around it are CR LF. The q element holds just white space and an element, so it
    // is indented anew.
    const std::string input = "<doc>\n <p>  Hello <b>world</b>,\n   again  </p>\n<q>\n<r> x </r></q></doc>";
    const std::string expected = kDefaultDeclaration +
                                 "<doc>\r\n\t<p>  Hello <b>world</b>,\n   again  </p>\r\n\t<q>\r\n\t\t<r> x </r>\r\n\t</q>\r\n</doc>\r\n";
    job.FXml().set_keep_text(true);
    dir.write("a.xml", input);
    ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "\t", "", false));
    EXPECT_EQ(file_bytes("a.xml"), expected);
    // An empty optional never equals a string, so a failed job fails here without a separate
    // check.
    EXPECT_EQ(job.reformat_bytes(input, "\t"), expected);
    EXPECT_EQ(job.reformat_bytes_through_tree(input, "\t"), expected);
    EXPECT_TRUE(shown.empty());
}

// Well-formed files the readers once refused or misread; each is written as expected, the same
// way by the streamed job and through the tree. Expected lines are shown with "\n", written
// with the job's CR LF.
TEST_F(ReformatJob, WellFormedConstructsAreReadAndKept) {
    const auto crlf = [](std::string text) {
        // Stepping by 2 passes the pair just inserted: a "\n" found at 3 becomes CR LF at 3 and 4,
        // and the search goes on at 5. A step of 1 would find the same LF again and never end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
            text.replace(at, 1, "\r\n");
        return text;
    };
    struct Row {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Names are carried over as bytes, so the Shift-JIS row comes out in Shift-JIS. In
    // "<![CDATA[[]]]>" the data is "[]" and the last two brackets belong to the end mark. The
    // DOCTYPE counts as a prolog, so no declaration is added there.
    const Row rows[] = {
        {"dotted attribute names", "<Window><Button Grid.Row=\"1\" ScrollViewer.VerticalScrollBarVisibility=\"Auto\"/></Window>",
         kDefaultDeclaration + crlf("<Window>\n  <Button Grid.Row=\"1\" ScrollViewer.VerticalScrollBarVisibility=\"Auto\"/>\n</Window>\n")},
        {"Japanese attribute names, UTF-8", "<\xE7\xA4\xBE\xE5\x93\xA1 \xE7\x95\xAA\xE5\x8F\xB7=\"001\"/>",
         kBareDeclaration + crlf("<\xE7\xA4\xBE\xE5\x93\xA1 \xE7\x95\xAA\xE5\x8F\xB7=\"001\"/>\n")},
        {"Japanese attribute names, Shift-JIS",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><\x8E\xD0\x88\xF5 \x94\xD4\x8D\x86=\"001\"/></r>",
         crlf("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r>\n  <\x8E\xD0\x88\xF5 \x94\xD4\x8D\x86=\"001\"/>\n</r>\n")},
        {"comments and processing instructions after the root",
         "<r/>\n<!-- Generated data ends here -->\n<?pi x?>\n",
         kDefaultDeclaration + crlf("<r/>\n<!-- Generated data ends here -->\n<?pi x?>\n")},
        {"processing instructions in content", "<doc><para>x<?dbfo keep-together=\"always\"?>y</para><?hard-pagebreak?></doc>",
         kDefaultDeclaration +
             crlf("<doc>\n  <para>\n    x\n    <?dbfo keep-together=\"always\"?>\n    y\n  </para>\n  <?hard-pagebreak?>\n</doc>\n")},
        {"white space before an end tag's >", "<doc><item>a</item ></doc\r\n>",
         kDefaultDeclaration + crlf("<doc>\n  <item>a</item>\n</doc>\n")},
        {"CDATA data ending in ]", "<key><default><![CDATA[[]]]></default><default><![CDATA[['<Super>Home']]]></default></key>",
         kDefaultDeclaration +
             crlf("<key>\n  <default>\n    <![CDATA[[]]]>\n  </default>\n  <default>\n    <![CDATA[['<Super>Home']]]>\n  </default>\n</key>\n")},
        {"] and > in a DOCTYPE subset's literals and comments",
         "<!DOCTYPE doc [<!ENTITY rsqb \"]\"><!ENTITY e \"<![CDATA[x]]>\"><!-- ] > -->]><doc/>",
         crlf("<!DOCTYPE doc [<!ENTITY rsqb \"]\"><!ENTITY e \"<![CDATA[x]]>\"><!-- ] > -->]>\n<doc/>\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dir.write("a.xml", row.input);
        ASSERT_TRUE(job.ReformatFile(dir.path("a.xml"), "  ", "", false));
        EXPECT_EQ(file_bytes("a.xml"), row.expected);
        // Fed from the row and not from the file, which the streamed job has just rewritten.
        EXPECT_EQ(job.reformat_bytes_through_tree(row.input, "  "), row.expected);
    }
    EXPECT_TRUE(shown.empty());
}

TEST(ErrorDisplayText, AddsAFullStopAfterACharacterAboveIt) {
    struct Row {
        std::string message;
        std::string shown;
    };
    // The last character decides, through its first byte: above 0x2E, the code of ".", a stop is
    // added. "found" ends in 0x64 and gets one; a space (0x20) or a line feed (0x0A) does not. An
    // empty message has no last character and stays empty.
    const Row rows[] = {
        {"", ""},
        {"found", "found."},
        {"ends in a stop.", "ends in a stop."},
        {"hyphen-", "hyphen-"}, // 0x2D is below "."
        {"slash/", "slash/."},  // 0x2F is above
        {"quote\"", "quote\""}, // 0x22
        {"space ", "space "},
        {"line\n", "line\n"},
        {"\xE3\x82\xA2", "\xE3\x82\xA2."}, // a katakana: its lead byte counts, not its last byte
        {"\xE3\x80\x82", "\xE3\x80\x82"},  // a Japanese full stop already ends it (system reasons do)
        {"caf\xC3\xA9", "caf\xC3\xA9."},
        {"\x80\x80", "\x80\x80."}, // only continuation bytes: the first is taken as the lead
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(error_display_text(row.message), row.shown);
    }
}

TEST(DefaultBackupName, ReplacesTheExtensionOrAppendsOne) {
    struct Row {
        std::string path;
        std::string backup;
    };
    // The extension starts at the last dot behind the last separator, and "/", "\\" and ":" all
    // count as separators. In "dir.d/file" the dot belongs to the folder, so ".bak" is appended;
    // in "file." the bare dot is an empty extension and is replaced.
    const Row rows[] = {
        {"a.xml", "a.bak"},
        {"dir/a.b.xml", "dir/a.b.bak"},
        {"dir.d/file", "dir.d/file.bak"},
        {"dir.d\\file", "dir.d\\file.bak"},
        {"c.d:file", "c.d:file.bak"},
        {"file.", "file.bak"},
        {"", ".bak"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(default_backup_name(row.path), row.backup);
    }
}

// CR LF counts as one break, so a CR has to be checked for a following LF before it is taken as a
// lone one; at the end of the text, as in "a\r", nothing follows and it stands alone. Text without
// a break falls back to CR LF.
TEST(FirstLineBreak, TakesTheFirstOfAnyKind) {
    EXPECT_EQ(first_line_break(""), "\r\n");
    EXPECT_EQ(first_line_break("abc"), "\r\n");
    EXPECT_EQ(first_line_break("a\nb\r\n"), "\n");
    EXPECT_EQ(first_line_break("a\r\nb\n"), "\r\n");
    EXPECT_EQ(first_line_break("a\rb\r\n"), "\r");
    EXPECT_EQ(first_line_break("a\r"), "\r");
}

} // namespace
