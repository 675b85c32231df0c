// What the window remembers: the values read back from what was stored, and what a missing,
// corrupt or hand-edited store gives.
#include <gtest/gtest.h>

#include <string>

#include "file_walk.h"
#include "window_settings.h"

namespace {

using namespace nivlo::settings;

// Sends one record through the whole chain: values_of, ini_text, parse_ini, settings_from_values.
// Every value set here differs from what an empty INI gives in the next test, so a field lost on
// the way shows up as its default. A new setting needs a line in both halves, with a value that is
// not its default.
TEST(WindowSettings, ValuesReadBackAsStored) {
    WindowSettings s = default_settings();
    s.spaces = true;
    s.space_count = 4;
    s.backup = true;
    // The semicolon must survive inside a value, although a line that begins with one is a
    // comment; the name after it is not ASCII.
    s.pattern = "*.xml;*.資料";
    s.subfolders = true;
    // A negative left edge is a valid place and has to come back as -20, unlike a negative indent,
    // which falls back.
    s.place = WindowPlace{-20, 30, 640, 520};
    s.keep_text = true;
    s.line_end = LineEnd::keep;
    s.blank_lines = 2;
    s.attribute_breaks = true;
    const WindowSettings back = settings_from_values(parse_ini(ini_text(values_of(s))));
    EXPECT_TRUE(back.spaces);
    EXPECT_EQ(back.space_count, 4);
    EXPECT_TRUE(back.backup);
    EXPECT_EQ(back.pattern, "*.xml;*.資料");
    EXPECT_TRUE(back.subfolders);
    EXPECT_TRUE(back.keep_text);
    EXPECT_EQ(back.line_end, LineEnd::keep);
    EXPECT_EQ(back.blank_lines, 2);
    EXPECT_TRUE(back.attribute_breaks);
    // ASSERT, because reading through an empty optional below would be undefined.
    ASSERT_TRUE(back.place.has_value());
    EXPECT_EQ(back.place->left, -20);
    EXPECT_EQ(back.place->top, 30);
    EXPECT_EQ(back.place->width, 640);
    EXPECT_EQ(back.place->height, 520);

    // A tab is stored as such, and no place is stored when none is known.
    const Values values = values_of(default_settings());
    // Keys are "Section/Key". at() throws when the key is absent, which also fails the test.
    EXPECT_EQ(values.at("Settings/Indent"), "tab");
    EXPECT_EQ(values.count("Window/Left"), 0u);
}

TEST(WindowSettings, EachBadValueFallsBackToItsDefaultAlone) {
    struct Row {
        const char* name;
        const char* ini;
        bool spaces;
        int space_count;
        bool backup;
        std::string pattern;
        bool place;
    };
    const std::string standard(nivlo::batch::kDefaultPattern);
    // One key feeds two fields: Indent=3 gives spaces true and count 3, while "tab" or a bad
    // number gives false and 2. Fields fall back singly, so Indent=1000 with Backup=1 still turns
    // the backup on. The place is all or nothing: Width=5, or no Height, drops the other sides
    // too.
    const Row rows[] = {
        {"empty", "", false, 2, false, standard, false},
        {"not an INI at all", "\x01\x02garbage\xff\r\n=\r\n[", false, 2, false, standard, false},
        {"keys outside any section", "Indent=4\nBackup=1\n", false, 2, false, standard, false},
        {"all good, with a byte-order mark and CR LF",
         "\xEF\xBB\xBF[Settings]\r\nIndent=3\r\nBackup=true\r\nPattern=*.svg\r\n"
         "[Window]\r\nLeft=1\r\nTop=2\r\nWidth=500\r\nHeight=400\r\n",
         true, 3, true, "*.svg", true},
        {"spaces out of range", "[Settings]\nIndent=1000\nBackup=1\n", false, 2, true, standard, false},
        {"spaces not a number", "[Settings]\nIndent=4x\n", false, 2, false, standard, false},
        {"a negative count", "[Settings]\nIndent=-1\n", false, 2, false, standard, false},
        {"backup neither 0 nor 1", "[Settings]\nBackup=yes please\nIndent=tab\n", false, 2, false, standard,
         false},
        {"an empty pattern", "[Settings]\nPattern=  \n", false, 2, false, standard, false},
        {"a pattern with a control character", "[Settings]\nPattern=*.xml\x01\n", false, 2, false, standard,
         false},
        {"a window too small", "[Window]\nLeft=1\nTop=2\nWidth=5\nHeight=400\n", false, 2, false, standard,
         false},
        {"a window with a side missing", "[Window]\nLeft=1\nTop=2\nWidth=500\n", false, 2, false, standard,
         false},
        {"a window far off any screen", "[Window]\nLeft=99999\nTop=2\nWidth=500\nHeight=400\n", false, 2,
         false, standard, false},
        {"comments and spaces around", "; note\n[ Settings ]\n  Indent = 8 \n# more\n", true, 8, false,
         standard, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WindowSettings s = settings_from_values(parse_ini(row.ini));
        EXPECT_EQ(s.spaces, row.spaces);
        EXPECT_EQ(s.space_count, row.space_count);
        EXPECT_EQ(s.backup, row.backup);
        EXPECT_EQ(s.pattern, row.pattern);
        EXPECT_EQ(s.place.has_value(), row.place);
        // No row sets the subfolders key, so the default must hold throughout.
        EXPECT_FALSE(s.subfolders);
    }
    // The options: each out-of-range value is its default.
    for (const char* ini : {"[Settings]\nLineEnd=cr\nBlankLines=100\nKeepText=2\nAttributeBreaks=\n", ""}) {
        // The empty INI runs through the same checks, which ties the fallback for a bad value to
        // the one for an absent key.
        const WindowSettings s = settings_from_values(parse_ini(ini));
        EXPECT_EQ(s.line_end, LineEnd::crlf);
        EXPECT_EQ(s.blank_lines, 0);
        EXPECT_FALSE(s.keep_text);
        EXPECT_FALSE(s.attribute_breaks);
    }
    // 99 is the largest count taken; 100 above falls back to 0.
    const WindowSettings lf = settings_from_values(parse_ini("[Settings]\nLineEnd=lf\nBlankLines=99\n"));
    EXPECT_EQ(lf.line_end, LineEnd::lf);
    EXPECT_EQ(lf.blank_lines, 99);
}

} // namespace
