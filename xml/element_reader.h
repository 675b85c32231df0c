// Internal entry points of the element reader, for the document.
#pragma once

#include "orq_simple_xml.h"

namespace nivlo {

// Reads one element like LoadFromStream; returns false when the input ended inside its start tag.
bool load_element(TOrqSimpleXMLElemClassic& element, Stream& stream, TOrqSimpleXML* document);

} // namespace nivlo
