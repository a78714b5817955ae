/*
 * Turns an audio file, on disk or in memory, into 16-bit stereo frames through libsndfile. Both
 * open() overloads get a handle, let start() judge the header and size the chunk buffers, then
 * work out how many claimed frames are missing. read() depends on those buffers: it decodes a
 * chunk into them, converts float samples, doubles mono into both channels and fills what is left
 * with silence. MemoryAudio gives the same padded reads from frames already decoded.
 */
#include "board/AudioInput.h"

#include "ConvertSamples.h"
#include "WavHeader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Frames decoded per libsndfile call: the reader's whole buffer.
constexpr size_t kChunkFrames = 4096;

// The header keeps the handle as void*, so that its users need not include sndfile.h.
SNDFILE* handle(void* sndfile) {
    return static_cast<SNDFILE*>(sndfile);
}

// libsndfile's virtual I/O over a file held in memory.
template <typename Memory> Memory& memoryOf(void* user) {
    // A template because AudioReader::Memory is private: this function cannot name it, but the
    // lambdas inside open() can pass it in.
    return *static_cast<Memory*>(user);
}

} // namespace

// Also closes a handle whose file start() refused, since open() leaves it set.
AudioReader::~AudioReader() {
    if (sndfile_)
        sf_close(handle(sndfile_));
}

bool AudioReader::open(const std::string& path, std::string& error) {
    // Regular files only: a directory or a device would fail or be read for ever.
    if (::access(path.c_str(), R_OK) != 0) {
        error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer before fstat refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "'" + path + "': cannot open (" + strerror(errno) + ")";
        return false;
    }
    struct stat info{};
    // Checks the descriptor, not the path, so the answer is about the very file that was opened.
    // libsndfile does not own the descriptor yet, so it is closed by hand here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "'" + path + "': not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, 0);
    SF_INFO format{};
    // SF_TRUE hands the descriptor over: sf_close() closes it together with the handle.
    sndfile_ = sf_open_fd(fd, SFM_READ, &format, SF_TRUE);
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open. If the open
    // worked, start() fills in the reason instead.
    std::string why = sndfile_ ? "" : sf_strerror(nullptr);
    if (!sndfile_ || !start(format, why)) {
        error = "'" + path + "': " + why;
        return false;
    }
    // Needs frames_, so it comes after start(). A header claiming 1000 frames where libsndfile
    // finds 600 gives 400 missing. The comparison is signed, so a negative claim gives 0 and not a
    // huge unsigned count.
    const int64_t claimed = wav::claimedFrames(path);
    missingFrames_ = claimed > int64_t(frames_) ? uint64_t(claimed) - frames_ : 0;
    return true;
}

bool AudioReader::open(const uint8_t* bytes, size_t size, std::string& error) {
    // A member, not a local: libsndfile keeps the pointer to it and passes it to the callbacks on
    // every later read and seek.
    memory_ = {bytes, int64_t(size), 0};
    // The callbacks stand in the order SF_VIRTUAL_IO declares them: length, seek, read, write,
    // tell. Nothing is written in this mode, so write reports 0 bytes.
    static SF_VIRTUAL_IO io = {
        [](void* user) -> sf_count_t { return memoryOf<Memory>(user).size; },
        [](sf_count_t offset, int whence, void* user) -> sf_count_t {
            Memory& m = memoryOf<Memory>(user);
            const sf_count_t base = whence == SEEK_SET   ? 0
                                    : whence == SEEK_CUR ? m.position
                                                         : m.size;
            // A target outside the data is refused and the position stays as it was; the end
            // itself is allowed. With 100 bytes, SEEK_END and -10 lead to 90.
            if (base + offset < 0 || base + offset > m.size)
                return -1;
            return m.position = base + offset;
        },
        [](void* to, sf_count_t count, void* user) -> sf_count_t {
            Memory& m = memoryOf<Memory>(user);
            // Cuts the request at the end of the data: 20 bytes asked at position 90 of 100 give
            // 10, and the next call gives 0.
            const sf_count_t n = std::min(count, m.size - m.position);
            if (n <= 0)
                return 0;
            std::memcpy(to, m.bytes + m.position, size_t(n));
            m.position += n;
            return n;
        },
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](void* user) -> sf_count_t { return memoryOf<Memory>(user).position; },
    };
    SF_INFO format{};
    sndfile_ = sf_open_virtual(&io, SFM_READ, &format, &memory_);
    if (!sndfile_) {
        error = sf_strerror(nullptr);
        return false;
    }
    if (!start(format, error))
        return false;
    const int64_t claimed = wav::claimedFrames(bytes, size);
    missingFrames_ = claimed > int64_t(frames_) ? uint64_t(claimed) - frames_ : 0;
    return true;
}

