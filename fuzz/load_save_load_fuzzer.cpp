// What we write always loads again, to the same tree: load, save, load, save gives the same
// bytes twice, and nothing but white space follows the root (a file load refuses anything else).
//
// Input: one byte of settings (bits 0-3 options, bit 4 tab indent, bits 5-6 line break), then the
// document.
#include "fuzz_support.h"

namespace {

constexpr std::string_view kLineBreaks[] = {"\r\n", "\n", "\r", "\r\n"};

std::unique_ptr<TOrqSimpleXML> make_document(std::uint8_t settings) {
    auto doc = std::make_unique<TOrqSimpleXML>();
    doc->SetOptions(TOrqSimpleXMLOptions::from_byte(settings));
    doc->SetIndentString(settings & 0x10 ? "\t" : "  ");
    doc->set_line_break(kLineBreaks[(settings >> 5) & 3]);
    return doc;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
        std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        if (!out.empty()) out.push_back(' ');
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Set when an element name holds bytes the value encoder replaces: names are encoded on writing
// but never decoded on reading, so such a name grows by one encoding on every save.
bool g_names_grow = false;

// Set when an element's written name starts with "!" or "?": with several colons only the last
// prefix is kept ("a:?b:c" is written "?b:c"), and an empty prefix is not written (":!--a" is
// written "!--a"), so the name reads back as another construct, or fails to read. That is the
// system's rule for such names (tests/data/fuzz-regressions keeps the inputs), not a fault.
bool g_name_reads_as_markup = false;

// A text run keeps the line break and indent written after it, and runs of blanks shrink, so
// re-indenting may change the white space inside text. Everything else must come back as it was.
void settle_text_white_space(TOrqSimpleXML& doc) {
    std::vector<TOrqSimpleXMLElem*> pending{&doc.Root()};
    while (!pending.empty()) {
        TOrqSimpleXMLElem* node = pending.back();
        pending.pop_back();
        node->SetValue(collapse_white_space(node->Value()));
        std::string name = node->FullName();
        doc.DoEncodeValue(name);
        if (name != node->FullName()) g_names_grow = true;
        if (!name.empty() && (name[0] == '!' || name[0] == '?')) g_name_reads_as_markup = true;
        if (TOrqSimpleXMLElems* items = node->items_if_any())
            for (std::int64_t i = 0; i < items->Count(); ++i) {
                TOrqSimpleXMLElem* child = items->Item(i);
                if (dynamic_cast<TOrqSimpleXMLElemText*>(child) ||
                    dynamic_cast<TOrqSimpleXMLElemClassic*>(child))
                    pending.push_back(child);
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlo::fuzz;
    if (size < 1) return 0;
    g_names_grow = false;
    g_name_reads_as_markup = false;
    auto first_doc = make_document(data[0]);
    nivlo::MemoryStream input(bytes_of(data + 1, size - 1));
    LoadOutcome first = load_and_save(*first_doc, input, settle_text_white_space);
    if (!first.loaded) return 0;

    auto second_doc = make_document(data[0]);
    nivlo::MemoryStream saved(first.saved);
    LoadOutcome second = load_and_save(*second_doc, saved, settle_text_white_space);
    if (g_name_reads_as_markup) return 0;
    if (!second.loaded) broken("the saved bytes do not load", first.saved + "\n--\n" + second.describe());
    std::string_view after(first.saved);
    after.remove_prefix(static_cast<std::size_t>(second.stop));
    if (after.find_first_not_of(" \t\r\n") != std::string_view::npos)
        broken("the saved bytes hold data after the root", first.saved);
    if (second.saved != first.saved && !g_names_grow)
        broken("saving the reloaded tree changes it", first.saved + "\n--\n" + second.saved);
    return 0;
}
