// The native window under test: created for real, driven through its own messages (clicks, text
// changes, drops, arguments), and checked by what it shows and what it does to the files.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "file_walk.h"
#include "qm_f_data_module.h"
#include "stream.h"
#include "texts.h"
#include "win32_form_parts.h"
#include "win32_main_form.h"
#include "window_texts.h"

namespace {

namespace fs = std::filesystem;

// Expected at the head of the results below although kMessy has no declaration of its own: the job
// adds one, ended by CR LF.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
// One nested element with no line breaks, so any reformatting changes the bytes and shows exactly
// one level of indent.
const std::string kMessy = "<r><a>x</a></r>";

using nivlo::win32::narrow;
using nivlo::win32::widen;

// GetWindowTextW writes a closing null, so the buffer has one character more than the text; the
// resize to the returned count drops it again. An empty control gives an empty string.
std::string text_of(HWND control) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

// Gives the raw bytes, so the comparisons below also cover line ends and the encoding.
std::string read_bytes(const std::string& path) {
    nivlo::MemoryStream bytes;
    bytes.load_from_file(path);
    return std::string(bytes.data());
}

// The file is opened as create_new, so a test that uses a path a second time removes the old file
// first.
void write_bytes(const std::string& path, const std::string& bytes) {
    nivlo::FileStream out(path, nivlo::FileStream::Mode::create_new);
    out.write_all(bytes);
    out.close();
}

bool checked(HWND button) {
    return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The result is never empty: "a\n\nb" gives "a", "" and "b", an empty text gives one empty line,
// and a text ending in a line break gives a last empty line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    lines.push_back(text.substr(from));
    return lines;
}

// The width a text takes in a control's own font.
int text_width(HWND control, const std::string& text) {
    const std::wstring wide = widen(text);
    HDC dc = ::GetDC(control);
    // A fresh device context does not carry the control's font, so without this the text would be
    // measured in another one. The old font goes back in before the context is released.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return extent.cx;
}

// <?xml version="1.0" encoding="Shift_JIS"?> <データ> <項目></項目2> </データ>, one a line: the
// names are double-byte, and the box must show them decoded, not as the file's bytes.
const std::string kMismatchedShiftJis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
                                        "<\x83\x66\x81\x5b\x83\x5e>\r\n"
                                        "<\x8d\x80\x96\xda></\x8d\x80\x96\xda"
                                        "2>\r\n"
                                        "</\x83\x66\x81\x5b\x83\x5e>\r\n";

// The window on a fresh folder, its message boxes recorded instead of shown.
class Win32Window : public ::testing::Test {
  protected:
    using Id = Win32MainForm::ControlId;

    Win32Window() {
        // The process id keeps suites running side by side out of each other's folder. The space
        // and the Japanese character take every path in these tests through quoting-sensitive and
        // non-ASCII names. The digits are plain ASCII, so the cast to char8_t changes nothing.
        m_folder = fs::temp_directory_path() /
                   fs::path(u8"nivlo 窓-" + std::u8string(reinterpret_cast<const char8_t*>(
                                                std::to_string(::GetCurrentProcessId()).c_str())));
        fs::create_directories(m_folder);
    }
    // The window goes first, before its folder and settings file are removed. The error_code
    // overloads keep a failed removal from throwing out of the destructor.
    ~Win32Window() override {
        m_form.reset();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
        fs::remove(settings_path(), ignored);
    }
    // Beside the folder, so that the files in it are only the test's own.
    fs::path settings_path() const {
        // The += adds to the name itself, where /= would put the file inside the folder: "nivlo
        // 窓-42" becomes "nivlo 窓-42.ini". The cancel test, which lists the folder, depends on
        // this.
        fs::path file = m_folder;
        file += u8".ini";
        return file;
    }
    // Copies the UTF-8 bytes from char8_t to char unchanged, as the window's constructor and
    // write_bytes take plain strings.
    std::string settings_file() const {
        const std::u8string name = settings_path().u8string();
        return std::string(name.begin(), name.end());
    }