// The refusals, all from the header; then the buffers of one chunk.
bool AudioReader::start(const SF_INFO& format, std::string& error) {
    channels_ = format.channels;
    // A negative frame count becomes 0 before the conversion to unsigned.
    frames_ = format.frames > 0 ? uint64_t(format.frames) : 0;
    const int subtype = format.format & SF_FORMAT_SUBMASK;
    // Doubles take the float path too: sf_readf_float() narrows them while reading.
    floatSamples_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    if (format.samplerate != kBoardSampleRate) {
        error = "sample rate " + std::to_string(format.samplerate) +
                " Hz is not supported (the board runs at 44100 Hz)";
        return false;
    }
    if (channels_ < 1 || channels_ > 2) {
        error = std::to_string(channels_) + " channels are not supported (1 or 2)";
        return false;
    }
    // Sized in samples, not frames: 4096 for mono, 8192 for stereo. This must follow the channel
    // check, which bounds the product.
    shorts_.assign(kChunkFrames * size_t(channels_), 0);
    if (floatSamples_)
        floats_.assign(shorts_.size(), 0.0f);
    return true;
}

// Always fills `count` frames, chunk by chunk. For 5000 frames from a file with 4500 left, the
// first pass decodes 4096; the second wants 904, decodes 404 and pads 500, so lastDecoded_ ends at
// 4500.
void AudioReader::read(int16_t* samples, size_t count) {
    lastDecoded_ = 0;
    while (count > 0) {
        const size_t want = std::min(count, kChunkFrames);
        // Stays 0 when nothing is open, so the whole chunk becomes silence.
        sf_count_t got = 0;
        if (sndfile_)
            got = floatSamples_
                      ? sf_readf_float(handle(sndfile_), floats_.data(), sf_count_t(want))
                      : sf_readf_short(handle(sndfile_), shorts_.data(), sf_count_t(want));
        const size_t decoded = got > 0 ? size_t(got) : 0;
        // Float samples are full scale at ±1.0, quantised as the runtime quantises its
        // outputs: libsndfile would not scale them.
        if (floatSamples_)
            tarn::convertSamples(float_to_int16_audio, decoded * size_t(channels_), floats_.data(),
                                 shorts_.data());
        // The decode buffer is apart from `samples`, so widening mono overwrites no sample still
        // to be read.
        for (size_t f = 0; f < decoded; ++f) {
            const int16_t left = shorts_[f * size_t(channels_)];
            samples[2 * f] = left;
            samples[2 * f + 1] = channels_ == 2 ? shorts_[2 * f + 1] : left;
        }
        std::fill(samples + 2 * decoded, samples + 2 * want, int16_t(0));
        lastDecoded_ += decoded;
        // Advances by the frames wanted, not those decoded, because the padding has already filled
        // the difference.
        samples += 2 * want;
        count -= want;
    }
}

bool AudioReader::rewind() {
    // sf_seek() returns the new position, or -1 on failure, so only 0 means the reader is back at
    // the start.
    return sndfile_ && sf_seek(handle(sndfile_), 0, SEEK_SET) == 0;
}

std::string AudioReader::decodeError() const {
    if (!sndfile_ || sf_error(handle(sndfile_)) == SF_ERR_NO_ERROR)
        return "";
    return sf_strerror(handle(sndfile_));
}

void MemoryAudio::read(int16_t* samples, size_t count) {
    // The inner min keeps the subtraction from wrapping once next_ has passed the end. With 10
    // frames, next_ at 8 and 5 wanted, 2 are copied and 3 are silent.
    const size_t held = std::min(count, audio_->frames() - std::min(next_, audio_->frames()));
    std::copy_n(audio_->samples.data() + 2 * next_, 2 * held, samples);
    std::fill(samples + 2 * held, samples + 2 * count, int16_t(0));
    // Counts the silent frames too, so next_ may run past the end (13 in that case) until rewind()
    // resets it.
    next_ += count;
}

} // namespace sim
