// The document: loading and saving by file and by stream, the stream hooks, the event and
// progress sequences, what a load refuses, and that a save never damages the file it replaces.
//
// The file fault tests run their body in a forked child: it can lower its file-size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails instead of killing it) or drop
// root to the user nobody, so that permission bits apply. Tests run as root here, and root
// passes every permission check, so the child is the only honest way to see a read-only file.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "orq_simple_xml.h"
#include "xml/test_streams.h"

namespace fs = std::filesystem;

namespace {

using nivlo::test::catch_error;
using nivlo::test::chunk_name;
using nivlo::test::kChunkSizes;
using nivlo::test::kDefaultDeclaration;
using nivlo::test::make_input;
using nivlo::test::save_string;

// The same number serves as user id and group id: tests hand a file over with chown to kNobody
// twice, and become_nobody switches both ids to it.
constexpr uid_t kNobody = 65534;
// Expected texts are compared whole, so a change of wording in the library has to be made here as
// well.
constexpr const char* kDocumentEnd = "Invalid Document: Unexpected end of data";
constexpr const char* kTrailing = "Invalid Document: Unexpected data after the root element";

// A folder per test that the user nobody may enter; removed afterwards.
class TempDir {
  public:
    // mkdtemp overwrites the six X characters in the string it is given, so the pattern must be a
    // writable string, and m_path is taken from the result rather than from the template.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "nivlo_document_XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = made;
        // mkdtemp creates the folder with mode 0700. Without opening it to 0755, a child that
        // became nobody could not even reach the files inside, and the permission tests would get
        // EACCES for the wrong reason.
        fs::permissions(m_path, fs::perms(0755));
    }
    // The error_code overload keeps the destructor from throwing: a test that has already failed
    // must not be ended by trouble in the clean-up.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // The name may hold folders, as in "files/target.xml"; nothing is created here, so a test
    // makes those folders itself.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Opening with trunc empties an existing file but keeps its inode and permission bits, so a test
// that needs a certain mode calls chmod after the file exists.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, not as an error. A test for which that
// would hide a problem checks for emptiness or existence on its own.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted: a stray temporary file shows up here.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order, so without sorting a comparison with a
    // list of two names could fail by chance.
    std::sort(out.begin(), out.end());
    return out;
}

// lstat describes the path itself and does not follow a link. The struct starts zeroed, so a path
// that cannot be examined gives zeros instead of leftover bytes.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// What SaveToFile did, as text, so that a child process can hand it back.
std::string try_save(TOrqSimpleXML& doc, const std::string& path) {
    // The handlers are tried from top to bottom, so the specific errors stand before
    // std::exception, which takes what is left. The prefix names the class that was caught, which
    // lets a test tell FileOpenError from FileCreateError by text alone, even when the save ran in
    // another process.
    try {
        doc.SaveToFile(path);
        return "ok";
    } catch (const nivlo::FileOpenError& e) {
        return std::string("FileOpenError: ") + e.what();
    } catch (const nivlo::FileCreateError& e) {
        return std::string("FileCreateError: ") + e.what();
    } catch (const nivlo::StreamError& e) {
        return std::string("StreamError: ") + e.what();
    } catch (const EOrqSimpleXMLError& e) {
        return std::string("EOrqSimpleXMLError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // With a start position of 0, rfind can match at the beginning only, so the rest of a long
    // text is not searched. A prefix longer than the text gives false.
    return text.rfind(prefix, 0) == 0;
}

// Compares file contents without dumping kilobytes: sizes and the first differing byte.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    // When one content is the beginning of the other, the walk ends at the shorter length: for
    // "abc" and "abcd" the message names byte 3 and the sizes 3 and 4 show why.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << at;
}

// Runs body in a forked child and returns the text it produced. The child reports through a
// pipe only: its limits may forbid writing files, and it must not run the parent's test hooks.
std::string run_in_child(const std::function<std::string()>& body) {
    // The parent reads the pipe to its end before it waits for the child. The other way round, a
    // child with more text than the pipe holds would block in write while the parent blocked in
    // waitpid. The body works on the child's copy of memory, so handlers it sets or documents it
    // changes are as before in the parent.
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        // No exception may leave the child's branch: it would unwind into the test framework and
        // the child would go on running the parent's tests. Whatever is caught becomes text, and
        // _exit then ends the process without running exit handlers or flushing stdio buffers
        // copied from the parent.
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("child raised: ") + e.what();
        } catch (...) {
            result = "child raised something";
        }
        const char* p = result.data();
        std::size_t left = result.size();
        // write may take fewer bytes than offered, so the loop advances by what was taken until
        // nothing is left.
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's own write end has to be closed before this loop. As long as any write end is
    // open, read waits for more instead of reporting the end, and the loop would not finish.
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        // A signal can interrupt read before any data arrives; that is no end of input, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal may have reported nothing or only part of its text. The suffix
    // makes sure that such a result equals none of the expected strings.
    if (WIFSIGNALED(status)) out += " [child killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    return out;
}

// In a child only: from here on, permission bits apply.
std::string become_nobody() {
    // The order matters: dropping the extra groups and changing the group id need root, so setuid
    // comes last. After it the process cannot return to root, which is why this must not run in
    // the parent. An empty result means success, and callers go on only then.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return std::string("could not become nobody: ") + std::strerror(errno);
    return "";
}