    // The runner is set before create(), so that a box put up during creation is recorded too and
    // cannot block the run. A test that opens a second window resets m_form first. A failed
    // assertion here leaves only this function, not the test that called it.
    void open(std::vector<std::string> arguments = {}) {
        m_form = std::make_unique<Win32MainForm>(m_job, std::move(arguments), settings_file());
        m_form->set_message_box_runner([this](HWND, const std::wstring& text, UINT flags) {
            boxes.push_back(narrow(text));
            box_flags.push_back(flags);
            // Every box is answered at once with IDOK. For a yes/no question that is not IDYES,
            // and the close during a running job relies on it.
            return IDOK;
        });
        ASSERT_TRUE(m_form->create());
        m_form->show(SW_SHOWNOACTIVATE);
        pump();
    }
    // Delivers what is queued, as the message loop would.
    static void pump() {
        // PeekMessageW returns when the queue is empty, where GetMessageW would wait. The null
        // window takes in messages for all of this thread's windows, the child controls and the
        // tooltip included.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    HWND control(Id id) const { return m_form->control(id); }
    void click(Id id) {
        ::SendMessageW(control(id), BM_CLICK, 0, 0);
        // The click itself is sent and has been handled by now; this delivers whatever its
        // handling posted.
        pump();
    }
    // Presses the start button and waits until the job's end is shown.
    void start() {
        click(Id::kStartButton);
        wait_for_job();
    }
    // Pumps while it waits, so the window goes on handling messages during the job, and once more
    // at the end for what arrived last. After 120000 rounds of at least about a millisecond it
    // returns even with the job still running, and the caller's checks have to show that.
    void wait_for_job() {
        for (int i = 0; i < 120000 && m_form->job_running(); ++i) {
            pump();
            ::Sleep(1);
        }
        pump();
    }
    // Replaces the whole text in one go, and the pump lets dependent fields follow before the test
    // reads them, as the backup name does after the file name.
    void type(Id id, const std::string& text) {
        ::SetWindowTextW(control(id), widen(text).c_str());
        pump();
    }
    // A drop of paths at a point of the client area, the way the shell sends one.
    void drop(const std::vector<std::string>& paths, POINT at) {
        // The list is each path closed by a null, then one more null to end it: "a" and "b" become
        // a, null, b, null, null. The nulls are appended as characters because they must count in
        // size().
        std::wstring list;
        for (const std::string& path : paths)
            list += widen(path) + L'\0';
        list += L'\0';
        // One block holds the header and, right behind it, the list. GHND gives movable, zeroed
        // memory, which is why it must be locked before writing.
        HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
        auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
        // The offset from the start of the block to the first path.
        header->pFiles = sizeof(DROPFILES);
        header->pt = at;
        // The point is in client coordinates. A true value here would mean screen coordinates in
        // the non-client area.
        header->fNC = FALSE;
        // Marks the list as UTF-16; otherwise it would be read as ANSI text.
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                    list.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        ::SendMessageW(m_form->handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        // The block is not freed here: by the shell's convention the window that receives a drop
        // releases it with DragFinish.
        pump();
    }
    // Takes and returns UTF-8. Going through char8_t makes fs::path read the name as UTF-8; from
    // plain char it would use the system's code page and spoil the Japanese names.
    std::string path(const std::string& name) const {
        std::u8string u8(name.begin(), name.end());
        const std::u8string full = (m_folder / fs::path(u8)).u8string();
        return std::string(full.begin(), full.end());
    }
    std::string part_text(int part) const {
        HWND status = control(Id::kStatusBar);
        const LRESULT length = ::SendMessageW(status, SB_GETTEXTLENGTHW, part, 0);
        // Only the low word is the length, as the high word tells how the part is drawn. The extra
        // character takes the closing null and is cut off again below.
        std::wstring text(static_cast<std::size_t>(LOWORD(length)) + 1, L'\0');
        ::SendMessageW(status, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(text.data()));
        text.resize(LOWORD(length));
        return narrow(text);
    }
    // Parts count from 0, so 1 is the second panel. The rectangle is in the status bar's own
    // coordinates, not the window's.
    RECT part_rect(int part) const {
        RECT r{};
        ::SendMessageW(control(Id::kStatusBar), SB_GETRECT, part, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // The tip of the tool the window's tooltip finds in the middle of the second panel.
    std::string detail_tip() const {
        // Asks the tooltip control directly, without moving the pointer or waiting. An empty
        // result means that a tool is there with no text, while "<no tool>" means that none covers
        // the point.
        const RECT panel = part_rect(1);
        TTHITTESTINFOW hit{};
        hit.hwnd = control(Id::kStatusBar);
        hit.pt = POINT{(panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2};
        hit.ti.cbSize = sizeof hit.ti;
        if (!::SendMessageW(m_form->tooltip(), TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)))
            return "<no tool>";
        std::wstring text(1024, L'\0');
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // The window and id that the hit test found name the tool whose text is fetched next.
        tool.hwnd = hit.ti.hwnd;
        tool.uId = hit.ti.uId;
        tool.lpszText = text.data();
        ::SendMessageW(m_form->tooltip(), TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
        // The buffer is 1024 characters long whatever the tip's length, so it is cut at the first
        // null; the rest would make every comparison fail.
        text.resize(std::wcslen(text.c_str()));
        return narrow(text);
    }
    // The tip that pops up once the pointer rests on the second panel, as the user sees it.
    std::string hovered_tip() const {
        // Above the windows of the suites running beside this one on the same screen.
        ::SetWindowPos(m_form->handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        const RECT panel = part_rect(1);
        // Kept in the status bar's coordinates for the mouse messages, while the copy in at is
        // turned into screen coordinates for the real pointer.
        const POINT local{(panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2};
        POINT at = local;
        ::ClientToScreen(control(Id::kStatusBar), &at);
        ::SetCursorPos(at.x, at.y);
        ::PostMessageW(control(Id::kStatusBar), WM_MOUSEMOVE, 0, MAKELPARAM(local.x, local.y));
        // The tooltip control serves every control's tip: on a busy machine the tip of a control
        // the pointer passed over before may still be up. Only the panel's own tip counts.
        for (int i = 0; i < 100; ++i) {
            // The tip is shown by a timer in this same thread, so it can only appear while
            // messages are pumped. A hundred rounds of 50 ms allow at least about five seconds.
            pump();
            ::Sleep(50);
            if (!::IsWindowVisible(m_form->tooltip())) continue;
            std::wstring text(1024, L'\0');
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.lpszText = text.data();
            ::SendMessageW(m_form->tooltip(), TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
            ::SendMessageW(m_form->tooltip(), TTM_POP, 0, 0);
            // The text is already in the buffer when the tip is popped, so it can still be
            // returned. For another tool's tip the popping clears the way, and the mouse move is
            // posted again to bring up the panel's own.
            if (tool.uId == nivlo::win32::kDetailTool) {
                text.resize(std::wcslen(text.c_str()));
                return narrow(text);
            }
            ::PostMessageW(control(Id::kStatusBar), WM_MOUSEMOVE, 0, MAKELPARAM(local.x, local.y));
        }
        return "<not shown>";
    }
    // The second panel shows its whole text: the panel's edges and the status bar's indent
    // besides the text itself.
    void expect_detail_fits() const {
        const RECT panel = part_rect(1);
        // With a text 48 pixels wide the panel must be at least 54 wide.
        EXPECT_GE(panel.right - panel.left, text_width(control(Id::kStatusBar), part_text(1)) + 6)
            << part_text(1);
        RECT bar{};
        ::GetClientRect(control(Id::kStatusBar), &bar);
        // The panel may not get its width by running past the end of the bar.
        EXPECT_LE(panel.right, bar.right);
    }
    // The list's rows as "path | result".
    std::vector<std::string> rows() const {
        // Reads what the list control itself holds, so the order and the texts are those on the
        // screen. A row without a result yet gives "path | ".
        HWND list = control(Id::kFileList);
        std::vector<std::string> out;
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::string shown;
            for (int column = 0; column < 2; ++column) {
                std::wstring text(2048, L'\0');
                LVITEMW item{};
                // Column 0 is the path and column 1 the result; the row travels in wParam.
                item.iSubItem = column;
                item.pszText = text.data();
                item.cchTextMax = static_cast<int>(text.size());
                // The message returns the number of characters copied, without the null, so the
                // resize leaves exactly the cell's text.
                text.resize(static_cast<std::size_t>(
                    ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item))));
                shown += (column == 0 ? "" : " | ") + narrow(text);
            }
            out.push_back(shown);
        }
        return out;
    }
    std::string folder() const {
        const std::u8string full = m_folder.u8string();
        return std::string(full.begin(), full.end());
    }
    RECT client_rect(Id id) const {
        // GetWindowRect gives screen coordinates. Mapping from the null window, which stands for
        // the screen, turns both corners into the form's client coordinates; the 2 is the number
        // of points in a RECT.
        RECT r{};
        ::GetWindowRect(control(id), &r);
        ::MapWindowPoints(nullptr, m_form->handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // Declared before m_form, which is built on it, so that it is also destroyed after the form.
    TFQmFDataModule m_job;
    std::unique_ptr<Win32MainForm> m_form;
    // The texts of the boxes in the order they came up, with the flags at the same index in
    // box_flags. Nothing empties them between steps unless the test does.
    std::vector<std::string> boxes;
    std::vector<UINT> box_flags;
    fs::path m_folder;
};

// Opened without arguments, the form must show its defaults. The number of spaces already reads 2
// while its field is disabled, because the tab item is the one chosen.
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

TEST_F(Win32Window, TheLayoutFollowsTheFontAndTheResolution) {
    struct Case {
        UINT dpi;
        int font_pixels;
    };
    // The first three raise the resolution with one font, the last two the font. All run on the
    // same window in turn, so going from 192 back to 96 dpi also tests shrinking.
    const Case cases[] = {{96, 12}, {144, 12}, {192, 12}, {96, 17}, {120, 20}};
    open();
    HWND window = m_form->handle();
    // Whether a control sits inside the indent group, the one control others lie on.
    auto in_group = [](int id) {
        return id == Id::kTabItem || id == Id::kSpaceItem || id == Id::kSpaceEdit || id == Id::kSpaceUpDown;
    };
    // A spin field and its up-down control, which rides on the field's edge.
    auto spin_pair = [](int a, int b) {
        return (a == Id::kSpaceEdit && b == Id::kSpaceUpDown) || (a == Id::kSpaceUpDown && b == Id::kSpaceEdit) ||
               (a == Id::kBlankEdit && b == Id::kBlankUpDown) || (a == Id::kBlankUpDown && b == Id::kBlankEdit);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.font_pixels) + " pixels");
        // As the system tells a window moved to a screen of another resolution.
        RECT outer{};
        ::GetWindowRect(window, &outer);
        // The suggested rectangle is just the present one, so a window that only obeyed it would
        // keep its old size and fail the natural size checks below.
        RECT suggested{outer.left, outer.top, outer.left + outer.right - outer.left,
                       outer.top + outer.bottom - outer.top};
        ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        // Set after the message, so that the case's font is the one in force whatever the change
        // of resolution chose.
        m_form->set_font_pixels(c.font_pixels);
        pump();
        RECT client{};
        ::GetClientRect(window, &client);
        EXPECT_EQ(client.right, m_form->natural_client_size().width);
        EXPECT_EQ(client.bottom, m_form->natural_client_size().height);
        RECT status{};
        ::GetWindowRect(control(Id::kStatusBar), &status);
        const int above_status = client.bottom - (status.bottom - status.top);
        // The room for a check mark at this resolution plus a gap of 3 pixels at 96 dpi. MulDiv
        // rounds to the nearest, so the gap is 5 at 144 dpi (4.5 rounded up) and 6 at 192.
        const int mark = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, c.dpi) + ::MulDiv(3, c.dpi, 96);

        std::vector<HWND> children;
        // Walks direct children only, so the progress bar, which is a child of the status bar, is
        // not among them. The status bar is left out because the others are held to the area above
        // it.
        for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            if (::GetDlgCtrlID(child) != Id::kStatusBar) children.push_back(child);
        for (HWND child : children) {
            const int id = ::GetDlgCtrlID(child);
            SCOPED_TRACE("control " + std::to_string(id) + " " + text_of(child));
            const RECT r = client_rect(static_cast<Id>(id));
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, client.right);
            EXPECT_LE(r.bottom, above_status);
            // The whole caption shows: after a check box's or radio item's mark, inside a
            // button's edges, after the indent of a group's caption.
            wchar_t kind[32] = {};
            ::GetClassNameW(child, kind, 32);
            const std::string caption = text_of(child);
            const LONG style = ::GetWindowLongW(child, GWL_STYLE);
            const bool button = std::wstring(kind) == L"Button";
            const bool label = std::wstring(kind) == L"Static";
            if (!caption.empty() && (button || label)) {
                // The button kinds are values within the masked bits, not separate flags, so they
                // must be compared for equality after masking.
                const int type = style & BS_TYPEMASK;
                const bool marked = button && (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON);
                // What the caption needs besides its own width: nothing for a label, the mark for
                // a check box or radio item, two marks for a group box, 4 pixels for a push
                // button.
                const int room = label ? 0 : marked ? mark : type == BS_GROUPBOX ? 2 * mark : 4;
                EXPECT_GE(r.right - r.left, text_width(child, caption) + room);
                RECT inside{};
                ::GetClientRect(child, &inside);
                TEXTMETRICW font{};
                HDC dc = ::GetDC(child);
                HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
                ::GetTextMetricsW(dc, &font);
                ::SelectObject(dc, old);
                ::ReleaseDC(child, dc);
                // The height must hold a full line of the control's own font, or the caption would
                // be cut at the top or bottom.
                EXPECT_GE(inside.bottom, font.tmHeight);
            }
            // No two controls overlap, but for those the indent group holds, which lie inside it
            // below its caption.
            for (HWND other : children) {
                // Each pair comes up twice, once from either side. The group's hold on its members
                // is checked when the group is the outer control, and the reverse pairing is
                // passed over.
                if (other == child) continue;
                const int other_id = ::GetDlgCtrlID(other);
                const RECT o = client_rect(static_cast<Id>(other_id));
                RECT both{};
                const bool overlap = ::IntersectRect(&both, &r, &o) != FALSE;
                if (id == Id::kIndentGroup && in_group(other_id)) {
                    EXPECT_GE(o.left, r.left);
                    EXPECT_LE(o.right, r.right);
                    // Half the width of an X serves as the least distance below the frame's top
                    // edge, and it grows with the font.
                    EXPECT_GE(o.top, r.top + text_width(child, "X") / 2);
                    EXPECT_LE(o.bottom, r.bottom);
                } else if (!(other_id == Id::kIndentGroup && in_group(id)) && !spin_pair(id, other_id)) {
                    EXPECT_FALSE(overlap) << "with control " << other_id << " " << text_of(other);
                }
            }
        }
        // The combo box shows its widest item beside its arrow.
        for (const char* item : {"CR LF", "LF", "元のまま"})
            EXPECT_GE(client_rect(Id::kLineEndCombo).right - client_rect(Id::kLineEndCombo).left,
                      text_width(control(Id::kLineEndCombo), item) + ::GetSystemMetricsForDpi(SM_CXVSCROLL, c.dpi));
        // The second panel fits what it shows.
        for (const char* text : {"変更あり", "変更なし", "99999 行 9999 列"}) {
            ::SendMessageW(control(Id::kStatusBar), SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(widen(text).c_str()));
            // The text went in by message, past the form, so the font is set again before the
            // panel is measured.
            m_form->set_font_pixels(c.font_pixels);
            expect_detail_fits();
        }
    }
}

TEST_F(Win32Window, GrowingTheWindowStretchesTheFieldsAndTheListAndMovesTheButtons) {
    open();
    HWND window = m_form->handle();
    const RECT start = client_rect(Id::kStartButton);
    const RECT clear = client_rect(Id::kClearButton);
    const RECT list = client_rect(Id::kFileList);
    const RECT backup = client_rect(Id::kBackupEdit);
    const RECT backup_check = client_rect(Id::kBackupCheck);
    // The third part holds the progress bar while a job runs.
    int parts[3] = {};
    // The message returns how many parts there are, so this checks for three.
    ASSERT_EQ(::SendMessageW(control(Id::kStatusBar), SB_GETPARTS, 3, reinterpret_cast<LPARAM>(parts)), 3);

    RECT outer{};
    ::GetWindowRect(window, &outer);
    ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 100,
                   SWP_NOMOVE | SWP_NOZORDER);
    pump();
    // The frame keeps its thickness, so 100 pixels more outside are 100 more in the client area.
    // The start button follows the lower right corner, the clear button only the bottom edge, and
    // the list grows both ways.
    EXPECT_EQ(client_rect(Id::kStartButton).left, start.left + 100);
    EXPECT_EQ(client_rect(Id::kStartButton).top, start.top + 100);
    EXPECT_EQ(client_rect(Id::kClearButton).left, clear.left);
    EXPECT_EQ(client_rect(Id::kClearButton).top, clear.top + 100);
    EXPECT_EQ(client_rect(Id::kFileList).top, list.top);
    EXPECT_EQ(client_rect(Id::kFileList).bottom, list.bottom + 100);
    EXPECT_EQ(client_rect(Id::kFileList).right, list.right + 100);
    EXPECT_EQ(client_rect(Id::kBackupEdit).right, backup.right + 100);
    EXPECT_EQ(client_rect(Id::kBackupCheck).top, backup_check.top);
    EXPECT_EQ(client_rect(Id::kBackupCheck).right, backup_check.right);

    // Shrunk as far as it goes: never below the size at which everything still fits.
    ::SetWindowPos(window, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    RECT client{};
    ::GetClientRect(window, &client);
    // The width stops at the natural one, while the height may go below it at the cost of the
    // list, which still has to keep some height.
    EXPECT_EQ(client.right, m_form->natural_client_size().width);
    EXPECT_GE(client.bottom, client_rect(Id::kFileList).top + 20);
    EXPECT_GT(client_rect(Id::kFileList).bottom, client_rect(Id::kFileList).top);
}

TEST_F(Win32Window, StartButtonReindentsWithTheBackupAndSaysSo) {
    open();
    const std::string file = path("データ.xml");
    write_bytes(file, kMessy);
    type(Id::kFileEdit, file);
    // For a single file the backup's name replaces the extension and is filled in as soon as the
    // file name changes, even with the backup switched off.
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("データ.bak"));
    click(Id::kBackupCheck);
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kBackupEdit)));
    click(Id::kSpaceItem);
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kSpaceEdit)));
    ::SendMessageW(control(Id::kSpaceUpDown), UDM_SETPOS32, 0, 4);
    start();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusDone);
    // Four spaces from the up-down control, not the default two.
    EXPECT_EQ(read_bytes(file), kDeclaration + "<r>\r\n    <a>x</a>\r\n</r>\r\n");
    EXPECT_EQ(read_bytes(path("データ.bak")), kMessy);
    // The second panel says the file changed, and names the backup when the pointer rests on it.
    EXPECT_EQ(part_text(1), "変更あり");
    // First the text the tooltip control holds for the panel, then, in the next check, that it
    // really pops up under a resting pointer.
    EXPECT_EQ(detail_tip(), "バックアップ: " + path("データ.bak"));
    EXPECT_EQ(hovered_tip(), "バックアップ: " + path("データ.bak"));
    expect_detail_fits();

    // Once more: nothing to change, so nothing is backed up either.
    start();
    // The file already has the wanted form, so the run succeeds, reports no change and clears the
    // earlier backup's tip.
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusDone);
    EXPECT_EQ(part_text(1), "変更なし");
    EXPECT_EQ(detail_tip(), "");

    // Without the backup, a change has no tip.
    click(Id::kBackupCheck);
    click(Id::kTabItem);
    start();
    // The four spaces give way to one tab, and the declaration written by the first run is not
    // added again.
    EXPECT_EQ(read_bytes(file), kDeclaration + "<r>\r\n\t<a>x</a>\r\n</r>\r\n");
    EXPECT_EQ(part_text(1), "変更あり");
    EXPECT_EQ(detail_tip(), "");
    type(Id::kFileEdit, path("other.xml"));
    // Naming another file clears the last result, so it cannot be taken for the new file's.
    EXPECT_EQ(m_form->status_text(), "");
    EXPECT_EQ(part_text(1), "");
}

