// The native window under test: created for real, driven through its own messages (clicks, text
// changes, drops), and checked by what it shows and what it does to the files.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qm_f_data_module.h"
#include "stream.h"
#include "texts.h"
#include "win32_main_form.h"
#include "window_texts.h"

namespace {

namespace fs = std::filesystem;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
const std::string kMessy = "<r><a>x</a></r>";

std::wstring widen(const std::string& text) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                          nullptr);
    return text;
}

std::string text_of(HWND control) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

std::string read_bytes(const std::string& path) {
    nivlo::MemoryStream bytes;
    bytes.load_from_file(path);
    return std::string(bytes.data());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    nivlo::FileStream out(path, nivlo::FileStream::Mode::create_new);
    out.write_all(bytes);
    out.close();
}

bool checked(HWND button) {
    return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The window on a fresh folder, its message boxes recorded instead of shown.
class Win32Window : public ::testing::Test {
  protected:
    using Id = Win32MainForm::ControlId;

    Win32Window() {
        m_folder = fs::temp_directory_path() /
                   fs::path(u8"nivlo 窓-" + std::u8string(reinterpret_cast<const char8_t*>(
                                                std::to_string(::GetCurrentProcessId()).c_str())));
        fs::create_directories(m_folder);
    }
    ~Win32Window() override {
        m_form.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    void open(std::vector<std::string> arguments = {}) {
        m_form = std::make_unique<Win32MainForm>(m_job, std::move(arguments));
        m_form->set_message_box_runner([this](HWND, const std::wstring& text, UINT) {
            boxes.push_back(narrow(text));
            return IDOK;
        });
        ASSERT_TRUE(m_form->create());
        m_form->show(SW_SHOWNOACTIVATE);
        pump();
    }
    // Delivers what is queued, as the message loop would.
    static void pump() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    HWND control(Id id) const { return m_form->control(id); }
    void click(Id id) {
        ::SendMessageW(control(id), BM_CLICK, 0, 0);
        pump();
    }
    void type(Id id, const std::string& text) {
        ::SetWindowTextW(control(id), widen(text).c_str());
        pump();
    }
    // A drop of paths at a point of the client area, the way the shell sends one.
    void drop(const std::vector<std::string>& paths, POINT at) {
        std::wstring list;
        for (const std::string& path : paths)
            list += widen(path) + L'\0';
        list += L'\0';
        HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
        auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
        header->pFiles = sizeof(DROPFILES);
        header->pt = at;
        header->fNC = FALSE;
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                    list.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        ::SendMessageW(m_form->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        pump();
    }
    std::string path(const std::string& name) const {
        std::u8string u8(name.begin(), name.end());
        const std::u8string full = (m_folder / fs::path(u8)).u8string();
        return std::string(full.begin(), full.end());
    }
    RECT client_rect(Id id) const {
        RECT r{};
        ::GetWindowRect(control(id), &r);
        ::MapWindowPoints(nullptr, m_form->handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    TFQmFDataModule m_job;
    std::unique_ptr<Win32MainForm> m_form;
    std::vector<std::string> boxes;
    fs::path m_folder;
};

TEST_F(Win32Window, StartsWithTheDefaultsAndTheJapaneseTexts) {
    open();
    EXPECT_EQ(text_of(m_form->handle()), "Nivlo");
    const std::pair<Id, std::string_view> captions[] = {
        {Id::kLabel1, nivlo::text::kFileLabel},         {Id::kIndentGroup, nivlo::text::kIndentCaption},
        {Id::kTabItem, nivlo::text::kTabItem},          {Id::kSpaceItem, nivlo::text::kSpaceItem},
        {Id::kStartButton, nivlo::text::kStartCaption}, {Id::kBackupCheck, nivlo::text::kBackupCaption},
    };
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(text_of(control(id)), caption);
    EXPECT_TRUE(checked(control(Id::kTabItem)));
    EXPECT_FALSE(checked(control(Id::kSpaceItem)));
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kSpaceEdit)));
    EXPECT_EQ(text_of(control(Id::kSpaceEdit)), "2");
    EXPECT_FALSE(checked(control(Id::kBackupCheck)));
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kBackupEdit)));
    EXPECT_EQ(text_of(control(Id::kFileEdit)), "");
    EXPECT_EQ(m_form->status_text(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Win32Window, GeometryAnchorsAndStatusPanels) {
    open();
    // At 96 dots per inch the design positions hold exactly (captions may only grow rightwards).
    RECT client{};
    ::GetClientRect(m_form->handle(), &client);
    EXPECT_EQ(client.right, 426);
    EXPECT_EQ(client.bottom, 272);
    const RECT start = client_rect(Id::kStartButton);
    EXPECT_EQ(start.left, 320);
    EXPECT_EQ(start.top, 218);
    const RECT backup = client_rect(Id::kBackupEdit);
    EXPECT_EQ(backup.left, 16);
    EXPECT_EQ(backup.right, 409);
    int parts[2] = {};
    ASSERT_EQ(::SendMessageW(control(Id::kStatusBar), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts)), 2);
    EXPECT_EQ(parts[0], 100);
    EXPECT_EQ(parts[1], 150);

    // Wider and taller by 100: right-anchored controls move, left-and-right ones stretch.
    RECT outer{};
    ::GetWindowRect(m_form->handle(), &outer);
    ::SetWindowPos(m_form->handle(), nullptr, 0, 0, outer.right - outer.left + 100,
                   outer.bottom - outer.top + 100, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    EXPECT_EQ(client_rect(Id::kStartButton).left, 420);
    EXPECT_EQ(client_rect(Id::kStartButton).top, 318);
    EXPECT_EQ(client_rect(Id::kBackupEdit).right, 509);
    EXPECT_EQ(client_rect(Id::kBackupCheck).top, 160);
}

TEST_F(Win32Window, StartButtonReindentsWithTheBackupAndSaysSo) {
    open();
    const std::string file = path("データ.xml");
    write_bytes(file, kMessy);
    type(Id::kFileEdit, file);
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("データ.bak"));
    click(Id::kBackupCheck);
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kBackupEdit)));
    click(Id::kSpaceItem);
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kSpaceEdit)));
    ::SendMessageW(control(Id::kSpaceUpDown), UDM_SETPOS32, 0, 4);
    click(Id::kStartButton);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusDone);
    EXPECT_EQ(read_bytes(file), kDeclaration + "<r>\r\n    <a>x</a>\r\n</r>\r\n");
    EXPECT_EQ(read_bytes(path("データ.bak")), kMessy);

    // A file that does not load: the job's box, then the failure text; the file is untouched.
    write_bytes(path("bad.xml"), "<r><a></r>");
    type(Id::kFileEdit, path("bad.xml"));
    click(Id::kTabItem);
    click(Id::kStartButton);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusFailed);
    EXPECT_EQ(read_bytes(path("bad.xml")), "<r><a></r>");
}

