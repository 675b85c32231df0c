// The job on files that are not plain bytes: UTF-16 in both orders, with and without a mark,
// comes back as exactly the UTF-16 of what the same document gives in UTF-8, by every way the
// job can run; a UTF-8 mark is kept; what cannot be read is refused by name and left untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qm_f_data_module.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// UTF-8 to UTF-16 bytes for the expectations, written here apart from the code under test.
std::string utf16_of(std::string_view utf8, bool big_endian) {
    std::string out;
    const auto put = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? b : len == 2 ? b & 0x1Fu : len == 3 ? b & 0x0Fu : b & 0x07u;
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        i += static_cast<std::size_t>(len);
        if (cp < 0x10000) {
            put(cp);
        } else {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

struct Form {
    const char* name;
    bool big_endian;
    bool bom;
    std::string encode(std::string_view utf8) const {
        return (!bom ? "" : big_endian ? "\xFE\xFF" : "\xFF\xFE") + utf16_of(utf8, big_endian);
    }
};
const Form kForms[] = {{"UTF-16 LE with mark", false, true},
                       {"UTF-16 BE with mark", true, true},
                       {"UTF-16 LE", false, false},
                       {"UTF-16 BE", true, false}};

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TextFormsJob : public ::testing::Test {
  protected:
    TextFormsJob() { m_dir = nivlo_test::make_temp_folder("nivlo-forms"); }
    ~TextFormsJob() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Every way the job turns input into bytes: the file rewritten in place (streaming, and
    // through the tree while a handler watches FXml), the bytes for a file, and the bytes for
    // input held in memory (streaming and through the tree). Each result, or the error shown.
    std::vector<std::pair<std::string, std::string>> every_way(const std::string& input, LineEnd line_end) {
        std::vector<std::pair<std::string, std::string>> results;
        const fs::path file = m_dir / "a.xml";
        for (bool watched : {false, true}) {
            TFQmFDataModule job;
            job.set_line_end(line_end);
            std::string error;
            job.set_error_handler(
                [&](const JobError& e) { error = e.text + " @" + std::to_string(e.offset); });
            if (watched) job.FXml().OnLoadProgress = [](TOrqSimpleXML*, std::int32_t, std::int32_t) {};
            const std::string way = watched ? " (tree)" : "";
            std::ofstream(file, std::ios::binary) << input;
            const bool done = job.ReformatFile(file.string(), "\t", "", false);
            const std::string on_disk = read_bytes(file);
            results.emplace_back("file" + way, done ? on_disk : error);
            if (!done && on_disk != input) results.emplace_back("file touched" + way, on_disk);
            std::optional<std::string> bytes = job.reformat_to_bytes(file.string(), "\t");
            results.emplace_back("bytes for a file" + way, bytes ? *bytes : error);
            bytes = job.reformat_bytes(input, "\t");
            results.emplace_back("bytes in memory" + way, bytes ? *bytes : error);
        }
        TFQmFDataModule job;
        job.set_line_end(line_end);
        std::string error;
        job.set_error_handler([&](const JobError& e) { error = e.text + " @" + std::to_string(e.offset); });
        std::optional<std::string> bytes = job.reformat_bytes_through_tree(input, "\t");
        results.emplace_back("bytes in memory through the tree", bytes ? *bytes : error);
        return results;
    }

    fs::path m_dir;
};

TEST_F(TextFormsJob, Utf16ComesBackAsTheUtf16OfWhatUtf8Gives) {
    const std::string documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<doc a=\"\xE5\x90\x8D\">\r\n  <item>text "
        "\xF0\x9F\x98\x80 "
        "\xC3\xA9</item><x/>\r\n<!-- \xE6\xB3\xA8 --><![CDATA[<&>]]></doc>\r\n",
        "<?xml version=\"1.0\" encoding=\"utf-16\" standalone=\"yes\"?>\n<!DOCTYPE d [<!ENTITY e \"v\">]>\n"
        "<d>&e;<e/>mixed</d>\n",
        "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><d/>",
    };
    for (LineEnd line_end : {LineEnd::crlf, LineEnd::keep})
        for (const std::string& utf8 : documents) {
            // What the same document gives in UTF-8, by the same way.
            const auto expected = every_way(utf8, line_end);
            for (const Form& form : kForms) {
                SCOPED_TRACE(std::string(form.name) + ": " + utf8);
                const auto results = every_way(form.encode(utf8), line_end);
                ASSERT_EQ(results.size(), expected.size());
                for (std::size_t i = 0; i < results.size(); ++i) {
                    SCOPED_TRACE(results[i].first);
                    EXPECT_EQ(results[i].second, form.encode(expected[i].second));
                }
            }
        }
}

TEST_F(TextFormsJob, DeclarationsAddedForAnEmptyProlog) {
    const std::string body = "<doc>\n<a>\xE5\x90\x8D</a></doc>";
    const std::string tidy = "<doc>\r\n\t<a>\xE5\x90\x8D</a>\r\n</doc>\r\n";
    for (const Form& form : kForms) {
        if (!form.bom) continue; // without a mark, UTF-16 is only known by its "<?"
        SCOPED_TRACE(form.name);
        for (const auto& [way, bytes] : every_way(form.encode(body), LineEnd::crlf)) {
            SCOPED_TRACE(way);
            EXPECT_EQ(bytes, form.encode("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + tidy));
        }
    }
    for (const auto& [way, bytes] : every_way("\xEF\xBB\xBF" + body, LineEnd::crlf)) {
        SCOPED_TRACE(way);
        EXPECT_EQ(bytes, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" + tidy);
    }
    // A mark over plain ASCII contradicts iso-8859-1 as much as a high byte does.
    for (const auto& [way, bytes] : every_way("\xEF\xBB\xBF<a/>", LineEnd::crlf)) {
        SCOPED_TRACE(way);
        EXPECT_EQ(bytes, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a/>\r\n");
    }
}

TEST_F(TextFormsJob, OtherEncodingsPassThroughByteForByte) {
    const std::string rows[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a b=\"\x83\x5C\">\x93\xFA\x96\x7B</a>",
        "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xC6\xFC\xCB\xDC</a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9\xFF\xFE</a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xEF\xBB\xBF\xE5\x90\x8D</a>",
    };
    for (const std::string& input : rows) {
        SCOPED_TRACE(input);
        const std::string decl = input.substr(0, input.find("?>") + 2);
        const std::string body = input.substr(decl.size());
        for (const auto& [way, bytes] : every_way(input, LineEnd::crlf)) {
            SCOPED_TRACE(way);
            EXPECT_EQ(bytes, decl + "\r\n" + body + "\r\n");
        }
    }
}

TEST_F(TextFormsJob, FaultsAreShownAndTheFileIsLeftAsItWas) {
    struct Row {
        const char* name;
        std::string input;
        std::string error;
    };
    const std::string unsupported = " files are not supported; save the file as UTF-8 or UTF-16. @0";
    const Row rows[] = {
        {"UTF-32 BE", "\0\0\0<\0\0\0?"s, "Invalid Document: UTF-32" + unsupported},
        {"UTF-32 LE", "<\0\0\0?\0\0\0"s, "Invalid Document: UTF-32" + unsupported},
        {"UTF-32 BE mark", "\0\0\xFE\xFF\0\0\0<"s, "Invalid Document: UTF-32" + unsupported},
        {"UTF-32 LE mark", "\xFF\xFE\0\0<\0\0\0"s, "Invalid Document: UTF-32" + unsupported},
        {"EBCDIC", "\x4C\x6F\xA7\x94\x93@", "Invalid Document: EBCDIC" + unsupported},
        // Encodings that write characters with markup bytes: refused by what the declaration says.
        {"ISO-2022-JP", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1B$B$3\x1B(B</a>",
         "Invalid Document: ISO-2022-JP files are not supported; save the file as UTF-8, UTF-16 or Shift_JIS. @0"},
        {"UTF-7", "<?xml version='1.0' encoding='utf-7'?><a>+ZeVnLIqe-</a>",
         "Invalid Document: utf-7 files are not supported; save the file as UTF-8, UTF-16 or Shift_JIS. @0"},
        {"odd number of bytes", "\xFF\xFE" + utf16_of("<a>\n</a>\n", false) + "\n",
         "Invalid Document: the UTF-16 text ends in half a character (an odd number of bytes) on line 3. "
         "@20"},
        {"unpaired surrogate", "\xFE\xFF" + utf16_of("<a>\r\nx", true) + "\xD8\x3D" + utf16_of("</a>", true),
         "Invalid Document: unpaired UTF-16 surrogate 0xD83D on line 2. @14"},
        // The reader's offset is that of the file's bytes, not of the UTF-8 it read.
        {"a reader's fault", "\xFF\xFE" + utf16_of("<a>\xE5\x90\x8D\xE5\x90\x8D</b>", false),
         "Invalid XML Element: Erroneous end of tag, expecting </a> but </b> found. @18"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [way, result] : every_way(row.input, LineEnd::crlf)) {
            SCOPED_TRACE(way);
            EXPECT_EQ(result, row.error);
        }
    }
}

} // namespace
