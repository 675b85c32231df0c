// The parts of the input's own layout that the writer keeps when asked: empty lines between
// siblings and line breaks between attributes. The reader notes them; the document carries the
// setting for its tree; the layout engine alone decides what they become.
#pragma once

#include <cstdint>

namespace nivlo {

struct KeptLayout {
    // At most this many of the empty lines between two siblings (top-level nodes, or children
    // of one element) are kept, each as a bare line end; 0 keeps none. Empty lines right after
    // a start tag or right before an end tag are not between siblings, and go.
    std::uint32_t blank_lines = 0;
    // An attribute that starts on a new line in the input starts on a new line, indented one
    // unit deeper than its element; the others follow the one before after one blank.
    bool attribute_breaks = false;

    bool any() const { return blank_lines != 0 || attribute_breaks; }
};

} // namespace nivlo
