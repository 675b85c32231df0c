// The backup copy of the reformat job: our own small file-copy routine.
#pragma once

#include <string>

namespace nivlo {

// Where a copy of source made under target lands: target itself, or, when target is an existing
// folder, the source's file name inside that folder.
std::string copy_destination(const std::string& source, const std::string& target);

// Copies source byte for byte to copy_destination(source, target), replacing a file already there.
// The bytes go to a temporary file in the destination's folder that is renamed over the destination
// only once complete and flushed, so a failed copy leaves no half file and the old one untouched.
// Raises FileOpenError (source unreadable), FileCreateError or StreamError (destination), and
// FileCreateError when the destination is the source file itself.
void copy_file(const std::string& source, const std::string& target);

} // namespace nivlo
