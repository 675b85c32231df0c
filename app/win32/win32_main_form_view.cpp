// The Win32 window as the shared logic sees it: its controls' values, the list, the status bar,
// the tasks the job's thread posts, and the settings file.
#include "win32_main_form.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <utility>

#include "file_util.h"
#include "platform/platform.h"
#include "safe_save.h"
#include "stream.h"
#include "win32_form_parts.h"

namespace {

using nivlo::win32::kDetailTool;
using nivlo::settings::kMaxSpaces;
using nivlo::win32::kPostedTasks;
using nivlo::win32::kProgressInterval;
using nivlo::win32::kProgressTimer;
using nivlo::win32::kScrollInterval;
using nivlo::win32::kTasksInterval;
using nivlo::win32::kTasksTimer;
using nivlo::win32::narrow;
using nivlo::win32::widen;
using nivlo::win32::window_text;

std::string settings_beside_program() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (n < program.size()) {
            program.resize(n);
            break;
        }
        program.resize(program.size() * 2);
    }
    return nivlo::platform::join_path(nivlo::platform::folder_of(narrow(program)), "nivlo.ini");
}

std::string settings_under_app_data() {
    const wchar_t* app_data = ::_wgetenv(L"APPDATA");
    if (app_data == nullptr || *app_data == L'\0') return std::string();
    return nivlo::platform::join_path(nivlo::platform::join_path(narrow(app_data), "Nivlo"), "nivlo.ini");
}

