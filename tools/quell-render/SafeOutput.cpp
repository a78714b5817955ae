/*
 * Writes a WAV through libsndfile onto a descriptor obtained from out_. open refuses what the path
 * alone can rule out before it creates anything, then checks the created file and starts the WAV
 * on it; commit finishes the WAV and then has out_ put it in place. Call commit once, after a
 * successful open.
 */
#include "SafeOutput.h"

#include <cstring>

namespace quell {

namespace {

std::string writeError(const std::string& path, const char* reason) {
    return "cannot write '" + path + "': " + reason;
}

} // namespace

SafeOutput::~SafeOutput() {
    file_.reset();
}

std::string SafeOutput::open(const std::string& input, const std::string& output, int rate,
                             int channels) {
    output_ = output;
    if (tarn::sameFile(input, output))
        return "'" + output + "' is the input file; write the output to another file";
    // A WAV file's header gets its sizes once the audio is complete: a pipe cannot take it.
    const char* const kNotSeekable = "a WAV output must be able to seek back to its header, "
                                     "and a pipe cannot; write to a file";
    if (tarn::OutputFile::namesAPipe(output))
        return writeError(output, kNotSeekable);
    int fd = out_.create(output);
    if (fd < 0)
        return writeError(output, std::strerror(out_.errorNumber()));
    if (!out_.seekable())
        return writeError(output, kNotSeekable);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
    if (!file_)
        return writeError(output, sf_strerror(nullptr));
    return {};
}

std::string SafeOutput::commit() {
    // Closing completes the header, so it comes before out_.commit(). release() lets the result be
    // checked, which the deleter would drop, and keeps the destructor from closing the file again.
    int closed = sf_close(file_.release());
    if (closed != 0)
        return writeError(output_, sf_error_number(closed));
    if (!out_.commit())
        return writeError(output_, std::strerror(out_.errorNumber()));
    return {};
}

} // namespace quell
