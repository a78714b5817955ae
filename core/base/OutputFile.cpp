#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tarn {

namespace {

constexpr int kNameAttempts = 100;

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Links followed to find where an output lands, as the system's own limit on a path's links.
constexpr int kMaxLinkHops = 40;

// Where the output lands: the target of a symbolic link, else the path as given. A link whose
// target does not exist yet lands on that target, as a shell's redirection through it would,
// and stays a link; a loop of links is refused (false, errno set).
bool finalPathOf(const std::string& path, std::string& final) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat s;
        if (::lstat(current.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) {
            final = current;
            return true;
        }
        char resolved[PATH_MAX];
        if (::realpath(current.c_str(), resolved)) {
            final = resolved;
            return true;
        }
        if (errno != ENOENT)
            return false;
        // A dangling link: the name it points at, which may itself be a link.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0)
            return false;
        target[length] = '\0';
        current = target[0] == '/' ? std::string(target)
                                   : OutputFile::directoryOf(current) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

bool existsAsNonRegular(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode);
}

// ".<name>.<pid>-<n>.part" beside the final name, the name shortened so that the whole stays
// within the file system's limit on one name.
std::string temporaryName(const std::string& final, int attempt) {
    std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
    std::string base = baseOf(final);
    size_t room = NAME_MAX - 1 - suffix.size();
    if (base.size() > room)
        base.resize(room);
    std::string dir =
        final.find('/') == std::string::npos ? std::string() : OutputFile::directoryOf(final) + "/";
    return dir + "." + base + suffix;
}

// The pid in a temporary name of ours for `base` ("." + base, maybe shortened, then
// ".<pid>-<n>.part"), or 0 when `name` is not one.
pid_t temporaryOwner(const std::string& name, const std::string& base) {
    static const std::string kPart = ".part";
    if (name.size() <= kPart.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - kPart.size(), kPart.size(), kPart) != 0)
        return 0;
    const std::string stem = name.substr(1, name.size() - kPart.size() - 1);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos)
        return 0;
    const std::string prefix = stem.substr(0, dot), tag = stem.substr(dot + 1);
    const bool named = prefix == base || (name.size() == NAME_MAX && base.rfind(prefix, 0) == 0);
    const size_t dash = tag.find('-');
    if (!named || dash == 0 || dash == std::string::npos || dash + 1 == tag.size() ||
        tag.find_first_not_of("0123456789-") != std::string::npos ||
        tag.find('-', dash + 1) != std::string::npos)
        return 0;
    const long pid = std::strtol(tag.c_str(), nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

// Temporaries of `final` left by a process that has gone (killed before it could remove
// them): a process that still runs, or one this process may not signal, keeps its own.
void removeStaleTemporaries(const std::string& final) {
    const std::string dir = OutputFile::directoryOf(final), base = baseOf(final);
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temporaryOwner(entry->d_name, base);
        if (owner == 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

} // namespace

std::string OutputFile::directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool OutputFile::namesAPipe(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && (S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode));
}

bool OutputFile::seekable() const {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

int OutputFile::fail(Failure failure) {
    failure_ = failure;
    errno_ = errno;
    return -1;
}

int OutputFile::create(const std::string& path) {
    discard();
    failure_ = Failure::none;
    if (existsAsNonRegular(path)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            return fail(Failure::create);
        inPlace_ = true;
        return fd_;
    }
    final_.clear();
    if (!finalPathOf(path, final_)) {
        final_.clear();
        return fail(Failure::create);
    }
    removeStaleTemporaries(final_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryName(final_, attempt);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temporary_ = name;
            fd_ = fd;
            return fd;
        }
        if (errno != EEXIST)
            return fail(Failure::create);
    }
    return fail(Failure::create);
}

bool OutputFile::commit() {
    if (fd_ >= 0) {
        int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            fail(Failure::close);
            discard();
            return false;
        }
    }
    if (inPlace_) {
        inPlace_ = false;
        return true;
    }
    if (temporary_.empty())
        return true;
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        fail(Failure::rename);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    inPlace_ = false;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool writeWholeFile(const std::string& path, const std::string& bytes, int& errorNumber) {
    OutputFile out;
    int fd = out.create(path);
    if (fd < 0) {
        errorNumber = out.errorNumber();
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            errorNumber = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    if (!out.commit()) {
        errorNumber = out.errorNumber();
        return false;
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace tarn