// In a child only: no file may grow past limit bytes, and a write beyond fails with EFBIG.
std::string limit_file_size(rlim_t limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are set alike. Both the limit and the ignored signal hold for the whole
    // process, so in the parent they would spoil later tests. The limit applies to files and not
    // to pipes, so even with a limit of 0 the child can still report its result.
    struct rlimit r {
        limit, limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return std::string("setrlimit failed: ") + std::strerror(errno);
    return "";
}

// The stream lives for this call only, while the callers go on reading and saving the tree
// afterwards.
void load(TOrqSimpleXML& doc, const std::string& text) {
    nivlo::MemoryStream in(text);
    doc.LoadFromStream(in);
}

// A document whose output runs to many blocks, with the output it writes.
std::unique_ptr<TOrqSimpleXML> large_document(std::string* output) {
    // Each of the 2000 items becomes a line of some 40 bytes, so the output is about 80 KB: more
    // than the largest file-size limit used with it, 40000, and with enough nodes for a handler to
    // stop at call 1000 or 1500. The output is taken before a test installs a handler, so it is
    // the undisturbed reference.
    std::string text = "<?xml version=\"1.0\"?><r>";
    for (int i = 0; i < 2000; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">text number " + std::to_string(i) + "</item>";
    text += "</r>";
    auto doc = std::make_unique<TOrqSimpleXML>();
    load(*doc, text);
    *output = save_string(*doc);
    return doc;
}

// Presents a stream as if it began 3 GiB into a larger one: every position the readers see
// and seek to lies beyond what 32 bits hold.
class FarOffsetStream : public nivlo::Stream {
  public:
    // The braces make the operand 64 bits wide before the shift. The result, 3221225472, is above
    // INT32_MAX (2147483647), so even the first position does not fit in 32 bits.
    static constexpr std::int64_t kBase = std::int64_t{3} << 30;
    explicit FarOffsetStream(std::unique_ptr<nivlo::Stream> inner) : m_inner(std::move(inner)) {}
    // Reading and writing pass through unchanged, because the inner stream keeps the real
    // position. Only position, size and seek translate, and all three must use the same base or a
    // position read here could not be sought again.
    std::int64_t read(char* buf, std::int64_t count) override { return m_inner->read(buf, count); }
    std::string_view read_view(std::int64_t max) override { return m_inner->read_view(max); }
    std::int64_t write(const char* buf, std::int64_t count) override { return m_inner->write(buf, count); }
    std::int64_t position() const override { return kBase + m_inner->position(); }
    std::int64_t size() const override { return kBase + m_inner->size(); }
    void seek(std::int64_t pos) override {
        // This catches a position that was squeezed through 32 bits on its way: kBase cut to an
        // int32 is -1073741824, which lies below kBase and so raises an error instead of landing
        // somewhere wrong.
        if (pos < kBase) throw std::logic_error("seek to " + std::to_string(pos) + ", before the data");
        m_inner->seek(pos - kBase);
    }

  private:
    std::unique_ptr<nivlo::Stream> m_inner;
};

std::string data_file(const std::string& name) {
    // Without the environment variable the path is relative to the current folder, so the tests
    // must then run from the folder that holds tests/data, and a test that changes the current
    // folder has to change it back.
    const char* dir = std::getenv("NIVLO_TEST_DATA");
    return std::string(dir != nullptr ? dir : "tests/data") + "/" + name;
}

// What the bundled sample becomes: prolog lines as they were, the tree re-indented, and the
// DOCTYPE's inner line breaks kept as read.
const std::string kRoundTripExpected =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- generated by hand -->\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\r\n"
    "<!DOCTYPE catalog [\n  <!ELEMENT catalog (book*)>\n  <!ATTLIST book id CDATA #REQUIRED>\n]>\r\n"
    "<catalog>\r\n"
    "  <book id=\"b1\">\r\n"
    "    <title>T&amp;1</title>\r\n"
    "  </book>\r\n"
    "  <!-- end -->\r\n"
    "</catalog>\r\n";

} // namespace

// The document is saved over the very file it was loaded from, once for each of two option bytes
// that must give the same output. A fresh folder for each keeps the first result from becoming the
// input of the second.
TEST(Document, AFileWithAFullPrologIsWrittenBackAsDescribed) {
    const std::string source = read_file(data_file("prolog_roundtrip.xml"));
    // A missing sample reads as empty; stopping here names the file instead of showing a confusing
    // difference later.
    ASSERT_FALSE(source.empty()) << "missing " << data_file("prolog_roundtrip.xml");
    for (std::uint8_t options : {std::uint8_t{2}, std::uint8_t{14}}) {
        SCOPED_TRACE("options " + std::to_string(options));
        TempDir dir;
        const std::string path = dir.file("catalog.xml");
        write_file(path, source);
        TOrqSimpleXML doc;
        doc.SetOptions(TOrqSimpleXMLOptions::from_byte(options));
        doc.LoadFromFile(path);
        doc.SaveToFile(path);
        EXPECT_EQ(read_file(path), kRoundTripExpected);
        // The listing proves that the save left nothing beside the file.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"catalog.xml"});

        // Loading the written output with the same options and saving it once more has to
        // reproduce it byte for byte, so that repeated saves do not make the layout drift.
        TOrqSimpleXML again;
        again.SetOptions(TOrqSimpleXMLOptions::from_byte(options));
        again.LoadFromFile(path);
        again.SaveToFile(path);
        EXPECT_EQ(read_file(path), kRoundTripExpected) << "a second pass changes nothing";
    }
}

TEST(Document, LoadingInPiecesGivesTheSameDocument) {
    const std::string source = read_file(data_file("prolog_roundtrip.xml"));
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        TOrqSimpleXML doc;
        auto in = make_input(source, chunk);
        doc.LoadFromStream(*in);
        EXPECT_EQ(save_string(doc), kRoundTripExpected);
        // A stream load stops right behind the root. The sample has one more byte after
        // </catalog>, and it must stay unread however small the pieces were, so a reader that
        // looks ahead has to give back what it did not use.
        EXPECT_EQ(in->position(), static_cast<std::int64_t>(source.size() - 1)) << "just after </catalog>";
    }
}

// Fixes the exact calls of a save: one at 0 before anything is written, one for each step, and a
// closing one. Count and order are both part of the expectation.
TEST(Document, SaveProgressSequences) {
    using Calls = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Row {
        const char* name;
        std::string input; // null document when empty
        Calls expected;
        std::int32_t total;
        std::int32_t position;
    };
    // The total counts prolog nodes, elements and text nodes in mixed content: the last row has
    // the instruction, the comment, r, a, b and the text t, which makes 6. The closing call
    // repeats the total rather than the position. The empty document shows the difference: its
    // position reaches 2 of 1, yet the last call is {1, 1} and SavePosition stays 2.
    const Row rows[] = {
        {"one prolog node, root with two leaves",
         "<?xml version=\"1.0\"?><r><a/><b/></r>",
         {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 4}},
         4,
         4},
        {"empty prolog gains a declaration", "", {{0, 1}, {1, 1}, {2, 1}, {1, 1}}, 1, 2},
        {"kept constructs and mixed content count too",
         "<?pi?><!--c--><r><a><b/></a>t</r>",
         {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {6, 6}},
         6,
         6},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TOrqSimpleXML doc;
        // For the empty row nothing is loaded at all, so it covers a document that was only
        // constructed, not one loaded from empty input.
        if (!r.input.empty()) load(doc, r.input);
        Calls calls;
        doc.OnSaveProgress = [&](TOrqSimpleXML* s, std::int32_t p, std::int32_t t) {
            EXPECT_EQ(s, &doc);
            calls.emplace_back(p, t);
        };
        save_string(doc);
        EXPECT_EQ(calls, r.expected);
        EXPECT_EQ(doc.SaveTotal(), r.total);
        EXPECT_EQ(doc.SavePosition(), r.position);
    }
}

