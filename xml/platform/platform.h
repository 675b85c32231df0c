// Every call the library, the job and the command-line tool make to the operating system, behind
// one small interface. posix.cpp and win32.cpp implement it; paths.cpp holds the path rules, which
// both systems share but split on different separators.
//
// Paths are UTF-8 byte strings everywhere; only the Windows implementation turns them into wide
// strings, at the system's door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivlo::platform {

// A failure as the system reports it: errno on POSIX, GetLastError() on Windows.
using ErrorCode = long;

// The system's own text for a failure, in UTF-8.
std::string error_text(ErrorCode code);
// The codes of failures we find ourselves rather than the system.
ErrorCode error_is_folder();
ErrorCode error_disk_full();
ErrorCode error_closed();
// What opening a missing file, or a file in a missing folder, fails with.
ErrorCode error_not_found();
ErrorCode error_folder_not_found();
// The system refused for lack of rights (as opposed to a missing folder, a full disk...).
bool is_access_denied(ErrorCode code);
// A new file could not be made because the name is in use.
bool is_name_taken(ErrorCode code);

unsigned process_id();

// An open file, always binary (no line-end translation), closed when destroyed.
class File {
  public:
    enum class Access {
        read,       // reading; others may read, write, rename and delete it meanwhile
        write,      // writing an existing file, from its start, without truncating
        create_new, // reading and writing a file that must not exist yet
    };

