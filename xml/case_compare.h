// Comparison that ignores the case of ASCII letters and nothing else.
#pragma once

#include <string_view>

namespace nivlo {

constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Bytes outside a-z/A-Z must match exactly, so non-ASCII names never fold into each other.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Nearly always the same bytes (an end tag against its start tag): one compare settles it.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && equal_ignoring_ascii_case(text.substr(0, head.size()), head);
}

} // namespace nivlo
