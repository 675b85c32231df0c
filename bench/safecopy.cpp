// safecopy: the floor under an in-place rewrite. Reads FILE, writes the same bytes to a new file
// beside it, puts them on the disk, renames the new file over FILE and puts the folder's entry
// on the disk: the I/O the job does to replace a file safely, with no parsing at all.
// Usage: safecopy FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "safecopy: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return 1;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: safecopy FILE\n");
        return 2;
    }
    const std::string target = argv[1];
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string temp = target + ".safecopy-XXXXXX";

    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot open", target);
    const int out = ::mkstemp(temp.data());
    if (out < 0) return fail("cannot create a file beside", target);
    // The job reads and writes in blocks of this order too.
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::unlink(temp.c_str());
            return fail("cannot read", target);
        }
        if (n == 0) break;
        if (!write_all(out, block.data(), static_cast<std::size_t>(n))) {
            ::unlink(temp.c_str());
            return fail("cannot write", temp);
        }
    }
    ::close(in);
    if (::fsync(out) != 0 || ::close(out) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot write", temp);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot rename over", target);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}
