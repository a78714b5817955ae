/* An output file that replaces its final name only when it is complete: it is created
 * under a temporary name in the same directory and renamed into place by commit(), or
 * removed by discard() (and by the destructor when neither was called). */
#ifndef QUELL_SIM_BOARD_OUTPUT_FILE_H
#define QUELL_SIM_BOARD_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace sim {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /* Creates the temporary file; returns its descriptor, or -1 with `error` set. */
    int create(const std::string& path, std::string& error);
    /* Closes the descriptor (if the caller has not handed it on) and renames the file into
     * place; false with `error` set when that fails. */
    bool commit(std::string& error);
    void discard();
    /* The caller closes the descriptor itself (for instance through a library). */
    void descriptorClosed() { fd_ = -1; }
    int descriptor() const { return fd_; }

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

/* True when `a` and `b` name the same existing file (same device and inode). */
bool sameFile(const std::string& a, const std::string& b);

} // namespace sim

#endif
