// Replacing a file without ever leaving it half written.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "stream.h"

namespace nivlo {

// Replaces the file named file_name (links followed) with new bytes: a temporary file beside it,
// synced, then renamed over it, keeping the old file's permissions. Nothing is touched until
// begin, so a job may find out on the way whether there is anything to write at all. A save that
// is not committed, or fails at any point, leaves the old file as it was and nothing beside it.
class SafeSave {
  public:
    explicit SafeSave(std::string file_name);
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;
    ~SafeSave();

    // Starts the save and returns the stream for the new bytes. before_write runs first, before
    // any check; then what earlier runs on the file left behind is removed. Raises FileOpenError
    // (an existing file that may not be written), FileCreateError, or what before_write raises.
    Stream& begin(const std::function<void()>& before_write = {});
    bool begun() const { return m_begun; }
    // Puts the bytes written in place; before_replace runs once every byte is on the disk, just
    // before the file is replaced. Raises StreamError or what before_replace raises.
    void commit(const std::function<void()>& before_replace = {});

  private:
    std::string m_file_name;
    std::string m_target;
    bool m_begun = false;
    // The temporary file's name, once it has one.
    std::string m_temp;
    std::unique_ptr<FileStream> m_out;
    // When the folder takes no new file, the new bytes are gathered here and written over the
    // file itself (see write_in_place).
    std::unique_ptr<MemoryStream> m_in_place;
};

// The whole save in one call: write puts the new bytes into the stream it is given.
void save_file_safely(const std::string& file_name, const std::function<void(Stream&)>& write,
                      const std::function<void()>& before_replace = {});

} // namespace nivlo
