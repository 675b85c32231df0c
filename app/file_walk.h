// Which files a batch re-indents: the files named, and the files in the folders named whose
// names match a pattern, found the same way by the window and by nivlo-cli.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nivlo::batch {

// The kinds of XML our users keep: generic XML, configuration, XAML, project and build files,
// resources, pictures, schemas and style sheets, property lists and manifests.
inline constexpr std::string_view kDefaultPattern =
    "*.xml;*.config;*.xaml;*.csproj;*.vbproj;*.vcxproj;*.props;*.targets;*.resx;*.svg;*.xsd;*.xsl;*.xslt;"
    "*.plist;*.manifest";

// Whether name (no folder) matches one of pattern's ";"-separated parts, where "*" stands for
// any run of characters and "?" for any one; letter case is ignored (ASCII), as file systems of
// Windows and the users who name files ".XML" expect.
bool matches_pattern(std::string_view name, std::string_view pattern);

// A folder that could not be read, and why.
struct WalkFailure {
    std::string folder;
    std::string reason;
};

// Appends to files the files in folder whose names match pattern, in name order, then those of
// its subfolders when recursive (each subfolder after the files of its parent). A folder that
// cannot be read is noted in failures, and the walk goes on.
void walk_folder(const std::string& folder, std::string_view pattern, bool recursive, std::vector<std::string>& files,
                 std::vector<WalkFailure>& failures);

// The paths a command-line argument with "*" or "?" in its last part names, in name order
// (Windows programs expand their own wildcards); the argument itself when it has none or
// nothing matches, so that it is reported as missing.
std::vector<std::string> expand_wildcards(const std::string& argument);

// The backup of a file in a batch: its whole name and ".bak" ("app.config.bak"), so that no
// two files of a folder share one.
std::string batch_backup_name(const std::string& path);

} // namespace nivlo::batch
