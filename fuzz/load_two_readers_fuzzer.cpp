// A file read by two threads ends exactly as one reader going from start to end: the same tree,
// or the same error at the same offset. Every input takes the two-thread path where it can (the
// size threshold is off), so the second reader starts wherever the bytes offer a point.
//
// Input: the document.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    nivlo::g_split_min_bytes = 0;
    const std::string& path = input_file();
    {
        nivlo::FileStream out(path, nivlo::FileStream::Mode::write_existing);
        out.truncate(0);
        out.write_all(std::string_view(reinterpret_cast<const char*>(data), size));
        out.close();
    }
    std::string text = bytes_of(data, size);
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
