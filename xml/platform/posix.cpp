// The platform layer on POSIX systems.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nivlo::platform {

namespace {

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

void set_error(ErrorCode& error) {
    error = errno;
}

} // namespace

std::string error_text(ErrorCode code) {
    return std::strerror(static_cast<int>(code));
}

ErrorCode error_is_folder() {
    return EISDIR;
}
ErrorCode error_disk_full() {
    return ENOSPC;
}
ErrorCode error_closed() {
    return EBADF;
}
ErrorCode error_not_found() {
    return ENOENT;
}
ErrorCode error_folder_not_found() {
    return ENOENT;
}

bool is_access_denied(ErrorCode code) {
    return code == EACCES || code == EPERM;
}

bool is_name_taken(ErrorCode code) {
    return code == EEXIST;
}

unsigned process_id() {
    return static_cast<unsigned>(::getpid());
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open()) ::close(fd_of(m_handle));
        m_handle = other.m_handle;
        other.m_handle = kClosed;
    }
    return *this;
}

File::~File() {
    if (is_open()) ::close(fd_of(m_handle));
}

File File::open(const std::string& path, Access access, ErrorCode& error, unsigned mode) {
    int flags = O_CLOEXEC;
    switch (access) {
    case Access::read: flags |= O_RDONLY; break;
    case Access::write: flags |= O_WRONLY; break;
    case Access::create_new: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) {
        set_error(error);
        return File();
    }
    // Only reading can open a folder; it is never a file to read.
    if (access == Access::read) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = EISDIR;
            return File();
        }
    }
    return File(fd);
}

std::int64_t File::read(char* buf, std::int64_t count, ErrorCode& error) {
    for (;;) {
        ssize_t got = ::read(fd_of(m_handle), buf, static_cast<std::size_t>(count));
        if (got >= 0) return got;
        if (errno != EINTR) break;
    }
    set_error(error);
    return -1;
}

std::int64_t File::read_at(char* buf, std::int64_t count, std::int64_t offset, ErrorCode& error) {
    for (;;) {
        ssize_t got =
            ::pread(fd_of(m_handle), buf, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) break;
    }
    set_error(error);
    return -1;
}

std::int64_t File::write(const char* buf, std::int64_t count, ErrorCode& error) {
    if (!is_open()) {
        error = EBADF;
        return -1;
    }
    for (;;) {
        ssize_t put = ::write(fd_of(m_handle), buf, static_cast<std::size_t>(count));
        if (put >= 0) return put;
        if (errno != EINTR) break;
    }
    set_error(error);
    return -1;
}

bool File::seek(std::int64_t pos, ErrorCode& error) {
    if (::lseek(fd_of(m_handle), static_cast<off_t>(pos), SEEK_SET) >= 0) return true;
    set_error(error);
    return false;
}

std::int64_t File::size(ErrorCode& error) const {
    struct stat st {};
    if (::fstat(fd_of(m_handle), &st) == 0) return st.st_size;
    set_error(error);
    return -1;
}

bool File::truncate(std::int64_t length, ErrorCode& error) {
    if (::ftruncate(fd_of(m_handle), static_cast<off_t>(length)) == 0) return true;
    set_error(error);
    return false;
}

bool File::flush_to_disk(ErrorCode& error) {
    if (::fsync(fd_of(m_handle)) == 0) return true;
    set_error(error);
    return false;
}

bool File::close(ErrorCode& error) {
    if (!is_open()) return true;
    int rc = ::close(fd_of(m_handle));
    m_handle = kClosed;
    if (rc == 0) return true;
    set_error(error);
    return false;
}

