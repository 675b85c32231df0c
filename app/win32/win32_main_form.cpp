#include "win32_main_form.h"

#include <commctrl.h>
#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "file_util.h"
#include "platform/platform.h"
#include "qm_f_data_module.h"
#include "texts.h"
#include "win32_form_parts.h"
#include "win32_layout.h"
#include "window_texts.h"

namespace {

using nivlo::win32::kDetailTool;
using nivlo::settings::kMaxSpaces;
using nivlo::win32::kPostedTasks;
using nivlo::win32::kProgressInterval;
using nivlo::win32::kProgressTimer;
using nivlo::win32::kScrollInterval;
using nivlo::win32::kTasksTimer;
using nivlo::win32::narrow;
using nivlo::win32::widen;
using nivlo::win32::window_text;

constexpr wchar_t kWindowClass[] = L"NivloMainForm";
// The program's icon in its resources (version.rc.in).
constexpr int kIconId = 1;
// The widest number the spin fields show.
constexpr wchar_t kWidestNumber[] = L"999";

using nivlo::win32::Place;

// The control at each place of the layout.
constexpr std::pair<Place, Win32MainForm::ControlId> kPlaces[] = {
    {Place::file_label, Win32MainForm::kLabel1},
    {Place::file_edit, Win32MainForm::kFileEdit},
    {Place::browse, Win32MainForm::kBrowseButton},
    {Place::indent_group, Win32MainForm::kIndentGroup},
    {Place::tab_item, Win32MainForm::kTabItem},
    {Place::space_item, Win32MainForm::kSpaceItem},
    {Place::space_edit, Win32MainForm::kSpaceEdit},
    {Place::backup_check, Win32MainForm::kBackupCheck},
    {Place::backup_edit, Win32MainForm::kBackupEdit},
    {Place::pattern_label, Win32MainForm::kPatternLabel},
    {Place::pattern_edit, Win32MainForm::kPatternEdit},
    {Place::subfolders_check, Win32MainForm::kSubfoldersCheck},
    {Place::strict_check, Win32MainForm::kStrictCheck},
    {Place::keep_text_check, Win32MainForm::kKeepTextCheck},
    {Place::line_end_label, Win32MainForm::kLineEndLabel},
    {Place::line_end_combo, Win32MainForm::kLineEndCombo},
    {Place::attribute_breaks_check, Win32MainForm::kAttributeBreaksCheck},
    {Place::blank_label, Win32MainForm::kBlankLabel},
    {Place::blank_edit, Win32MainForm::kBlankEdit},
    {Place::blank_after_label, Win32MainForm::kBlankAfterLabel},
    {Place::file_list, Win32MainForm::kFileList},
    {Place::clear_button, Win32MainForm::kClearButton},
    {Place::cancel_button, Win32MainForm::kCancelButton},
    {Place::start_button, Win32MainForm::kStartButton},
};

int CALLBACK font_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool font_installed(const wchar_t* name) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, name, LF_FACESIZE);
    bool found = false;
    HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &wanted, font_found, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

// The gothic the window was drawn for, else the system's later Japanese UI fonts, else the one
// Wine finds on Linux machines.
std::wstring choose_font_name() {
    for (const wchar_t* name : {L"MS UI Gothic", L"Yu Gothic UI", L"Meiryo UI", L"IPAGothic"})
        if (font_installed(name)) return name;
    return L"MS UI Gothic";
}

// The INI file beside the program, and the one under the user's application data.
UINT dpi_of(HWND window) {
    const UINT dpi = window != nullptr ? ::GetDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : 96;
}

} // namespace

Win32MainForm::Win32MainForm(TFQmFDataModule& data_module, std::vector<std::string> arguments,
                             std::string settings_file)
    : m_data_module(data_module), m_logic(*this, data_module, std::move(arguments)),
      m_run_box([](HWND owner, const std::wstring& text, UINT flags) {
          return ::MessageBoxW(owner, text.c_str(), widen(nivlo::text::kAppTitle).c_str(), flags);
      }),
      m_settings_file(std::move(settings_file)) {
    // A batch of many small files takes as long as its waits for the disk: several at once, one a
    // processor, as the command line does.
    m_logic.SetBatchJobs(std::max(1u, std::thread::hardware_concurrency()));
}

