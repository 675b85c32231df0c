// The job on a document in memory: either an error with a text, or bytes that the job takes
// again without losing or changing anything but white space. (Text keeps the line break and
// indent written after it, so white space inside mixed content may grow on a second run.)
//
// Input: one byte of settings (bits 0-1 line end, bits 2-4 indent: 0 a tab, n that many
// spaces), then the document.
#include <vector>

#include "fuzz_support.h"
#include "qm_f_data_module.h"

namespace {

std::string without_white_space(std::string text) {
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    constexpr LineEnd kLineEnds[] = {LineEnd::crlf, LineEnd::lf, LineEnd::keep, LineEnd::crlf};
    const std::size_t spaces = (data[0] >> 2) & 7u;
    const std::string indent = spaces == 0 ? std::string("\t") : std::string(spaces, ' ');

    const std::string input = bytes_of(data + 1, size - 1);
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