TEST_F(Win32Window, AMissingFileGetsTheBoxAndNothingElse) {
    open();
    type(Id::kFileEdit, path("nowhere.xml"));
    ::SendMessageW(control(Id::kStatusBar), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"before"));
    click(Id::kStartButton);
    EXPECT_EQ(boxes, std::vector<std::string>{std::string(nivlo::text::kXmlFileNotFound)});
    EXPECT_EQ(m_form->status_text(), "before");
}

TEST_F(Win32Window, OneCommandLineArgumentIsTheFile) {
    open({"C:\\data.v2\\settings"});
    EXPECT_EQ(text_of(control(Id::kFileEdit)), "C:\\data.v2\\settings");
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), "C:\\data.v2\\settings.bak");
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kBackupEdit)));
}

TEST_F(Win32Window, DropsOntoTheWindowAndOntoTheFileField) {
    open();
    const std::string first = path("first.xml");
    const std::string second = path("second.xml");
    write_bytes(first, kMessy);
    write_bytes(second, kMessy);
    const POINT on_window{200, 230};
    drop({path("")}, on_window);
    EXPECT_EQ(text_of(control(Id::kFileEdit)), "") << "a folder is ignored";
    drop({first, second}, on_window);
    EXPECT_EQ(text_of(control(Id::kFileEdit)), first);
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("first.bak"));
    const RECT field = client_rect(Id::kFileEdit);
    drop({path("not yet.xml")}, POINT{field.left + 5, field.top + 5});
    EXPECT_EQ(text_of(control(Id::kFileEdit)), path("not yet.xml")) << "the field takes any path";
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("not yet.bak"));
}

} // namespace