TEST_F(Win32Window, AFileThatDoesNotLoadGetsTheErrorBoxAndItsPlace) {
    struct Case {
        const char* name;
        std::string input;
        int line;
        // A name the message quotes, as it must read in the box.
        std::string quoted;
    };
    std::string large = "<r>\r\n";
    for (int i = 0; i < 123455; ++i)
        large += "<a/>\r\n";
    // The spaces push the fault past column 4000. Six digits for the line and four for the column
    // make a longer place than "99999 行 9999 列".
    large += std::string(4000, ' ') + "<b></c>\r\n</r>\r\n";
    const Case cases[] = {
        {"Shift_JIS, mismatched tag", kMismatchedShiftJis, 3, "</項目2>"},
        // A place longer than any the second panel is sized for at first.
        {"far into a large file", large, 123457, "</c>"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is opened once for both cases, so the boxes of the case before must go before
        // they are counted.
        boxes.clear();
        box_flags.clear();
        const std::string file = path("壊れた.xml");
        std::error_code ignored;
        // Both cases use the same name, and write_bytes needs it to be free.
        fs::remove(fs::path(std::u8string(file.begin(), file.end())), ignored);
        write_bytes(file, c.input);
        // The text the job itself reports for this file.
        std::string expected_text;
        {
            // A second job runs on the same file without the window, to learn the text to expect.
            // As it fails, it leaves the file for the window's own run, and the check on the bytes
            // below covers both.
            TFQmFDataModule module;
            module.set_error_handler([&](const JobError& e) { expected_text = e.text; });
            ASSERT_FALSE(module.ReformatFile(file, "\t", "", false));
        }
        type(Id::kFileEdit, file);
        // The backup is switched on so that its absence afterwards means something: a file that
        // does not load must not be backed up.
        click(Id::kBackupCheck);
        start();

        EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusFailed);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(box_flags.front(), UINT{MB_OK | MB_ICONERROR});
        // The file, the place and the kind of fault in Japanese, then the job's own message.
        const std::vector<std::string> lines = split_lines(boxes.front());
        // An assertion, because lines[0] to lines[4] are read below.
        ASSERT_GE(lines.size(), 5u) << boxes.front();
        EXPECT_EQ(lines[0], "ファイル: " + file);
        std::smatch place;
        EXPECT_TRUE(std::regex_match(lines[1], place,
                                     std::regex("場所: (" + std::to_string(c.line) + " 行 [1-9][0-9]* 列)")))
            << lines[1];
        EXPECT_EQ(lines[2], "内容: 終了タグが一致しません");
        EXPECT_EQ(lines[3], "");
        // Everything after the first blank line is the job's message, line breaks included.
        EXPECT_EQ(boxes.front().substr(boxes.front().find("\n\n") + 2), expected_text);
        EXPECT_NE(lines[4].find(c.quoted), std::string::npos) << lines[4];
        EXPECT_EQ(read_bytes(file), c.input);
        const std::string backup = path("壊れた.bak");
        EXPECT_FALSE(fs::exists(fs::path(std::u8string(backup.begin(), backup.end()))));
        // The second panel keeps the place, all of it in view, and has no tip.
        EXPECT_EQ(part_text(1), place.size() > 1 ? place[1].str() : "?");
        EXPECT_EQ(detail_tip(), "");
        expect_detail_fits();
        // Switches the backup off again, since the click in the next case would otherwise turn it
        // off.
        click(Id::kBackupCheck);
    }
}

