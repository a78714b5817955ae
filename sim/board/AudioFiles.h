/* The board's audio files: 16-bit stereo frames in from a WAV file, out to a WAV file.
 *
 * Input: any format libsndfile reads, at 44100 Hz, one or two channels; a mono file feeds
 * both channels. Samples are read as 16-bit: libsndfile scales other integer formats, and
 * float samples are quantised as the runtime quantises its outputs.
 * Output: 16-bit PCM stereo WAV at 44100 Hz, written to a temporary file next to the final
 * name and renamed into place by finish(), so an interrupted run leaves any earlier file
 * as it was. */
#ifndef QUELL_SIM_BOARD_AUDIO_FILES_H
#define QUELL_SIM_BOARD_AUDIO_FILES_H

#include "OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kBoardSampleRate = 44100;

/* Interleaved stereo frames: left, right, left, right ... */
struct StereoFrames {
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / 2; }
    // Frames a WAV file's header claims beyond those it holds (a file cut short).
    uint64_t missingFrames = 0;
};

/* Decodes a whole audio file held in memory. On failure returns false with `error` set to
 * a one-line reason (the sample rate, the channel count or libsndfile's own words). */
bool decodeAudio(const uint8_t* bytes, size_t size, StereoFrames& audio, std::string& error);
/* Reads and decodes the file at `path`; the error names the file. */
bool readAudioFile(const std::string& path, StereoFrames& audio, std::string& error);

/* The board's message for an output file that could not be created, written or renamed. */
std::string outputFileError(const tarn::OutputFile& file, const std::string& path);

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    /* Creates the temporary file next to `path`; false with `error` set on failure. */
    bool open(const std::string& path, std::string& error);
    /* Appends `count` stereo frames; false once a write has failed. */
    bool write(const int16_t* frames, size_t count);
    /* Completes the file and renames it into place (keep) or removes it; false with `error`
     * set when the file could not be completed. */
    bool finish(bool keep, std::string& error);

private:
    tarn::OutputFile file_;
    std::string path_;
    void* sndfile_ = nullptr;
    bool failed_ = false;
};

} // namespace sim

#endif