PathInfo path_info(const std::string& path) {
    PathInfo info;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.is_folder = S_ISDIR(st.st_mode);
    info.is_regular = S_ISREG(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    return info;
}

namespace {

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A unique ending for a temporary name: letters and digits, from the process, the clock and a count.
std::string unique_ending() {
    // Batch runs make temporary files from several threads at once.
    static std::atomic<unsigned long long> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = (static_cast<unsigned long long>(::getpid()) << 40) ^
                             (static_cast<unsigned long long>(now.tv_nsec) << 8) ^
                             static_cast<unsigned long long>(now.tv_sec) ^ ((counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull);
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string ending;
    for (int i = 0; i < 10; ++i) {
        ending += kDigits[mix % 62];
        mix /= 62;
    }
    return ending;
}

// Whether the open file fd is still the one path names (a cleaner may have taken the name away).
bool names_it(int fd, const std::string& path) {
    struct stat by_fd {}, by_name {};
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}

} // namespace

File make_temp_file(const std::string& target, std::string& temp_path, ErrorCode& error, unsigned mode) {
    const std::string folder = folder_of(target);
    temp_path.clear();
#ifdef O_TMPFILE
    // An unnamed file: until it is linked, just before it replaces the target, a crash leaves nothing.
    int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
    if (unnamed >= 0) {
        // Held from the start: once it has a name, a cleaner must leave it alone.
        ::flock(unnamed, LOCK_EX);
        return File(unnamed);
    }
    // File systems (and kernels) without unnamed files say so in one of these ways; any other
    // failure (no rights, no folder) is the folder's, and the named file would meet it too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        set_error(error);
        return File();
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = join_path(folder, temp_name_stem(target) + "XXXXXX");
        int fd = ::mkstemp(candidate.data());
        if (fd < 0) {
            set_error(error);
            return File();
        }
        if (mode != 0600) ::fchmod(fd, static_cast<mode_t>(mode) & ~current_umask());
        // Held while open. Between mkstemp and the lock a cleaner may have found it free and
        // removed it: then another name is taken.
        if (::flock(fd, LOCK_EX) == 0 && names_it(fd, candidate)) {
            temp_path = std::move(candidate);
            return File(fd);
        }
        ::close(fd);
    }
    error = EEXIST;
    return File();
}

bool name_temp_file(File& file, const std::string& target, std::string& temp_path, ErrorCode& error) {
    if (!temp_path.empty()) return true;
    const int fd = fd_of(file.native_handle());
    const std::string through_proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = join_path(folder_of(target), temp_name_stem(target) + unique_ending());
        int rc = ::linkat(AT_FDCWD, through_proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
        // Without /proc the descriptor itself can be linked, by a process with the right to.
        if (rc != 0 && errno == ENOENT) rc = ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
#endif
        if (rc == 0) {
            temp_path = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) break;
    }
    set_error(error);
    return false;
}

void remove_stale_temp_files(const std::string& target) {
    const std::string folder = folder_of(target);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!is_temp_name_for(name, target)) continue;
        const std::string path = join_path(folder, name);
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A writer holds its file locked until it has replaced the target: a lock we can take
        // means the run that made it is gone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            names_it(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

void take_attributes(File& file, const PathInfo* old) {
    const int fd = static_cast<int>(file.native_handle());
    mode_t mode = old != nullptr ? static_cast<mode_t>(old->mode) : (0666 & ~current_umask());
    ::fchmod(fd, mode);
    if (old != nullptr && ::geteuid() == 0) {
        // Only root can give the new file the old owner; others keep their own.
        if (::fchown(fd, old->owner, old->group) != 0) { /* the content matters more than the owner */
        }
    }
}

bool send_to_standard_output(File& from, std::int64_t offset, std::int64_t count, ErrorCode& error) {
    error = 0;
    off_t at = static_cast<off_t>(offset);
    std::int64_t left = count;
    while (left > 0) {
        const ssize_t sent = ::sendfile(STDOUT_FILENO, static_cast<int>(from.native_handle()), &at,
                                        static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 30)));
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) {
            // Nothing sent yet and the call does not serve these files: the caller copies.
            if (left == count && (errno == EINVAL || errno == ENOSYS)) return false;
            error = errno;
            return false;
        }
        if (sent == 0) {
            error = EIO;
            return false;
        }
        left -= sent;
    }
    return true;
}

bool may_write(const std::string& path, ErrorCode& error) {
    // The effective ids decide, as for an open; the kernel applies the same rules (permission
    // bits, ACLs, a read-only file system, an immutable file).
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
    set_error(error);
    return false;
}

bool replace_file(const std::string& from, const std::string& to, ErrorCode& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    set_error(error);
    return false;
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::string resolve_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0) return current;
        link.resize(static_cast<std::size_t>(n));
        current = (link[0] == '/') ? link : folder_of(current) + "/" + link;
    }
    return current;
}

std::string canonical_path(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) == nullptr) return {};
    return buf;
}

bool same_path(const std::string& a, const std::string& b) {
    return a == b;
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd = buf;
    if (cwd.empty()) return path;
    if (path.empty()) return cwd;
    return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (bytes < kHuge) return;
    auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* aligned_allocate(std::size_t alignment, std::size_t bytes) {
    return std::aligned_alloc(alignment, bytes);
}

void aligned_release(void* p) {
    std::free(p);
}

unsigned cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::vector<FolderEntry> list_folder(const std::string& folder, ErrorCode& error) {
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = errno;
        return entries;
    }
    const int fd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        FolderEntry e{name, false, false};
        if (S_ISDIR(st.st_mode)) {
            e.is_folder = true;
        } else if (S_ISREG(st.st_mode)) {
            e.is_file = true;
        } else if (S_ISLNK(st.st_mode) && ::fstatat(fd, entry->d_name, &st, 0) == 0) {
            // A link to a file counts as the file; a link to a folder is not walked, so that no
            // walk goes round in a circle.
            e.is_file = S_ISREG(st.st_mode);
        }
        if (e.is_folder || e.is_file) entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

// The converter's name for an encoding (a family's one name, or any other label). Shift_JIS is
// decoded as the Windows code page, as the files were written: its 0x5C is "\\", not a yen sign.
std::string iconv_name(std::string_view encoding) {
    return encoding == "Shift_JIS" ? std::string("CP932") : std::string(encoding);
}

} // namespace

std::optional<std::string> decoded_for_display(std::string_view bytes, std::string_view encoding) {
    iconv_t cd = ::iconv_open("UTF-8", iconv_name(encoding).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string text;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[256];
    while (in_left > 0) {
        char* out = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t done = ::iconv(cd, &in, &in_left, &out, &out_left);
        text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A byte that starts no character (or only half of one): its code, then on from the next.
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(*in));
        text += code;
        ++in;
        --in_left;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return text;
}

bool write_to_console(std::FILE*, std::string_view) {
    // Terminals here take UTF-8 bytes.
    return false;
}

void set_binary_stdio() {}

std::vector<std::string> command_line(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace nivlo::platform