// A progress handler may change the tree while it is being saved, also the nodes right after
// an element's first text, which the writer reads ahead to lay the element out: the tokens it
// is given point at the nodes' strings, so it must never hold one across the handler. Each
// value is written whole, as it was or as it became, and is its own node's (freed strings
// are soon reused by the next of the same size, so bytes of one gone show another's).
TEST(Document, ASaveProgressHandlerThatChangesValuesWritesEachWhole) {
    struct Row {
        const char* name;
        std::string child; // after a text in its element; %s is the value the handler changes
    };
    const Row rows[] = {
        {"comments", "<!--%s-->"},
        {"CDATA sections", "<![CDATA[%s]]>"},
        {"processing instructions", "<?%s?>"},
        {"attribute values", "<e k=\"%s\"/>"},
        {"element values", "<e>%s</e>"},
    };
    // Six children keep the letters of value_of apart: a to f for the first values and A to F for
    // the second.
    constexpr int kChildren = 6;
    // Two values for each child, none a part of another.
    const auto value_of = [](int child, bool second) {
        // Besides the letter, the length differs, 40 against 50. Every swap therefore changes the
        // size, and a value with a wrong end is noticed when the byte after it is checked.
        return std::string(second ? 50 : 40, static_cast<char>((second ? 'A' : 'a') + child));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string input = "<r>";
        for (int i = 0; i < kChildren; ++i) {
            std::string child = row.child;
            // For the first comment child this gives <w>t<!--aaa...--></w>: a text followed by the
            // node under test, which is the case where the writer has to look past the text to
            // choose the layout.
            child.replace(child.find("%s"), 2, value_of(i, false));
            input += "<w>t" + child + "</w>";
        }
        input += "</r>";
        TOrqSimpleXML doc;
        load(doc, input);
        std::vector<TOrqSimpleXMLElem*> holders;
        std::vector<TOrqSimpleXMLProp*> props;
        for (std::int64_t i = 0; i < kChildren; ++i) {
            // Item 0 of each w is the text "t", item 1 the construct with the value.
            TOrqSimpleXMLElem* held = doc.Root().Items().Item(i)->Items().Item(1);
            // In the attribute row the value sits in the element's first attribute, in the other
            // rows in the node itself. So each row fills just one of the two lists, and the loop
            // in the handler over the other one does nothing.
            if (TOrqSimpleXMLProps* list = held->properties_if_any())
                props.push_back(list->Item(0));
            else
                holders.push_back(held);
        }
        // Switches a value to its other form. An instruction's value starts as the whole <?...?>,
        // which equals neither form, so its first swap gives the bare 40 letters and later ones
        // alternate like the rest.
        const auto swapped = [&](int i, std::string_view value) {
            return value == value_of(i, false) ? value_of(i, true) : value_of(i, false);
        };
        // Every call changes all the children, those already written, the one being written and
        // those still to come. Which form a child ends up with in the output depends on how many
        // calls came before it, so the checks below accept either.
        doc.OnSaveProgress = [&](TOrqSimpleXML*, std::int32_t, std::int32_t) {
            // Each value freed and made again, somewhere else.
            for (std::size_t i = 0; i < holders.size(); ++i)
                holders[i]->SetValue(swapped(static_cast<int>(i), holders[i]->Value()));
            for (std::size_t i = 0; i < props.size(); ++i)
                props[i]->Value = swapped(static_cast<int>(i), props[i]->Value.view());
        };
        const std::string saved = save_string(doc);
        std::size_t from = 0;
        for (int i = 0; i < kChildren; ++i) {
            SCOPED_TRACE(i);
            // The search goes on from the end of the previous child's value, so the values must
            // also appear in the order of the tree.
            const std::size_t first = saved.find(value_of(i, false), from);
            const std::size_t second = saved.find(value_of(i, true), from);
            // npos is the largest size_t, so min picks the form that was found; it stays npos only
            // when both are missing, and then the assertion stops the test.
            const std::size_t at = std::min(first, second);
            ASSERT_NE(at, std::string::npos) << saved;
            from = at + (at == first ? 40 : 50);
            // Nothing but that value up to the markup or line end after it (a processing
            // instruction's value is the whole construct, written as it is).
            ASSERT_LT(from, saved.size());
            // The listed bytes are the ones that may follow a whole value: the start of -->, ]]>
            // or ?>, the closing quote, the next tag or the line end. A letter here would mean
            // that the bytes of another value run on from this one.
            EXPECT_NE(std::string_view("-]?\"<\r").find(saved[from]), std::string_view::npos) << saved;
        }
    }
}

// Of all the elements only the root raises these events, and with its local name: x:r is reported
// as "r", while a, b and the prolog stay silent.
TEST(Document, LoadEventsComeFromTheRootOnly) {
    TOrqSimpleXML doc;
    std::vector<std::string> tags;
    std::vector<std::pair<std::string, std::string>> values;
    doc.OnTagParsed = [&](TOrqSimpleXML* s, const std::string& n) {
        EXPECT_EQ(s, &doc);
        tags.push_back(n);
    };
    load(doc, "<?xml version='1.0'?><!DOCTYPE r><!--c--><x:r><a>1</a><b/></x:r>");
    EXPECT_EQ(tags, std::vector<std::string>{"r"});

    tags.clear();
    // With the tag handler removed, the second load checks that the value event works alone; the
    // tags list must then stay empty.
    doc.OnTagParsed = nullptr;
    doc.OnValueParsed = [&](TOrqSimpleXML*, const std::string& n, const std::string& v) {
        values.emplace_back(n, v);
    };
    load(doc, "<!DOCTYPE r><r>hi &amp; bye</r>");
    // The value arrives with its entity already resolved, as "hi & bye".
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"r", "hi & bye"}}));
    EXPECT_TRUE(tags.empty());
}

TEST(Document, LoadProgressStartsAtTheStreamPositionAndEndsWhereTheRootStopped) {
    // The numbers below come from this string: the root begins at 2, its 11 bytes end at 13, and
    // with "tail" the stream has 17 bytes. The total is the size of the whole stream, not the part
    // that is loaded.
    const std::string input = "xx<r><a/></r>tail";
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        TOrqSimpleXML doc;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t p, std::int32_t t) {
            calls.emplace_back(p, t);
        };
        auto in = make_input(input, chunk);
        // Skipping "xx" is necessary, since text before the root is refused.
        in->seek(2);
        doc.LoadFromStream(*in);
        // How many calls fall in between is left open because it may vary with the size of the
        // pieces; only the first and the last are fixed.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front(), std::make_pair(2, 17));
        EXPECT_EQ(calls.back(), std::make_pair(13, 17));
        EXPECT_EQ(in->position(), 13) << "the stream stays just after the root";
        EXPECT_EQ(doc.Root().Name(), "r");
    }
}

