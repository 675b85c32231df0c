// The path rules of both systems. They are plain string rules, so the Windows ones are checked on
// every build, not only where Windows runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

using nivlo::platform::PathStyle;

// Each row gives one path, the rules to read it by, and the three answers expected from them.
struct PathRow {
    const char* path;
    PathStyle style;
    const char* folder;
    const char* name;
    bool absolute;
};

TEST(PlatformPaths, FolderNameAndAbsoluteness) {
    // Under the Windows rules a path is absolute only with a drive and a separator, or with a
    // server name. "C:a.xml" lacks the separator and "\a.xml" the drive, so both are relative. A
    // root keeps its separator: "C:\a.xml" is in "C:\", since "C:" alone means the drive's current
    // folder. Under the POSIX rules a backslash is an ordinary character of the name.
    const PathRow rows[] = {
        {"a.xml", PathStyle::posix, ".", "a.xml", false},
        {"/a.xml", PathStyle::posix, "/", "a.xml", true},
        {"/d/e/a.xml", PathStyle::posix, "/d/e", "a.xml", true},
        {"d\\a.xml", PathStyle::posix, ".", "d\\a.xml", false},
        {"C:\\data\\a.xml", PathStyle::windows, "C:\\data", "a.xml", true},
        {"C:/data/a.xml", PathStyle::windows, "C:/data", "a.xml", true},
        {"C:\\a.xml", PathStyle::windows, "C:\\", "a.xml", true},
        {"C:a.xml", PathStyle::windows, "C:", "a.xml", false},
        {"\\a.xml", PathStyle::windows, "\\", "a.xml", false},
        {"\\\\server\\share\\a.xml", PathStyle::windows, "\\\\server\\share", "a.xml", true},
        {"d\\e/a.xml", PathStyle::windows, "d\\e", "a.xml", false},
        {"a.xml", PathStyle::windows, ".", "a.xml", false},
        {"データ\\設定.xml", PathStyle::windows, "データ", "設定.xml", false},
    };
    for (const PathRow& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(nivlo::platform::folder_of(row.path, row.style), row.folder);
        EXPECT_EQ(nivlo::platform::name_of(row.path, row.style), row.name);
        EXPECT_EQ(nivlo::platform::is_absolute(row.path, row.style), row.absolute);
    }
}

TEST(PlatformPaths, JoinPutsOneSeparatorOfTheSystem) {
    struct Row {
        const char* folder;
        PathStyle style;
        const char* joined;
    };
    // A separator is added only where the folder does not already end in one, and either slash
    // counts on Windows. "C:" gets none, because "C:\a.xml" would be a different place from
    // "C:a.xml". An empty folder gives the bare name, not a path from the root.
    const Row rows[] = {
        {"/d", PathStyle::posix, "/d/a.xml"},
        {"/d/", PathStyle::posix, "/d/a.xml"},
        {"/", PathStyle::posix, "/a.xml"},
        {"C:\\d", PathStyle::windows, "C:\\d\\a.xml"},
        {"C:\\d\\", PathStyle::windows, "C:\\d\\a.xml"},
        {"C:/d/", PathStyle::windows, "C:/d/a.xml"},
        {"C:", PathStyle::windows, "C:a.xml"},
        {"", PathStyle::windows, "a.xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(nivlo::platform::join_path(row.folder, "a.xml", row.style), row.joined);
    }
}

} // namespace
