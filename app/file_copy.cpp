#include "file_copy.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "errors.h"
#include "file_util.h"
#include "messages.h"
#include "texts.h"

namespace nivlo {

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
// Attempts at finding an unused temporary name before giving up.
constexpr int kTempNameAttempts = 100;

std::string folder_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_part(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory entry a path names, with every link on the way resolved but the last component
// kept as it is; empty when the folder cannot be resolved.
std::string entry_of(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(folder_part(path).c_str(), buf) == nullptr) return {};
    std::string folder(buf);
    return folder + (folder.back() == '/' ? "" : "/") + name_part(path);
}

// True when the destination entry is the file the save will rewrite: then the copy would be
// overwritten at once. The save writes through a link to its target, so the source is followed all
// the way; the destination is not, since the rename replaces a link there rather than its target.
// A hard link to the source is a separate entry and safe.
bool destination_is_source(const std::string& source, const std::string& destination) {
    char buf[PATH_MAX];
    if (::realpath(source.c_str(), buf) == nullptr) return false;
    std::string entry = entry_of(destination);
    return !entry.empty() && entry == buf;
}

std::string destination_error(const std::string& destination, int err) {
    return msg::format_message(text::kBackupCreate, {absolute_path(destination), std::strerror(err)});
}

// An open descriptor closed on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// A temporary file beside the destination, removed again unless it was renamed into place.
class TempFile {
  public:
    TempFile(const std::string& destination, mode_t mode) {
        std::string stem = folder_part(destination) + "/.nivlo-copy-" + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            std::string candidate = stem + std::to_string(s_counter++);
            // O_EXCL never reuses a name; open applies the umask to the source's permission bits,
            // as any new file gets.
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                m_fd = fd;
                m_path = std::move(candidate);
                return;
            }
            if (errno != EEXIST) break;
        }
        throw FileCreateError(destination_error(destination, errno));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Closes now and returns close's own result, which reports late write errors on some systems.
    int close_now() {
        int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }
    // The file has become the destination: nothing to remove any more.
    void keep() { m_path.clear(); }

  private:
    static inline unsigned long s_counter = 0;
    int m_fd = -1;
    std::string m_path;
};

void write_fully(int fd, const char* bytes, std::size_t count, const std::string& destination) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw StreamError(destination_error(destination, errno));
        }
        if (put == 0) throw StreamError(destination_error(destination, ENOSPC));
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

std::string copy_destination(const std::string& source, const std::string& target) {
    if (!directory_exists(target)) return target;
    std::string inside = target;
    if (inside.back() != '/') inside.push_back('/');
    return inside + name_part(source);
}

void copy_file(const std::string& source, const std::string& target) {
    const std::string destination = copy_destination(source, target);
    if (destination_is_source(source, destination))
        throw FileCreateError(msg::format_message(text::kBackupIsSource, {absolute_path(destination)}));

    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw FileOpenError(
            msg::format_message(msg::kFileOpen, {absolute_path(source), std::strerror(errno)}));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        throw FileOpenError(
            msg::format_message(msg::kFileOpen, {absolute_path(source), std::strerror(errno)}));

    TempFile temp(destination, static_cast<mode_t>(st.st_mode & 0777));
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw StreamError(
                msg::format_message(msg::kFileOpen, {absolute_path(source), std::strerror(errno)}));
        }
        if (got == 0) break;
        write_fully(temp.fd(), chunk.data(), static_cast<std::size_t>(got), destination);
    }
    // The copy must be on the disk before it replaces the old one, or a crash could leave neither.
    if (::fsync(temp.fd()) != 0) throw StreamError(destination_error(destination, errno));
    if (temp.close_now() != 0) throw StreamError(destination_error(destination, errno));
    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        throw StreamError(destination_error(destination, errno));
    temp.keep();
}

} // namespace nivlo