Win32MainForm::~Win32MainForm() {
    if (m_window != nullptr) ::DestroyWindow(m_window);
    if (m_font != nullptr) ::DeleteObject(m_font);
}

int Win32MainForm::scale(int pixels) const {
    return ::MulDiv(pixels, static_cast<int>(m_dpi), 96);
}

bool Win32MainForm::create() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS |
                                                       ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    // The icon at the sizes the system shows a window's: in the task switcher and in its title.
    window_class.hIcon = static_cast<HICON>(::LoadImageW(
        instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
        ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(::LoadImageW(
        instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
        ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    ::RegisterClassExW(&window_class);

    // Created at the primary screen's resolution first, then sized and centred for its own.
    m_dpi = dpi_of(nullptr);
    m_window = ::CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, widen(nivlo::text::kAppTitle).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr,
                                 instance, this);
    if (m_window == nullptr) return false;
    m_dpi = dpi_of(m_window);

    m_font_name = choose_font_name();
    create_controls();
    create_tooltips();
    apply_font();

    const SIZE outer = outer_size(nivlo::win32::natural_size(m_metrics));
    const int width = outer.cx;
    const int height = outer.cy;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(m_window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    apply_layout();
    // The window registers itself as a drop target as part of its making.
    ::DragAcceptFiles(m_window, TRUE);
    return true;
}

void Win32MainForm::create_controls() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    auto make = [&](const wchar_t* kind, std::string_view text, DWORD style, int id, DWORD ex_style = 0) {
        return ::CreateWindowExW(ex_style, kind, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                 0, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                 nullptr);
    };
    // Created in the focus order, which is the order Tab walks: the indent group, the start
    // button, the file field, the spin field, the check box, the backup field.
    make(WC_STATICW, nivlo::text::kFileLabel, SS_LEFT | SS_NOPREFIX, kLabel1);
    make(WC_BUTTONW, nivlo::text::kIndentCaption, BS_GROUPBOX, kIndentGroup);
    make(WC_BUTTONW, nivlo::text::kTabItem, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kTabItem);
    make(WC_BUTTONW, nivlo::text::kSpaceItem, BS_AUTORADIOBUTTON, kSpaceItem);
    make(WC_BUTTONW, nivlo::text::kStartCaption, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, kStartButton);
    make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, kFileEdit, WS_EX_CLIENTEDGE);
    make(WC_BUTTONW, "...", BS_PUSHBUTTON, kBrowseButton);
    make(WC_EDITW, "", ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP | WS_GROUP, kSpaceEdit, WS_EX_CLIENTEDGE);
    HWND updown = make(UPDOWN_CLASSW, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                       kSpaceUpDown);
    ::SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control(kSpaceEdit)), 0);
    ::SendMessageW(updown, UDM_SETRANGE32, 0, kMaxSpaces);
    ::SendMessageW(updown, UDM_SETPOS32, 0, 2);
    make(WC_BUTTONW, nivlo::text::kBackupCaption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, kBackupCheck);
    make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, kBackupEdit, WS_EX_CLIENTEDGE);
    make(WC_STATICW, nivlo::text::kPatternLabel, SS_LEFT | SS_NOPREFIX, kPatternLabel);
    make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, kPatternEdit, WS_EX_CLIENTEDGE);
    make(WC_BUTTONW, nivlo::text::kSubfoldersCaption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
         kSubfoldersCheck);
    make(WC_BUTTONW, nivlo::text::kStrictCaption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, kStrictCheck);
    // The job's options, two rows of them.
    make(WC_BUTTONW, nivlo::text::kKeepTextCaption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, kKeepTextCheck);
    make(WC_STATICW, nivlo::text::kLineEndLabel, SS_LEFT | SS_NOPREFIX, kLineEndLabel);
    HWND line_ends =
        make(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, kLineEndCombo);
    for (std::string_view item :
         {nivlo::text::kLineEndCrLf, nivlo::text::kLineEndLf, nivlo::text::kLineEndKeep})
        ::SendMessageW(line_ends, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    ::SendMessageW(line_ends, CB_SETCURSEL, 0, 0);
    make(WC_BUTTONW, nivlo::text::kAttributeBreaksCaption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
         kAttributeBreaksCheck);
    make(WC_STATICW, nivlo::text::kBlankLinesBefore, SS_LEFT | SS_NOPREFIX, kBlankLabel);
    make(WC_EDITW, "", ES_AUTOHSCROLL | ES_NUMBER | WS_TABSTOP | WS_GROUP, kBlankEdit, WS_EX_CLIENTEDGE);
    HWND blank_updown = make(
        UPDOWN_CLASSW, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, kBlankUpDown);
    ::SendMessageW(blank_updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control(kBlankEdit)), 0);
    ::SendMessageW(blank_updown, UDM_SETRANGE32, 0, nivlo::settings::kMaxBlankLines);
    ::SendMessageW(blank_updown, UDM_SETPOS32, 0, 0);
    make(WC_STATICW, nivlo::text::kBlankLinesAfter, SS_LEFT | SS_NOPREFIX, kBlankAfterLabel);
    // One row per file: its path, and what became of it in the last batch.
    HWND list =
        make(WC_LISTVIEWW, "", LVS_REPORT | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS | WS_TABSTOP | WS_GROUP,
             kFileList, WS_EX_CLIENTEDGE);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
                   LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    const std::string_view columns[] = {nivlo::text::kFileColumn, nivlo::text::kResultColumn};
    for (int i = 0; i < 2; ++i) {
        std::wstring caption = widen(columns[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_SUBITEM;
        column.pszText = caption.data();
        column.iSubItem = i;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    make(WC_BUTTONW, nivlo::text::kClearCaption, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, kClearButton);
    HWND cancel =
        make(WC_BUTTONW, nivlo::text::kCancelCaption, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, kCancelButton);
    ::EnableWindow(cancel, FALSE);

    // The status bar's own part tips (SB_SETTIPTEXT) show only while a part's text is cut off,
    // which the second panel never is: its tip is a tool of the window's tooltip instead.
    HWND status = make(STATUSCLASSNAMEW, "", SBARS_SIZEGRIP, kStatusBar);
    // The bytes of the file at hand within the files of the job, in the status bar's third part;
    // shown only while one runs.
    HWND progress =
        ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, 0, 0, 0, 0, status,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBar)), instance, nullptr);
    ::SendMessageW(progress, PBM_SETRANGE32, 0, 1000);
}

