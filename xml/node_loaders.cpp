// Every node kind's LoadFromStream: a whole element, content, or prolog through the tree builder,
// and each single construct with the tokenizer's reader for it.
#include <string>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"
#include "tree_io.h"

using nivlo::Token;
using nivlo::Tokenizer;

// Reads one whole element from the stream into this node. The keep decision is worked out once and
// handed to both the tokenizer and build_nodes, so the two cannot disagree about the text. Of the
// last three arguments of build_nodes, the loaders here fill in exactly one: the prolog, the
// element or the child list that receives the nodes.
void TOrqSimpleXMLElemClassic::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    const bool keep = nivlo::keeps_text_of(Document, SimpleXML());
    in.set_keep_text(keep);
    in.set_note_layout(nivlo::notes_layout_of(Document, SimpleXML()));
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    in.begin(Tokenizer::Mode::element, Document);
    nivlo::build_nodes(in, Document, keep, nullptr, this, nullptr);
    in.finish();
}

// Replaces the children with the content read from the stream and returns the string build_nodes
// hands back. The old children go before reading starts, so a load that raises does not bring them
// back.
std::string TOrqSimpleXMLElems::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Clear();
    Tokenizer in(Stream);
    // A list without a parent element has no document of its own to ask; the options then rest on
    // the Document argument alone.
    const TOrqSimpleXML* own = Parent() != nullptr ? Parent()->SimpleXML() : nullptr;
    const bool keep = nivlo::keeps_text_of(Document, own);
    in.set_keep_text(keep);
    in.set_note_layout(nivlo::notes_layout_of(Document, own));
    in.set_strict(nivlo::strict_of(Document, own));
    in.begin(Tokenizer::Mode::content, Document);
    std::string found = nivlo::build_nodes(in, Document, keep, nullptr, nullptr, this);
    in.finish();
    return found;
}

// The prolog list has no owning element, so the option lookups get nullptr for the own document,
// and the builder is told not to keep text.
void TOrqSimpleXMLElemsProlog::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_note_layout(nivlo::notes_layout_of(Document, nullptr));
    in.set_strict(nivlo::strict_of(Document, nullptr));
    in.begin(Tokenizer::Mode::prolog, Document);
    nivlo::build_nodes(in, Document, false, this, nullptr, nullptr);
    in.finish();
}

// Replaces the attributes with those read from the stream. There is no Document argument here, so
// strictness comes from the document this list belongs to.
void TOrqSimpleXMLProps::LoadFromStream(nivlo::Stream& Stream) {
    Clear();
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(nullptr, SimpleXML()));
    Token t;
    try {
        in.read_attributes(t);
    } catch (...) {
        // Attributes counted before the fault are still added, then the same exception goes on to
        // the caller. If the third attribute is the faulty one and attribute_count stands at 2,
        // those two end up in the list.
        nivlo::add_attributes(*this, t, t.attribute_count);
        throw;
    }
    nivlo::add_attributes(*this, t, t.attribute_count);
    in.finish();
}

void TOrqSimpleXMLElemText::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_text(t, Document, nivlo::keeps_text_of(Document, SimpleXML()));
    nivlo::set_text_value(*this, t.value);
    SetName("");
    // Raised only once the value is stored, so a handler that looks at the node sees the new text.
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemComment::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_comment(t, Document);
    SetValue(nivlo::take_bytes(t.value));
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemCData::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_cdata(t, Document);
    SetValue(nivlo::take_bytes(t.value));
    SetName("");
    if (Document != nullptr) Document->DoValueParsed("", Value());
    in.finish();
}

void TOrqSimpleXMLElemHeader::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_declaration(t, Document);
    nivlo::fill_declaration(*this, t);
    SetName("");
    in.finish();
}

void TOrqSimpleXMLElemDocType::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_doctype(t, Document);
    SetName("");
    // The node keeps the trimmed text, while the event below passes on the text as the tokenizer
    // read it, before trimming.
    SetValue(nivlo::trim_doctype(std::string_view(t.value)));
    if (Document != nullptr) Document->DoValueParsed("", std::string_view(t.value));
    in.finish();
}

void TOrqSimpleXMLElemSheet::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    // Cleared before reading, so that attributes from an earlier load do not mix with the new
    // ones. As with a plain attribute list, those read before a fault are kept.
    Properties().Clear();
    try {
        in.read_stylesheet(t, Document);
    } catch (...) {
        nivlo::add_attributes(Properties(), t, t.attribute_count);
        throw;
    }
    nivlo::add_attributes(Properties(), t, t.attribute_count);
    SetName("");
    in.finish();
}

// Takes prolog markup as raw text. Unlike the comment and CDATA loaders, this one raises no value
// event.
void PrologRawNode::LoadFromStream(nivlo::Stream& Stream, TOrqSimpleXML* Document) {
    Tokenizer in(Stream);
    in.set_strict(nivlo::strict_of(Document, SimpleXML()));
    Token t;
    in.read_prolog_other(t, Document);
    SetValue(std::string_view(t.value));
    SetName("");
    in.finish();
}