std::optional<std::string> read_text_file(const std::string& path) {
    if (path.empty() || !nivlo::file_exists(path)) return std::nullopt;
    try {
        nivlo::MemoryStream bytes;
        bytes.load_from_file(path);
        return std::string(bytes.data());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool write_text_file(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    try {
        nivlo::save_file_safely(path, [&](nivlo::Stream& out) { out.write_all(text); });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::string Win32MainForm::detail_text() const {
    HWND status = control(kStatusBar);
    const LRESULT length = ::SendMessageW(status, SB_GETTEXTLENGTHW, 1, 0);
    std::wstring text(static_cast<std::size_t>(LOWORD(length)) + 1, L'\0');
    ::SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(length));
    return narrow(text);
}

std::string Win32MainForm::status_text() const {
    HWND status = control(kStatusBar);
    const LRESULT length = ::SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0);
    std::wstring text(static_cast<std::size_t>(LOWORD(length)) + 1, L'\0');
    ::SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(length));
    return narrow(text);
}

// ---------------------------------------------------------------------------------------------
// The controls as the shared logic sees them.

std::string Win32MainForm::file_name() const {
    return narrow(window_text(control(kFileEdit)));
}

void Win32MainForm::set_file_name(const std::string& path) {
    // The field reports the change (EN_CHANGE) as it does for typing.
    ::SetWindowTextW(control(kFileEdit), widen(path).c_str());
}

std::string Win32MainForm::backup_name() const {
    return narrow(window_text(control(kBackupEdit)));
}

void Win32MainForm::set_backup_name(const std::string& path) {
    ::SetWindowTextW(control(kBackupEdit), widen(path).c_str());
}

bool Win32MainForm::spaces_selected() const {
    return ::SendMessageW(control(kSpaceItem), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::select_tab() {
    ::SendMessageW(control(kTabItem), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(control(kSpaceItem), BM_SETCHECK, BST_UNCHECKED, 0);
    // Setting the check sends no click; the selection change is reported here instead.
    m_logic.FIndent_rgrpClick();
}

int Win32MainForm::space_count() const {
    BOOL failed = FALSE;
    const LRESULT pos =
        ::SendMessageW(control(kSpaceUpDown), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
    if (!failed) return static_cast<int>(pos);
    // A number typed beyond the range: the field's own text counts, below 0 raised to 0.
    BOOL ok = FALSE;
    const UINT typed = ::GetDlgItemInt(m_window, kSpaceEdit, &ok, FALSE);
    return ok ? static_cast<int>(std::min<UINT>(typed, kMaxSpaces)) : 0;
}

bool Win32MainForm::backup_ticked() const {
    return ::SendMessageW(control(kBackupCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::set_backup_ticked(bool ticked) {
    ::SendMessageW(control(kBackupCheck), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32MainForm::set_space_enabled(bool enabled) {
    ::EnableWindow(control(kSpaceEdit), enabled);
    ::EnableWindow(control(kSpaceUpDown), enabled);
}

void Win32MainForm::set_backup_name_enabled(bool enabled) {
    ::EnableWindow(control(kBackupEdit), enabled);
}

void Win32MainForm::set_status(const std::string& text) {
    ::SendMessageW(control(kStatusBar), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
}

void Win32MainForm::process_pending_events() {
    // Paints what is waiting, and nothing else: input stays queued, so a second press cannot
    // start a job inside this one.
    ::RedrawWindow(m_window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32MainForm::show_message_box(const std::string& text) {
    m_run_box(m_window, widen(text), MB_OK);
}

void Win32MainForm::show_error_box(const std::string& text) {
    m_run_box(m_window, widen(text), MB_OK | MB_ICONERROR);
}

void Win32MainForm::set_detail(const std::string& text, const std::string& tooltip) {
    ::SendMessageW(control(kStatusBar), SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(widen(text).c_str()));
    layout_status_bar();
    std::wstring tip = widen(tooltip);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = control(kStatusBar);
    tool.uId = kDetailTool;
    tool.lpszText = tip.data();
    ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string Win32MainForm::pattern() const {
    return narrow(window_text(control(kPatternEdit)));
}

void Win32MainForm::set_pattern(const std::string& pattern) {
    ::SetWindowTextW(control(kPatternEdit), widen(pattern).c_str());
}

bool Win32MainForm::subfolders_ticked() const {
    return ::SendMessageW(control(kSubfoldersCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::set_subfolders_ticked(bool ticked) {
    ::SendMessageW(control(kSubfoldersCheck), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32MainForm::add_list_rows(const std::vector<std::string>& paths) {
    HWND list = control(kFileList);
    int row = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    m_scroll_rows = static_cast<std::size_t>(row) + paths.size();
    // The list is drawn once with all its new rows, not once a row: a folder of a thousand files
    // took a quarter of a minute to list under Wine, and a fraction of a second this way.
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LVM_SETITEMCOUNT, m_scroll_rows, 0);
    for (const std::string& path : paths) {
        std::wstring text = widen(path);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row++;
        item.pszText = text.data();
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void Win32MainForm::clear_list() {
    ::SendMessageW(control(kFileList), LVM_DELETEALLITEMS, 0, 0);
    m_scroll_rows = 0;
}

void Win32MainForm::set_list_result(std::size_t row, const std::string& text) {
    HWND list = control(kFileList);
    std::wstring shown = widen(text);
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = shown.data();
    ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    // The row just finished stays in sight during a long batch, scrolled to a few times a second:
    // scrolling the list for each of many small files would take longer than the files.
    const ULONGLONG now = ::GetTickCount64();
    if (!text.empty() && (now - m_last_scroll >= kScrollInterval || row + 1 == m_scroll_rows)) {
        ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
        m_last_scroll = now;
    }
}

void Win32MainForm::post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(m_posted_lock);
    const HWND window = m_window;
    if (window == nullptr) return;
    m_posted.push_back(std::move(task));
    // One message wakes the window for all the tasks queued until it runs them: a message for
    // each would cost more than the small files they report on.
    if (!m_wake_posted) m_wake_posted = ::PostMessageW(window, kPostedTasks, 0, 0) != FALSE;
}

void Win32MainForm::run_posted_tasks() {
    ::KillTimer(m_window, kTasksTimer);
    // One at a time from the queue, so that a task that opens a box, whose own message loop
    // runs the tasks after it, cannot see later ones run before earlier ones.
    for (bool ran = false;; ran = true) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> hold(m_posted_lock);
            if (m_posted.empty()) {
                // While tasks keep coming, the timer, not a message a task, runs the next ones.
                m_wake_posted = ran && ::SetTimer(m_window, kTasksTimer, kTasksInterval, nullptr) != 0;
                return;
            }
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        task();
    }
}

void Win32MainForm::set_running(bool running) {
    const int controls[] = {
        kTabItem,       kSpaceItem,    kStartButton,          kFileEdit,    kBrowseButton,    kSpaceEdit,
        kSpaceUpDown,   kBackupCheck,  kBackupEdit,           kPatternEdit, kSubfoldersCheck, kClearButton,
        kKeepTextCheck, kLineEndCombo, kAttributeBreaksCheck, kBlankEdit,   kBlankUpDown,     kStrictCheck};
    for (int id : controls)
        ::EnableWindow(control(static_cast<ControlId>(id)), !running);
    ::EnableWindow(control(kCancelButton), running);
    ::DragAcceptFiles(m_window, running ? FALSE : TRUE);
    ::ShowWindow(::GetDlgItem(control(kStatusBar), kProgressBar), running ? SW_SHOWNA : SW_HIDE);
    // The focus may not stay on a control just disabled; the cancel button is the one to press.
    if (running)
        ::SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control(kCancelButton)), TRUE);
}

void Win32MainForm::set_progress(int permille) {
    // Shown now when the bar has not moved for a while, else by the timer: the last value
    // reported always shows, at most a few tens of milliseconds late.
    m_progress = permille;
    const ULONGLONG now = ::GetTickCount64();
    if (now - m_progress_shown_at >= kProgressInterval) {
        show_progress();
        return;
    }
    if (!m_progress_timer)
        m_progress_timer = ::SetTimer(m_window, kProgressTimer, kProgressInterval, nullptr) != 0;
}

void Win32MainForm::show_progress() {
    if (m_progress_timer) {
        ::KillTimer(m_window, kProgressTimer);
        m_progress_timer = false;
    }
    m_progress_shown_at = ::GetTickCount64();
    ::SendMessageW(::GetDlgItem(control(kStatusBar), kProgressBar), PBM_SETPOS, static_cast<WPARAM>(m_progress),
                   0);
}

bool Win32MainForm::ask_yes_no(const std::string& text) {
    return m_run_box(m_window, widen(text), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void Win32MainForm::select_spaces(int count) {
    ::SendMessageW(control(kSpaceUpDown), UDM_SETPOS32, 0, std::clamp(count, 0, kMaxSpaces));
    ::SendMessageW(control(kTabItem), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageW(control(kSpaceItem), BM_SETCHECK, BST_CHECKED, 0);
    m_logic.FIndent_rgrpClick();
}

nivlo::settings::WindowPlace Win32MainForm::window_place() const {
    // The place it has when neither minimised nor maximised.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(m_window, &placement);
    const RECT& r = placement.rcNormalPosition;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32MainForm::set_window_place(const nivlo::settings::WindowPlace& place) {
    RECT wanted{place.left, place.top, place.left + place.width, place.top + place.height};
    // Only onto a screen there is now: a screen unplugged since must not take the window with it.
    if (::MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) == nullptr) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(m_window, &placement);
    placement.rcNormalPosition = wanted;
    ::SetWindowPlacement(m_window, &placement);
}

nivlo::settings::Values Win32MainForm::load_settings() {
    if (!m_settings_file.empty())
        return nivlo::settings::parse_ini(read_text_file(m_settings_file).value_or(std::string()));
    // The file beside the program first: where it could be written, that is where it went.
    std::optional<std::string> text = read_text_file(settings_beside_program());
    if (!text) text = read_text_file(settings_under_app_data());
    return nivlo::settings::parse_ini(text.value_or(std::string()));
}

void Win32MainForm::save_settings(const nivlo::settings::Values& values) {
    const std::string text = nivlo::settings::ini_text(values);
    if (!m_settings_file.empty()) {
        write_text_file(m_settings_file, text);
        return;
    }
    if (write_text_file(settings_beside_program(), text)) return;
    const std::string elsewhere = settings_under_app_data();
    if (elsewhere.empty()) return;
    ::CreateDirectoryW(widen(nivlo::platform::folder_of(elsewhere)).c_str(), nullptr);
    write_text_file(elsewhere, text);
}

bool Win32MainForm::keep_text_ticked() const {
    return ::SendMessageW(control(kKeepTextCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::set_keep_text_ticked(bool ticked) {
    ::SendMessageW(control(kKeepTextCheck), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

LineEnd Win32MainForm::line_end() const {
    const LRESULT index = ::SendMessageW(control(kLineEndCombo), CB_GETCURSEL, 0, 0);
    return index == 1 ? LineEnd::lf : index == 2 ? LineEnd::keep : LineEnd::crlf;
}

void Win32MainForm::set_line_end(LineEnd line_end) {
    ::SendMessageW(control(kLineEndCombo), CB_SETCURSEL,
                   line_end == LineEnd::lf     ? 1
                   : line_end == LineEnd::keep ? 2
                                               : 0,
                   0);
}

int Win32MainForm::blank_lines() const {
    BOOL failed = FALSE;
    const LRESULT pos =
        ::SendMessageW(control(kBlankUpDown), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
    if (!failed) return static_cast<int>(pos);
    BOOL ok = FALSE;
    const UINT typed = ::GetDlgItemInt(m_window, kBlankEdit, &ok, FALSE);
    return ok ? static_cast<int>(std::min<UINT>(typed, nivlo::settings::kMaxBlankLines)) : 0;
}

void Win32MainForm::set_blank_lines(int count) {
    ::SendMessageW(control(kBlankUpDown), UDM_SETPOS32, 0,
                   std::clamp(count, 0, nivlo::settings::kMaxBlankLines));
}

bool Win32MainForm::attribute_breaks_ticked() const {
    return ::SendMessageW(control(kAttributeBreaksCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::set_attribute_breaks_ticked(bool ticked) {
    ::SendMessageW(control(kAttributeBreaksCheck), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32MainForm::strict_ticked() const {
    return ::SendMessageW(control(kStrictCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainForm::set_strict_ticked(bool ticked) {
    ::SendMessageW(control(kStrictCheck), BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}
