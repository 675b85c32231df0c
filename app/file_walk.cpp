/*
 * Finds files by name pattern, either through whole folders or from one wildcard argument, with
 * the reading of folders left to platform::list_folder. matches_pattern splits a list at ";" and
 * tests the parts with matches_glob until one fits; walk_folder uses it on file entries, while
 * expand_wildcards passes its single glob straight to matches_glob. Within a folder, results keep
 * the order in which list_folder gives the entries.
 */
#include "file_walk.h"

#include "platform/platform.h"

namespace nivlo::batch {

namespace {

// Only A to Z change, so the bytes of non-ASCII letters must match exactly.
char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One glob against the whole name: "*" by backtracking to the last star, in linear steps.
bool matches_glob(std::string_view name, std::string_view glob) {
    std::size_t n = 0, g = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (g < glob.size() && (glob[g] == '?' || folded(glob[g]) == folded(name[n]))) {
            ++n;
            ++g;
        } else if (g < glob.size() && glob[g] == '*') {
            star = g++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // The last star takes one byte more and the rest is tried again. For "*ab" on "abab"
            // it first takes nothing and fails at n = 2; once it has taken 2 bytes, the rest
            // matches to the end.
            g = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}

bool has_wildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

} // namespace

bool matches_pattern(std::string_view name, std::string_view pattern) {
    while (!pattern.empty()) {
        const std::size_t end = pattern.find(';');
        std::string_view glob = pattern.substr(0, end);
        // Blanks around the parts are the user's layout: "*.xml; *.svg".
        while (!glob.empty() && glob.front() == ' ')
            glob.remove_prefix(1);
        while (!glob.empty() && glob.back() == ' ')
            glob.remove_suffix(1);
        if (!glob.empty() && matches_glob(name, glob)) return true;
        // The last part has no ";" after it. Going on would compute npos + 1, which is 0, and the
        // same part would be tried for ever.
        if (end == std::string_view::npos) break;
        pattern.remove_prefix(end + 1);
    }
    return false;
}

void walk_folder(const std::string& folder, std::string_view pattern, bool recursive, std::vector<std::string>& files,
                 std::vector<WalkFailure>& failures) {
    // An explicit list of folders to visit, so that deep trees cost no machine stack.
    std::vector<std::string> pending{folder};
    // With subfolders a and b, b is pushed before a, so a and everything under it are done before
    // b.
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        platform::ErrorCode error = 0;
        const std::vector<platform::FolderEntry> entries = platform::list_folder(current, error);
        if (error != 0) {
            failures.push_back({current, platform::error_text(error)});
            continue;
        }
        std::vector<std::string> subfolders;
        for (const platform::FolderEntry& e : entries) {
            const std::string path = platform::join_path(current, e.name);
            if (e.is_file && matches_pattern(e.name, pattern)) files.push_back(path);
            if (e.is_folder && recursive) subfolders.push_back(path);
        }
        // Visited in name order: the stack takes them last first.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

std::vector<std::string> expand_wildcards(const std::string& argument) {
    const std::string name = platform::name_of(argument);
    // A wildcard in the folder part is not expanded: the argument comes back as it is.
    if (!has_wildcard(name) || has_wildcard(platform::folder_of(argument))) return {argument};
    // "a.xml" names a file in the current folder: its matches carry no folder either.
    const bool bare = name.size() == argument.size();
    const std::string folder = bare ? std::string(".") : platform::folder_of(argument);
    platform::ErrorCode error = 0;
    std::vector<std::string> matches;
    for (const platform::FolderEntry& e : platform::list_folder(folder, error))
        if (e.is_file && matches_glob(e.name, name)) matches.push_back(bare ? e.name : platform::join_path(folder, e.name));
    if (matches.empty()) matches.push_back(argument);
    return matches;
}

std::string batch_backup_name(const std::string& path) {
    return path + ".bak";
}

} // namespace nivlo::batch