TEST_F(Win32Window, AMissingFileGetsTheBoxAndNothingElse) {
    open();
    type(Id::kFileEdit, path("nowhere.xml"));
    ::SendMessageW(control(Id::kStatusBar), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"before"));
    start();
    EXPECT_EQ(boxes, std::vector<std::string>{std::string(nivlo::text::kXmlFileNotFound)});
    // The text put in beforehand proves that the start was refused before any status was shown.
    EXPECT_EQ(m_form->status_text(), "before");
}

TEST_F(Win32Window, OneCommandLineArgumentIsTheFile) {
    // The folder has a dot in its name and the file has none, so a search for the last dot in the
    // whole path would wrongly give "C:\\data.bak".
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
    write_bytes(path("notes.txt"), kMessy);
    const POINT on_window{200, 150};
    // The folder holds three files, but notes.txt does not match the default pattern and stays out
    // of the list.
    drop({folder()}, on_window);
    EXPECT_EQ(text_of(control(Id::kFileEdit)), "") << "a folder fills the list";
    EXPECT_EQ(rows(), (std::vector<std::string>{first + " | ", second + " | "}));
    drop({second, first}, on_window);
    EXPECT_EQ(rows().size(), 2u) << "a listed file is not listed twice";
    click(Id::kClearButton);
    EXPECT_TRUE(rows().empty());
    drop({second, first}, on_window);
    // Dropped files keep the order of the drop, whereas the folder above listed first.xml before
    // second.xml.
    EXPECT_EQ(rows(), (std::vector<std::string>{second + " | ", first + " | "}));
    // A single file goes into the file field, where a folder or several files go into the list.
    drop({first}, on_window);
    EXPECT_EQ(text_of(control(Id::kFileEdit)), first);
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("first.bak"));
    const RECT field = client_rect(Id::kFileEdit);
    // Five pixels inside the field's corner. The file does not exist, and the field takes the path
    // all the same.
    drop({path("not yet.xml")}, POINT{field.left + 5, field.top + 5});
    EXPECT_EQ(text_of(control(Id::kFileEdit)), path("not yet.xml")) << "the field takes any path";
    EXPECT_EQ(text_of(control(Id::kBackupEdit)), path("not yet.bak"));
}

