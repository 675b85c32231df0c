// The nodes that stand only before the root element: the XML declaration, DOCTYPE declarations,
// stylesheet instructions, and any other "<?" or "<!" construct kept as raw bytes.
#include <string>

#include "block_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

using nivlo::BlockReader;
using nivlo::one_byte;

namespace {

// A double quote inside a value would end it early in the double-quoted form we write.
std::string quote_safe(const std::string& value) {
    // Only the double quote is replaced, so a"b becomes a&quot;b, and other characters pass
    // through unchanged.
    if (value.find('"') == std::string::npos) return value;
    std::string out;
    for (char c : value) {
        if (c == '"')
            out.append("&quot;");
        else
            out.push_back(c);
    }
    return out;
}

// Ends the line with the stream's own line break and writes it in one call. The document may be
// null, in which case no progress is reported.
void finish_line(nivlo::Stream& s, std::string& line, TOrqSimpleXML* document) {
    line.append(s.line_break());
    s.write_all(line);
    if (document != nullptr) document->DoSaveProgress();
}

} // namespace

// ---------------------------------------------------------------------------------------------

TOrqSimpleXMLElemHeader::TOrqSimpleXMLElemHeader(TOrqSimpleXMLElem* owner)
    : TOrqSimpleXMLElem(owner), Standalone(false), Encoding("iso-8859-1"), Version("1.0") {}

// Matches the input byte by byte against kSteps, with step as the index of the byte expected next.
// Since step lives outside both loops, a declaration split between two blocks is matched without a
// restart.
void TOrqSimpleXMLElemHeader::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    static constexpr std::string_view kSteps = "<?xml?>";
    BlockReader in(Stream, Document);
    std::size_t step = 0;
    bool closed = false;
    while (!closed && in.refill()) {
        while (!closed && in.has_byte()) {
            unsigned char c = in.next();
            std::int64_t at = in.pos() - 1;
            if (c != static_cast<unsigned char>(kSteps[step]))
                FmtError(nivlo::msg::kHeaderExpected, {kSteps.substr(step, 1), one_byte(c)}, at);
            // Step 4 is the "l" of "<?xml". The properties are read from the byte after it and
            // must stop in front of the closing "?", because step 5 expects exactly that byte.
            if (step == 4) {
                // The pseudo-attributes are read like attributes, then only three values are kept.
                in.hand_off_at(in.pos());
                Properties().LoadFromStream(Stream);
                in.take_back();
                // These replace the constructor's defaults: a declaration that names no encoding
                // leaves Encoding empty, not "iso-8859-1", and SaveToStream then writes none.
                Version = Properties().ValueByName("version", "");
                Encoding = Properties().ValueByName("encoding", "");
                // Only the exact text "yes" counts; "no" reads as false, just like a missing
                // value, and is not written on saving.
                Standalone = Properties().ValueByName("standalone", "") == "yes";
                Properties().Clear();
                ++step;
                // The properties have moved the stream on, so the loop goes back through refill()
                // before it takes the "?".
                break;
            }
            if (step == 6) closed = true;
            ++step;
        }
    }
    if (!closed) Error(nivlo::msg::kCommentEnd, in.pos());
    SetName("");
    in.finish();
}

void TOrqSimpleXMLElemHeader::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                           TOrqSimpleXML* Document) {
    std::string line(IndentPrefix);
    line.append("<?xml version=\"").append(quote_safe(Version)).append("\"");
    if (!Encoding.empty()) line.append(" encoding=\"").append(quote_safe(Encoding)).append("\"");
    if (Standalone) line.append(" standalone=\"yes\"");
    line.append("?>");
    finish_line(Stream, line, Document);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads a "<!" construct the way a DOCTYPE is read after its keyword: a "[" opens a subset that
// the next "]" closes, and the first ">" outside it ends the construct (not collected).
// Returns false when the input ends first.
bool collect_declaration(BlockReader& in, std::string& text, bool& in_subset) {
    for (;;) {
        // The caller has already taken bytes from the current block, so what is left of it is used
        // up before a refill is asked for.
        while (in.has_byte()) {
            unsigned char c = in.next();
            // Tested before the byte is stored, so the closing ">" stays out of text. In
            // "<!DOCTYPE a [<!ENTITY b 'c'>]>" the first ">" lies inside the subset and is
            // collected; the last one ends the construct.
            if (!in_subset && c == '>') return true;
            text.push_back(static_cast<char>(c));
            if (in_subset && c == ']')
                in_subset = false;
            else if (!in_subset && c == '[')
                in_subset = true;
        }
        if (!in.refill()) return false;
    }
}

} // namespace

