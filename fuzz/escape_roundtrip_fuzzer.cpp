// The encoding routines round-trip every byte string, and what they produce can stand between
// quotes and between tags.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    const std::string text = bytes_of(data, size);
    std::string value = EscapeValue(text);
    const std::string markup = EscapeMarkup(text);
    if (value.find_first_of("<>\"'") != std::string::npos) broken("EscapeValue leaves markup", value);
    if (markup.find_first_of("<>\"'") != std::string::npos) broken("EscapeMarkup leaves markup", markup);
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x80) broken("EscapeValue leaves a high byte", value);
    UnescapeValue(value);
    if (value != text) broken("EscapeValue does not round-trip", value);
    if (UnescapeMarkup(markup) != text) broken("EscapeMarkup does not round-trip", markup);
    return 0;
}
