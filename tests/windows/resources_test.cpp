// What Explorer shows of the two programs: their version texts in Japanese and in English, and
// their icon at the sizes it is drawn at, read from the built executables beside this test.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace {

// The first conversion call has no buffer and only returns the number of wide characters, the
// second fills a string of that size. Since the length is passed explicitly, no terminator is
// counted or stored, and an empty text gives an empty result.
std::wstring widen(const std::string& text) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The length returned by GetModuleFileNameW cuts the buffer down to the real path. Everything
// after the last separator is then replaced: C:\out\test.exe with nivlo.exe gives
// C:\out\nivlo.exe.
std::wstring beside_this_test(const wchar_t* name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// A program's version resource, read as Explorer reads it.
class VersionInfo {
  public:
    // A size of 0, for a missing file or one without a version resource, and a failed read both
    // leave the bytes empty. Callers check found() before they query anything.
    explicit VersionInfo(const std::wstring& program) {
        DWORD ignored = 0;
        m_bytes.resize(::GetFileVersionInfoSizeW(program.c_str(), &ignored));
        if (m_bytes.empty() ||
            !::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(m_bytes.size()), m_bytes.data()))
            m_bytes.clear();
    }
    bool found() const { return !m_bytes.empty(); }
    // The languages and code pages the texts are given in, as "041104b0".
    std::vector<std::wstring> translations() const {
        void* data = nullptr;
        UINT size = 0;
        std::vector<std::wstring> out;
        if (!::VerQueryValueW(m_bytes.data(), L"\\VarFileInfo\\Translation", &data, &size)) return out;
        const auto* pairs = static_cast<const WORD*>(data);
        // The size is in bytes here: two translations take 8 bytes, or 4 words, so i is 0 and then
        // 2. A leftover single word is not read as a pair.
        for (UINT i = 0; i + 1 < size / sizeof(WORD); i += 2) {
            // Eight hex digits and the terminator: the words 0x0411 and 0x04B0 become "041104b0",
            // the form text() needs for its block.
            wchar_t block[9];
            ::wsprintfW(block, L"%04x%04x", pairs[i], pairs[i + 1]);
            out.push_back(block);
        }
        return out;
    }
    std::wstring text(const std::wstring& block, const wchar_t* name) const {
        void* data = nullptr;
        UINT size = 0;
        const std::wstring key = L"\\StringFileInfo\\" + block + L"\\" + name;
        if (!::VerQueryValueW(m_bytes.data(), key.c_str(), &data, &size) || size == 0) return L"<none>";
        return std::wstring(static_cast<const wchar_t*>(data));
    }
    // The fixed part's file version as "major.minor.patch".
    std::wstring file_version() const {
        void* data = nullptr;
        UINT size = 0;
        if (!::VerQueryValueW(m_bytes.data(), L"\\", &data, &size) || size < sizeof(VS_FIXEDFILEINFO))
            return L"<none>";
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(data);
        // Each DWORD packs two 16-bit numbers: 0x00010002 and 0x00030000 give "1.2.3". The fourth
        // number, the low word of dwFileVersionLS, is left out.
        return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
               std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    }

  private:
    // The raw version resource. VerQueryValueW returns pointers into these bytes, so its results
    // are never freed and must be copied out while this object lives.
    std::vector<BYTE> m_bytes;
};

TEST(ProgramResources, VersionTextsInJapaneseAndEnglishAndTheIcon) {
    struct Case {
        const wchar_t* program;
        std::string description_ja;
        std::string description_en;
    };
    const Case cases[] = {
        {L"nivlo.exe", "XML ファイルのインデント整形", "Re-indents XML files"},
        {L"nivlo-cli.exe", "XML ファイルのインデント整形 (コマンド ライン)", "Re-indents XML files (command line)"},
    };
    const std::wstring version = widen(NIVLO_VERSION);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description_en));
        const std::wstring program = beside_this_test(c.program);
        const VersionInfo info(program);
        ASSERT_TRUE(info.found());
        // The order counts too: Japanese first, then English.
        EXPECT_EQ(info.translations(), (std::vector<std::wstring>{L"041104b0", L"040904b0"}));
        EXPECT_EQ(info.file_version(), version);
        for (const auto& [block, description] :
             {std::pair{L"041104b0", c.description_ja}, std::pair{L"040904b0", c.description_en}}) {
            EXPECT_EQ(info.text(block, L"FileDescription"), widen(description));
            EXPECT_EQ(info.text(block, L"ProductName"), L"Nivlo");
            EXPECT_EQ(info.text(block, L"FileVersion"), version);
            EXPECT_EQ(info.text(block, L"ProductVersion"), version);
            EXPECT_EQ(info.text(block, L"OriginalFilename"), c.program);
        }

        // The icon at each size it is drawn at: a picture of that size, not a stretched other.
        HMODULE module = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // Mapped as a data file, the program serves only as a source of resources and none of its
        // code runs.
        ASSERT_NE(module, nullptr);
        for (int side : {16, 24, 32, 48, 256}) {
            HICON icon = static_cast<HICON>(
                ::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
            ASSERT_NE(icon, nullptr) << side;
            // GetIconInfo creates new colour and mask bitmaps that the caller owns, so both are
            // deleted along with the icon before the next size.
            ICONINFO parts{};
            ASSERT_TRUE(::GetIconInfo(icon, &parts));
            BITMAP picture{};
            ::GetObjectW(parts.hbmColor, sizeof picture, &picture);
            EXPECT_EQ(picture.bmWidth, side);
            EXPECT_EQ(picture.bmHeight, side);
            ::DeleteObject(parts.hbmColor);
            ::DeleteObject(parts.hbmMask);
            ::DestroyIcon(icon);
        }
        ::FreeLibrary(module);
    }
}

} // namespace
