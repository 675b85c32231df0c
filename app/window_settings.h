// What the window remembers from one run to the next: the choices on it and where it stood. The
// keys, the defaults and the checks live here; each window only stores the values, the Qt one
// through QSettings and the Win32 one in an INI file of its own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qm_f_data_module.h"

namespace nivlo::settings {

// The window's outer rectangle, in screen pixels.
struct WindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct WindowSettings {
    bool spaces = false;
    int space_count = 2;
    bool backup = false;
    std::string pattern;
    bool subfolders = false;
    bool keep_text = false;
    LineEnd line_end = LineEnd::crlf;
    int blank_lines = 0;
    bool attribute_breaks = false;
    bool strict = false;
    std::optional<WindowPlace> place;
};

// Stored values by "Section/Key" ("Settings/Indent").
using Values = std::map<std::string, std::string>;

// The most empty lines the window keeps between two siblings.
inline constexpr int kMaxBlankLines = 99;
// The widest indent in spaces the window takes: any useful indent, but not gigabytes of spaces
// per line from one typed number.
inline constexpr int kMaxSpaces = 999;

// What a first run, or a value that is missing or makes no sense, gets.
WindowSettings default_settings();
// Each value that is present and valid replaces its default; the others are ignored.
WindowSettings settings_from_values(const Values& values);
Values values_of(const WindowSettings& settings);

// An INI file's values: "[Section]" lines and "Key=Value" lines below them. Anything else (a
// byte-order mark, comments, lines without "=", keys before any section) is passed over.
Values parse_ini(std::string_view text);
// The INI text for values, one section after another, lines ending in CR LF.
std::string ini_text(const Values& values);

} // namespace nivlo::settings