    File() = default;
    File(File&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kClosed; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens path; on failure the result is closed and error says why. A folder never opens.
    // create_new gives the file the permission bits mode, less the umask (POSIX only).
    static File open(const std::string& path, Access access, ErrorCode& error, unsigned mode = 0666);

    bool is_open() const { return m_handle != kClosed; }
    // The descriptor or HANDLE, for the platform's own sources.
    std::intptr_t native_handle() const { return m_handle; }
    // Each call below returns -1 (or false) on failure and sets error; interrupted calls are retried.
    // Reads up to count bytes at the file position; 0 at the end.
    std::int64_t read(char* buf, std::int64_t count, ErrorCode& error);
    // Reads up to count bytes at offset, leaving the file position alone.
    std::int64_t read_at(char* buf, std::int64_t count, std::int64_t offset, ErrorCode& error);
    // Writes up to count bytes; returns how many were taken (0 means the disk took none).
    std::int64_t write(const char* buf, std::int64_t count, ErrorCode& error);
    bool seek(std::int64_t pos, ErrorCode& error);
    std::int64_t size(ErrorCode& error) const;
    // Cuts or extends the file to length, leaving the file position alone.
    bool truncate(std::int64_t length, ErrorCode& error);
    // Forces the written bytes onto the disk.
    bool flush_to_disk(ErrorCode& error);
    bool close(ErrorCode& error);

  private:
    static constexpr std::intptr_t kClosed = -1;
    explicit File(std::intptr_t handle) : m_handle(handle) {}
    friend File make_temp_file(const std::string&, std::string&, ErrorCode&, unsigned);
    // A descriptor, or a Windows HANDLE; both systems use -1 for "none".
    std::intptr_t m_handle = kClosed;
};

// What the system says of a path, links followed.
struct PathInfo {
    bool exists = false;
    bool is_folder = false;
    bool is_regular = false;
    // POSIX permission bits, owner and group; unused on Windows.
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};
PathInfo path_info(const std::string& path);

// ---- Temporary files beside a target ----------------------------------------------------------

// Sends count bytes of from, starting at offset, to standard output without passing them through
// this process, where the system can: true when all were sent. False with error 0 when the system
// offers no such call (the caller copies the bytes itself), false with error set on a failure.
bool send_to_standard_output(File& from, std::int64_t offset, std::int64_t count, ErrorCode& error);

// Creates the file that will replace target, in target's folder, open for reading and writing, with
// the permission bits mode less the umask (POSIX). Where the system allows it (Linux), the file has
// no name yet and temp_path is left empty, so that a crash leaves nothing behind. Otherwise it is
// named temp_name_stem(target) plus a unique ending (into temp_path), hidden and marked temporary
// (Windows), and held while it is open: remove_stale_temp_files leaves it alone.
File make_temp_file(const std::string& target, std::string& temp_path, ErrorCode& error, unsigned mode = 0600);
// Gives a file from make_temp_file that has no name yet one beside target, ready to be renamed
// over it; it stays held while open. A file that has a name keeps it.
bool name_temp_file(File& file, const std::string& target, std::string& temp_path, ErrorCode& error);
// Removes the files beside target named as make_temp_file names them that no process holds: what
// a killed run left. Files of other names, and those a live process still writes, stay.
void remove_stale_temp_files(const std::string& target);
// Windows replaces only a closed file; elsewhere the new file stays open, and held, until it has
// replaced the old one.
inline constexpr bool kReplaceNeedsClosedFile =
#ifdef _WIN32
    true;
#else
    false;
#endif
// The start of every temporary name for target: ".", target's name (cut to stay within the name
// limit) and ".nivlo-".
std::string temp_name_stem(const std::string& target);
// Whether name (without a folder) is one make_temp_file gives for target.
bool is_temp_name_for(const std::string& name, const std::string& target);
// Gives a new file the permissions (and, for root, the owner) of the file it will replace, or,
// when old is null, those a newly created file gets. On Windows the replace keeps them instead.
void take_attributes(File& file, const PathInfo* old);
// Whether this process may write the existing file at path, asked without opening it; on false,
// error says why, as opening it for writing would.
bool may_write(const std::string& path, ErrorCode& error);
// Puts the finished file from over to (same folder) in one step: to, if it exists, is replaced as a
// whole, keeping its attributes where the system does so (Windows), and never seen half written.
bool replace_file(const std::string& from, const std::string& to, ErrorCode& error);
// Makes a replace in folder survive a crash, where the system needs telling.
void sync_folder(const std::string& folder);
bool remove_file(const std::string& path);

// What a folder holds: its files (links to files included) and its folders (links to folders
// left out, so that a walk never goes round in a circle), by name in byte order; nothing else.
// On failure the list is empty and error says why.
struct FolderEntry {
    std::string name;
    bool is_folder = false;
    bool is_file = false;
};
std::vector<FolderEntry> list_folder(const std::string& folder, ErrorCode& error);

// The file path finally names: links are followed, also to a file that does not exist yet.
std::string resolve_links(const std::string& path);
// The path with every link resolved and no "." or ".." left; empty when it does not exist.
std::string canonical_path(const std::string& path);
// Whether two canonical paths name the same entry (Windows compares letter case loosely).
bool same_path(const std::string& a, const std::string& b);
// The path made absolute against the current folder (links not resolved), for messages.
std::string absolute_path(const std::string& path);

// The system's page hints; no-ops where the system has none.
// Asks for the whole 2 MiB units of [data, data + bytes) to be backed by huge pages.
void advise_huge_pages(void* data, std::size_t bytes);
// Memory aligned to alignment (a power of two); release it with aligned_release only.
void* aligned_allocate(std::size_t alignment, std::size_t bytes);
void aligned_release(void* p);
// How many processors this process may run on (at least 1).
unsigned cpu_count();

// ---- Texts -------------------------------------------------------------------------------------

// Bytes in the named encoding (a family's one name as family_name gives it: "Shift_JIS", "Big5",
// "GBK", "GB18030", "EUC-JP", "EUC-KR"; or a label such as "windows-1252") as UTF-8, for display: each byte that does not decode is shown by its code
// ("0x83"). Empty when the system does not know the encoding.
std::optional<std::string> decoded_for_display(std::string_view bytes, std::string_view encoding);
// Writes UTF-8 text to standard output or standard error when that is a console that takes
// characters rather than bytes (Windows), so that it reads right in any code page: true when
// written so. False when the stream is a file, a pipe or a terminal that takes the bytes as
// they are; the caller writes them.
bool write_to_console(std::FILE* stream, std::string_view text);

// Switches standard input and output to binary, so that no byte is translated on the way.
void set_binary_stdio();
// The command line as UTF-8 strings, the program's name first.
std::vector<std::string> command_line(int argc, char** argv);
#ifdef _WIN32
// A Windows command line split into its arguments by the system's rules, the program's name first.
std::vector<std::wstring> split_command_line(std::wstring_view line);
#endif

// ---- Paths -------------------------------------------------------------------------------------

// Windows paths take "\" and "/" and may start with a drive ("C:"); POSIX paths take "/" only.
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif
// The separator we put between a folder and a name.
inline constexpr char kSeparator = kNativePathStyle == PathStyle::windows ? '\\' : '/';

bool is_separator(char c, PathStyle style = kNativePathStyle);
// The folder part of path: "." when it has none; the root ("/", "C:\") kept as it is.
std::string folder_of(const std::string& path, PathStyle style = kNativePathStyle);
// The last part of path, after its folder.
std::string name_of(const std::string& path, PathStyle style = kNativePathStyle);
// folder and name with one separator between them.
std::string join_path(const std::string& folder, const std::string& name, PathStyle style = kNativePathStyle);
bool is_absolute(const std::string& path, PathStyle style = kNativePathStyle);

} // namespace nivlo::platform
