// The streaming job and the job through the tree are two ways to the same result: the same
// bytes, or the same error text at the same offset.
//
// Input: one byte of settings (bits 0-1 line end, bits 2-4 the number of spaces in the indent,
// 0 to 7, bit 5 a tab instead, bits 6-7 the form: 0 the bytes as they are, 1 the same keeping
// text, 2 the text as UTF-16 LE with a mark, 3 as UTF-16 BE without; UTF-16 keeps text when
// bit 2 is set), then the document.
#include <optional>

#include "fuzz_support.h"
#include "qm_f_data_module.h"

namespace {

struct JobOutcome {
    std::optional<std::string> bytes;
    JobError error;

    bool operator==(const JobOutcome& o) const {
        return bytes == o.bytes && error.text == o.error.text && error.offset == o.error.offset;
    }
    std::string describe() const {
        if (bytes) return "wrote:\n" + *bytes;
        return "error at " + std::to_string(error.offset) + ": " + error.text;
    }
};

template <typename Run>
JobOutcome run_job(LineEnd line_end, bool keep_text, Run run) {
    TFQmFDataModule job;
    JobOutcome out;
    job.set_line_end(line_end);
    job.FXml().set_keep_text(keep_text);
    job.set_error_handler([&](const JobError& e) { out.error = e; });
    out.bytes = run(job);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    constexpr LineEnd kLineEnds[] = {LineEnd::crlf, LineEnd::lf, LineEnd::keep, LineEnd::crlf};
    const LineEnd line_end = kLineEnds[data[0] & 3u];
    const std::string indent = data[0] & 0x20 ? std::string("\t") : std::string((data[0] >> 2) & 7u, ' ');
    const unsigned form = (data[0] >> 6) & 3u;
    std::string input = bytes_of(data + 1, size - 1);
    if (form >= 2) input = utf16_twin(input, form == 3, form == 2).utf16;

    const bool keep_text = form == 1 || (form >= 2 && (data[0] & 0x04) != 0);
    JobOutcome streamed = run_job(line_end, keep_text, [&](TFQmFDataModule& j) { return j.reformat_bytes(input, indent); });
    JobOutcome tree = run_job(line_end, keep_text, [&](TFQmFDataModule& j) { return j.reformat_bytes_through_tree(input, indent); });
    if (!(streamed == tree))
        broken("streaming and the tree disagree", "streaming: " + streamed.describe() + "\n--\ntree: " + tree.describe());
    return 0;
}
