// The job on values longer than the pieces it reads them in (1 MiB): what a reading that looks at
// the whole value decides (the declaration of an empty prolog, which elements hold text, whether
// a text is its element's only child) must come out as when the tree holds the value whole, from
// a file, from bytes read again, and from an input read only once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qm_f_data_module.h"
#include "stream.h"
#include "temp_folder.h"

namespace {

const std::string kLong(3 << 20, 'a');
const std::string kWhite(3 << 20, ' ');

// Bytes the job may open only once: a pipe.
class OnceOnly {
  public:
    explicit OnceOnly(const std::string& bytes) : m_bytes(bytes) {}
    TFQmFDataModule::Opener opener() {
        return [this]() -> std::unique_ptr<nivlo::Stream> {
            if (m_opened) return nullptr;
            m_opened = true;
            return std::make_unique<nivlo::MemoryStream>(m_bytes);
        };
    }

  private:
    std::string m_bytes;
    bool m_opened = false;
};

TEST(LongRunsJob, LongValuesComeOutAsWhenHeldWhole) {
    struct Case {
        const char* name;
        std::string input;
    };
    // The byte of 128 or above stands only in the last piece of each value.
    const Case cases[] = {
        {"only child", "<r><t>" + kLong + "\xC3\xA9</t></r>"},
        {"among children", "<r><a/>" + kLong + " \r\n \n\xC3\xA9 \n\n</r>"},
        {"first child of two", "<r><t>" + kLong + "<b/>\xC3\xA9</t></r>"},
        {"attribute", "<r a='" + kLong + "\"\xC3\xA9' b='1'/>"},
        {"comment", "<r><!--" + kLong + "\xC3\xA9--></r>"},
        {"CDATA section", "<r><![CDATA[" + kLong + "\xC3\xA9]]></r>"},
        {"instruction", "<r><?pi " + kLong + "\xC3\xA9?></r>"},
        {"white space and a text", "<r>\n<a>" + kWhite + "x</a>\n<b>" + kWhite + "</b>\n</r>"},
    };
    const std::filesystem::path dir = nivlo_test::make_temp_folder("nivlo-long-runs");
    const std::string file = (dir / "long.xml").string();
    for (const Case& c : cases) {
        for (const bool keep_text : {false, true}) {
            for (const bool strict : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (keep_text ? ", keeping text" : "") + (strict ? ", strict" : ""));
                TFQmFDataModule job;
                job.FXml().set_keep_text(keep_text);
                job.FXml().set_strict(strict);
                const std::optional<std::string> expected = job.reformat_bytes_through_tree(c.input, "\t");
                ASSERT_TRUE(expected);
                EXPECT_TRUE(*expected == job.reformat_bytes(c.input, "\t")) << "from bytes";
                std::ofstream(file, std::ios::binary) << c.input;
                EXPECT_TRUE(*expected == job.reformat_to_bytes(file, "\t")) << "from a file";
                if (!job.prescan_needed()) {
                    // An empty prolog's declaration needs a second look at the body, which a pipe
                    // is spared by its own means (the command-line tool keeps its start).
                    const std::string declared = "<?xml version=\"1.0\"?>" + c.input;
                    OnceOnly pipe(declared);
                    nivlo::MemoryStream out;
                    ASSERT_TRUE(job.reformat_input_to(pipe.opener(), "\t", out));
                    EXPECT_TRUE(job.reformat_bytes_through_tree(declared, "\t") == out.data()) << "read once";
                }
                // Its output is as the job writes it: a second run leaves it alone.
                std::ofstream(file, std::ios::binary) << *expected;
                EXPECT_EQ(job.is_reformatted(file, "\t"), std::optional<bool>(true));
            }
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
