// The layout engine's two sources give the same document: the tokenizer re-indenting the bytes
// as they are read, and the walk over the tree loaded from them. Both must write the same bytes,
// or fail with the same error text at the same offset.
//
// Input: one byte of settings (bits 0-1 line end, bits 2-4 the number of spaces in the indent,
// 0 to 7, bit 5 a tab instead, bit 6 keep text, bit 7 a byte of kept layout follows, see
// kept_layout_of), then the document.
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "read/tokenizer.h"
#include "write/writer.h"

namespace {

constexpr std::string_view kLineBreaks[] = {"\r\n", "\n", "\r", "\r\n"};

struct Settings {
    std::string indent;
    std::string_view line_break;
    bool keep_text;
    nivlo::KeptLayout kept;
};

struct Outcome {
    std::optional<std::string> bytes;
    std::string error;
    std::int64_t offset = -1;

    bool operator==(const Outcome& o) const { return bytes == o.bytes && error == o.error && offset == o.offset; }
    std::string describe() const {
        if (bytes) return "wrote:\n" + *bytes;
        return "error at " + std::to_string(offset) + ": " + error;
    }
};

template <typename Run> Outcome outcome_of(Run run) {
    Outcome out;
    try {
        out.bytes = run();
    } catch (const EOrqSimpleXMLError& e) {
        out.error = e.what();
        out.offset = e.offset();
    }
    return out;
}

std::string through_tokenizer(const Settings& s, const std::string& input) {
    std::vector<bool> holders;
    if (s.keep_text) {
        nivlo::MemoryStream first(input);
        nivlo::Tokenizer reading(first);
        holders = nivlo::find_text_holders(reading);
    }
    nivlo::MemoryStream in(input);
    nivlo::Tokenizer tokenizer(in);
    nivlo::MemoryStream out;
    out.set_line_break(s.line_break);
    nivlo::reindent(tokenizer, out, s.indent, {}, {}, s.keep_text ? &holders : nullptr, s.kept);
    return std::string(out.data());
}

std::string through_tree(const Settings& s, const std::string& input) {
    TOrqSimpleXML doc;
    doc.SetOptions({sxoAutoIndent});
    doc.SetIndentString(s.indent);
    doc.set_line_break(s.line_break);
    doc.set_keep_text(s.keep_text);
    doc.set_blank_lines(s.kept.blank_lines);
    doc.set_keep_attribute_breaks(s.kept.attribute_breaks);
    nivlo::MemoryStream in(input);
    doc.load_whole_input(in);
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return std::string(out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    const std::uint8_t* rest = data + 1;
    std::size_t left = size - 1;
    const nivlo::KeptLayout kept = kept_layout_of(settings, rest, left);
    const Settings s{settings & 0x20 ? std::string("\t") : std::string((settings >> 2) & 7u, ' '),
                     kLineBreaks[settings & 3u], (settings & 0x40) != 0, kept};
    const std::string input = bytes_of(rest, left);
    const Outcome streamed = outcome_of([&] { return through_tokenizer(s, input); });
    const Outcome walked = outcome_of([&] { return through_tree(s, input); });
    if (!(streamed == walked))
        broken("the tokenizer and the tree walker disagree",
               "tokenizer: " + streamed.describe() + "\n--\ntree walker: " + walked.describe());
    return 0;
}
