// A file read by two threads ends exactly as one reader going from start to end: the same tree,
// or the same error at the same offset. Every input takes the two-thread path where it can (the
// size threshold is off), so the second reader starts wherever the bytes offer a point.
//
// Input: one byte of settings, then the document. With bit 0 set the document is put between
// runs of short records inside a root, so that the second reader starts at a point near the
// fuzzed bytes, whatever they hold. With bit 1 set the rest is cut into two parts at one point
// half way, otherwise into the usual number of parts.
#include <sys/mman.h>
#include <unistd.h>

#include "element_reader.h"
#include "fuzz_support.h"

namespace {

// A file that lives in memory: the fuzzer writes every input to it.
const std::string& input_file() {
    static const std::string path = [] {
        int fd = ::memfd_create("nivlo-two-readers", 0);
        if (fd < 0) nivlo::fuzz::broken("cannot make the input file");
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

nivlo::fuzz::LoadOutcome outcome(TOrqSimpleXML& doc, const std::function<void()>& load) {
    nivlo::fuzz::LoadOutcome out;
    try {
        load();
    } catch (const EOrqSimpleXMLError& e) {
        out.error = e.what();
        out.offset = e.offset();
        return out;
    }
    out.loaded = true;
    nivlo::MemoryStream saved;
    doc.SaveToStream(saved);
    out.saved = saved.take_data();
    return out;
}

std::string framed(std::string_view body) {
    std::string run;
    for (int i = 0; i < 12; ++i)
        run += "<r i=\"" + std::to_string(i) + "\">x</r>\n";
    return "<root>\n" + run + std::string(body) + "\n" + run + "</root>\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    nivlo::g_split_min_bytes = 0;
    nivlo::g_split_parts = (data[0] & 2) ? 2 : 16;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string text = (data[0] & 1) ? framed(body) : std::string(body);
    const std::string& path = input_file();
    {
        nivlo::FileStream out(path, nivlo::FileStream::Mode::write_existing);
        out.truncate(0);
        out.write_all(text);
        out.close();
    }
    on_deep_stack([&] {
        TOrqSimpleXML one, two;
        nivlo::MemoryStream whole(text);
        LoadOutcome expected = outcome(one, [&] { one.load_whole_input(whole); });
        LoadOutcome got = outcome(two, [&] { two.LoadFromFile(path); });
        if (!(got == expected))
            broken("two readers change the load", "one: " + expected.describe() + "\ntwo: " + got.describe());
    });
    return 0;
}
