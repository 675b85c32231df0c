// Saving to a file without ever leaving it half written.
//
// The new content goes to a temporary file beside the target; only when every byte is written and
// on the disk does one rename put it in place. A failure at any point before the rename leaves the
// old file exactly as it was; a crash leaves at most a stray temporary file, never a torn target.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "file_util.h"
#include "messages.h"
#include "orq_simple_xml.h"
#include "safe_save.h"

namespace {

using nivlo::msg::format_message;

std::string os_text(int err) {
    return std::strerror(err);
}

[[noreturn]] void raise_open(const std::string& path, int err) {
    throw nivlo::FileOpenError(
        format_message(nivlo::msg::kFileOpen, {nivlo::absolute_path(path), os_text(err)}));
}

[[noreturn]] void raise_create(const std::string& path, int err) {
    throw nivlo::FileCreateError(
        format_message(nivlo::msg::kFileCreate, {nivlo::absolute_path(path), os_text(err)}));
}

[[noreturn]] void raise_write(const std::string& path, int err) {
    throw nivlo::StreamError(
        format_message(nivlo::msg::kWriteFailed, {nivlo::absolute_path(path), os_text(err)}));
}

std::string folder_of(const std::string& path);

// The file a path finally names: links are followed, also to a file that does not exist yet, so
// that the link itself survives the save.
std::string resolve_target(const std::string& path) {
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

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The folder takes no new file, but the file itself may be written. Every new byte is prepared
// first and the old content is kept in memory. The new bytes overwrite the old ones from the
// start and the file is cut to length only at the end, so the old extent stays allocated: when a
// write fails part way (a full disk), the old content is written back into that same extent.
void write_in_place(const std::string& target, const std::string& file_name,
                    const std::function<void(nivlo::Stream&)>& write, const std::function<void()>& before_replace) {
    nivlo::MemoryStream content;
    write(content);
    if (before_replace) before_replace();
    nivlo::MemoryStream original;
    original.load_from_file(target);
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) raise_open(file_name, errno);
    nivlo::FileStream out(fd, file_name);
    try {
        out.write_all(content.data());
        out.flush();
        out.truncate(content.size());
        out.sync();
        out.close();
    } catch (const nivlo::StreamError& failure) {
        try {
            out.seek(0);
            out.write_all(original.data());
            out.flush();
            out.truncate(original.size());
            out.sync();
        } catch (const nivlo::Exception&) {
            // Restoring failed too; the write error below is still the one to report.
        }
        throw nivlo::StreamError(failure.what());
    }
}

} // namespace

void nivlo::save_file_safely(const std::string& file_name, const std::function<void(Stream&)>& write,
                             const std::function<void()>& before_replace) {
    const std::string target = resolve_target(file_name);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) raise_create(file_name, EISDIR);
    if (exists) {
        // The open error comes before anything is written, as for any file we may not change.
        int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) raise_open(file_name, errno);
        ::close(probe);
    }

    // A long file name is cut in the temporary name so that it stays within the name limit.
    std::string temp = folder_of(target) + "/." + base_of(target).substr(0, 100) + ".nivlo-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        int err = errno;
        // Only a folder that refuses new files makes writing in place worth its risk.
        if (!exists || (err != EACCES && err != EPERM)) raise_create(file_name, err);
        write_in_place(target, file_name, write, before_replace);
        return;
    }

    try {
        // Messages name the user's file, not the temporary one.
        nivlo::FileStream out(fd, file_name);
        mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
        ::fchmod(fd, mode);
        if (exists && ::geteuid() == 0) {
            // Only root can give the new file the old owner; others keep their own.
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* the content matters more than the owner */
            }
        }
        write(out);
        out.sync();
        out.close();
        if (before_replace) before_replace();
        if (::rename(temp.c_str(), target.c_str()) != 0) raise_write(file_name, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    sync_folder(folder_of(target));
}

void TOrqSimpleXML::SaveToFile(const std::string& file_name) {
    nivlo::save_file_safely(file_name, [this](nivlo::Stream& out) { SaveToStream(out); });
}

// ---------------------------------------------------------------------------------------------
// The small file-system helpers of file_util.h, beside the other calls to the system.

namespace nivlo {

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd = buf;
    if (cwd.empty()) return path;
    if (path.empty()) return cwd;
    return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace nivlo