TEST_F(Win32Window, ABatchOverAFolderGoesOnPastABrokenFile) {
    // What a.xml must turn into. c.config starts out with these very bytes and so must be reported
    // as unchanged.
    const std::string done = kDeclaration + "<r>\r\n\t<a>x</a>\r\n</r>\r\n";
    write_bytes(path("a.xml"), kMessy);
    write_bytes(path("b.xml"), kMismatchedShiftJis);
    write_bytes(path("c.config"), done);
    write_bytes(path("d.txt"), kMessy);
    // As the shell passes a folder dropped onto the program's icon.
    open({folder()});
    EXPECT_EQ(text_of(control(Id::kFileEdit)), "");
    click(Id::kBackupCheck);
    start();

    // In a batch a broken file is noted in its row, and no box stops the run.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    const std::vector<std::string> expected{
        path("a.xml") + " | 整形しました",
        path("b.xml") + " | 異常終了  終了タグが一致しません (3 行 10 列)",
        path("c.config") + " | 変更なし",
    };
    EXPECT_EQ(rows(), expected);
    // One failed file is enough for the whole batch to read as failed, although the others were
    // done.
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusFailed);
    EXPECT_EQ(m_form->detail_text(), "1 件整形、1 件変更なし、1 件エラー");
    expect_detail_fits();
    EXPECT_EQ(read_bytes(path("a.xml")), done);
    // A batch adds .bak to the whole name, giving a.xml.bak, where a single file a.xml would get
    // a.bak.
    EXPECT_EQ(read_bytes(path("a.xml.bak")), kMessy);
    EXPECT_EQ(read_bytes(path("b.xml")), kMismatchedShiftJis);
    // Neither the file that failed nor the one left unchanged gets a backup.
    EXPECT_FALSE(fs::exists(m_folder / "b.xml.bak"));
    EXPECT_FALSE(fs::exists(m_folder / "c.config.bak"));
    EXPECT_EQ(read_bytes(path("d.txt")), kMessy);
}

