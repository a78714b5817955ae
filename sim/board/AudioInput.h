/* The board's line-input audio, read in blocks as it plays, so that memory stays bounded
 * whatever the length of the file.
 *
 * AudioReader reads any format libsndfile reads, at 44100 Hz, one or two channels; a mono
 * file feeds both channels. Samples are read as 16-bit: libsndfile scales other integer
 * formats, and float samples are quantised as the runtime quantises its outputs (x 32768,
 * toward zero, saturated). Everything that would refuse the file (rate, channels, format) is
 * checked when it opens, from the header, before a sample is read.
 *
 * Threads: open on one thread, then read and rewind on one thread at a time (the board's
 * core thread while it runs). */
#ifndef QUELL_SIM_BOARD_AUDIO_INPUT_H
#define QUELL_SIM_BOARD_AUDIO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SF_INFO; // libsndfile's

namespace sim {

constexpr int kBoardSampleRate = 44100;

/* Interleaved stereo frames: left, right, left, right ... */
struct StereoFrames {
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / 2; }
    // Frames a WAV file's header claims beyond those it holds (a file cut short).
    uint64_t missingFrames = 0;
};

/* Frames for the line inputs, in order, one pass after another. */
class AudioSource {
public:
    virtual ~AudioSource() = default;
    /* Frames in one pass. */
    virtual uint64_t frames() const = 0;
    /* The next `count` frames of the pass into `samples` (interleaved stereo); frames past
     * what the source holds are silence. */
    virtual void read(int16_t* samples, size_t count) = 0;
    /* Back to the first frame; false when the source cannot go back. */
    virtual bool rewind() = 0;
};

class AudioReader : public AudioSource {
public:
    AudioReader() = default;
    ~AudioReader() override;
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    /* Opens the regular file at `path`; false with `error` set to a one-line reason that
     * names the file. */
    bool open(const std::string& path, std::string& error);
    /* Opens a whole file held in memory (the bytes must outlive the reader); the reason
     * does not name a file. */
    bool open(const uint8_t* bytes, size_t size, std::string& error);

    uint64_t frames() const override { return frames_; }
    /* Frames a WAV file's header claims beyond those it holds (a file cut short). */
    uint64_t missingFrames() const { return missingFrames_; }
    void read(int16_t* samples, size_t count) override;
    bool rewind() override;
    /* Frames actually decoded into the last read (the rest was silence). */
    size_t lastDecoded() const { return lastDecoded_; }
    /* libsndfile's reason when decoding has failed, else empty. */
    std::string decodeError() const;

private:
    struct Memory {
        const uint8_t* bytes;
        int64_t size;
        int64_t position;
    };
    bool start(const SF_INFO& format, std::string& error);

    void* sndfile_ = nullptr;
    int channels_ = 0;
    bool floatSamples_ = false;
    uint64_t frames_ = 0;
    uint64_t missingFrames_ = 0;
    size_t lastDecoded_ = 0;
    Memory memory_{};
    std::vector<int16_t> shorts_;
    std::vector<float> floats_;
};

/* Frames held in memory (tests, generated signals). */
class MemoryAudio : public AudioSource {
public:
    explicit MemoryAudio(std::shared_ptr<const StereoFrames> audio) : audio_(std::move(audio)) {}
    uint64_t frames() const override { return audio_->frames(); }
    void read(int16_t* samples, size_t count) override;
    bool rewind() override {
        next_ = 0;
        return true;
    }

private:
    std::shared_ptr<const StereoFrames> audio_;
    size_t next_ = 0;
};

} // namespace sim

#endif
