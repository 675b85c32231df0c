// The platform layer on Windows. Paths arrive as UTF-8 and go to the wide ("W") calls, so that any
// name works whatever the system's code page; every file is opened in binary mode.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "platform/platform.h"

namespace nivlo::platform {

namespace {

// The most one ReadFile or WriteFile call is asked to move: their counts are 32-bit.
constexpr std::int64_t kLargestCall = 1 << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ERROR_DIRECTORY_NOT_SUPPORTED, which older headers lack.
constexpr DWORD kIsFolder = 336;

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A path for the wide calls. Some of them (ReplaceFileW under Wine) take only "\" between the
// parts, so "/" is turned into it.
std::wstring wide_path(const std::string& path) {
    std::wstring wide = widen(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

std::string narrow(const wchar_t* wide, int length = -1) {
    if (length == 0) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), n, nullptr, nullptr);
    // A length of -1 counts the terminator too.
    if (length < 0 && !text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

void set_error(ErrorCode& error) {
    error = static_cast<ErrorCode>(::GetLastError());
}

DWORD attributes_of(const std::string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide_path(path).c_str());
}

// The path the system gives for an open handle, without the "\\?\" it puts in front.
std::string final_path(HANDLE h) {
    DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    std::wstring wide(n, L'\0');
    n = ::GetFinalPathNameByHandleW(h, wide.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= wide.size()) return {};
    wide.resize(n);
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    return narrow(wide.c_str(), static_cast<int>(wide.size()));
}

} // namespace

std::string error_text(ErrorCode code) {
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) text = narrow(buffer, static_cast<int>(n));
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's texts end in a line break, which a one-line message must not carry.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = code == kIsFolder ? "Is a directory" : "system error " + std::to_string(code);
    return text;
}

ErrorCode error_is_folder() {
    return kIsFolder;
}
ErrorCode error_disk_full() {
    return ERROR_DISK_FULL;
}
ErrorCode error_closed() {
    return ERROR_INVALID_HANDLE;
}
ErrorCode error_not_found() {
    return ERROR_FILE_NOT_FOUND;
}
ErrorCode error_folder_not_found() {
    return ERROR_PATH_NOT_FOUND;
}

bool is_access_denied(ErrorCode code) {
    return code == ERROR_ACCESS_DENIED;
}

bool is_name_taken(ErrorCode code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

unsigned process_id() {
    return static_cast<unsigned>(::GetCurrentProcessId());
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open()) ::CloseHandle(handle_of(m_handle));
        m_handle = other.m_handle;
        other.m_handle = kClosed;
    }
    return *this;
}

File::~File() {
    if (is_open()) ::CloseHandle(handle_of(m_handle));
}

File File::open(const std::string& path, Access access, ErrorCode& error, unsigned /*mode*/) {
    DWORD rights = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (access) {
    case Access::read: break;
    case Access::write: rights = GENERIC_WRITE; break;
    case Access::create_new:
        rights = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    // Windows refuses to write a read-only file to anyone; Wine run by root would not, so the
    // attribute is asked first.
    if (access == Access::write) {
        const DWORD attributes = attributes_of(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = ERROR_ACCESS_DENIED;
            return File();
        }
    }
    // Sharing everything: the job keeps its input open while the finished file replaces it.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), rights, kShareAll, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_error(error);
        // Windows refuses to open a folder as "access denied"; say what it is.
        const DWORD attributes = attributes_of(path);
        if (access != Access::create_new && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            error = error_is_folder();
        return File();
    }
    return File(reinterpret_cast<std::intptr_t>(h));
}

std::int64_t File::read(char* buf, std::int64_t count, ErrorCode& error) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(count < kLargestCall ? count : kLargestCall);
    if (::ReadFile(handle_of(m_handle), buf, want, &got, nullptr)) return got;
    if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    set_error(error);
    return -1;
}