// With a hook assigned, the document parses what the decode hook wrote, and on saving hands its
// finished output to the encode hook, which alone decides what reaches the target.
TEST(Document, StreamHooksReplaceTheSourceAndTheTarget) {
    TOrqSimpleXML doc;
    nivlo::MemoryStream source(std::string("ignored<r/>"));
    // Position 7 is just past "ignored", at a root that could be parsed. If the hook's output were
    // passed over, the root would be "r" and not "d".
    source.seek(7);
    nivlo::Stream* handed = nullptr;
    doc.OnDecodeStream = [&](TOrqSimpleXML* s, nivlo::Stream& in, nivlo::Stream& out) {
        EXPECT_EQ(s, &doc);
        handed = &in;
        EXPECT_EQ(out.size(), 0);
        out.write_all("<!--decoded--><d>x</d>");
        // left at its end: the document must rewind it before parsing
    };
    doc.LoadFromStream(source);
    EXPECT_EQ(handed, &source);
    EXPECT_EQ(doc.Root().Name(), "d");
    EXPECT_EQ(doc.Root().Value(), "x");
    // The hook above never reads its input, so an unchanged position shows that the document did
    // not read the source on its own.
    EXPECT_EQ(source.position(), 7) << "only the handler reads the source";
    doc.OnDecodeStream = nullptr;

    std::string seen;
    doc.OnEncodeStream = [&](TOrqSimpleXML* s, nivlo::Stream& in, nivlo::Stream& out) {
        EXPECT_EQ(s, &doc);
        // The encode hook must find the output rewound to its start; otherwise its read loop would
        // end at once and nothing would be written.
        EXPECT_EQ(in.position(), 0);
        std::string all;
        char buf[7];
        // Reading goes on until read returns 0. The buffer of 7 bytes is shorter than the output,
        // so the text has to come correctly over several reads.
        for (std::int64_t n; (n = in.read(buf, sizeof buf)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
        seen = all;
        for (char& c : all)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out.write_all(all);
    };
    nivlo::MemoryStream target;
    doc.SaveToStream(target);
    // The hook sees the document before its own change. No declaration is added, because the
    // comment already fills the prolog.
    EXPECT_EQ(seen, "<!--decoded-->\r\n<d>x</d>\r\n");
    EXPECT_EQ(target.data(), "<!--DECODED-->\r\n<D>X</D>\r\n");

    TempDir dir;
    // Saving to a file must go through the same hook as saving to a stream.
    doc.SaveToFile(dir.file("out.xml"));
    EXPECT_EQ(read_file(dir.file("out.xml")), "<!--DECODED-->\r\n<D>X</D>\r\n");

    doc.OnEncodeStream = [](TOrqSimpleXML*, nivlo::Stream&, nivlo::Stream&) {};
    nivlo::MemoryStream silent;
    doc.SaveToStream(silent);
    EXPECT_EQ(silent.size(), 0) << "with the hook assigned, only the hook writes";
}

// A declaration is added only when the prolog is empty at the time of saving. Any node there, be
// it a doctype, a comment or a kept construct, prevents it, while white space and a byte-order
// mark count as nothing.
TEST(Document, TheDefaultDeclarationRule) {
    struct Row {
        const char* name;
        std::string input;
        std::string saved;
    };
    const Row rows[] = {
        {"empty input", "", kDefaultDeclaration.data()},
        {"only white space and a byte-order mark", " \r\n\xEF\xBB\xBF\t", kDefaultDeclaration.data()},
        {"no prolog", "<r/>", std::string(kDefaultDeclaration) + "<r/>\r\n"},
        {"byte-order mark is not written", "\xEF\xBB\xBF<r/>", std::string(kDefaultDeclaration) + "<r/>\r\n"},
        {"only a doctype", "<!DOCTYPE r><r/>", "<!DOCTYPE r>\r\n<r/>\r\n"},
        {"only a comment", "<!-- c --><r/>", "<!-- c -->\r\n<r/>\r\n"},
        {"only a kept construct", "<?pi?><r/>", "<?pi?>\r\n<r/>\r\n"},
        {"only a declaration", "<?xml version='1.0'?>", "<?xml version=\"1.0\"?>\r\n"},
        {"only a prolog without declaration", "<!-- c -->\r\n", "<!-- c -->\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TOrqSimpleXML doc;
        load(doc, r.input);
        // The count has to be taken before the first save, because saving an empty prolog puts the
        // declaration into the tree: 0 becomes 1 and any other count stays.
        const std::int64_t before = doc.Prolog().Count();
        EXPECT_EQ(save_string(doc), r.saved);
        // The second save finds the declaration the first one added and must not add another.
        EXPECT_EQ(save_string(doc), r.saved) << "saving again writes the same";
        EXPECT_EQ(doc.Prolog().Count(), before == 0 ? 1 : before);
    }
}

TEST(Document, EveryLoadStartsFromAnEmptyDocument) {
    TOrqSimpleXML doc;
    load(doc, "<?xml version='1.0'?><!--a--><p:r x='1'>v</p:r>");
    EXPECT_EQ(doc.Root().FullName(), "p:r");
    EXPECT_EQ(doc.Prolog().Count(), 2);

    // This input has no root, so nothing in it overwrites the old one. Name, prefix, value and
    // attributes can only be empty if the load cleared them first.
    load(doc, "<!-- only -->");
    EXPECT_EQ(doc.Root().Name(), "");
    EXPECT_EQ(doc.Root().NameSpace(), "");
    EXPECT_EQ(doc.Root().Value(), "");
    EXPECT_EQ(doc.Root().Properties().Count(), 0);
    EXPECT_EQ(doc.Prolog().Count(), 1);
    EXPECT_EQ(save_string(doc), "<!-- only -->\r\n") << "no root left over from the earlier load";

    load(doc, "<q><z/></q>");
    EXPECT_EQ(doc.Root().FullName(), "q");
    EXPECT_EQ(doc.Root().Items().Count(), 1);
    // The earlier comment is gone from the prolog too, which is why the default declaration
    // appears again.
    EXPECT_EQ(save_string(doc), std::string(kDefaultDeclaration) + "<q>\r\n  <z/>\r\n</q>\r\n");
}

// Each input must fail with the same message in every piece size, so the end of data is recognised
// the same way whether it falls inside a block or at its edge.
TEST(Document, RefusedInputs) {
    struct Row {
        const char* name;
        std::string input;
        std::string message; // "*": any EOrqSimpleXMLError
    };
    // Most of the early ends share one message. The exceptions are an end inside the root's
    // content, reported as an end tag with an empty name, and a kept construct that never closes,
    // reported for the prolog.
    const Row rows[] = {
        {"ends inside the root's start tag", "<root a=\"1\"", kDocumentEnd},
        {"ends after the root's name", "<root", kDocumentEnd},
        {"ends after \"/\"", "<r a=\"1\"/", kDocumentEnd},
        {"a lone \"<\"", "<", kDocumentEnd},
        {"ends in a prolog opening", "<?xml version=\"1.0\"?><?xm", kDocumentEnd},
        {"ends in a comment opening", "<!-", kDocumentEnd},
        {"ends in a cdata opening", "<![CDATA", kDocumentEnd},
        {"ends after the prolog at a \"<\"", "<?xml version=\"1.0\"?>\r\n<", kDocumentEnd},
        {"ends inside the root's content", "<r>",
         "Invalid XML Element: Erroneous end of tag, expecting </r> but </> found"},
        {"text before the root", "abc<r/>", "Invalid Document: Unexpected text in file prolog"},
        {"kept construct never closed", "<?pi", "Invalid Document: Unexpected end of data in file prolog"},
        {"cdata where the root should be", "<![CDATA[x]]>", "*"},
        {"blank inside the cdata opening", "<![CDATA [x]]><r/>", "*"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t chunk : kChunkSizes) {
            SCOPED_TRACE(chunk_name(chunk));
            TOrqSimpleXML doc;
            auto in = make_input(r.input, chunk);
            auto raised = catch_error([&] { doc.LoadFromStream(*in); });
            EXPECT_TRUE(raised.raised);
            // The rows marked "*" fix only that an error is raised, not its text.
            if (r.message != "*") {
                EXPECT_EQ(raised.message, r.message);
            }
        }
    }
}

// A file is read to its end, so what follows the root is judged as well: comments, instructions
// and white space are kept or skipped, and anything else is an error.
TEST(Document, LoadFromFileKeepsCommentsAndInstructionsAfterTheRootAndRefusesTheRest) {
    struct Row {
        const char* name;
        std::string input;
        bool accepted;
    };
    // A byte-order mark is accepted before the root but counts as data after it.
    const Row rows[] = {
        {"white space after the root", "<r/> \r\n\t \r\n", true},
        {"text", "<r/>x", false},
        {"a second root", "<r/><r/>", false},
        {"a comment", "<r/>\r\n<!-- after -->\r\n", true},
        {"comments and processing instructions", "<r/><?pi x?>\n<!--a--><!--b-->  ", true},
        {"text after a comment", "<r/><!--a-->x", false},
        {"an element after a processing instruction", "<r/><?pi?><x/>", false},
        {"a byte-order mark", "<r/>\xEF\xBB\xBF", false},
        {"text after white space", "<r></r>\r\n\r\nx", false},
    };
    TempDir dir;
    const std::string path = dir.file("in.xml");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(path, r.input);
        TOrqSimpleXML doc;
        auto raised = catch_error([&] { doc.LoadFromFile(path); });
        if (r.accepted) {
            EXPECT_FALSE(raised.raised) << raised.message;
        } else {
            EXPECT_TRUE(raised.raised);
            EXPECT_EQ(raised.message, kTrailing);
        }
        // Loading, accepted or refused, must leave the file as it was.
        EXPECT_EQ(read_file(path), r.input);
    }

    // They are written after the root, each on its own line, in order.
    {
        // The white space between the constructs is not kept: the blank line in the input is
        // missing from the output, and just three nodes are counted.
        write_file(path, "<?xml version=\"1.0\"?><r/><?pi x?>\n<!--a-->\n\n<!--b-->");
        TOrqSimpleXML doc;
        doc.LoadFromFile(path);
        ASSERT_EQ(doc.after_root().Count(), 3);
        nivlo::MemoryStream out;
        doc.SaveToStream(out);
        EXPECT_EQ(out.data(), "<?xml version=\"1.0\"?>\r\n<r/>\r\n<?pi x?>\r\n<!--a-->\r\n<!--b-->\r\n");
    }

    // A stream load stops after the root and leaves the rest to the caller.
    TOrqSimpleXML doc;
    nivlo::MemoryStream in(std::string("<r/>tail"));
    doc.LoadFromStream(in);
    // Position 4 is the length of "<r/>": the same trailing text that is refused in a file is no
    // error in a stream.
    EXPECT_EQ(in.position(), 4);
}

// The file is opened before the old tree is given up, so a load that cannot open it leaves root,
// attributes and prolog in place.
TEST(Document, LoadFromFileThatCannotBeReadKeepsThePreviousTree) {
    TempDir dir;
    TOrqSimpleXML doc;
    load(doc, "<!--kept--><kept a='1'/>");
    const std::string missing = dir.file("missing.xml");
    try {
        doc.LoadFromFile(missing);
        FAIL() << "no error for a missing file";
    } catch (const nivlo::FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ファイル \"" + missing + "\" は開けません。" + std::strerror(ENOENT));
    }
    // A folder can be opened on some systems but not read as a file; it must be reported like a
    // file that does not open.
    EXPECT_THROW(doc.LoadFromFile(dir.path().string()), nivlo::FileOpenError);
    EXPECT_EQ(doc.Root().Name(), "kept");
    EXPECT_EQ(doc.Root().Properties().Count(), 1);
    EXPECT_EQ(doc.Prolog().Count(), 1);

    // A relative name is reported in full.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto raised = [&]() -> std::string {
        try {
            doc.LoadFromFile("relative.xml");
        } catch (const nivlo::FileOpenError& e) {
            return e.what();
        }
        return "no error";
    }();
    fs::current_path(before);
    EXPECT_EQ(raised, "ファイル \"" + dir.file("relative.xml") + "\" は開けません。" + std::strerror(ENOENT));
}