TEST_F(Win32Window, ARestartFindsTheSettingsOfTheLastRun) {
    open();
    click(Id::kSpaceItem);
    ::SendMessageW(control(Id::kSpaceUpDown), UDM_SETPOS32, 0, 3);
    click(Id::kBackupCheck);
    type(Id::kPatternEdit, "*.xml;*.資料");
    click(Id::kSubfoldersCheck);
    RECT outer{};
    ::GetWindowRect(m_form->handle(), &outer);
    ::SetWindowPos(m_form->handle(), nullptr, outer.left + 10, outer.top + 10, 600, 560, SWP_NOZORDER);
    pump();
    ::SendMessageW(m_form->handle(), WM_CLOSE, 0, 0);
    pump();
    EXPECT_TRUE(boxes.empty());
    // The first window is gone before the second is opened, so whatever the second one shows must
    // come from the settings file.
    m_form.reset();

    open();
    EXPECT_TRUE(checked(control(Id::kSpaceItem)));
    EXPECT_FALSE(checked(control(Id::kTabItem)));
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kSpaceEdit)));
    EXPECT_EQ(text_of(control(Id::kSpaceEdit)), "3");
    EXPECT_TRUE(checked(control(Id::kBackupCheck)));
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kBackupEdit)));
    EXPECT_EQ(text_of(control(Id::kPatternEdit)), "*.xml;*.資料");
    EXPECT_TRUE(checked(control(Id::kSubfoldersCheck)));
    RECT now{};
    ::GetWindowRect(m_form->handle(), &now);
    // The place and the outer size are those set before closing, not the natural size a first
    // start would take.
    EXPECT_EQ(now.left, outer.left + 10);
    EXPECT_EQ(now.top, outer.top + 10);
    EXPECT_EQ(now.right - now.left, 600);
    EXPECT_EQ(now.bottom - now.top, 560);
    m_form.reset();

    // A corrupt file gives the defaults.
    {
        std::error_code ignored;
        fs::remove(settings_path(), ignored);
    }
    // A damaged section line, a key without a value, a line without a key and a position far off
    // the screen. None of it may stop the window from opening at its natural height.
    write_bytes(settings_file(), "\x01\xff[Settings\r\nIndent=\r\n=\r\n[Window]\r\nLeft=-99999\r\n");
    open();
    EXPECT_TRUE(checked(control(Id::kTabItem)));
    EXPECT_FALSE(checked(control(Id::kBackupCheck)));
    EXPECT_EQ(text_of(control(Id::kPatternEdit)), nivlo::batch::kDefaultPattern);
    RECT client{};
    ::GetClientRect(m_form->handle(), &client);
    EXPECT_EQ(client.bottom, m_form->natural_client_size().height);
}

