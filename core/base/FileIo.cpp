/*
 * Reads a bounded regular file into memory, replaces a file through writeWholeFile, and checks
 * that standard output was written. Failures come back as text in error, which success leaves
 * untouched.
 */
#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarn {

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& error) {
    // Non-blocking, so that opening a FIFO does not wait for a writer before fstat refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    struct stat info{};
    std::optional<std::string> bytes;
    // Checks the open descriptor, not the path, so the file tested is the one read even if the
    // path is renamed meanwhile.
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
                // Set only at end of file, so every failure returns nothing, while an empty file
                // returns an empty string.
                bytes = std::move(data);
                break;
            }
            data.append(buffer, static_cast<size_t>(got));
            // Checked after each append, so data never exceeds maxBytes by more than one buffer
            // (65536 bytes).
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
    int errorNumber = 0;
    // The number is passed out separately because the OutputFile's clean-up on return can change
    // errno.
    if (writeWholeFile(path, bytes, errorNumber))
        return true;
    error = "cannot write " + path + " (" + std::strerror(errorNumber) + ")";
    return false;
}

bool flushStandardOutput(std::string& error) {
    // An earlier failed write leaves only the stream's error flag, so errno may still be 0 after
    // the flush; EIO is then reported instead.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    error = std::string("cannot write standard output (") +
            std::strerror(errno != 0 ? errno : EIO) + ")";
    return false;
}

} // namespace tarn