TEST(Document, AssigningFileNameLoadsEvenTheSameNameAgain) {
    TempDir dir;
    const std::string path = dir.file("f.xml");
    write_file(path, "<first/>");
    TOrqSimpleXML doc;
    doc.SetFileName(path);
    EXPECT_EQ(doc.FileName(), path);
    EXPECT_EQ(doc.Root().Name(), "first");

    // The name is the same but the content is new. If an assignment of an equal name were skipped,
    // the root would still be "first".
    write_file(path, "<second/>");
    doc.SetFileName(path);
    EXPECT_EQ(doc.Root().Name(), "second");

    const std::string bad = dir.file("bad.xml");
    write_file(bad, "<r>");
    EXPECT_THROW(doc.SetFileName(bad), EOrqSimpleXMLError);
    // The name is stored although its content was refused, so after an error it tells which file
    // was meant.
    EXPECT_EQ(doc.FileName(), bad) << "the name stays even when its load fails";

    doc.SaveToFile(dir.file("other.xml"));
    EXPECT_EQ(doc.FileName(), bad) << "saving does not touch the name";
}

TEST(Document, SaveToFileCreatesOrReplacesWholly) {
    TempDir dir;
    TOrqSimpleXML doc;
    load(doc, "<r><a>1</a></r>");
    const std::string expected = std::string(kDefaultDeclaration) + "<r>\r\n  <a>1</a>\r\n</r>\r\n";

    const std::string fresh = dir.file("fresh.xml");
    doc.SaveToFile(fresh);
    EXPECT_EQ(read_file(fresh), expected);

    const std::string longer = dir.file("longer.xml");
    // The old content is far longer than the new, so a save that wrote over the beginning without
    // cutting the rest would be noticed.
    write_file(longer, std::string(100000, 'x'));
    doc.SaveToFile(longer);
    EXPECT_TRUE(same_bytes(read_file(longer), expected)) << "no bytes of the old content may trail";
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fresh.xml", "longer.xml"}));

    // The modes include a file nobody may write, 0444; root is not held back by it, and the bits
    // must still be there afterwards.
    for (unsigned mode : {0600u, 0640u, 0754u, 0444u}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("mode.xml");
        write_file(path, "old");
        ::chmod(path.c_str(), mode);
        doc.SaveToFile(path);
        EXPECT_EQ(read_file(path), expected);
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky.
        EXPECT_EQ(stat_of(path).st_mode & 07777, mode) << "the file keeps its permission bits";
        ::unlink(path.c_str());
    }

    // Saved by root, a file of another user stays theirs.
    const std::string owned = dir.file("owned.xml");
    write_file(owned, "old");
    // Giving a file away needs root, so this part stops with a failed assertion when the tests run
    // as another user.
    ASSERT_EQ(::chown(owned.c_str(), kNobody, kNobody), 0);
    doc.SaveToFile(owned);
    EXPECT_EQ(stat_of(owned).st_uid, kNobody);
    EXPECT_EQ(stat_of(owned).st_gid, kNobody);
}

