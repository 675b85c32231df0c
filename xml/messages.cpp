/*
 * Fills the message templates and turns raw bytes into text a message can quote. shown_character
 * decides how one character looks, and the two functions for whole runs call it for the bytes that
 * cannot stand as they are.
 */
#include "messages.h"

#include <cstdint>

#include "encoding/utf8.h"

namespace nivlo::msg {

std::string format_message(std::string_view fmt, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
            // A "%s" with no argument left drops out of the text; arguments beyond the last "%s"
            // are ignored.
            if (next != args.end()) out.append(*next++);
            ++i;
        } else {
            out.push_back(fmt[i]);
        }
    }
    return out;
}

std::string shown_character(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint32_t cp = 0;
    // Length 0 sends control bytes straight to the hex form below.
    const int len = p[0] < 0x20 || p[0] == 0x7F ? 0 : utf8_character(p, bytes.size(), cp);
    if (len > 0) return std::string(bytes.substr(0, static_cast<std::size_t>(len)));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[p[0] >> 4], kDigits[p[0] & 0xF]};
}

std::string shown_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x20 || b == 0x7F)
            out.append(shown_character(bytes.substr(i, 1)));
        else
            out.push_back(bytes[i]);
    }
    return out;
}

std::string shown_as_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        // A character shown as itself starts with a byte of 128 or above, so the prefix "0x" can
        // only mean a code, which stands for one input byte though it is four characters long.
        const std::string shown = shown_character(bytes.substr(i));
        // A whole character is shown as itself; a stray byte by its code.
        i += shown.starts_with("0x") ? 1 : shown.size();
        out += shown;
    }
    return out;
}

} // namespace nivlo::msg
