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

// A write target with a buffer of its own, as the job's are: the writers put whole lines straight
// into its room where they fit, and piece by piece where they do not. The tree below writes into
// a memory stream, which has no such buffer, so the two ways of writing are held to each other.
class BufferedOut final : public nivlo::Stream {
  public:
    explicit BufferedOut(std::size_t buffer) : m_buffer(buffer) {
        m_put = m_buffer.data();
        m_put_end = m_put + buffer;
    }
    std::int64_t read(char*, std::int64_t) override { return 0; }
    std::int64_t write(const char* buf, std::int64_t count) override {
        drain();
        if (count > 0) m_data.append(buf, static_cast<std::size_t>(count));
        return count < 0 ? 0 : count;
    }
    std::int64_t position() const override { return static_cast<std::int64_t>(m_data.size() + held()); }
    std::int64_t size() const override { return position(); }
    void seek(std::int64_t) override {}
    std::string take() {
        drain();
        return std::move(m_data);
    }

  private:
    std::size_t held() const { return static_cast<std::size_t>(m_put - m_buffer.data()); }
    void drain() {
        m_data.append(m_buffer.data(), held());
        m_put = m_buffer.data();
    }
    std::vector<char> m_buffer;
    std::string m_data;
};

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
    BufferedOut out(buffer);
    out.set_line_break(s.line_break);
    // Half the lengths look what a long value's layout depends on up in the input read again, as
    // the job does, and half hold the value back.
    nivlo::MemoryStream again(input);
    const auto look = [&]() -> nivlo::Stream* { return &again; };
    nivlo::reindent(tokenizer, out, s.indent, {}, {}, s.keep_text ? &holders : nullptr, s.kept,
                    input.size() / 28 % 2 == 0 ? look : std::function<nivlo::Stream*()>());
    return out.take();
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