std::int64_t File::read_at(char* buf, std::int64_t count, std::int64_t offset, ErrorCode& error) {
    // A read at an offset moves a synchronous handle's position; it is put back afterwards.
    LARGE_INTEGER zero{}, here{};
    if (!::SetFilePointerEx(handle_of(m_handle), zero, &here, FILE_CURRENT)) {
        set_error(error);
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(count < kLargestCall ? count : kLargestCall);
    std::int64_t result = got;
    if (::ReadFile(handle_of(m_handle), buf, want, &got, &at)) {
        result = got;
    } else if (::GetLastError() == ERROR_HANDLE_EOF) {
        result = 0;
    } else {
        set_error(error);
        result = -1;
    }
    ::SetFilePointerEx(handle_of(m_handle), here, nullptr, FILE_BEGIN);
    return result;
}

std::int64_t File::write(const char* buf, std::int64_t count, ErrorCode& error) {
    if (!is_open()) {
        error = error_closed();
        return -1;
    }
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(count < kLargestCall ? count : kLargestCall);
    if (::WriteFile(handle_of(m_handle), buf, want, &put, nullptr)) return put;
    set_error(error);
    return -1;
}

bool File::seek(std::int64_t pos, ErrorCode& error) {
    LARGE_INTEGER to{};
    to.QuadPart = pos;
    if (::SetFilePointerEx(handle_of(m_handle), to, nullptr, FILE_BEGIN)) return true;
    set_error(error);
    return false;
}

std::int64_t File::size(ErrorCode& error) const {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle_of(m_handle), &size)) return size.QuadPart;
    set_error(error);
    return -1;
}

bool File::truncate(std::int64_t length, ErrorCode& error) {
    HANDLE h = handle_of(m_handle);
    LARGE_INTEGER zero{}, here{}, to{};
    to.QuadPart = length;
    bool ok = ::SetFilePointerEx(h, zero, &here, FILE_CURRENT) &&
              ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    if (!ok) set_error(error);
    ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    return ok;
}

bool File::flush_to_disk(ErrorCode& error) {
    if (::FlushFileBuffers(handle_of(m_handle))) return true;
    set_error(error);
    return false;
}

bool File::close(ErrorCode& error) {
    if (!is_open()) return true;
    BOOL ok = ::CloseHandle(handle_of(m_handle));
    m_handle = kClosed;
    if (ok) return true;
    set_error(error);
    return false;
}

PathInfo path_info(const std::string& path) {
    PathInfo info;
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return info;
    info.exists = true;
    info.is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.is_regular = !info.is_folder && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return info;
}

File make_temp_file(const std::string& target, std::string& temp_path, ErrorCode& error, unsigned /*mode*/) {
    const std::string stem =
        join_path(folder_of(target), temp_name_stem(target) + std::to_string(process_id()) + "-");
    // Batch runs make temporary files from several threads at once.
    static std::atomic<unsigned long> counter{::GetTickCount()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + std::to_string(counter.fetch_add(1));
        // Hidden and temporary, so that a crash leaves no file in sight (nor, while the system has
        // room, on the disk). Not shared for deleting: while this handle is open, no cleaner can
        // remove it.
        HANDLE h = ::CreateFileW(wide_path(candidate).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp_path = std::move(candidate);
            return File(reinterpret_cast<std::intptr_t>(h));
        }
        set_error(error);
        if (!is_name_taken(error)) break;
    }
    return File();
}

bool name_temp_file(File&, const std::string&, std::string&, ErrorCode&) {
    // Temporary files are named from the start here.
    return true;
}

