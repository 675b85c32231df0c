// The command line split by our own reading of the system's rules must give the arguments the
// system's CommandLineToArgvW gives, for every line: a file name read differently would be
// another file. Built and run only in the Windows build.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::wstring> system_split(const std::wstring& line) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> args;
    if (wide == nullptr) return args;
    for (int i = 0; i < count; ++i)
        args.emplace_back(wide[i]);
    ::LocalFree(wide);
    return args;
}

std::string shown(const std::wstring& line) {
    std::string out;
    for (wchar_t c : line)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return "[" + out + "]";
}

TEST(CommandLine, SplitsAsTheSystemDoes) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> args;
    };
    const Case cases[] = {
        {L"nivlo-cli.exe", {L"nivlo-cli.exe"}},
        {L"nivlo-cli.exe -s 2 a.xml", {L"nivlo-cli.exe", L"-s", L"2", L"a.xml"}},
        {L"\"C:\\Program Files\\nivlo\\nivlo-cli.exe\" x", {L"C:\\Program Files\\nivlo\\nivlo-cli.exe", L"x"}},
        // The name takes backslashes and quotes as they are; text after its closing quote starts
        // the next argument.
        {L"C:\\a\\\"b\" c", {L"C:\\a\\\"b\"", L"c"}},
        {L"\"a b\"c d", {L"a b", L"c", L"d"}},
        {L"p \t \"a b\"\t  c  ", {L"p", L"a b", L"c"}},
        {L"p \"\" x", {L"p", L"", L"x"}},
        {L"p C:\\folder\\ \"C:\\my folder\\\\\" \"C:\\my folder\\\"", {L"p", L"C:\\folder\\", L"C:\\my folder\\", L"C:\\my folder\""}},
        // Backslashes before a quote, an odd and an even number; elsewhere they are themselves.
        {L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}},
        {L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}},
        {L"p a\\\\\\\"b c\\\\\\\\\"d e\"", {L"p", L"a\\\"b", L"c\\\\d e"}},
        // Runs of quotes: the second right after a closing one is a quote, and the part stays quoted.
        {L"p \"a\"\"b\" c", {L"p", L"a\"b c"}},
        {L"p a\"b\"\" c d", {L"p", L"ab\"", L"c", L"d"}},
        {L"p a\"\"\"b c", {L"p", L"a\"b", L"c"}},
        {L" p x", {L"", L"p", L"x"}},
        {L"p \"a b", {L"p", L"a b"}},
        {L"p \"日本語 の 名前.xml\" ファイル.xml", {L"p", L"日本語 の 名前.xml", L"ファイル.xml"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nivlo::platform::split_command_line(c.line), c.args) << shown(c.line);
        EXPECT_EQ(system_split(c.line), c.args) << "the system: " << shown(c.line);
    }
}

TEST(CommandLine, AgreesWithTheSystemOnRandomLines) {
    // Lines of the characters the rules turn on, in every order.
    const wchar_t alphabet[] = {L'a', L'b', L' ', L'\t', L'"', L'"', L'\\', L'\\', L'x'};
    std::mt19937 random(20240104);
    for (int round = 0; round < 20000; ++round) {
        std::wstring line = (round % 3 == 0) ? L"\"p q\"" : L"p";
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i)
            line.push_back(alphabet[random() % (sizeof alphabet / sizeof alphabet[0])]);
        if (round % 5 == 0) line.insert(line.begin(), alphabet[random() % 9]);
        ASSERT_EQ(nivlo::platform::split_command_line(line), system_split(line)) << shown(line);
    }
}

} // namespace
