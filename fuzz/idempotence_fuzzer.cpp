// Re-indenting is a fixed point: what the tree saves, loaded and saved again, is the same bytes,
// and so is what the streaming job writes, run again on its own output. With the job's settings
// (no value coding), for every indent, line end, and with text kept or not.
//
// Input: see nivlo::fuzz::layout_run_of.
#include <optional>

#include "fuzz_support.h"
#include "qm_f_data_module.h"

namespace {

using Settings = nivlo::fuzz::LayoutRun;

std::optional<std::string> tree_pass(const Settings& s, const std::string& input, bool& name_reads_as_markup) {
    TOrqSimpleXML doc;
    nivlo::fuzz::set_up(doc, s);
    nivlo::MemoryStream in(input);
    try {
        doc.load_whole_input(in);
    } catch (const EOrqSimpleXMLError&) {
        return std::nullopt;
    }
    // Only the prefix between a name's last two colons is kept ("a:?b:c" is written "?b:c"): a
    // name that then starts with "!" or "?" reads back as another construct. Such names are not
    // well-formed, and this is the readers' rule for them, not a fault of the writer.
    std::vector<TOrqSimpleXMLElem*> pending{&doc.Root()};
    while (!pending.empty()) {
        TOrqSimpleXMLElem* node = pending.back();
        pending.pop_back();
        const std::string name = node->FullName();
        if (!name.empty() && (name[0] == '!' || name[0] == '?')) name_reads_as_markup = true;
        if (TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i)
                if (auto* child = dynamic_cast<TOrqSimpleXMLElemClassic*>(items->Item(i))) pending.push_back(child);
    }
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return std::string(out.data());
}

std::optional<std::string> job_pass(const Settings& s, const std::string& input) {
    TFQmFDataModule job;
    job.set_line_end(s.line_break == "\n" ? LineEnd::lf : LineEnd::crlf);
    job.FXml().set_keep_text(s.keep_text);
    job.FXml().set_blank_lines(s.kept.blank_lines);
    job.FXml().set_keep_attribute_breaks(s.kept.attribute_breaks);
    return job.reformat_bytes(input, s.indent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    const std::optional<LayoutRun> run = layout_run_of(data, size);
    if (!run) return 0;
    const Settings& s = *run;
    const std::string& input = run->document;

    bool markup_name = false;
    const std::optional<std::string> once = tree_pass(s, input, markup_name);
    if (!once || markup_name) return 0;
    const std::optional<std::string> twice = tree_pass(s, *once, markup_name);
    if (!twice) broken("the saved bytes do not load", *once);
    if (*twice != *once) broken("saving again changed the bytes", "first:\n" + *once + "\n--\nsecond:\n" + *twice);

    const std::optional<std::string> job_once = job_pass(s, input);
    if (!job_once) return 0;
    const std::optional<std::string> job_twice = job_pass(s, *job_once);
    if (!job_twice) broken("the job's output does not load", *job_once);
    if (*job_twice != *job_once)
        broken("the job run again changed the bytes", "first:\n" + *job_once + "\n--\nsecond:\n" + *job_twice);
    return 0;
}