// Checks the keyword byte by byte, in capitals only, then leaves the rest to collect_declaration.
// An input that ends inside the keyword and one that ends before the closing ">" both leave closed
// false and give the same error.
void TOrqSimpleXMLElemDocType::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    static constexpr std::string_view kKeyword = "<!DOCTYPE";
    BlockReader in(Stream, Document);
    std::size_t step = 0;
    std::string text;
    bool in_subset = false;
    bool closed = false;
    if (in.refill()) {
        while (step < kKeyword.size()) {
            // The keyword may run over the end of a block, so a refill is tried before the input
            // counts as ended.
            if (!in.has_byte() && !in.refill()) break;
            unsigned char c = in.next();
            if (c != static_cast<unsigned char>(kKeyword[step]))
                FmtError(nivlo::msg::kHeaderExpected, {kKeyword.substr(step, 1), one_byte(c)}, in.pos() - 1);
            ++step;
        }
        if (step == kKeyword.size()) closed = collect_declaration(in, text, in_subset);
    }
    if (!closed) Error(nivlo::msg::kCommentEnd, in.pos());
    SetName("");
    // Trims bytes up to 32 from both ends: "  a " is kept as "a". SaveToStream puts one space
    // after the keyword itself, so the gap does not grow with each load and save. Text of nothing
    // but white space gives an empty value.
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    SetValue(text.substr(first, last - first));
    // The document is handed the text as collected, before trimming.
    if (Document != nullptr) Document->DoValueParsed("", text);
    in.finish();
}

void TOrqSimpleXMLElemDocType::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                            TOrqSimpleXML* Document) {
    std::string line(IndentPrefix);
    line.append("<!DOCTYPE ").append(Value()).append(">");
    finish_line(Stream, line, Document);
}

// ---------------------------------------------------------------------------------------------

void TOrqSimpleXMLElemSheet::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    static constexpr std::string_view kSteps = "<?xml-stylesheet?>";
    // Indexes into kSteps: 15 is the final "t" of "stylesheet", after which the attributes are
    // read, and 17 is the closing ">". They must change together with the text.
    constexpr std::size_t kAttributesAfter = 15, kLast = 17;
    BlockReader in(Stream, Document);
    std::size_t step = 0;
    bool closed = false;
    while (!closed && in.refill()) {
        while (!closed && in.has_byte()) {
            unsigned char c = in.next();
            if (c != static_cast<unsigned char>(kSteps[step]))
                FmtError(nivlo::msg::kSheetExpected, {kSteps.substr(step, 1), one_byte(c)}, in.pos() - 1);
            if (step == kAttributesAfter) {
                in.hand_off_at(in.pos());
                Properties().LoadFromStream(Stream);
                in.take_back();
                // The next byte has to be the "?" at index 16, so the properties must stop in
                // front of it.
                ++step;
                break;
            }
            if (step == kLast) closed = true;
            ++step;
        }
    }
    if (!closed) Error(nivlo::msg::kSheetEnd, in.pos());
    SetName("");
    in.finish();
}

void TOrqSimpleXMLElemSheet::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                          TOrqSimpleXML* Document) {
    std::string line(IndentPrefix);
    line.append("<?xml-stylesheet");
    // Unlike the XML declaration, the sheet keeps its properties after loading and writes them
    // from there. No space is added here, so each item's text has to bring its own in front.
    if (TOrqSimpleXMLProps* props = properties_if_any())
        for (std::int64_t i = 0; i < props->Count(); ++i)
            line.append(props->Item(i)->SaveToString());
    line.append("?>");
    finish_line(Stream, line, Document);
}

// ---------------------------------------------------------------------------------------------

void PrologRawNode::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    // The first two bytes choose how the end is found: "<?" runs to "?>", anything else is read as
    // a declaration. They may arrive in different blocks, hence the nested loops.
    BlockReader in(Stream, Document);
    std::string text;
    bool closed = false;
    bool in_subset = false;
    while (!closed && text.size() < 2 && in.refill()) {
        while (text.size() < 2 && in.has_byte())
            text.push_back(static_cast<char>(in.next()));
    }
    if (text.size() == 2 && text[1] == '?') {
        // A processing instruction runs to the first "?>" after its opening "<?".
        do {
            while (!closed && in.has_byte()) {
                text.push_back(static_cast<char>(in.next()));
                closed = text.size() >= 4 && text.compare(text.size() - 2, 2, "?>") == 0;
            }
        } while (!closed && in.refill());
    } else if (text.size() == 2) {
        closed = collect_declaration(in, text, in_subset);
        // collect_declaration leaves the ">" out; it is put back because the value must hold the
        // whole construct.
        if (closed) text.push_back('>');
    }
    // Also reached when the input ends before two bytes were read, as closed is still false then.
    if (!closed) Error(nivlo::msg::kPrologConstructEnd, in.pos());
    SetValue(std::move(text));
    SetName("");
    in.finish();
}

void PrologRawNode::SaveToStream(nivlo::Stream& Stream, std::string_view IndentPrefix,
                                 TOrqSimpleXML* Document) {
    std::string line(IndentPrefix);
    // The value already has its own "<" and ">", so nothing is put around it, unlike the DOCTYPE
    // node's value.
    line.append(Value());
    finish_line(Stream, line, Document);
}
