// The document: options, indent string, events, value hooks, and loading and saving.
#include <climits>
#include <typeinfo>

#include "deep_stack.h"
#include "element_reader.h"
#include "messages.h"
#include "orq_simple_xml.h"

std::int32_t nivlo::to_event_int(std::int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

TOrqSimpleXML::TOrqSimpleXML()
    : m_root(std::make_unique<TOrqSimpleXMLElemClassic>(nullptr)),
      m_prolog(std::make_unique<TOrqSimpleXMLElemsProlog>()) {
    m_root->m_reached_document = this;
    m_options = TOrqSimpleXMLOptions::from_byte(14);
    m_indent_string = "  ";
}

TOrqSimpleXML::~TOrqSimpleXML() {
    m_root.reset();
    m_prolog.reset();
}

void TOrqSimpleXML::SetFileName(const std::string& name) {
    m_file_name = name;
    LoadFromFile(name);
}

void TOrqSimpleXML::SetIndentString(std::string_view indent) {
    for (char c : indent)
        if (c != '\t' && c != ' ') return;
    m_indent_string.assign(indent);
}

// ---------------------------------------------------------------------------------------------

void TOrqSimpleXML::DoLoadProgress(std::int64_t Position, std::int64_t Total) {
    if (OnLoadProgress) OnLoadProgress(this, nivlo::to_event_int(Position), nivlo::to_event_int(Total));
}

void TOrqSimpleXML::DoSaveProgress() {
    if (!OnSaveProgress) return;
    ++m_save_position;
    OnSaveProgress(this, m_save_position, m_save_total);
}

void TOrqSimpleXML::DoTagParsed(std::string_view Name) {
    if (OnTagParsed) OnTagParsed(this, std::string(Name));
}

void TOrqSimpleXML::DoValueParsed(std::string_view Name, std::string_view Value) {
    if (OnValueParsed) OnValueParsed(this, std::string(Name), std::string(Value));
}

void TOrqSimpleXML::DoEncodeValue(std::string& Value) {
    if (OnEncodeValue)
        OnEncodeValue(this, Value);
    else if (m_options.contains(sxoAutoEncodeValue))
        Value = EscapeValue(Value);
    else if (m_options.contains(sxoAutoEncodeEntity))
        Value = EscapeMarkup(Value);
}

bool TOrqSimpleXML::plain_values() const {
    return !OnEncodeValue && !OnDecodeValue && !m_options.contains(sxoAutoEncodeValue) &&
           !m_options.contains(sxoAutoEncodeEntity) && typeid(*this) == typeid(TOrqSimpleXML);
}

void TOrqSimpleXML::DoDecodeValue(std::string& Value) {
    if (OnDecodeValue)
        OnDecodeValue(this, Value);
    else if (m_options.contains(sxoAutoEncodeValue))
        UnescapeValue(Value);
    else if (m_options.contains(sxoAutoEncodeEntity))
        Value = UnescapeMarkup(Value);
}

// ---------------------------------------------------------------------------------------------

void TOrqSimpleXML::LoadFromFile(const std::string& file_name) {
    nivlo::MemoryStream memory;
    memory.load_from_file(file_name);
    // The file is read once, front to back, so its pages can go as the tree grows. A decoding
    // handler is given the stream itself and may read it in any order.
    if (!OnDecodeStream) memory.release_behind();
    // Two threads may read a large input when nothing outside the library watches the reading:
    // handlers would otherwise be called from the second thread, or out of order. The built-in
    // decoding of values only reads the options, which nothing changes while no handler runs.
    std::string_view split_input;
    if (!OnDecodeStream && !OnLoadProgress && !OnTagParsed && !OnValueParsed && !OnDecodeValue &&
        typeid(*this) == typeid(TOrqSimpleXML) && memory.size() >= nivlo::g_split_min_bytes &&
        nivlo::two_processors())
        split_input = memory.data();
    try {
        load(memory, true, split_input);
    } catch (const nivlo::SplitRestart&) {
        nivlo::g_split_restarts.fetch_add(1, std::memory_order_relaxed);
        memory.load_from_file(file_name);
        memory.release_behind();
        load(memory, true);
    }
}

void TOrqSimpleXML::LoadFromStream(nivlo::Stream& Stream) {
    load(Stream, false);
}

void TOrqSimpleXML::load(nivlo::Stream& stream, bool whole_input, std::string_view split_input) {
    m_root->Clear();
    m_prolog->Clear();
    // Nothing of a previous document may survive into this one.
    m_root->m_name.clear();
    m_root->m_namespace.clear();
    m_root->m_value.clear();

    std::unique_ptr<nivlo::MemoryStream> decoded;
    nivlo::Stream* source = &stream;
    if (OnDecodeStream) {
        decoded = std::make_unique<nivlo::MemoryStream>();
        OnDecodeStream(this, stream, *decoded);
        decoded->seek(0);
        source = decoded.get();
    }
    if (source != &stream) split_input = {};
    nivlo::run_with_deep_stack([&] { load_parts(*source, split_input); });
    if (whole_input) require_only_white_space(*source);
}

void TOrqSimpleXML::require_only_white_space(nivlo::Stream& source) {
    // A whole file is written back from what was loaded: anything after the root would be lost.
    std::int64_t at = source.position();
    for (;;) {
        std::string_view block = source.read_view(1 << 16);
        if (block.empty()) return;
        for (char ch : block) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                throw EOrqSimpleXMLError(std::string(nivlo::msg::kDocumentTrailing), at);
            ++at;
        }
    }
}

