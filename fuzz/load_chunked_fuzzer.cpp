// Loading through short reads of fuzzer-chosen sizes must end exactly as loading from memory:
// the same tree, the same stop position, or the same error at the same offset.
//
// Input: one byte whose low two bits give the number of chunk sizes (1 to 4), that many bytes
// of sizes (1 to 256 bytes per read), then the document.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    std::size_t count = (data[0] & 3u) + 1;
    if (size < 1 + count) return 0;
    std::vector<std::int64_t> chunks;
    for (std::size_t i = 1; i <= count; ++i)
        chunks.push_back(data[i] + 1);
    std::string text = bytes_of(data + 1 + count, size - 1 - count);

    TOrqSimpleXML whole_doc, chunked_doc;
    nivlo::MemoryStream whole(text);
    ShortReadStream chunked(text, chunks);
    LoadOutcome expected = load_and_save(whole_doc, whole);
    LoadOutcome got = load_and_save(chunked_doc, chunked);
    if (!(got == expected))
        broken("short reads change the load", "memory: " + expected.describe() + "\nshort reads: " + got.describe());
    return 0;
}