void Win32MainForm::create_tooltips() {
    m_tooltip = ::CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    const std::pair<int, std::string_view> hints[] = {
        {kStartButton, nivlo::text::kStartHint},
        {kBackupCheck, nivlo::text::kBackupHint},
        {kBackupEdit, nivlo::text::kBackupNameHint},
        {kPatternEdit, nivlo::text::kPatternHint},
        {kSubfoldersCheck, nivlo::text::kSubfoldersHint},
        {kClearButton, nivlo::text::kClearHint},
        {kCancelButton, nivlo::text::kCancelHint},
        {kKeepTextCheck, nivlo::text::kKeepTextHint},
        {kLineEndCombo, nivlo::text::kLineEndHint},
        {kAttributeBreaksCheck, nivlo::text::kAttributeBreaksHint},
        {kBlankEdit, nivlo::text::kBlankLinesHint},
        {kStrictCheck, nivlo::text::kStrictHint}};
    for (const auto& [id, hint] : hints) {
        std::wstring text = widen(hint);
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_window;
        tool.uId = reinterpret_cast<UINT_PTR>(control(static_cast<ControlId>(id)));
        tool.lpszText = text.data();
        ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Over the second panel; its rectangle follows the panel (layout_status_bar), and it shows
    // nothing while its text is empty.
    TOOLINFOW detail{};
    detail.cbSize = sizeof detail;
    detail.uFlags = TTF_SUBCLASS;
    detail.hwnd = control(kStatusBar);
    detail.uId = kDetailTool;
    wchar_t none[] = L"";
    detail.lpszText = none;
    ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&detail));
}

