// The tree builder's entry points, for the document and the node kinds' loaders.
#pragma once

#include <string>

#include "orq_simple_xml.h"
#include "read/tokenizer.h"

namespace nivlo {

// Reads a whole document's prolog and root element from the tokenizer into the document's lists;
// document (or null) receives the progress and parse events; keep_text reads every text run as
// it stands (see TOrqSimpleXML::keep_text); after_root receives the comments and processing
// instructions after the root element, or is null when the document ends with its root.
void load_document_parts(Tokenizer& tokenizer, TOrqSimpleXMLElemsProlog& prolog,
                         TOrqSimpleXMLElemClassic& root, TOrqSimpleXML* document, bool keep_text,
                         TOrqSimpleXMLElemsProlog* after_root);
// Builds nodes from the tokenizer's sequence, begun by the caller: the prolog's nodes into
// prolog, the outermost element into target, or content read on its own into content. Returns
// the name in the end tag that ended such content ("" when the input ended first).
std::string build_nodes(Tokenizer& tokenizer, TOrqSimpleXML* document, bool keep_text,
                        TOrqSimpleXMLElemsProlog* prolog, TOrqSimpleXMLElemClassic* target,
                        TOrqSimpleXMLElems* content);
// The declaration's three kept values, from its token.
void fill_declaration(TOrqSimpleXMLElemHeader& header, const Token& t);
// Appends the token's attributes [0, count) to the list, decoding their values as the list's
// document says.
void add_attributes(TOrqSimpleXMLProps& list, const Token& t, std::size_t count);
// A text's value, decoded as its document says; taken from the builder without a copy when it
// passes as it is.
void set_text_value(TOrqSimpleXMLElem& node, LentBytes& value);
void set_text_value(TOrqSimpleXMLElem& node, std::string_view value);
// Whether loads for the document, or else for the node's own document, keep text as read.
bool keeps_text_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own);
// The same for the input's layout that is kept (empty lines, attribute breaks): whether loads
// note it.
bool notes_layout_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own);
// The same for reading strictly (see TOrqSimpleXML::strict).
bool strict_of(const TOrqSimpleXML* document, const TOrqSimpleXML* own);

} // namespace nivlo
