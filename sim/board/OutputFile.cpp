/*
 * Builds an output under a hidden name beside its target, so the rename stays within one
 * directory. A non-empty temporary_ marks a file still pending, while fd_ is tracked apart because
 * the caller may close the descriptor first. Both commit() and discard() end with temporary_
 * empty, so the destructor's discard() then removes nothing.
 */
#include "board/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/out" the slash is at 0 and substr would give an empty string, hence the root case.
    return slash == 0 ? "/" : path.substr(0, slash);
}
std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

int OutputFile::create(const std::string& path, std::string& error) {
    discard();
    std::string pattern = directoryOf(path) + "/." + baseOf(path) + ".XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file in '" + directoryOf(path) + "': " + strerror(errno);
        return -1;
    }
    // mkstemp creates the file with mode 0600, which the rename would carry over to the final
    // name.
    fchmod(fd, 0644);
    path_ = path;
    temporary_ = name.data();
    fd_ = fd;
    return fd;
}

bool OutputFile::commit(std::string& error) {
    if (temporary_.empty())
        return true;
    if (fd_ >= 0 && close(fd_) != 0) {
        error = "cannot write '" + path_ + "': " + strerror(errno);
        // Cleared before discard(), which would otherwise close the same number a second time.
        fd_ = -1;
        discard();
        return false;
    }
    fd_ = -1;
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "cannot rename the output into place as '" + path_ + "': " + strerror(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace sim
