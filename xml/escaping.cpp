// The two encoding pairs: the five entities (markup), plus &#xHH; for bytes 128-255 (value).
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "case_compare.h"
#include "orq_simple_xml.h"

namespace {

constexpr std::string_view kEntityAmp = "&amp;";
constexpr std::string_view kEntityLt = "&lt;";
constexpr std::string_view kEntityGt = "&gt;";
constexpr std::string_view kEntityApos = "&apos;";
constexpr std::string_view kEntityQuot = "&quot;";

std::string_view entity_for(unsigned char c) {
    switch (c) {
    case '"': return kEntityQuot;
    case '&': return kEntityAmp;
    case '\'': return kEntityApos;
    case '<': return kEntityLt;
    case '>': return kEntityGt;
    default: return {};
    }
}

template <bool kHexHighBytes> std::string escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        std::string_view entity = entity_for(c);
        if (!entity.empty()) {
            out.append(entity);
        } else if (kHexHighBytes && c >= 128) {
            const char ref[6] = {'&', '#', 'x', kHex[c >> 4], kHex[c & 15], ';'};
            out.append(ref, 6);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Tries the five entities at text[r]; on a match writes the character and returns the entity length.
std::size_t match_entity(std::string_view text, std::size_t r, char& decoded) {
    struct Named {
        std::string_view entity;
        char c;
    };
    static constexpr Named kNamed[] = {
        {kEntityAmp, '&'}, {kEntityLt, '<'}, {kEntityGt, '>'}, {kEntityApos, '\''}, {kEntityQuot, '"'}};
    for (const auto& n : kNamed) {
        if (nivlo::equal_ignoring_ascii_case(text.substr(r, n.entity.size()), n.entity)) {
            decoded = n.c;
            return n.entity.size();
        }
    }
    return 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits in the given base, nothing else, at least one; -1 on failure or beyond the 32-bit range.
std::int64_t parse_digits(std::string_view digits, int base) {
    if (digits.empty()) return -1;
    std::int64_t value = 0;
    for (char c : digits) {
        int d = hex_digit(c);
        if (d < 0 || d >= base) return -1;
        value = value * base + d;
        if (value > INT32_MAX + std::int64_t{1}) return -1;
    }
    return value;
}

// The lenient integer form of a decimal reference: spaces, a sign, an optional hex marker, digits.
std::int64_t parse_decimal_form(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::int64_t v = parse_digits(s.substr(i), base);
    if (v < 0) return -1;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return -1;
    return v;
}

// A numeric reference at text[r] ("&#"); returns the bytes to skip past ";" and the byte, or 0.
std::size_t match_numeric(std::string_view text, std::size_t r, char& decoded) {
    std::size_t d = r + 2;
    bool hex = d < text.size() && (text[d] == 'x' || text[d] == 'X');
    if (hex) ++d;
    std::size_t semi = text.find(';', d);
    if (semi == std::string_view::npos) return 0;
    std::string_view digits = text.substr(d, semi - d);
    std::int64_t value = hex ? parse_digits(digits, 16) : parse_decimal_form(digits);
    if (hex && value > INT32_MAX) value = -1;
    // Values above 255 do not fit one byte; they stay as written rather than become another byte.
    if (value < 1 || value > 255) return 0;
    decoded = static_cast<char>(static_cast<unsigned char>(value));
    return semi - r + 1;
}

template <bool kNumeric> void unescape_in_place(std::string& text) {
    std::size_t w = 0;
    const std::string_view view(text);
    for (std::size_t r = 0; r < view.size(); ++r) {
        char c = view[r];
        if (c == '&') {
            char decoded = 0;
            std::size_t used = 0;
            if (kNumeric && r + 1 < view.size() && view[r + 1] == '#')
                used = match_numeric(view, r, decoded);
            else if (!(kNumeric && r + 1 < view.size() && view[r + 1] == '#'))
                used = match_entity(view, r, decoded);
            if (used > 0) {
                text[w++] = decoded;
                r += used - 1;
                continue;
            }
        }
        text[w++] = c;
    }
    text.resize(w);
}

} // namespace

std::string EscapeValue(std::string_view text) {
    return escape<true>(text);
}
std::string EscapeMarkup(std::string_view text) {
    return escape<false>(text);
}
void UnescapeValue(std::string& text) {
    unescape_in_place<true>(text);
}

std::string UnescapeMarkup(std::string_view text) {
    std::string copy(text);
    unescape_in_place<false>(copy);
    return copy;
}
