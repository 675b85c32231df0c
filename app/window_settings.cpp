/*
 * Converts the window's settings to and from a flat map of strings, and that map to and from INI
 * text. Reading goes from parse_ini to settings_from_values, which starts from the defaults and
 * overwrites a field only when its stored string passes a check. Saving goes from values_of to
 * ini_text. The functions share no state, but both directions must agree on the key names and the
 * words stored under them.
 */
#include "window_settings.h"

#include <charconv>
#include <optional>

#include "file_walk.h"

namespace nivlo::settings {

namespace {

// Room enough for any screen a window is put on.
constexpr int kMinWindowSide = 100;
constexpr int kMaxWindowSide = 16000;
constexpr int kMaxCoordinate = 32000;
// A pattern is a line of a field, not a file's worth of text.
constexpr std::size_t kMaxPatternLength = 4096;

// Both limits are inclusive, and the whole text must be a number: "12px" fails because parsing
// stops before the end. An overflowing or out-of-range number is rejected, not clamped, so "1000"
// against a high of 999 gives nothing.
std::optional<int> whole_number(std::string_view text, int low, int high) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc() || stop != end || n < low || n > high) return std::nullopt;
    return n;
}

std::optional<bool> flag(std::string_view text) {
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is trimmed only here because parse_ini splits at the line feed, which
    // leaves it at the end of each CR LF line.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Null means the key is absent, which differs from a present but empty value. The pointer leads
// into the map, so it holds only while that entry exists.
const std::string* find(const Values& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
}

} // namespace

WindowSettings default_settings() {
    WindowSettings settings;
    // The other defaults come from the member initialisers of WindowSettings.
    settings.pattern = std::string(batch::kDefaultPattern);
    return settings;
}

WindowSettings settings_from_values(const Values& values) {
    WindowSettings s = default_settings();
    // One string sets two fields: "4" gives spaces with a count of 4, while "tab" carries no count
    // and leaves space_count at its default.
    if (const std::string* indent = find(values, "Settings/Indent")) {
        if (*indent == "tab") {
            s.spaces = false;
        } else if (const auto count = whole_number(*indent, 0, kMaxSpaces)) {
            s.spaces = true;
            s.space_count = *count;
        }
    }
    if (const std::string* v = find(values, "Settings/Backup")) s.backup = flag(*v).value_or(s.backup);
    if (const std::string* v = find(values, "Settings/Subfolders"))
        s.subfolders = flag(*v).value_or(s.subfolders);
    if (const std::string* v = find(values, "Settings/KeepText"))
        s.keep_text = flag(*v).value_or(s.keep_text);
    if (const std::string* v = find(values, "Settings/Strict")) s.strict = flag(*v).value_or(s.strict);
    if (const std::string* v = find(values, "Settings/AttributeBreaks"))
        s.attribute_breaks = flag(*v).value_or(s.attribute_breaks);
    if (const std::string* v = find(values, "Settings/BlankLines"))
        s.blank_lines = whole_number(*v, 0, kMaxBlankLines).value_or(s.blank_lines);
    // An unknown word matches none of these and leaves the default in place.
    if (const std::string* v = find(values, "Settings/LineEnd")) {
        if (*v == "crlf") s.line_end = LineEnd::crlf;
        if (*v == "lf") s.line_end = LineEnd::lf;
        if (*v == "keep") s.line_end = LineEnd::keep;
    }
    if (const std::string* v = find(values, "Settings/Pattern")) {
        // A pattern that matches nothing, or holds a control character, is not one a user typed.
        bool usable = !trimmed(*v).empty() && v->size() <= kMaxPatternLength;
        // Without the cast, bytes of non-ASCII UTF-8 text would be negative where char is signed,
        // and would fail the comparison.
        for (char c : *v)
            usable = usable && static_cast<unsigned char>(c) >= 0x20;
        if (usable) s.pattern = *v;
    }
    const std::string* left = find(values, "Window/Left");
    const std::string* top = find(values, "Window/Top");
    const std::string* width = find(values, "Window/Width");
    const std::string* height = find(values, "Window/Height");
    // The rectangle is taken whole or not at all; one missing or out-of-range number leaves place
    // empty.
    if (left && top && width && height) {
        const auto l = whole_number(*left, -kMaxCoordinate, kMaxCoordinate);
        const auto t = whole_number(*top, -kMaxCoordinate, kMaxCoordinate);
        const auto w = whole_number(*width, kMinWindowSide, kMaxWindowSide);
        const auto h = whole_number(*height, kMinWindowSide, kMaxWindowSide);
        if (l && t && w && h) s.place = WindowPlace{*l, *t, *w, *h};
    }
    return s;
}

Values values_of(const WindowSettings& s) {
    Values values{
        {"Settings/Indent", s.spaces ? std::to_string(s.space_count) : std::string("tab")},
        {"Settings/Backup", s.backup ? "1" : "0"},
        {"Settings/Pattern", s.pattern},
        {"Settings/Subfolders", s.subfolders ? "1" : "0"},
        {"Settings/KeepText", s.keep_text ? "1" : "0"},
        {"Settings/LineEnd", s.line_end == LineEnd::lf     ? "lf"
                             : s.line_end == LineEnd::keep ? "keep"
                                                           : "crlf"},
        {"Settings/BlankLines", std::to_string(s.blank_lines)},
        {"Settings/AttributeBreaks", s.attribute_breaks ? "1" : "0"},
        {"Settings/Strict", s.strict ? "1" : "0"},
    };
    // With no place the four keys are left out, so reading the values back gives an empty place
    // again.
    if (s.place) {
        values["Window/Left"] = std::to_string(s.place->left);
        values["Window/Top"] = std::to_string(s.place->top);
        values["Window/Width"] = std::to_string(s.place->width);
        values["Window/Height"] = std::to_string(s.place->height);
    }
    return values;
}

Values parse_ini(std::string_view text) {
    // Left in, the mark would hide the "[" of a header on the first line, and the keys below it
    // would be dropped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Values values;
    std::string section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // A last line without a line feed takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // An unclosed header clears the section, so the keys below it are skipped instead of
            // landing in the previous one. For "[Window]" close is 7, and the 6 characters from
            // index 1 are the name.
            section = close == std::string_view::npos ? std::string()
                                                      : std::string(trimmed(line.substr(1, close - 1)));
            continue;
        }
        // Only the first "=" splits the line, so a value may contain more of them.
        const std::size_t equals = line.find('=');
        if (section.empty() || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        // A repeated key overwrites the earlier value.
        values[section + "/" + std::string(key)] = std::string(trimmed(line.substr(equals + 1)));
    }
    return values;
}

std::string ini_text(const Values& values) {
    std::string text;
    std::string section;
    // The map's sorted order keeps names with the same section prefix together, so each section
    // gets a single header.
    for (const auto& [name, value] : values) {
        const std::size_t slash = name.find('/');
        const std::string this_section = name.substr(0, slash);
        if (this_section != section || text.empty()) {
            if (!text.empty()) text += "\r\n";
            text += "[" + this_section + "]\r\n";
            section = this_section;
        }
        text += name.substr(slash + 1) + "=" + value + "\r\n";
    }
    return text;
}

} // namespace nivlo::settings