void remove_stale_temp_files(const std::string& target) {
    const std::string folder = folder_of(target);
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(wide_path(join_path(folder, temp_name_stem(target) + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::string name = narrow(found.cFileName, static_cast<int>(::wcslen(found.cFileName)));
        // A file still open in its writer refuses to be deleted: only what a dead run left goes.
        if (is_temp_name_for(name, target)) ::DeleteFileW(wide_path(join_path(folder, name)).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

void take_attributes(File&, const PathInfo*) {
    // ReplaceFileW gives the new file the old one's attributes and access rights; a new file gets
    // the folder's inherited ones.
}

bool send_to_standard_output(File&, std::int64_t, std::int64_t, ErrorCode& error) {
    // The caller copies the bytes itself.
    error = 0;
    return false;
}

bool may_write(const std::string& path, ErrorCode& error) {
    // Windows has no question for it that covers every refusal: the file is opened.
    return File::open(path, File::Access::write, error).is_open();
}

bool replace_file(const std::string& from, const std::string& to, ErrorCode& error) {
    // ReplaceFileW takes only full paths under Wine: a bare "data.xml" fails there.
    const std::wstring wide_from = wide_path(absolute_path(from));
    const std::wstring wide_to = wide_path(absolute_path(to));
    // The finished file is no longer a hidden temporary one.
    const DWORD marks = attributes_of(from);
    if (marks != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(wide_from.c_str(), marks & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY));
    if (attributes_of(to) != INVALID_FILE_ATTRIBUTES) {
        if (::ReplaceFileW(wide_to.c_str(), wide_from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                           nullptr, nullptr))
            return true;
    } else if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    set_error(error);
    return false;
}

void sync_folder(const std::string&) {
    // The replace itself is written through; Windows has no folder to flush.
}

bool remove_file(const std::string& path) {
    return ::DeleteFileW(wide_path(path).c_str()) != 0;
}

std::string resolve_links(const std::string& path) {
    // Links are rare on Windows and need rights to make; the path is replaced as named.
    return path;
}

std::string canonical_path(const std::string& path) {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string result = final_path(h);
    ::CloseHandle(h);
    return result;
}

bool same_path(const std::string& a, const std::string& b) {
    const std::wstring wa = wide_path(a);
    const std::wstring wb = wide_path(b);
    return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                  static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string absolute_path(const std::string& path) {
    const std::wstring wide = wide_path(path.empty() ? std::string(".") : path);
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    return narrow(full.c_str(), static_cast<int>(n));
}

void advise_huge_pages(void*, std::size_t) {
    // Large pages need a privilege ordinary users lack; the system's default is kept.
}

void* aligned_allocate(std::size_t alignment, std::size_t bytes) {
    return ::_aligned_malloc(bytes, alignment);
}

void aligned_release(void* p) {
    ::_aligned_free(p);
}

unsigned cpu_count() {
    DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

std::vector<FolderEntry> list_folder(const std::string& folder, ErrorCode& error) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((wide_path(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        set_error(error);
        if (error == ERROR_FILE_NOT_FOUND) error = 0; // an empty folder
        return entries;
    }
    do {
        const std::string name = narrow(data.cFileName);
        if (name == "." || name == "..") continue;
        const bool folder_entry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A junction or link to a folder is not walked, so that no walk goes round in a circle.
        if (folder_entry && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if (!folder_entry && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) continue;
        entries.push_back({name, folder_entry, !folder_entry});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

// The code page of an encoding (a family's one name, or any other label); 0 when the system has
// none for it.
UINT code_page_of(std::string_view encoding) {
    struct Label {
        std::string_view name;
        UINT code_page;
    };
    static constexpr Label kLabels[] = {
        {"shift_jis", 932}, {"big5", 950},   {"gbk", 936},        {"gb18030", 54936}, {"euc-jp", 20932},
        {"euc-kr", 51949},  {"cp949", 949},  {"us-ascii", 20127}, {"ascii", 20127},   {"koi8-r", 20866},
        {"koi8-u", 21866},  {"latin1", 28591}, {"iso_8859-1", 28591}, {"iso8859-1", 28591},
    };
    std::string lower(encoding);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const Label& label : kLabels)
        if (lower == label.name) return label.code_page;
    // iso-8859-N and windows-125N by their numbers.
    unsigned n = 0;
    if (lower.size() > 9 && lower.compare(0, 9, "iso-8859-") == 0 && std::sscanf(lower.c_str() + 9, "%u", &n) == 1 &&
        n >= 1 && n <= 16)
        return 28590 + n;
    if (lower.size() == 12 && lower.compare(0, 8, "windows-") == 0 && std::sscanf(lower.c_str() + 8, "%u", &n) == 1 &&
        n >= 1250 && n <= 1258)
        return n;
    return 0;
}

// The UTF-16 of one character of at most four bytes at the start of bytes, and how many bytes
// it took; 0 when none of those starts decodes.
int decode_one(UINT code_page, std::string_view bytes, std::wstring& wide) {
    for (int n = 1; n <= 4 && n <= static_cast<int>(bytes.size()); ++n) {
        wchar_t out[4];
        const int got = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), n, out, 4);
        if (got > 0) {
            wide.append(out, static_cast<std::size_t>(got));
            return n;
        }
    }
    return 0;
}

} // namespace

std::optional<std::string> decoded_for_display(std::string_view bytes, std::string_view encoding) {
    const UINT code_page = code_page_of(encoding);
    CPINFO info;
    if (code_page == 0 || !::GetCPInfo(code_page, &info)) return std::nullopt;
    std::string text;
    std::wstring wide;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // The message's own words are ASCII, which these code pages leave as they are.
        if (b < 0x80) {
            wide.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        if (const int n = decode_one(code_page, bytes.substr(i), wide); n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        text += narrow(wide.data(), static_cast<int>(wide.size()));
        wide.clear();
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", b);
        text += code;
        ++i;
    }
    return text + narrow(wide.data(), static_cast<int>(wide.size()));
}

bool write_to_console(std::FILE* stream, std::string_view text) {
    const DWORD which = stream == stderr ? STD_ERROR_HANDLE : stream == stdout ? STD_OUTPUT_HANDLE : 0;
    if (which == 0) return false;
    HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return false;
    std::fflush(stream);
    const std::wstring wide = widen(std::string(text));
    DWORD written = 0;
    for (std::size_t at = 0; at < wide.size(); at += written) {
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        if (!::WriteConsoleW(h, wide.data() + at, count, &written, nullptr) || written == 0) break;
    }
    return true;
}

void set_binary_stdio() {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

std::vector<std::wstring> split_command_line(std::wstring_view line) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::vector<std::wstring> args;
    std::size_t i = 0;
    // The program's name: to its closing quote, or to white space; no backslash is special.
    std::wstring arg;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        arg.assign(line.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
        i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !blank(line[i]))
            arg.push_back(line[i++]);
    }
    args.push_back(std::move(arg));
    while (i < line.size() && blank(line[i]))
        ++i;
    // Then each argument. quotes counts the quotes of the current run: odd while inside quotes.
    while (i < line.size()) {
        arg.clear();
        int quotes = 0;
        for (; i < line.size() && (quotes != 0 || !blank(line[i])); ++i) {
            if (line[i] == L'\\') {
                std::size_t n = 0;
                while (i + n < line.size() && line[i + n] == L'\\')
                    ++n;
                if (i + n < line.size() && line[i + n] == L'"') {
                    // 2k backslashes and a quote: k of them, and the quote opens or closes;
                    // 2k + 1: k of them and the quote itself.
                    arg.append(n / 2, L'\\');
                    if (n % 2 == 1) {
                        arg.push_back(L'"');
                        i += n;
                        continue;
                    }
                    i += n - 1;
                    continue;
                }
                arg.append(n, L'\\');
                i += n - 1;
                continue;
            }
            if (line[i] != L'"') {
                arg.push_back(line[i]);
                continue;
            }
            // A run of quotes: each opens or closes, but the third after an opening one (the
            // second right after a closing one) is a quote in the argument.
            ++quotes;
            while (i + 1 < line.size() && line[i + 1] == L'"') {
                ++i;
                if (++quotes == 3) {
                    arg.push_back(L'"');
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        }
        args.push_back(arg);
        while (i < line.size() && blank(line[i]))
            ++i;
    }
    return args;
}

std::vector<std::string> command_line(int /*argc*/, char** /*argv*/) {
    // The wide command line holds every name exactly, whatever the code page made of argv.
    const wchar_t* line = ::GetCommandLineW();
    std::vector<std::string> args;
    if (line == nullptr || *line == L'\0') {
        // No line at all: the program's own path stands for its name.
        std::wstring path(MAX_PATH, L'\0');
        DWORD n = 0;
        while ((n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) >= path.size())
            path.resize(path.size() * 2);
        args.push_back(narrow(path.c_str(), static_cast<int>(n)));
        return args;
    }
    for (const std::wstring& arg : split_command_line(line))
        args.push_back(narrow(arg.c_str(), static_cast<int>(arg.size())));
    return args;
}

} // namespace nivlo::platform
