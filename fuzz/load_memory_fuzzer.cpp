// Any bytes loaded from memory: a tree or the library's own error, never anything else.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TOrqSimpleXML doc;
    nivlo::MemoryStream in(nivlo::fuzz::bytes_of(data, size));
    try {
        doc.LoadFromStream(in);
    } catch (const EOrqSimpleXMLError&) {
    }
    return 0;
}
