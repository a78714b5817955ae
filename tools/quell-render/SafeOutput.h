// The renderer's output file: never the input, and written under a temporary name in the
// output's directory, renamed into place only once complete, so that a failed run leaves
// any existing file as it was.
#ifndef QUELL_TOOLS_QUELL_RENDER_SAFE_OUTPUT_H
#define QUELL_TOOLS_QUELL_RENDER_SAFE_OUTPUT_H

#include "OutputFile.h"
#include "WavInput.h"

#include <string>

namespace quell {

class SafeOutput {
public:
    SafeOutput() = default;
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;
    // Removes the temporary file unless commit() succeeded (out_, destroyed after file_).
    ~SafeOutput();

    // Refuses an output that is the input file (same device and inode, through any links),
    // then creates the temporary file as a 16-bit WAV of `channels` (stereo by default) at
    // `rate`. Returns an empty message on success. An output that is a symbolic link has its
    // target replaced.
    std::string open(const std::string& input, const std::string& output, int rate,
                     int channels = 2);
    SNDFILE* file() const { return file_.get(); }

    // Closes the file and renames it into place (no fsync: this guards against a failed run,
    // not against a crash of the system). Returns an empty message
    // on success.
    std::string commit();

private:
    std::string output_;
    tarn::OutputFile out_;
    Sndfile file_;
};

} // namespace quell

#endif