void Win32MainForm::apply_font() {
    HFONT old = m_font;
    // 12 pixels at 96 dots per inch unless set otherwise; the Japanese character set so the gothic's own glyphs are used.
    m_font = ::CreateFontW(-scale(m_font_pixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, m_font_name.c_str());
    for (HWND child = ::GetWindow(m_window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    if (m_tooltip != nullptr) ::SendMessageW(m_tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
    if (old != nullptr) ::DeleteObject(old);
    measure();
}

void Win32MainForm::measure() {
    nivlo::win32::LayoutMetrics& m = m_metrics;
    HDC dc = ::GetDC(m_window);
    HGDIOBJ old_font = ::SelectObject(dc, m_font);
    auto width_of = [&](const std::wstring& text) {
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        return static_cast<int>(extent.cx);
    };
    // The average over the Latin letters, as the system takes a dialog font's.
    m.char_width = (width_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    TEXTMETRICW font{};
    ::GetTextMetricsW(dc, &font);
    m.text_height = font.tmHeight;
    for (const auto& [place, id] : kPlaces)
        m.text_width(place) = width_of(window_text(control(id)));
    int widest_item = 0;
    HWND line_ends = control(kLineEndCombo);
    const int items = static_cast<int>(::SendMessageW(line_ends, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
        std::wstring item(static_cast<std::size_t>(::SendMessageW(line_ends, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(static_cast<std::size_t>(
            ::SendMessageW(line_ends, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        widest_item = std::max(widest_item, width_of(item));
    }
    m.text_width(Place::line_end_combo) = widest_item;
    m.text_width(Place::space_edit) = m.text_width(Place::blank_edit) = width_of(kWidestNumber);
    // Lists show whatever they hold; their width is the window's.
    m.text_width(Place::file_list) = 0;
    ::SelectObject(dc, old_font);
    ::ReleaseDC(m_window, dc);
    m.check_mark = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, m_dpi);
    m.scroll_width = ::GetSystemMetricsForDpi(SM_CXVSCROLL, m_dpi);
    // The combo box and the status bar take the height their font gives them.
    RECT box{};
    ::GetWindowRect(line_ends, &box);
    m.combo_height = box.bottom - box.top;
    HWND status = control(kStatusBar);
    ::SendMessageW(status, WM_SIZE, 0, 0);
    ::GetWindowRect(status, &box);
    m.status_height = box.bottom - box.top;
}

SIZE Win32MainForm::outer_size(nivlo::win32::Size client) const {
    // The frame as it is drawn once there is one, whatever resolution the system draws it for;
    // before, as it will be at the window's.
    RECT outer{};
    RECT inside{};
    if (::GetWindowRect(m_window, &outer) && ::GetClientRect(m_window, &inside) && inside.right > 0 &&
        !::IsIconic(m_window))
        return SIZE{client.width + (outer.right - outer.left) - inside.right,
                    client.height + (outer.bottom - outer.top) - inside.bottom};
    outer = RECT{0, 0, client.width, client.height};
    ::AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_ACCEPTFILES, m_dpi);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

void Win32MainForm::set_font_pixels(int pixels) {
    m_font_pixels = pixels;
    apply_font();
    const SIZE outer = outer_size(nivlo::win32::natural_size(m_metrics));
    ::SetWindowPos(m_window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    apply_layout();
}

void Win32MainForm::apply_layout() {
    RECT client{};
    ::GetClientRect(m_window, &client);
    ::SendMessageW(control(kStatusBar), WM_SIZE, 0, 0);
    m_layout = nivlo::win32::lay_out(m_metrics, {client.right, client.bottom});
    layout_status_bar();
    // All moved at once and drawn once.
    HDWP moves = ::BeginDeferWindowPos(static_cast<int>(std::size(kPlaces)));
    for (const auto& [place, id] : kPlaces) {
        const nivlo::win32::Box& b = m_layout.box(place);
        if (moves != nullptr)
            moves = ::DeferWindowPos(moves, control(id), nullptr, b.left, b.top, b.width(), b.height(),
                                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves != nullptr) ::EndDeferWindowPos(moves);
    // The up-down controls ride on the right edge of their fields, inside the fields' width.
    ::SendMessageW(control(kSpaceUpDown), UDM_SETBUDDY, reinterpret_cast<WPARAM>(control(kSpaceEdit)), 0);
    ::SendMessageW(control(kBlankUpDown), UDM_SETBUDDY, reinterpret_cast<WPARAM>(control(kBlankEdit)), 0);
    size_list_columns();
}

void Win32MainForm::size_list_columns() {
    HWND list = control(kFileList);
    RECT inside{};
    ::GetClientRect(list, &inside);
    const int result = m_layout.result_column;
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, std::max<LPARAM>(result / 4, inside.right - result));
    ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, result);
}

void Win32MainForm::layout_status_bar() {
    HWND status = control(kStatusBar);
    // The second panel is as wide as the texts it usually shows need at this font and resolution,
    // and wider for a longer one, never narrower than its design.
    std::vector<std::wstring> texts;
    for (const std::string& sample : detail_panel_samples())
        texts.push_back(widen(sample));
    const LRESULT length = ::SendMessageW(status, SB_GETTEXTLENGTHW, 1, 0);
    std::wstring shown(static_cast<std::size_t>(LOWORD(length)) + 1, L'\0');
    ::SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(shown.data()));
    shown.resize(LOWORD(length));
    texts.push_back(shown);
    int widest = 0;
    HDC dc = ::GetDC(status);
    HGDIOBJ old_font = ::SelectObject(dc, m_font);
    for (const std::wstring& text : texts) {
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx));
    }
    ::SelectObject(dc, old_font);
    ::ReleaseDC(status, dc);
    const int second = std::max(m_layout.detail_panel, widest + m_layout.panel_text_room);
    const int parts[] = {m_layout.status_panel, m_layout.status_panel + second, -1};
    ::SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    RECT third{};
    ::SendMessageW(status, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&third));
    ::InflateRect(&third, -scale(2), -scale(2));
    // Clear of the size grip at the right end.
    third.right -= ::GetSystemMetricsForDpi(SM_CXVSCROLL, m_dpi);
    ::MoveWindow(::GetDlgItem(status, kProgressBar), third.left, third.top,
                 std::max<LONG>(0, third.right - third.left), third.bottom - third.top, TRUE);

    if (m_tooltip == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = status;
    tool.uId = kDetailTool;
    ::SendMessageW(status, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&tool.rect));
    ::SendMessageW(m_tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32MainForm::show(int how) {
    ::ShowWindow(m_window, how);
    ::UpdateWindow(m_window);
    if (!m_shown) {
        m_shown = true;
        m_logic.FormShow();
    }
}

int Win32MainForm::run_message_loop(HWND window) {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys walk the controls as in a dialog.
        if (::IsDialogMessageW(window, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

LRESULT CALLBACK Win32MainForm::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Win32MainForm*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        form->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Win32MainForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return ::DefWindowProcW(window, message, w, l);
    return form->handle_message(message, w, l);
}

LRESULT Win32MainForm::handle_message(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND: on_command(LOWORD(w), HIWORD(w)); return 0;
    case WM_SIZE:
        if (::GetDlgItem(m_window, kStatusBar) != nullptr) apply_layout();
        return 0;
    case WM_DROPFILES: on_drop(reinterpret_cast<HDROP>(w)); return 0;
    case WM_GETMINMAXINFO:
        // Never so small that a caption is cut or the controls run into each other.
        if (::GetDlgItem(m_window, kStatusBar) != nullptr) {
            const SIZE least = outer_size(nivlo::win32::minimum_size(m_metrics));
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{least.cx, least.cy};
            return 0;
        }
        break;
    case kPostedTasks: run_posted_tasks(); return 0;
    case WM_TIMER:
        if (w == kProgressTimer) {
            show_progress();
            return 0;
        }
        if (w == kTasksTimer) {
            run_posted_tasks();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (!m_logic.FormCloseQuery()) return 0;
        break;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(w);
        apply_font();
        const RECT* suggested = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        apply_layout();
        return 0;
    }
    case WM_DESTROY: {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        // Tasks still waiting are dropped with the window, and what they hold freed.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> hold(m_posted_lock);
            dropped.swap(m_posted);
            m_window = nullptr;
        }
        ::PostQuitMessage(0);
        return 0;
    }
    default: break;
    }
    return ::DefWindowProcW(m_window, message, w, l);
}

void Win32MainForm::on_command(int id, int code) {
    switch (id) {
    case kTabItem:
    case kSpaceItem:
        if (code == BN_CLICKED) m_logic.FIndent_rgrpClick();
        break;
    case kStartButton:
        if (code == BN_CLICKED) m_logic.FStart_btnClick();
        break;
    case kBackupCheck:
        if (code == BN_CLICKED) m_logic.FBackup_chkClick();
        break;
    case kBrowseButton:
        if (code == BN_CLICKED) browse();
        break;
    case kClearButton:
        if (code == BN_CLICKED) m_logic.FClear_btnClick();
        break;
    case kCancelButton:
        if (code == BN_CLICKED) m_logic.FCancel_btnClick();
        break;
    case kFileEdit:
        if (code == EN_CHANGE) m_logic.FFile_txtChange();
        break;
    case kSpaceEdit:
        if (code == EN_SETFOCUS) {
            // Only digits belong here: the Japanese input method is closed as the field gets the focus.
            HWND edit = control(kSpaceEdit);
            if (HIMC context = ::ImmGetContext(edit)) {
                ::ImmSetOpenStatus(context, FALSE);
                ::ImmReleaseContext(edit, context);
            }
        }
        break;
    default: break;
    }
}

void Win32MainForm::on_drop(HDROP drop) {
    std::vector<std::string> dropped;
    POINT at{};
    const bool onto_file_field = [&] {
        ::DragQueryPoint(drop, &at);
        RECT field{};
        ::GetWindowRect(control(kFileEdit), &field);
        ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&field), 2);
        return ::PtInRect(&field, at) != FALSE;
    }();
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The whole path, however long, rather than a fixed buffer that would cut it.
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), length + 1));
        if (!path.empty()) dropped.push_back(narrow(path));
    }
    ::DragFinish(drop);
    if (dropped.empty() || m_logic.running()) return;
    // Onto the file field the first path is taken as it is, like typing it; anywhere else one
    // path must be an existing file, and more, or a folder, fill the list.
    if (onto_file_field)
        set_file_name(dropped.front());
    else
        m_logic.WMDropFiles(dropped);
}

void Win32MainForm::browse() {
    std::wstring filter = widen(nivlo::text::kXmlFilter) + L'\0' + widen(nivlo::text::kXmlPattern) + L'\0';
    for (const nivlo::text::OpenFilter& kind : nivlo::text::kOpenFilters)
        filter +=
            widen(kind.caption) + L" (" + widen(kind.patterns) + L")" + L'\0' + widen(kind.patterns) + L'\0';
    filter += widen(nivlo::text::kAllFilesFilter) + L'\0' + widen(nivlo::text::kAllFilesPattern) + L'\0';
    const std::wstring title = widen(nivlo::text::kOpenDialogTitle);
    std::wstring chosen(32768, L'\0');
    std::wstring start_folder;
    const std::string current = file_name();
    if (!current.empty()) {
        const std::string folder = nivlo::platform::folder_of(nivlo::platform::absolute_path(current));
        if (nivlo::directory_exists(folder)) start_folder = widen(folder);
    }
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrInitialDir = start_folder.empty() ? nullptr : start_folder.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   OFN_ALLOWMULTISELECT;
    if (!::GetOpenFileNameW(&dialog)) return;
    // One file comes as its path; several as their folder, then each name, every one ended by a
    // zero and the list by a second.
    std::vector<std::string> paths;
    const wchar_t* part = chosen.c_str();
    const std::wstring first = part;
    for (part += first.size() + 1; *part != L'\0'; part += std::wcslen(part) + 1)
        paths.push_back(nivlo::platform::join_path(narrow(first), narrow(part)));
    if (paths.empty()) paths.push_back(narrow(first));
    m_logic.FilesChosen(paths);
}
