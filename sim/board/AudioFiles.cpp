#include "board/AudioFiles.h"

#include "ConvertSamples.h"
#include "FileIo.h"
#include "WavHeader.h"

#include <optional>

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// libsndfile's virtual I/O over a buffer in memory.
struct MemoryFile {
    const uint8_t* bytes;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memoryLength(void* user) {
    return static_cast<MemoryFile*>(user)->size;
}
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->size;
    sf_count_t target = base + offset;
    if (target < 0 || target > f->size)
        return -1;
    f->position = target;
    return target;
}
sf_count_t memoryRead(void* to, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t n = std::min(count, f->size - f->position);
    if (n <= 0)
        return 0;
    std::memcpy(to, f->bytes + f->position, size_t(n));
    f->position += n;
    return n;
}
sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t memoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

// Frames read per call while decoding.
constexpr sf_count_t kChunkFrames = 4096;

} // namespace

bool decodeAudio(const uint8_t* bytes, size_t size, StereoFrames& audio, std::string& error) {
    MemoryFile file{bytes, sf_count_t(size), 0};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf) {
        error = sf_strerror(nullptr);
        return false;
    }
    bool ok = true;
    if (info.samplerate != kBoardSampleRate) {
        error = "sample rate " + std::to_string(info.samplerate) +
                " Hz is not supported (the board runs at 44100 Hz)";
        ok = false;
    } else if (info.channels < 1 || info.channels > 2) {
        error = std::to_string(info.channels) + " channels are not supported (1 or 2)";
        ok = false;
    }
    audio.samples.clear();
    audio.missingFrames = 0;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floatSamples = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<int16_t> chunk(size_t(kChunkFrames) * 2);
    std::vector<float> floatChunk(floatSamples ? chunk.size() : 0);
    while (ok) {
        sf_count_t got = floatSamples ? sf_readf_float(sf, floatChunk.data(), kChunkFrames)
                                      : sf_readf_short(sf, chunk.data(), kChunkFrames);
        if (got <= 0)
            break;
        // Float samples are full scale at ±1.0, quantised as the runtime quantises its
        // outputs (×32768, toward zero, saturated): libsndfile would not scale them.
        if (floatSamples)
            tarn::convertSamples(float_to_int16_audio, size_t(got) * size_t(info.channels),
                                 floatChunk.data(), chunk.data());
        for (sf_count_t f = 0; f < got; ++f) {
            int16_t left = chunk[size_t(f) * size_t(info.channels)];
            int16_t right = info.channels == 2 ? chunk[size_t(f) * 2 + 1] : left;
            audio.samples.push_back(left);
            audio.samples.push_back(right);
        }
    }
    if (ok && sf_error(sf) != SF_ERR_NO_ERROR) {
        error = sf_strerror(sf);
        ok = false;
    }
    sf_close(sf);
    const int64_t claimed = wav::claimedFrames(bytes, size);
    if (ok && claimed > int64_t(audio.frames()))
        audio.missingFrames = uint64_t(claimed) - audio.frames();
    return ok;
}

// 30 minutes of 32-bit stereo float at 192 kHz: larger inputs are refused, not read.
constexpr size_t kMaxAudioFileBytes = size_t{3} << 30;

bool readAudioFile(const std::string& path, StereoFrames& audio, std::string& error) {
    // Regular files only: a directory or a device would fail or be read for ever.
    if (::access(path.c_str(), R_OK) != 0) {
        error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    std::optional<std::string> file = tarn::readRegularFile(path, kMaxAudioFileBytes, error);
    if (!file) {
        error = "'" + path + "': " + error;
        return false;
    }
    std::vector<uint8_t> bytes(file->begin(), file->end());
    std::string why;
    if (!decodeAudio(bytes.data(), bytes.size(), audio, why)) {
        error = "'" + path + "': " + why;
        return false;
    }
    return true;
}

std::string outputFileError(const tarn::OutputFile& file, const std::string& path) {
    const char* reason = strerror(file.errorNumber());
    switch (file.failure()) {
    case tarn::OutputFile::Failure::create:
        return "cannot create a file in '" + tarn::OutputFile::directoryOf(path) + "': " + reason;
    case tarn::OutputFile::Failure::rename:
        return "cannot rename the output into place as '" + path + "': " + reason;
    default:
        return "cannot write '" + path + "': " + reason;
    }
}

WavWriter::~WavWriter() {
    if (sndfile_)
        sf_close(static_cast<SNDFILE*>(sndfile_));
}

bool WavWriter::open(const std::string& path, std::string& error) {
    // The header gets its sizes once the audio is complete, so the output must take a seek
    // back to its start: a file or a device that seeks (/dev/null), never a pipe, whose
    // opening alone would wait for a reader.
    const char* const kNotSeekable = "': a WAV output must be able to seek back to its "
                                     "header, and a pipe cannot; write to a file";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        error = "cannot write '" + path + kNotSeekable;
        return false;
    }
    int fd = file_.create(path);
    if (fd < 0) {
        error = outputFileError(file_, path);
        return false;
    }
    if (file_.inPlace() && ::lseek(fd, 0, SEEK_CUR) < 0) {
        error = "cannot write '" + path + kNotSeekable;
        file_.discard();
        return false;
    }
    SF_INFO info{};
    info.samplerate = kBoardSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!sf) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        file_.descriptorClosed();
        return false;
    }
    file_.descriptorClosed(); // libsndfile closes it
    sndfile_ = sf;
    path_ = path;
    return true;
}

bool WavWriter::write(const int16_t* frames, size_t count) {
    if (!sndfile_ || failed_)
        return false;
    if (sf_writef_short(static_cast<SNDFILE*>(sndfile_), frames, sf_count_t(count)) !=
        sf_count_t(count))
        failed_ = true;
    return !failed_;
}

bool WavWriter::finish(bool keep, std::string& error) {
    bool ok = !failed_;
    if (failed_)
        error = "writing the audio output failed";
    if (sndfile_ && sf_close(static_cast<SNDFILE*>(sndfile_)) != 0 && ok) {
        error = "completing the audio output failed";
        ok = false;
    }
    sndfile_ = nullptr;
    if (!keep || !ok) {
        file_.discard();
        return ok;
    }
    if (file_.commit())
        return true;
    error = outputFileError(file_, path_);
    return false;
}

} // namespace sim