TEST_F(Win32Window, TheOptionsReachTheJobAndAreRemembered) {
    const std::string file = path("オプション.xml");
    // Each option has something to act on: attributes already on two lines, two spaces inside a
    // text, CR LF line ends and a blank line before <d/>.
    write_bytes(file, "<r>\r\n<a   b=\"1\"\r\n   c=\"2\">x  y</a>\r\n\r\n<d/></r>");
    open();
    const std::pair<Id, std::string_view> captions[] = {
        {Id::kKeepTextCheck, nivlo::text::kKeepTextCaption},
        {Id::kAttributeBreaksCheck, nivlo::text::kAttributeBreaksCaption},
        {Id::kLineEndLabel, nivlo::text::kLineEndLabel},
        {Id::kBlankLabel, nivlo::text::kBlankLinesBefore},
        {Id::kBlankAfterLabel, nivlo::text::kBlankLinesAfter},
        {Id::kStrictCheck, nivlo::text::kStrictCaption},
    };
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(text_of(control(id)), caption);
    EXPECT_EQ(::SendMessageW(control(Id::kLineEndCombo), CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(::SendMessageW(control(Id::kLineEndCombo), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text_of(control(Id::kBlankEdit)), "0");
    type(Id::kFileEdit, file);
    click(Id::kKeepTextCheck);
    click(Id::kAttributeBreaksCheck);
    ::SendMessageW(control(Id::kLineEndCombo), CB_SETCURSEL, 1, 0);
    ::SendMessageW(control(Id::kBlankUpDown), UDM_SETPOS32, 0, 1);
    start();
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusDone);
    const std::string written = read_bytes(file);
    // Entry 1 of the combo box is LF, and no CR may be left over from the input.
    EXPECT_EQ(written.find('\r'), std::string::npos) << written;
    EXPECT_NE(written.find("x  y"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\n"), std::string::npos) << written;
    // The second attribute stands on a line of its own, one tab deeper than <a>, which is itself
    // one level down.
    EXPECT_NE(written.find("\n\t\tc=\"2\""), std::string::npos) << written;
    ::SendMessageW(m_form->handle(), WM_CLOSE, 0, 0);
    pump();
    m_form.reset();
    open();
    EXPECT_TRUE(checked(control(Id::kKeepTextCheck)));
    EXPECT_TRUE(checked(control(Id::kAttributeBreaksCheck)));
    // The choices come back after the restart as well, although this window was opened without a
    // file.
    EXPECT_EQ(::SendMessageW(control(Id::kLineEndCombo), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text_of(control(Id::kBlankEdit)), "1");
}

TEST_F(Win32Window, ACancelInALargeFileLeavesItAsItWas) {
    // Some tens of megabytes: long enough to be stopped in the middle.
    std::string large = "<r>";
    // The piece is 21 bytes long, so it is repeated about two million times.
    while (large.size() < 40u * 1024 * 1024)
        large += "<a><b>x</b>  <c/></a>";
    large += "</r>";
    const std::string file = path("大きい.xml");
    write_bytes(file, large);
    open();
    type(Id::kFileEdit, file);
    // The progress bar is a child of the status bar, so it is looked up there and not in the
    // window.
    HWND progress = ::GetDlgItem(control(Id::kStatusBar), Id::kProgressBar);
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kCancelButton)));

    // Only the click, since start() would wait for the end of the job and leave nothing to cancel.
    click(Id::kStartButton);
    EXPECT_TRUE(m_form->job_running());
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kCancelButton)));
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kStartButton)));
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kFileEdit)));
    EXPECT_TRUE(::IsWindowVisible(progress));
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusBusy);
    // Waits until the bar has moved, so the cancel falls in the middle of the work and not before
    // it has begun.
    for (int i = 0; i < 60000 && ::SendMessageW(progress, PBM_GETPOS, 0, 0) == 0; ++i) {
        pump();
        ::Sleep(1);
    }
    ASSERT_TRUE(m_form->job_running()) << "the job ended before it could be stopped";
    const DWORD before = ::GetTickCount();
    click(Id::kCancelButton);
    wait_for_job();
    // The tick counter is unsigned, so the difference stays right even if it wraps round to zero
    // in between.
    const DWORD took = ::GetTickCount() - before;
    std::printf("the job ended %lu ms after the cancel\n", static_cast<unsigned long>(took));
    EXPECT_LT(took, 5000u);

    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusCancelled);
    EXPECT_TRUE(boxes.empty());
    // Compared inside EXPECT_TRUE so that a failure does not print both texts of some 40
    // megabytes.
    EXPECT_TRUE(read_bytes(file) == large);
    // Neither a backup nor a temporary file is left beside it.
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(m_folder))
        names.push_back(entry.path().filename());
    // The settings file lies beside the folder, so the list must hold the input file alone.
    EXPECT_EQ(names, std::vector<fs::path>{fs::path(u8"大きい.xml")});
    EXPECT_TRUE(::IsWindowEnabled(control(Id::kStartButton)));
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kCancelButton)));
    // The end of a job brings back each control's own state and does not simply enable them all:
    // the tab item is chosen, so this field stays disabled.
    EXPECT_FALSE(::IsWindowEnabled(control(Id::kSpaceEdit)));
    EXPECT_FALSE(::IsWindowVisible(progress));

    // Closing during a job asks first; "no" keeps the window and the job.
    click(Id::kStartButton);
    ASSERT_TRUE(m_form->job_running());
    ::SendMessageW(m_form->handle(), WM_CLOSE, 0, 0);
    // The box was answered with IDOK inside the close message, so it is already recorded when the
    // message returns.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front(), nivlo::text::kCloseWhileRunning);
    EXPECT_EQ(box_flags.front(), UINT{MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2});
    EXPECT_TRUE(::IsWindow(m_form->handle()));
    wait_for_job();
    EXPECT_EQ(m_form->status_text(), nivlo::text::kStatusDone);
    // The second job ran to its end despite the attempted close, so this time the file has been
    // rewritten.
    EXPECT_FALSE(read_bytes(file) == large);
}

} // namespace
