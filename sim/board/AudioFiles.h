/* The board's audio files: whole files in memory (tests and the fuzz target; the board
 * itself streams its input, board/AudioInput.h), and the line outputs written as they come.
 *
 * Output: 16-bit PCM stereo WAV at 44100 Hz, written to a temporary file next to the final
 * name and renamed into place by finish(), so an interrupted run leaves any earlier file
 * as it was. */
#ifndef QUELL_SIM_BOARD_AUDIO_FILES_H
#define QUELL_SIM_BOARD_AUDIO_FILES_H

#include "board/AudioInput.h"

#include "OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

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
