// The document's entry points into the tree's reading.
#pragma once

#include "orq_simple_xml.h"
#include "read/tokenizer.h"

namespace nivlo {

// Reads a whole document's prolog and root element from the tokenizer into the document's lists;
// document (or null) receives the progress and parse events; keep_text reads every text run as
// it stands (see TOrqSimpleXML::keep_text); after_root receives the comments and processing
// instructions after the root element, or is null when the document ends with its root.
void load_document_parts(Tokenizer& tokenizer, TOrqSimpleXMLElemsProlog& prolog, TOrqSimpleXMLElemClassic& root,
                         TOrqSimpleXML* document, bool keep_text, TOrqSimpleXMLElemsProlog* after_root);
// The declaration's three kept values, from its token.
void fill_declaration(TOrqSimpleXMLElemHeader& header, const Token& t);

} // namespace nivlo
