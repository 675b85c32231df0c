/*
 * Path helpers over getcwd and stat that turn a failed system call into a plain result: the path
 * as given, or false.
 */
#include "file_util.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlo {

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd = buf;
    if (cwd.empty()) return path;
    if (path.empty()) return cwd;
    // A current folder of "/" already ends in the separator, so "a" becomes "/a".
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
