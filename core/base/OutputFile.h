/* An output file that replaces its final name only when it is complete.
 *
 * A regular file (or a name that does not exist yet) is written under a temporary name in the
 * same directory and renamed into place by commit(), or removed by discard() (and by the
 * destructor when neither was called), so a run that fails leaves an existing file as it was.
 * A name that is a symbolic link has its target replaced, or made when it does not exist
 * yet: the link itself is never replaced (a loop of links is refused). A name that is a device or a
 * pipe is written in place: there is no file to keep, and renaming over it would replace the node.
 *
 * The temporary name is ".<name>.<pid>-<n>.part", <name> shortened when the whole would pass
 * the file system's limit on one name. A process killed outright (SIGKILL) leaves its
 * temporary behind; create() removes those of the same output whose process has gone.
 *
 * Main thread only (start-up and shutdown code). */
#ifndef QUELL_CORE_BASE_OUTPUT_FILE_H
#define QUELL_CORE_BASE_OUTPUT_FILE_H

#include <string>

namespace tarn {

class OutputFile {
public:
    /* The step that failed, for the caller's own message. */
    enum class Failure { none, create, close, rename };

    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /* Creates the temporary file (or opens the device); returns its descriptor, or -1 with
     * failure() and errorNumber() set. */
    int create(const std::string& path);
    /* Closes the descriptor (unless the caller has closed it) and renames the file into
     * place; false with failure() and errorNumber() set when that fails (the temporary file
     * is then removed). */
    bool commit();
    /* Closes and removes the temporary file; an output written in place is only closed. */
    void discard();
    /* The caller has closed the descriptor itself (for instance through a library). */
    void descriptorClosed() { fd_ = -1; }
    int descriptor() const { return fd_; }
    /* True when the output is a device or pipe written in place. */
    bool inPlace() const { return inPlace_; }

    Failure failure() const { return failure_; }
    int errorNumber() const { return errno_; }
    /* The directory the temporary file is made in ("." for a bare name). */
    static std::string directoryOf(const std::string& path);
    /* Where create() meant the file to land (a link's target), empty when it did not get as
     * far or writes a device in place. */
    const std::string& landing() const { return final_; }
    /* True when `path` names a pipe (a FIFO or a socket), told without opening it: opening a
     * FIFO waits for its reader. */
    static bool namesAPipe(const std::string& path);
    /* After create(): true when the output can seek back to its start (a file, or a device
     * such as /dev/null), as a format that completes its header at the end needs. */
    bool seekable() const;

private:
    int fail(Failure failure);

    std::string final_;
    std::string temporary_;
    int fd_ = -1;
    bool inPlace_ = false;
    Failure failure_ = Failure::none;
    int errno_ = 0;
};

/* Writes `bytes` to `path` through an OutputFile. False with `errorNumber` set on failure. */
bool writeWholeFile(const std::string& path, const std::string& bytes, int& errorNumber);

/* True when `a` and `b` name the same existing file (same device and inode, through links). */
bool sameFile(const std::string& a, const std::string& b);

} // namespace tarn

#endif
