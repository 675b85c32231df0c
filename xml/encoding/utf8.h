// One UTF-8 character: the check shared by the UTF-16 writer and the messages that name a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivlo {

// The length of the UTF-8 character at the start of p[0, n): 0 when the bytes end before it
// does, -1 when they are not UTF-8 (overlong forms, surrogates and code points above U+10FFFF
// included). cp receives the code point.
inline int utf8_character(const unsigned char* p, std::size_t n, std::uint32_t& cp) {
    const unsigned char b = p[0];
    int len;
    std::uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, min = 0x80, cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, min = 0x800, cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, min = 0x10000, cp = b & 0x07u;
    } else {
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (static_cast<std::size_t>(k) >= n) return 0;
        if ((p[k] & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (p[k] & 0x3Fu);
        // Decide as early as the second byte, so that a cut-off sequence is known bad at once.
        if (k == 1 && len == 3 && ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0))) return -1;
        if (k == 1 && len == 4 && ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90))) return -1;
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return len;
}

// Whether XML allows the character cp anywhere in a document: TAB, LF, CR, and everything from
// U+0020 on but the surrogates, U+FFFE and U+FFFF.
inline bool is_xml_char(std::uint32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return (cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace nivlo
