/*
 * Reads whole regular files up to a size limit, and replaces files by writing a temporary one and
 * renaming it over the target, so the path never names a half-written file. Failures are reported
 * through the error string beside an empty or false result. A third helper tells whether two paths
 * lead to the same file.
 */
#include "pruasm/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pru {

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& error) {
    // Non-blocking, so that opening a FIFO does not wait for a writer before fstat refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> bytes;
    // Checks the open descriptor, not the path, so the file examined is the one that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        std::string data;
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = std::string("cannot read (") + std::strerror(errno) + ")";
                break;
            }
            if (got == 0) {
                // Set only at end of file, so a failed or oversized read returns nothing instead
                // of partial data. An empty file gives an empty string.
                bytes = std::move(data);
                break;
            }
            data.append(buffer, static_cast<size_t>(got));
            if (data.size() > maxBytes) { // the file grew while being read
                error = "larger than " + std::to_string(maxBytes) + " bytes";
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string& error) {
    // Placed beside the target because rename cannot cross file systems; mkstemp overwrites the X
    // characters in this string.
    std::string temporary = path + ".tmpXXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    // mkstemp creates the file for the owner only; give it the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // A write may accept fewer bytes than asked for, so the loop resumes at done.
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        if (ok)
            done += static_cast<size_t>(put);
    }
    int savedErrno = errno;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    savedErrno = errno ? errno : savedErrno;
    ::unlink(temporary.c_str());
    error = "cannot write " + path + " (" + std::strerror(savedErrno) + ")";
    return false;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, so links and differently spelled paths match; a
    // path that cannot be examined matches nothing.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace pru
