/*
 * Opens an audio file through libsndfile and delivers it as 16-bit stereo chunks. open chooses the
 * sample path once from the subtype; each read then fills raw_ through readFloat or readPcm before
 * spreading it into the caller's buffer. Both helpers return 0 for a failure as well as for the
 * end, and read tells the two apart by libsndfile's error state. open must succeed before read is
 * called.
 */
#include "WavInput.h"

#include "ConvertSamples.h"
#include "OfflineRunner.h"
#include "WavHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quell {

namespace {

constexpr int kStereo = 2;

bool isWavFamily(int format) {
    int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

} // namespace

std::string WavInput::open(const std::string& path) {
    // Opening the file once by itself gives the system's reason, such as a missing file, through
    // errno.
    if (FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        return "cannot open '" + path + "': " + std::strerror(errno);
    file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
    if (!file_)
        return "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
    if (info_.samplerate != int(kAudioRate))
        return "'" + path + "' is at " + std::to_string(info_.samplerate) +
               " Hz; the effect runs at 44100 Hz only";
    if (info_.channels != 1 && info_.channels != kStereo)
        return "'" + path + "' has " + std::to_string(info_.channels) +
               " channels; expected 1 or 2";
    int subtype = info_.format & SF_FORMAT_SUBMASK;
    floatSamples_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    if (isWavFamily(info_.format)) {
        int64_t claimed = wav::claimedFrames(path);
        // A header claiming 1000 frames where libsndfile finds 600 gives 400 missing; the
        // comparison above keeps a smaller claim from wrapping to a huge unsigned count.
        if (claimed > info_.frames)
            missingFrames_ = uint64_t(claimed - info_.frames);
    }
    return {};
}

size_t WavInput::readPcm(size_t frames) {
    // Counts are in frames but the buffer is in samples: 100 stereo frames need 200 elements.
    raw_.resize(frames * size_t(info_.channels));
    sf_count_t got = sf_readf_short(file_.get(), raw_.data(), sf_count_t(frames));
    return got > 0 ? size_t(got) : 0;
}

// Float and double samples are full scale at ±1.0 and quantised as the converters of the
// board are: the runtime's conversion to 16 bits (×32768, truncated, saturated).
size_t WavInput::readFloat(size_t frames) {
    rawFloat_.resize(frames * size_t(info_.channels));
    raw_.resize(rawFloat_.size());
    sf_count_t got = sf_readf_float(file_.get(), rawFloat_.data(), sf_count_t(frames));
    if (got <= 0)
        return 0;
    tarn::convertSamples(float_to_int16_audio, size_t(got) * size_t(info_.channels),
                         rawFloat_.data(), raw_.data());
    return size_t(got);
}

size_t WavInput::read(int16_t* stereo, size_t frames) {
    size_t got = floatSamples_ ? readFloat(frames) : readPcm(frames);
    // An error after some frames does not set failed_ here, as those frames are still delivered.
    if (got == 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR)
        failed_ = true;
    if (info_.channels == kStereo) {
        std::copy_n(raw_.data(), got * kStereo, stereo);
    } else {
        for (size_t n = 0; n < got; ++n)
            stereo[kStereo * n] = stereo[kStereo * n + 1] = raw_[n];
    }
    return got;
}

} // namespace quell
