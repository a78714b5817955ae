// The renderer's input: an audio file read in large chunks as interleaved stereo 16-bit
// frames, whatever its sample format.
#ifndef QUELL_TOOLS_QUELL_RENDER_WAV_INPUT_H
#define QUELL_TOOLS_QUELL_RENDER_WAV_INPUT_H

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quell {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

class WavInput {
public:
    // Opens `path`, refusing what the effect cannot take (not 44100 Hz, more than two
    // channels); returns an empty message on success.
    std::string open(const std::string& path);

    // Frames the file's header claims beyond those it holds (0 for a whole file, and for
    // formats other than WAV and RF64).
    uint64_t missingFrames() const { return missingFrames_; }
    uint64_t frames() const { return uint64_t(info_.frames); }
    int channels() const { return info_.channels; }

    // Fills `stereo` with up to `frames` frames (mono feeds both channels); returns the
    // number read, 0 at the end of the file or on a read error (see failed()).
    size_t read(int16_t* stereo, size_t frames);
    bool failed() const { return failed_; }
    std::string error() const { return sf_strerror(file_.get()); }

private:
    size_t readPcm(size_t frames);
    size_t readFloat(size_t frames);

    Sndfile file_;
    SF_INFO info_{};
    bool floatSamples_ = false;
    bool failed_ = false;
    uint64_t missingFrames_ = 0;
    std::vector<int16_t> raw_;
    std::vector<float> rawFloat_;
};

} // namespace quell

#endif
