// The layout engine's two sources give the same document: the tokenizer re-indenting the bytes
// as they are read, and the walk over the tree loaded from them. Both must write the same bytes,
// or fail with the same error text at the same offset.
//
// Input: see nivlo::fuzz::layout_run_of.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "read/tokenizer.h"
#include "test_streams.h"
#include "write/writer.h"

namespace {

using Settings = nivlo::fuzz::LayoutRun;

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

// The tokenizer gives values whole, or long ones in pieces of a few bytes from short blocks,
// chosen by the input's length, so that a piece's edge falls anywhere in any construct.
std::string through_tokenizer(const Settings& s, const std::string& input) {
    constexpr std::size_t kPieces[] = {0, 1, 2, 5, 64};
    const std::size_t piece = kPieces[input.size() % 5];
    const std::int64_t block = 1 + static_cast<std::int64_t>(input.size() / 4 % 7);
    std::vector<bool> holders;
    if (s.keep_text) {
        nivlo::MemoryStream first(input);
        nivlo::Tokenizer reading(first, block);
        reading.set_piece_size(piece);
        holders = nivlo::find_text_holders(reading);
    }
    nivlo::MemoryStream in(input);
    nivlo::Tokenizer tokenizer(in, block);
    tokenizer.set_piece_size(piece);
    // A buffer of a few bytes, so that its room runs out anywhere in any line, or a large one.
    const std::size_t buffer = input.size() % 3 == 0 ? std::size_t{1} << 20 : 1 + input.size() / 3 % 61;
    // The tree below writes into a memory stream, which has no buffer: the two ways of writing
    // are held to each other.
    nivlo::test::BufferedStream out(buffer);
    out.set_line_break(s.line_break);
    // Half the lengths look what a long value's layout depends on up in the input read again, as
    // the job does, and half hold the value back.
    nivlo::MemoryStream again(input);
    const auto look = [&]() -> nivlo::Stream* { return &again; };
    nivlo::reindent(tokenizer, out, s.indent, {}, {}, s.keep_text ? &holders : nullptr, s.kept,
                    input.size() / 28 % 2 == 0 ? look : std::function<nivlo::Stream*()>());
    return out.data();
}

std::string through_tree(const Settings& s, const std::string& input) {
    TOrqSimpleXML doc;
    nivlo::fuzz::set_up(doc, s);
    nivlo::MemoryStream in(input);
    doc.load_whole_input(in);
    nivlo::MemoryStream out;
    doc.SaveToStream(out);
    return std::string(out.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    const std::optional<LayoutRun> run = layout_run_of(data, size);
    if (!run) return 0;
    const Settings& s = *run;
    const std::string& input = run->document;
    const Outcome streamed = outcome_of([&] { return through_tokenizer(s, input); });
    const Outcome walked = outcome_of([&] { return through_tree(s, input); });
    if (!(streamed == walked))
        broken("the tokenizer and the tree walker disagree",
               "tokenizer: " + streamed.describe() + "\n--\ntree walker: " + walked.describe());
    return 0;
}