TEST(Document, SaveToFileThroughASymbolicLinkKeepsTheLink) {
    TempDir dir;
    fs::create_directory(dir.path() / "links");
    fs::create_directory(dir.path() / "files");
    const std::string target = dir.file("files/target.xml");
    write_file(target, "<old>with much longer content than the new one will have</old>");
    // The link's text is relative to the folder of the link, not to the current one. link2 points
    // at link, so the second round goes through two steps before it reaches the real file.
    fs::create_symlink("../files/target.xml", dir.path() / "links/link.xml");
    fs::create_symlink("link.xml", dir.path() / "links/link2.xml");

    TOrqSimpleXML doc;
    load(doc, "<new/>");
    const std::string expected = std::string(kDefaultDeclaration) + "<new/>\r\n";
    for (const char* via : {"links/link.xml", "links/link2.xml"}) {
        SCOPED_TRACE(via);
        doc.SaveToFile(dir.file(via));
        EXPECT_TRUE(fs::is_symlink(dir.path() / "links/link.xml"));
        EXPECT_TRUE(fs::is_symlink(dir.path() / "links/link2.xml"));
        // Comparing the text of each link shows that it was neither replaced by a file nor written
        // anew with another path.
        EXPECT_EQ(fs::read_symlink(dir.path() / "links/link.xml"), "../files/target.xml");
        EXPECT_EQ(fs::read_symlink(dir.path() / "links/link2.xml"), "link.xml");
        EXPECT_EQ(read_file(target), expected);
        // Both folders are listed, since a temporary file could be left beside the link or beside
        // its target.
        EXPECT_EQ(entries(dir.path() / "links"), (std::vector<std::string>{"link.xml", "link2.xml"}));
        EXPECT_EQ(entries(dir.path() / "files"), std::vector<std::string>{"target.xml"});
    }
}

TEST(Document, SaveToFileReportsWhatCannotBeCreated) {
    TempDir dir;
    TOrqSimpleXML doc;
    load(doc, "<r/>");
    const std::string nowhere = dir.file("no/such/folder.xml");
    EXPECT_EQ(try_save(doc, nowhere),
              "FileCreateError: ファイル \"" + nowhere + "\" を作成できません。" + std::strerror(ENOENT));

    // Relative names work beside the current folder and are reported in full.
    const fs::path before = fs::current_path();
    // Both relative saves run while the folder is changed, and it is changed back before their
    // results are checked. try_save returns errors as text, so none can skip that step.
    fs::current_path(dir.path());
    const std::string relative_missing = try_save(doc, "no/such.xml");
    const std::string relative_ok = try_save(doc, "relative.xml");
    fs::current_path(before);
    EXPECT_EQ(relative_missing, "FileCreateError: ファイル \"" + dir.file("no/such.xml") +
                                    "\" を作成できません。" + std::strerror(ENOENT));
    EXPECT_EQ(relative_ok, "ok");
    EXPECT_EQ(read_file(dir.file("relative.xml")), std::string(kDefaultDeclaration) + "<r/>\r\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"relative.xml"});

    // A folder already has the name. The save must fail without removing it or putting anything
    // inside; the system's reason is not fixed, so only the start of the message is compared.
    fs::create_directory(dir.path() / "folder.xml");
    const std::string result = try_save(doc, dir.file("folder.xml"));
    EXPECT_TRUE(starts_with(result, "FileCreateError: ファイル \"" + dir.file("folder.xml") +
                                        "\" を作成できません。"))
        << result;
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.xml"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder.xml"));
}

TEST(Document, AFailedSaveToStreamIsReportedAndChangesNothing) {
    TOrqSimpleXML doc;
    load(doc, "<?xml version=\"1.0\"?><!--c--><r a=\"1\"><b>text</b><![CDATA[x]]><c/></r>");
    const std::string full = save_string(doc);
    for (bool with_progress : {false, true}) {
        SCOPED_TRACE(with_progress ? "with save progress" : "without save progress");
        if (with_progress) doc.OnSaveProgress = [](TOrqSimpleXML*, std::int32_t, std::int32_t) {};
        // Tries every point at which the target can fail, from the first byte to the last. The
        // full length is left out because a save of exactly that size would succeed.
        for (std::int64_t limit = 0; limit < static_cast<std::int64_t>(full.size()); ++limit) {
            SCOPED_TRACE("accepts " + std::to_string(limit) + " bytes");
            nivlo::test::FailingStream out(limit);
            EXPECT_THROW(doc.SaveToStream(out), nivlo::StreamError);
            // What arrived must be exactly the beginning of the full output, so nothing is written
            // out of order or repeated after a failure.
            EXPECT_EQ(out.data(), full.substr(0, static_cast<std::size_t>(limit)));
        }
        // Saving the same document whole right after the failed attempts shows that none of them
        // left the tree or its save state changed.
        EXPECT_EQ(save_string(doc), full) << "the tree is as it was";
    }
}

