// Small file-system helpers shared by the library and the job.
#pragma once

#include <string>

namespace nivlo {

// The path made absolute against the current folder (not resolving links), for messages.
std::string absolute_path(const std::string& path);
// True for an existing regular file, following links; a folder does not count.
bool file_exists(const std::string& path);
bool directory_exists(const std::string& path);

} // namespace nivlo
