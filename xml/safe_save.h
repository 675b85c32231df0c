// Replacing a file without ever leaving it half written.
#pragma once

#include <functional>
#include <string>

#include "stream.h"

namespace nivlo {

// Replaces the file named file_name (links followed) with the bytes write puts into the stream
// it is given: a temporary file beside it, synced, then renamed over it, keeping the old file's
// permissions. before_replace runs once every byte is written, just before the file is replaced.
// A failure at any point leaves the old file as it was. Raises FileOpenError (an existing file
// that may not be written), FileCreateError, StreamError, or what write or before_replace raise.
void save_file_safely(const std::string& file_name, const std::function<void(Stream&)>& write,
                      const std::function<void()>& before_replace = {});

} // namespace nivlo
