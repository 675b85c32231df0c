// What the two halves of the Win32 window share: the conversions between the window's UTF-16
// and the logic's UTF-8, and the identifiers and limits both use.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace nivlo::win32 {

// Tasks the job's thread posted are waiting in the window's queue of them.
constexpr UINT kPostedTasks = WM_APP + 1;
// The timer that shows the progress the job last reported, and how often, in milliseconds, the
// bar is redrawn: a small file reports several times, and drawing each report costs more than
// the file.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressInterval = 50;
// The timer that runs the tasks the job's thread posted while they keep coming, and how often.
constexpr UINT_PTR kTasksTimer = 3;
constexpr UINT kTasksInterval = 15;

// How often, in milliseconds, the list scrolls to the row just finished.
constexpr ULONGLONG kScrollInterval = 200;
// The tooltip tool over the second panel, one of the status bar's own.
constexpr UINT_PTR kDetailTool = 1;

inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr,
                          nullptr);
    return text;
}

inline std::wstring window_text(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

} // namespace nivlo::win32
