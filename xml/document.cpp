// The document: options, indent string, events, value hooks, and loading and saving.
#include <climits>
#include <typeinfo>

#include "messages.h"
#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "tree_io.h"
#include "write/tree_walker.h"

// Holds a document's settings and event hooks, and drives loading and saving. A load empties the
// old tree, optionally passes the input through a decoding handler, then lets a tokenizer fill the
// prolog, the root and, for whole files, what follows the root. A save queues those three parts in
// the same order in one walker and writes them, optionally through an encoding handler. Node
// readers and writers call back into the document for value conversion and progress. Handlers take
// 32-bit numbers, so larger positions are clamped: 3,000,000,000 is told as 2,147,483,647.
std::int32_t nivlo::to_event_int(std::int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

TOrqSimpleXML::TOrqSimpleXML()
    : m_root(std::make_unique<TOrqSimpleXMLElemClassic>(nullptr)),
      m_prolog(std::make_unique<TOrqSimpleXMLElemsProlog>()),
      m_after_root(std::make_unique<TOrqSimpleXMLElemsProlog>()) {
    // The root is built with no parent, so its link to the document is set by hand.
    m_root->m_reached_document = this;
    m_options = TOrqSimpleXMLOptions::from_byte(14);
    m_indent_string = "  ";
}

TOrqSimpleXML::~TOrqSimpleXML() {
    // Released in the destructor body, while the options, handlers and other members still exist.
    m_root.reset();
    m_prolog.reset();
}

void TOrqSimpleXML::SetFileName(const std::string& name) {
    // Stored before loading, so the new name stays even when the load throws.
    m_file_name = name;
    LoadFromFile(name);
}

void TOrqSimpleXML::SetIndentString(std::string_view indent) {
    // One character other than TAB or blank rejects the whole string and silently keeps the old
    // indent; an empty string is accepted.
    for (char c : indent)
        if (c != '\t' && c != ' ') return;
    m_indent_string.assign(indent);
}

// ---------------------------------------------------------------------------------------------

void TOrqSimpleXML::DoLoadProgress(std::int64_t Position, std::int64_t Total) {
    // Counts each call, with or without a handler.
    ++m_load_progress_told;
    if (OnLoadProgress) OnLoadProgress(this, nivlo::to_event_int(Position), nivlo::to_event_int(Total));
}

void TOrqSimpleXML::DoSaveProgress() {
    if (!OnSaveProgress) return;
    // Counts up from the 0 that save_parts sets; without a handler it stays put.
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
    // The first match wins: a handler replaces both options, and sxoAutoEncodeValue hides
    // sxoAutoEncodeEntity. DoDecodeValue must test in the same order, or saved values would not
    // load back unchanged.
    if (OnEncodeValue)
        OnEncodeValue(this, Value);
    else if (m_options.contains(sxoAutoEncodeValue))
        Value = EscapeValue(Value);
    else if (m_options.contains(sxoAutoEncodeEntity))
        Value = EscapeMarkup(Value);
}

bool TOrqSimpleXML::plain_values() const {
    // True when values need no conversion, which lets text nodes skip a copy and the hook call.
    // The exact type test makes a derived class count as not plain, since it may convert values
    // itself.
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

namespace {
// Whole files are read in large blocks: nothing outside sees where a file's reading stands.
constexpr std::int64_t kFileBlock = std::int64_t{1} << 20;
} // namespace

void TOrqSimpleXML::LoadFromFile(const std::string& file_name) {
    // Read straight from the file: only the tree and one block are ever held, never a copy of
    // the whole file beside the tree.
    nivlo::FileStream in(file_name, nivlo::FileStream::Mode::read);
    load(in, true, kFileBlock);
}

void TOrqSimpleXML::LoadFromStream(nivlo::Stream& Stream) {
    load(Stream, false, nivlo::kBlockSize);
}

void TOrqSimpleXML::load(nivlo::Stream& stream, bool whole_input, std::int64_t block) {
    // The old content goes before anything is read, so a failed load does not bring it back.
    m_root->Clear();
    m_prolog->Clear();
    m_after_root->Clear();
    // Nothing of a previous document may survive into this one.
    m_root->m_name.clear();
    m_root->m_namespace.clear();
    m_root->m_value.clear();

    std::unique_ptr<nivlo::MemoryStream> decoded;
    nivlo::Stream* source = &stream;
    if (OnDecodeStream) {
        decoded = std::make_unique<nivlo::MemoryStream>();
        OnDecodeStream(this, stream, *decoded);
        // The handler leaves the buffer positioned where its writing ended; parsing has to start
        // at the first byte. From here on, progress is measured in decoded bytes.
        decoded->seek(0);
        source = decoded.get();
    }
    TOrqSimpleXML* document = nullptr;
    const bool progress = static_cast<bool>(OnLoadProgress);
    // Stays null when none of the three handlers is set, so readers make no event calls. Value
    // decoding does not depend on it: text nodes find the document through the tree.
    if (progress || OnTagParsed || OnValueParsed) document = this;
    if (progress) DoLoadProgress(source->position(), source->size());
    nivlo::Tokenizer in(*source, block);
    in.set_note_layout(m_kept_layout.any());
    in.set_strict(m_strict);
    nivlo::load_document_parts(in, *m_prolog, *m_root, document, m_keep_text,
                               whole_input ? m_after_root.get() : nullptr);
    in.finish();
    if (progress) DoLoadProgress(source->position(), source->size());
    // A plain stream may carry more data behind the root, so there the rest is neither kept nor
    // checked.
    if (whole_input) {
        // A whole file is written back from what was loaded: anything after the root would be lost.
        in.require_only_white_space();
        in.finish();
    }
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
        // Runs during an exception too, so the caller's stream gets its own line break back. The
        // encoding buffer is declared earlier and so outlives this scope.
        ~LineBreakScope() { stream.set_line_break(previous); }
    } scope{*target, std::string(target->line_break())};
    target->set_line_break(m_line_break);
    save_parts(*target);
    if (OnEncodeStream) {
        // With a handler, the caller's stream receives nothing until the whole document has been
        // written to the buffer, which is rewound for reading.
        encoded->seek(0);
        OnEncodeStream(this, *encoded, Stream);
    }
}

void TOrqSimpleXML::save_parts(nivlo::Stream& target) {
    // The prolog, the root and what follows it, as one walk through the layout engine.
    const bool progress = static_cast<bool>(OnSaveProgress);
    if (progress) {
        // The total is fixed before writing starts: a subtree count of 5, two prolog nodes and one
        // node after the root give 8.
        std::int64_t total = m_root->SubtreeCount() + m_prolog->Count() + m_after_root->Count();
        m_save_total = nivlo::to_event_int(total);
        m_save_position = 0;
        OnSaveProgress(this, 0, m_save_total);
    }
    m_prolog->LocateHeader();
    nivlo::TreeWalker walker(progress ? this : nullptr);
    for (std::int64_t i = 0; i < m_prolog->Count(); ++i)
        walker.add_node(*m_prolog->Item(i), true);
    walker.add_element(*m_root);
    for (std::int64_t i = 0; i < m_after_root->Count(); ++i)
        walker.add_node(*m_after_root->Item(i));
    nivlo::write_walk(walker, target, {}, this, true);
    // Reports completion as total of total, whatever count the single steps reached.
    if (progress) OnSaveProgress(this, m_save_total, m_save_total);
}
