#include "file_copy.h"

#include <string_view>
#include <vector>

#include "errors.h"
#include "file_util.h"
#include "messages.h"
#include "platform/platform.h"
#include "texts.h"

namespace nivlo {

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

// The directory entry a path names, with every link on the way resolved but the last component
// kept as it is; empty when the folder cannot be resolved.
std::string entry_of(const std::string& path) {
    std::string folder = platform::canonical_path(platform::folder_of(path));
    if (folder.empty()) return {};
    return platform::join_path(folder, platform::name_of(path));
}

// True when the destination entry is the file the save will rewrite: then the copy would be
// overwritten at once. The save writes through a link to its target, so the source is followed all
// the way; the destination is not, since the rename replaces a link there rather than its target.
// A hard link to the source is a separate entry and safe.
bool destination_is_source(const std::string& source, const std::string& destination) {
    std::string real_source = platform::canonical_path(source);
    if (real_source.empty()) return false;
    std::string entry = entry_of(destination);
    return !entry.empty() && platform::same_path(entry, real_source);
}

std::string destination_error(const std::string& destination, platform::ErrorCode err) {
    return msg::format_message(text::kBackupCreate, {absolute_path(destination), platform::error_text(err)});
}

// The new copy, made beside the destination as the safe save makes its files (without a name until
// it replaces the destination, where the system allows), removed again unless it took its place.
class TempFile {
  public:
    TempFile(const std::string& destination, unsigned mode) : m_destination(destination) {
        platform::remove_stale_temp_files(destination);
        platform::ErrorCode err = 0;
        // The umask applies to the source's permission bits, as any new file gets.
        m_file = platform::make_temp_file(destination, m_path, err, mode);
        if (!m_file.is_open()) throw FileCreateError(destination_error(destination, err));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        platform::ErrorCode ignored = 0;
        m_file.close(ignored);
        if (!m_path.empty()) platform::remove_file(m_path);
    }

    platform::File& file() { return m_file; }
    // Puts the finished copy in place of the destination.
    void replace_destination() {
        platform::ErrorCode err = 0;
        if (!platform::name_temp_file(m_file, m_destination, m_path, err) ||
            (platform::kReplaceNeedsClosedFile && !m_file.close(err)) ||
            !platform::replace_file(m_path, m_destination, err))
            throw StreamError(destination_error(m_destination, err));
        m_path.clear();
        // Held until it has replaced the destination; its bytes are on the disk already.
        m_file.close(err);
    }

  private:
    std::string m_destination;
    platform::File m_file;
    std::string m_path;
};

void write_fully(platform::File& file, const char* bytes, std::size_t count, const std::string& destination) {
    std::size_t done = 0;
    while (done < count) {
        platform::ErrorCode err = 0;
        std::int64_t put = file.write(bytes + done, static_cast<std::int64_t>(count - done), err);
        if (put < 0) throw StreamError(destination_error(destination, err));
        if (put == 0) throw StreamError(destination_error(destination, platform::error_disk_full()));
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

std::string copy_destination(const std::string& source, const std::string& target) {
    if (!directory_exists(target)) return target;
    return platform::join_path(target, platform::name_of(source));
}

void copy_file(const std::string& source, const std::string& target) {
    const std::string destination = copy_destination(source, target);
    if (destination_is_source(source, destination))
        throw FileCreateError(msg::format_message(text::kBackupIsSource, {absolute_path(destination)}));

    platform::ErrorCode err = 0;
    platform::File in = platform::File::open(source, platform::File::Access::read, err);
    if (!in.is_open())
        throw FileOpenError(
            msg::format_message(msg::kFileOpen, {absolute_path(source), platform::error_text(err)}));
    const platform::PathInfo info = platform::path_info(source);

    TempFile temp(destination, info.mode & 0777);
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        std::int64_t got = in.read(chunk.data(), static_cast<std::int64_t>(chunk.size()), err);
        if (got < 0)
            throw StreamError(
                msg::format_message(msg::kFileOpen, {absolute_path(source), platform::error_text(err)}));
        if (got == 0) break;
        write_fully(temp.file(), chunk.data(), static_cast<std::size_t>(got), destination);
    }
    // The copy must be on the disk before it replaces the old one, or a crash could leave neither.
    if (!temp.file().flush_to_disk(err)) throw StreamError(destination_error(destination, err));
    temp.replace_destination();
}

} // namespace nivlo
