// The job on a document in memory: either an error with a text, or bytes that the job takes
// again without losing or changing anything but white space. (Text keeps the line break and
// indent written after it, so white space inside mixed content may grow on a second run.)
//
// A quarter of the inputs go in as UTF-16 LE with a mark, a quarter as UTF-16 BE without one:
// the bytes written must then be the UTF-16 of what the same text gives in UTF-8.
//
// Input: one byte of settings (bits 0-1 line end, bits 2-4 indent: 0 a tab, n that many
// spaces, bits 5-6 the form: 0 and 1 the bytes as they are, 2 UTF-16 LE with a mark, 3 UTF-16 BE
// without), then the document.
#include <memory>
#include <optional>
#include <vector>

#include "case_compare.h"
#include "encoding/forms.h"
#include "encoding/utf16.h"
#include "fuzz_support.h"
#include "qm_f_data_module.h"
#include "read/byte_classes.h"

namespace {

// The text of a UTF-16 output as UTF-8: its white space is then bytes like any other file's.
std::string as_utf8(const std::string& bytes) {
    try {
        const nivlo::InputForm form = nivlo::input_form_of(bytes);
        if (!form.is_utf16()) return bytes;
        nivlo::Utf16Reader reader(std::make_unique<nivlo::MemoryStream>(bytes), form);
        std::string text;
        for (std::string_view v = reader.read_view(1 << 16); !v.empty(); v = reader.read_view(1 << 16))
            text.append(v);
        return text;
    } catch (const EOrqSimpleXMLError& e) {
        nivlo::fuzz::broken("the job writes UTF-16 that does not read back", e.what());
    }
}

std::string without_white_space(const std::string& bytes) {
    std::string text = as_utf8(bytes);
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return text;
}

// With several colons only the last prefix of a name is kept ("a:?b:c" is written "?b:c"), and an
// empty prefix is not written (":!--a" is written "!--a"), so the name reads back as another
// construct, or fails to read. That is the system's rule for such names
// (tests/data/fuzz-regressions keeps the inputs), not a fault of the job.
bool has_name_read_as_markup(TOrqSimpleXML& doc) {
    std::vector<TOrqSimpleXMLElem*> pending{&doc.Root()};
    while (!pending.empty()) {
        TOrqSimpleXMLElem* node = pending.back();
        pending.pop_back();
        const std::string name = node->FullName();
        if (!name.empty() && (name[0] == '!' || name[0] == '?')) return true;
        if (TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                pending.push_back(items->Item(i));
    }
    return false;
}
// Whether some "encoding" in the bytes is followed by a quoted name of an encoding other than
// UTF-8 or UTF-16. The UTF-8 twin is then read by that encoding's rules (double-byte characters,
// columns, names decoded for messages), while UTF-16 is converted text whose declaration governs
// nothing: the two are different documents. This looks wider than the reader does (anywhere, not
// just in the declaration), which only skips more inputs.
bool names_another_encoding(std::string_view bytes) {
    for (std::size_t at = bytes.find("encoding"); at != std::string_view::npos; at = bytes.find("encoding", at + 1)) {
        std::size_t i = nivlo::skip_white(bytes, at + 8);
        if (i >= bytes.size() || bytes[i] != '=') continue;
        i = nivlo::skip_white(bytes, i + 1);
        if (i >= bytes.size() || (bytes[i] != '"' && bytes[i] != '\'')) continue;
        const std::size_t end = bytes.find(bytes[i], i + 1);
        if (end == std::string_view::npos) continue;
        const std::string_view name = bytes.substr(i + 1, end - i - 1);
        bool unicode = false;
        for (std::string_view form : {"utf-8", "utf8", "utf-16", "utf16"})
            unicode = unicode || nivlo::equal_ignoring_ascii_case(name, form);
        if (!unicode) return true;
    }
    return false;
}

void check_utf16_twin(const std::string& bytes, LineEnd line_end, const std::string& indent, bool big_endian,
                      bool bom) {
    using namespace nivlo::fuzz;
    const Utf16Twin twin = utf16_twin(bytes, big_endian, bom);
    // Only where each is read as meant: the UTF-8 as plain bytes, the UTF-16 as UTF-16.
    try {
        if (nivlo::input_form_of(twin.utf8).form != nivlo::TextForm::bytes) return;
        if (!nivlo::input_form_of(twin.utf16).is_utf16()) return;
        if (names_another_encoding(twin.utf8)) return;
    } catch (const EOrqSimpleXMLError&) {
        return;
    }
    TFQmFDataModule job;
    job.set_line_end(line_end);
    std::string error;
    job.set_error_handler([&](const JobError& e) { error = e.text; });
    const std::optional<std::string> expected = job.reformat_bytes(twin.utf8, indent);
    const std::string expected_error = error;
    const std::optional<std::string> written = job.reformat_bytes(twin.utf16, indent);
    if (!expected) {
        if (written) broken("UTF-16 is written where its UTF-8 twin fails", expected_error);
        if (error != expected_error)
            broken("UTF-16 fails otherwise than its UTF-8 twin", error + "\n--\n" + expected_error);
        return;
    }
    if (!written) broken("UTF-16 fails where its UTF-8 twin is written", error);
    const std::string_view mark = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    if (bom != written->starts_with(mark)) broken("the byte-order mark is not written exactly when read");
    std::string decoded;
    try {
        nivlo::Utf16Reader reader(std::make_unique<nivlo::MemoryStream>(*written),
                                  {big_endian ? nivlo::TextForm::utf16_be : nivlo::TextForm::utf16_le, bom});
        for (std::string_view v = reader.read_view(1 << 16); !v.empty(); v = reader.read_view(1 << 16))
            decoded.append(v);
    } catch (const EOrqSimpleXMLError& e) {
        broken("the job writes UTF-16 that does not read back", e.what());
    }
    if (decoded == *expected) return;
    // For an empty prolog the declaration added names UTF-16 instead.
    const std::string first = expected->substr(0, expected->find_first_of("\r\n"));
    const std::string utf16_declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    if ((first == "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" || first == "<?xml version=\"1.0\"?>") &&
        decoded.starts_with(utf16_declaration) &&
        std::string_view(decoded).substr(utf16_declaration.size()) ==
            std::string_view(*expected).substr(first.size()))
        return;
    broken("UTF-16 output is not the UTF-16 of its UTF-8 twin's", decoded + "\n--\n" + *expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    constexpr LineEnd kLineEnds[] = {LineEnd::crlf, LineEnd::lf, LineEnd::keep, LineEnd::crlf};
    const std::size_t spaces = (data[0] >> 2) & 7u;
    const std::string indent = spaces == 0 ? std::string("\t") : std::string(spaces, ' ');

    const std::string input = bytes_of(data + 1, size - 1);
    const unsigned form = (data[0] >> 5) & 3u;
    if (form >= 2) {
        check_utf16_twin(input, kLineEnds[data[0] & 3u], indent, form == 3, form == 2);
        return 0;
    }
    TFQmFDataModule job;
    job.set_line_end(kLineEnds[data[0] & 3u]);
    std::string error;
    job.set_error_handler([&](const JobError& e) { error = e.text.empty() ? "(no text)" : e.text; });
    std::optional<std::string> first = job.reformat_bytes(input, indent);
    if (!first) {
        if (error.empty() || error == "(no text)") broken("a failed job gave no reason");
        return 0;
    }
    std::optional<std::string> second = job.reformat_bytes(*first, indent);
    if (second && without_white_space(*second) == without_white_space(*first)) return 0;
    const std::string second_error = error;
    // The streaming job leaves FXml empty: the tree for the name rule comes from the tree job.
    if (job.reformat_bytes_through_tree(input, indent) && has_name_read_as_markup(job.FXml())) return 0;
    if (!second) broken("the job refuses its own output", *first + "\n--\n" + second_error);
    broken("the job changes its own output", *first + "\n--\n" + *second);
}