void TOrqSimpleXML::load_parts(nivlo::Stream& source, std::string_view split_input) {
    TOrqSimpleXML* document = nullptr;
    const bool progress = static_cast<bool>(OnLoadProgress);
    if (progress || OnTagParsed || OnValueParsed) document = this;
    if (progress) DoLoadProgress(source.position(), source.size());
    m_prolog->LoadFromStream(source, document);
    const bool root_begins = source.position() < source.size();
    const bool complete = nivlo::load_element(*m_root, source, document, split_input);
    // A root cut off inside its start tag would be saved as a bare declaration.
    if (root_begins && !complete)
        throw EOrqSimpleXMLError(std::string(nivlo::msg::kDocumentEnd), source.position());
    if (progress) DoLoadProgress(source.position(), source.size());
}

void TOrqSimpleXML::SaveToStream(nivlo::Stream& Stream) {
    std::unique_ptr<nivlo::MemoryStream> encoded;
    nivlo::Stream* target = &Stream;
    if (OnEncodeStream) {
        encoded = std::make_unique<nivlo::MemoryStream>();
        target = encoded.get();
    }
    // The writers take the line end from the stream they write to.
    struct LineBreakScope {
        nivlo::Stream& stream;
        std::string previous;
        ~LineBreakScope() { stream.set_line_break(previous); }
    } scope{*target, std::string(target->line_break())};
    target->set_line_break(m_line_break);
    nivlo::run_with_deep_stack([&] { save_parts(*target); });
    if (OnEncodeStream) {
        encoded->seek(0);
        OnEncodeStream(this, *encoded, Stream);
    }
}

void TOrqSimpleXML::save_parts(nivlo::Stream& target) {
    if (OnSaveProgress) {
        std::int64_t total = m_root->SubtreeCount() + m_prolog->Count();
        m_save_total = nivlo::to_event_int(total);
        m_save_position = 0;
        OnSaveProgress(this, 0, m_save_total);
        m_prolog->SaveToStream(target, this);
        m_root->SaveToStream(target, "", this);
        OnSaveProgress(this, m_save_total, m_save_total);
    } else {
        m_prolog->SaveToStream(target, nullptr);
        m_root->SaveToStream(target, "", nullptr);
    }
}
