// The path rules of both systems, here in one place so that the Windows rules are tested on Linux
// too.
#include "platform/platform.h"

namespace nivlo::platform {

namespace {

bool has_drive(const std::string& path, PathStyle style) {
    if (style != PathStyle::windows || path.size() < 2 || path[1] != ':') return false;
    const char letter = path[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// Where the part after the drive ("C:") begins.
std::size_t after_drive(const std::string& path, PathStyle style) {
    return has_drive(path, style) ? 2 : 0;
}

std::size_t last_separator(const std::string& path, PathStyle style) {
    for (std::size_t i = path.size(); i > after_drive(path, style); --i)
        if (is_separator(path[i - 1], style)) return i - 1;
    return std::string::npos;
}

} // namespace

bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

std::string folder_of(const std::string& path, PathStyle style) {
    const std::size_t start = after_drive(path, style);
    const std::size_t sep = last_separator(path, style);
    if (sep == std::string::npos) return start == 0 ? "." : path.substr(0, start);
    // The root keeps its separator: the folder of "/a" is "/", of "C:\a" is "C:\".
    if (sep == start) return path.substr(0, start + 1);
    return path.substr(0, sep);
}

std::string name_of(const std::string& path, PathStyle style) {
    const std::size_t sep = last_separator(path, style);
    if (sep != std::string::npos) return path.substr(sep + 1);
    return path.substr(after_drive(path, style));
}

std::string join_path(const std::string& folder, const std::string& name, PathStyle style) {
    if (folder.empty()) return name;
    const bool ends_open =
        is_separator(folder.back(), style) || (has_drive(folder, style) && folder.size() == 2);
    const char separator = style == PathStyle::windows ? '\\' : '/';
    return ends_open ? folder + name : folder + separator + name;
}

bool is_absolute(const std::string& path, PathStyle style) {
    if (style == PathStyle::posix) return !path.empty() && path[0] == '/';
    // "\\server\share" and "C:\a" are absolute; "\a" and "C:a" still depend on the current drive
    // or folder.
    if (path.size() >= 2 && is_separator(path[0], style) && is_separator(path[1], style)) return true;
    return has_drive(path, style) && path.size() >= 3 && is_separator(path[2], style);
}

std::string temp_name_stem(const std::string& target) {
    // A long name is cut, never inside a UTF-8 character, so that the temporary name stays within
    // the systems' 255-character limit.
    constexpr std::size_t kKept = 100;
    std::string name = name_of(target);
    if (name.size() > kKept) {
        std::size_t cut = kKept;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + ".nivlo-";
}

bool is_temp_name_for(const std::string& name, const std::string& target) {
    const std::string stem = temp_name_stem(target);
    // The unique endings are short runs of letters, digits and "-"; nothing else is ours.
    constexpr std::size_t kLongestEnding = 40;
    if (name.size() <= stem.size() || name.size() > stem.size() + kLongestEnding) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    for (std::size_t i = stem.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool ours = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ours) return false;
    }
    return true;
}

} // namespace nivlo::platform