TEST(Document, ASaveThatFailsHalfWayLeavesTheFileAsItWas) {
    // The child may not grow any file past the limit: the new content cannot be written whole.
    std::string output;
    auto doc = large_document(&output);
    // The largest limit below is 40000. The output has to be longer, or the save would succeed and
    // the test would prove nothing.
    ASSERT_GT(output.size(), 50000u);
    const std::string small_original = "<?xml version=\"1.0\"?>\r\n<old/>\r\n";
    const std::string large_original = std::string(200000, 'o');
    struct Row {
        rlim_t limit;
        const std::string* original;
    };
    // The limits fall before the first byte, within the first bytes and after several blocks. In
    // the last row the original is itself longer than its limit, so it could not be written back
    // once emptied: only a save that leaves it alone until the new content is complete can pass.
    const Row rows[] = {{0, &small_original},    {1, &small_original},     {100, &small_original},
                        {8192, &small_original}, {40000, &small_original}, {4096, &large_original}};
    for (const Row& r : rows) {
        SCOPED_TRACE("file size limit " + std::to_string(r.limit) + ", original of " +
                     std::to_string(r.original->size()) + " bytes");
        TempDir dir;
        const std::string path = dir.file("doc.xml");
        write_file(path, *r.original);
        ::chmod(path.c_str(), 0640);
        const struct stat before = stat_of(path);
        // The limit goes into the child only; the parent then examines the folder without it.
        const std::string result = run_in_child([&] {
            std::string failed = limit_file_size(r.limit);
            return failed.empty() ? try_save(*doc, path) : failed;
        });
        EXPECT_TRUE(starts_with(result, "StreamError: ")) << result;
        EXPECT_TRUE(same_bytes(read_file(path), *r.original)) << "the original must stay byte for byte";
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"doc.xml"})
            << "no temporary file may stay behind";
        const struct stat after = stat_of(path);
        // An equal inode shows that the file was not replaced by a copy with the same bytes.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

TEST(Document, ASaveStoppedByAHandlerLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.file("doc.xml");
    const std::string original = "<?xml version=\"1.0\"?>\r\n<old/>\r\n";

    // A type of its own, unknown to the library, so catching it proves that the handler's
    // exception passes through the save unchanged.
    struct Stop : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    std::string output;
    auto doc = large_document(&output);
    doc->OnSaveProgress = [](TOrqSimpleXML*, std::int32_t p, std::int32_t) {
        // The 2000 items make sure that 1500 is reached, and by then much of the output has been
        // produced, so a save writing straight into the file would already have damaged it.
        if (p == 1500) throw Stop("stopped by the handler");
    };
    write_file(path, original);
    EXPECT_THROW(doc->SaveToFile(path), Stop);
    EXPECT_TRUE(same_bytes(read_file(path), original));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"doc.xml"});
}

TEST(Document, AReadOnlyFileIsReportedWithTheOpenMessageAndUntouched) {
    // The folder lets anyone create files, so only the file's own bits can stop the save.
    TempDir dir;
    // The folder is opened to 0777 on purpose: replacing the file by a new one would be permitted
    // there. The save must therefore look at the file's own bits and refuse.
    fs::create_directory(dir.path() / "open");
    fs::permissions(dir.path() / "open", fs::perms(0777));
    const std::string path = dir.file("open/readonly.xml");
    const std::string original = "<?xml version=\"1.0\"?>\r\n<old/>\r\n";
    write_file(path, original);
    ::chmod(path.c_str(), 0444);
    const struct stat before = stat_of(path);

    TOrqSimpleXML doc;
    load(doc, "<new/>");
    const std::string result = run_in_child([&] {
        std::string failed = become_nobody();
        return failed.empty() ? try_save(doc, path) : failed;
    });
    // An existing file that may not be written gives the open message; the create message is for
    // files that cannot be made.
    EXPECT_EQ(result, "FileOpenError: ファイル \"" + path + "\" は開けません。" + std::strerror(EACCES));
    EXPECT_TRUE(same_bytes(read_file(path), original));
    const struct stat after = stat_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The time of change is compared down to the nanosecond, so rewriting the file with the same
    // bytes would be noticed as well.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(entries(dir.path() / "open"), std::vector<std::string>{"readonly.xml"});
}

// Nobody may write the file but may not add one beside it, so a temporary file is impossible here.
// The save has to fall back to writing in place, with less protection, and the steps below show
// what still holds.
TEST(Document, AFileInAFolderThatTakesNoNewFile) {
    // The folder belongs to root and is closed to others; the file itself is open to anyone.
    TempDir dir;
    fs::create_directory(dir.path() / "closed");
    fs::permissions(dir.path() / "closed", fs::perms(0755));
    const std::string path = dir.file("closed/doc.xml");
    const std::string original = std::string(5000, 'o');

    std::string output;
    auto doc = large_document(&output);

    // A new file cannot be made there.
    const std::string fresh = dir.file("closed/fresh.xml");
    EXPECT_EQ(run_in_child([&] {
                  std::string failed = become_nobody();
                  return failed.empty() ? try_save(*doc, fresh) : failed;
              }),
              "FileCreateError: ファイル \"" + fresh + "\" を作成できません。" + std::strerror(EACCES));
    // Checked from the parent, which as root can see the folder in any case.
    EXPECT_FALSE(fs::exists(fresh));

    // The existing file is written in place, wholly.
    write_file(path, original);
    ::chmod(path.c_str(), 0666);
    const struct stat before = stat_of(path);
    EXPECT_EQ(run_in_child([&] {
                  std::string failed = become_nobody();
                  return failed.empty() ? try_save(*doc, path) : failed;
              }),
              "ok");
    EXPECT_TRUE(same_bytes(read_file(path), output));
    // The same inode confirms that the bytes went into the existing file.
    EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0666u);
    EXPECT_EQ(entries(dir.path() / "closed"), std::vector<std::string>{"doc.xml"});

    // A failure while the output is prepared comes before the file is emptied.
    write_file(path, original);
    EXPECT_EQ(run_in_child([&] {
                  std::string failed = become_nobody();
                  if (!failed.empty()) return failed;
                  // The handler is set in the child's copy of the document, so the parent's doc
                  // has none when it is saved again below.
                  doc->OnSaveProgress = [](TOrqSimpleXML*, std::int32_t p, std::int32_t) {
                      if (p == 1000) throw std::runtime_error("stopped by the handler");
                  };
                  return try_save(*doc, path);
              }),
              "other exception: stopped by the handler");
    // The handler stops the save at call 1000, yet the file is whole: the output is completed
    // first, and only then is the file opened for writing.
    EXPECT_TRUE(same_bytes(read_file(path), original));

    // A disk that fills up while writing in place is reported, never passed as success.
    write_file(path, original);
    const std::string result = run_in_child([&] {
        std::string failed = become_nobody();
        // Becoming nobody comes first; lowering a limit needs no privileges, so it works
        // afterwards.
        if (failed.empty()) failed = limit_file_size(100);
        return failed.empty() ? try_save(*doc, path) : failed;
    });
    // Only the report is checked. The file was already being written in place, so its content is
    // not compared with the original.
    EXPECT_TRUE(starts_with(result, "StreamError: ")) << result;
}

