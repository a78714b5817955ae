/*
 * Writes the output so that an existing file is replaced only by a finished one. open() picks one
 * of two ways: a device or pipe is written directly, anything else through an exclusively created
 * temporary file that commit() renames. The members record how far this got: fd_ is -1 when no
 * descriptor is held, and a non-empty temporaryPath_ means there is a file for the destructor to
 * remove.
 */
#include "SafeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quell {

namespace {

constexpr int kStereo = 2;
constexpr int kNameAttempts = 100;

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // An output that does not exist yet fails stat and so counts as a different file.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool isRegularOrMissing(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode);
}

// Where the output lands: the target of a symbolic link, else the path as given.
std::string finalPathOf(const std::string& output) {
    struct stat s;
    if (::lstat(output.c_str(), &s) == 0 && S_ISLNK(s.st_mode)) {
        char resolved[PATH_MAX];
        // Fails for a link whose target does not exist; the link's own path is then used.
        if (::realpath(output.c_str(), resolved))
            return resolved;
    }
    return output;
}

std::string writeError(const std::string& path, const char* reason) {
    return "cannot write '" + path + "': " + reason;
}

} // namespace

SafeOutput::~SafeOutput() {
    // Comes before close() because libsndfile may still write to the descriptor while closing.
    file_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
}

std::string SafeOutput::open(const std::string& input, const std::string& output, int rate) {
    output_ = output;
    if (sameFile(input, output))
        return "'" + output + "' is the input file; write the output to another file";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = kStereo;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (!isRegularOrMissing(output)) { // such as /dev/null: no file to keep, no temporary
        file_.reset(sf_open(output.c_str(), SFM_WRITE, &info));
        return file_ ? std::string() : writeError(output, sf_strerror(nullptr));
    }
    finalPath_ = finalPathOf(output);
    // O_EXCL makes the open fail on a name already taken, and the next number is tried:
    // out.wav.part-1234-0, then out.wav.part-1234-1. Other errors end the search at once.
    for (int attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
        std::string name =
            finalPath_ + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            temporaryPath_ = name;
        else if (errno != EEXIST)
            return writeError(output, std::strerror(errno));
    }
    if (fd_ < 0)
        return writeError(output, std::strerror(EEXIST));
    // SF_FALSE leaves the descriptor to this class, so sf_close does not close it.
    file_.reset(sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE));
    if (!file_)
        return writeError(output, sf_strerror(nullptr));
    return {};
}

std::string SafeOutput::commit() {
    // Released first so that the destructor cannot close the file again, and closed by hand
    // because the deleter drops the result.
    int closed = sf_close(file_.release());
    if (closed != 0)
        return writeError(output_, sf_error_number(closed));
    if (fd_ < 0) // a device or pipe, written in place
        return {};
    bool fdClosed = ::close(fd_) == 0;
    // Cleared even if close() failed, so the descriptor is not closed twice.
    fd_ = -1;
    if (!fdClosed)
        return writeError(output_, std::strerror(errno));
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        return writeError(output_, std::strerror(errno));
    // The temporary name is gone after the rename, so the destructor has nothing to remove.
    temporaryPath_.clear();
    return {};
}

} // namespace quell