// Two things are kept apart here: the library has to work with full 64-bit positions, while the
// events, whose numbers are 32 bits wide, show the nearest value they can hold.
TEST(Document, PositionsBeyond32BitsLoadAndReportSaturated) {
    const std::string source = read_file(data_file("prolog_roundtrip.xml"));
    for (std::size_t chunk : kChunkSizes) {
        SCOPED_TRACE(chunk_name(chunk));
        FarOffsetStream in(make_input(source, chunk));
        TOrqSimpleXML doc;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        doc.OnLoadProgress = [&](TOrqSimpleXML*, std::int32_t p, std::int32_t t) {
            calls.emplace_back(p, t);
        };
        auto raised = catch_error([&] { doc.LoadFromStream(in); });
        ASSERT_FALSE(raised.raised) << raised.message;
        // The stream must stop at the true position, base included, with the last byte of the
        // sample unread as in an ordinary load.
        EXPECT_EQ(in.position(), FarOffsetStream::kBase + static_cast<std::int64_t>(source.size()) - 1);
        EXPECT_EQ(save_string(doc), kRoundTripExpected);
        ASSERT_FALSE(calls.empty());
        for (auto [p, t] : calls) {
            // Every position lies above 3 GiB, so the first call already has to show the limit for
            // both numbers.
            EXPECT_EQ(p, INT32_MAX);
            EXPECT_EQ(t, INT32_MAX);
        }
    }

    struct Row {
        std::int64_t in;
        std::int32_t out;
    };
    // The rows surround both limits by one. Plain cutting would give INT32_MIN for INT32_MAX + 1,
    // and for 5 << 30 it would give 1073741824, which looks like a valid position and is easier to
    // overlook.
    const Row rows[] = {{0, 0},
                        {-1, -1},
                        {INT32_MAX, INT32_MAX},
                        {std::int64_t{INT32_MAX} + 1, INT32_MAX},
                        {std::int64_t{5} << 30, INT32_MAX},
                        {INT64_MAX, INT32_MAX},
                        {INT32_MIN, INT32_MIN},
                        {std::int64_t{INT32_MIN} - 1, INT32_MIN},
                        {INT64_MIN, INT32_MIN}};
    for (const Row& r : rows)
        EXPECT_EQ(nivlo::to_event_int(r.in), r.out) << r.in;
}

TEST(Document, TrailingDataIsJudgedOnTheTextThatWasParsed) {
    // With a decode hook the parsed text is the hook's output, so that is where nothing may follow
    // the root; the raw file is only the hook's input.
    struct Row {
        const char* name;
        std::string file;
        bool identity; // the hook copies the file; otherwise it makes its own text
        bool accepted;
    };
    // The last row's file would load by itself, but the hook ignores it and writes its own text;
    // only that text is parsed and judged.
    const Row rows[] = {
        {"copied text with data after the root", "<r/>x", true, false},
        {"copied text with white space after the root", "<r/>\r\n", true, true},
        {"own text, file content irrelevant", "<r/>", false, true},
    };
    TempDir dir;
    const std::string path = dir.file("in.xml");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(path, r.file);
        TOrqSimpleXML doc;
        doc.OnDecodeStream = [&](TOrqSimpleXML*, nivlo::Stream& in, nivlo::Stream& out) {
            if (!r.identity) {
                out.write_all("<made/>");
                return;
            }
            // Three bytes are fewer than "<r/>" has, so the copy takes more than one read even for
            // the shortest file.
            char buf[3];
            for (std::int64_t n; (n = in.read(buf, sizeof buf)) > 0;)
                out.write(buf, n);
        };
        auto raised = catch_error([&] { doc.LoadFromFile(path); });
        if (r.accepted) {
            EXPECT_FALSE(raised.raised) << raised.message;
        } else {
            EXPECT_EQ(raised.message, kTrailing);
        }
    }
}

TEST(Document, SaveToFileThroughADanglingLinkCreatesItsTargetAndKeepsTheLink) {
    TempDir dir;
    // The target does not exist yet, and its name is relative to the link's folder. The save must
    // follow the link and create made.xml there, not put a file in the link's place.
    fs::create_symlink("made.xml", dir.path() / "link.xml");
    TOrqSimpleXML doc;
    load(doc, "<r/>");
    EXPECT_EQ(try_save(doc, dir.file("link.xml")), "ok");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.xml"));
    EXPECT_EQ(read_file(dir.file("made.xml")), std::string(kDefaultDeclaration) + "<r/>\r\n");
}

TEST(Document, ALongFileNameStillGetsTheSafeSave) {
    // The longest name a folder takes: a temporary name built by lengthening it cannot exist, and
    // that must not turn the save into an unprotected write in place.
    TempDir dir;
    // With the four characters of ".xml" the name has exactly NAME_MAX characters, so adding a
    // single one would make it invalid.
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".xml";
    const std::string path = dir.file(name);
    const std::string original = "<?xml version=\"1.0\"?>\r\n<old/>\r\n";
    write_file(path, original);
    // Confirms that the file system took the name at all; otherwise the later comparisons would be
    // about an empty string.
    ASSERT_EQ(read_file(path), original);
    std::string output;
    auto doc = large_document(&output);

    const std::string result = run_in_child([&] {
        // 4096 bytes are far fewer than the output needs. A write in place would fail after the
        // old content was gone, so an intact original shows that the protected way was used.
        std::string failed = limit_file_size(4096);
        return failed.empty() ? try_save(*doc, path) : failed;
    });
    EXPECT_TRUE(starts_with(result, "StreamError: ")) << result;
    EXPECT_TRUE(same_bytes(read_file(path), original));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});

    // Without the limit the same save goes through, so the long name by itself is no obstacle, and
    // the listing shows that whatever temporary name was used is gone.
    EXPECT_EQ(try_save(*doc, path), "ok");
    EXPECT_TRUE(same_bytes(read_file(path), output));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
}
