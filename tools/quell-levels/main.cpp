// quell-levels: compares an effect's input and output over time. Both WAV files are summed
// to mono; the output is read `--delay` frames later than the input (the pipeline's delay).
// Prints one line per window to standard output: time in seconds, input level, output level,
// gain (output minus input) and gain reduction, in dB; then a summary on standard error. The
// gain reduction is measured from outside: the largest gain of any window with signal (the
// effect's gain at low levels, make-up included) minus the window's gain.
#include "FileIo.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: quell-levels [--delay FRAMES] [--window MS] INPUT.wav OUTPUT.wav\n"
    "Prints \"seconds input-dB output-dB gain-dB reduction-dB\" per window (default 10 ms), the\n"
    "output read FRAMES later than the input (default 0), then a summary on standard error.\n";

constexpr double kFloorDb = -100.0;
// Windows quieter than this carry no gain worth measuring.
constexpr double kSignalDb = -70.0;

struct Window {
    double seconds, inDb, outDb;
    bool hasSignal() const { return inDb > kSignalDb && outDb > kFloorDb; }
    double gain() const { return hasSignal() ? outDb - inDb : 0; }
};

constexpr size_t kChunkFrames = 65536;
// Delays and windows beyond this many frames (a day and more at 44100 Hz) are refused rather
// than overflowing the frame counts.
constexpr double kMaxFrames = 1e12;

// A WAV file read a chunk at a time and summed to mono, so memory stays the same whatever its
// length.
class MonoReader {
public:
    MonoReader() = default;
    MonoReader(const MonoReader&) = delete;
    MonoReader& operator=(const MonoReader&) = delete;
    ~MonoReader() {
        if (file_)
            sf_close(file_);
    }

    bool open(const char* path) {
        path_ = path;
        file_ = sf_open(path, SFM_READ, &info_);
        if (!file_) {
            fprintf(stderr, "quell-levels: cannot read '%s': %s\n", path, sf_strerror(nullptr));
            return false;
        }
        return true;
    }
    int rate() const { return info_.samplerate; }
    uint64_t frames() const { return uint64_t(info_.frames); }

    // Passes over the first `frames` frames.
    bool skip(uint64_t frames) {
        return frames == 0 || sf_seek(file_, sf_count_t(frames), SEEK_SET) >= 0;
    }
    // The sum of squares of the next `count` mono samples, added in order to `sum`; false
    // when the file ends (or fails) before them.
    bool addSquares(uint64_t count, double& sum) {
        const size_t channels = size_t(info_.channels);
        while (count > 0) {
            const size_t want = size_t(std::min<uint64_t>(count, kChunkFrames));
            buffer_.resize(want * channels);
            if (sf_readf_double(file_, buffer_.data(), sf_count_t(want)) != sf_count_t(want))
                return false;
            for (size_t f = 0; f < want; ++f) {
                double mixed = 0;
                for (size_t c = 0; c < channels; ++c)
                    mixed += buffer_[f * channels + c];
                const double mono = mixed / info_.channels;
                sum += mono * mono;
            }
            count -= want;
        }
        return true;
    }
    // libsndfile's reason when a read failed, empty at the file's plain end.
    std::string error() const {
        return sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<double> buffer_;
};

double rmsDb(double sumOfSquares, uint64_t count) {
    double rms = std::sqrt(sumOfSquares / double(count));
    return rms > 0 ? std::max(kFloorDb, 20 * std::log10(rms)) : kFloorDb;
}

// The value of option `name` from `text`: a finite number from 0 up, a whole one when asked.
bool parseValue(const char* name, const char* text, bool whole, double& value) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= 0) || v > kMaxFrames ||
        (whole && v != std::floor(v))) {
        fprintf(stderr, "quell-levels: bad value for %s: '%s' (expected %s)\n%s", name, text,
                whole ? "a whole number of frames from 0" : "a number of milliseconds above 0",
                kUsage);
        return false;
    }
    value = v;
    return true;
}

int usageError(const std::string& message) {
    fprintf(stderr, "quell-levels: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    double delay = 0;
    double windowMs = 10;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--delay" || arg == "--window") {
            if (i + 1 == argc)
                return usageError(arg + " needs a value");
            const bool isDelay = arg == "--delay";
            if (!parseValue(argv[i], argv[i + 1], isDelay, isDelay ? delay : windowMs))
                return 2;
            ++i;
        } else if (arg == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return usageError("expected an input and an output file");
    if (windowMs <= 0) {
        fprintf(stderr,
                "quell-levels: bad value for --window: '0' (expected a number of "
                "milliseconds above 0)\n%s",
                kUsage);
        return 2;
    }
    MonoReader in, out;
    if (!in.open(files[0]) || !out.open(files[1]))
        return 1;
    if (in.rate() != out.rate()) {
        fprintf(stderr, "quell-levels: the files' rates differ (%d, %d Hz)\n", in.rate(),
                out.rate());
        return 1;
    }
    const int inRate = in.rate();
    const double windowFrames = std::max(1.0, std::floor(windowMs * inRate / 1000));
    const uint64_t outAfterDelay =
        out.frames() > uint64_t(delay) ? out.frames() - uint64_t(delay) : 0;
    if (windowFrames > double(std::min(in.frames(), outAfterDelay))) {
        fprintf(stderr,
                "quell-levels: no whole window of %.0f frames (%g ms) in both files: the input "
                "holds %llu frames, the output %llu after the delay of %.0f\n",
                windowFrames, windowMs, (unsigned long long)in.frames(),
                (unsigned long long)outAfterDelay, delay);
        return 1;
    }
    const uint64_t window = uint64_t(windowFrames);
    if (!out.skip(uint64_t(delay))) {
        fprintf(stderr, "quell-levels: cannot read '%s': %s\n", files[1], out.error().c_str());
        return 1;
    }
    std::vector<Window> windows;
    for (uint64_t from = 0;; from += window) {
        double inSum = 0, outSum = 0;
        if (!in.addSquares(window, inSum) || !out.addSquares(window, outSum))
            break;
        windows.push_back({double(from) / inRate, rmsDb(inSum, window), rmsDb(outSum, window)});
    }
    for (const MonoReader* file : {&in, &out}) {
        if (std::string error = file->error(); !error.empty()) {
            fprintf(stderr, "quell-levels: cannot read '%s': %s\n", file->path().c_str(),
                    error.c_str());
            return 1;
        }
    }
    double unreduced = kFloorDb;
    for (const Window& w : windows)
        if (w.hasSignal())
            unreduced = std::max(unreduced, w.gain());
    double maxReduction = 0, maxReductionAt = 0, inPeak = kFloorDb, outPeak = kFloorDb;
    for (const Window& w : windows) {
        double reduction = w.hasSignal() ? unreduced - w.gain() : 0;
        printf("%.3f %.2f %.2f %.2f %.2f\n", w.seconds, w.inDb, w.outDb, w.gain(), reduction);
        if (reduction > maxReduction) {
            maxReduction = reduction;
            maxReductionAt = w.seconds;
        }
        inPeak = std::max(inPeak, w.inDb);
        outPeak = std::max(outPeak, w.outDb);
    }
    fprintf(stderr,
            "Levels (%g ms RMS windows): input up to %.1f dBFS, output up to %.1f dBFS; gain at "
            "low levels %+.1f dB; largest gain reduction %.1f dB at %.2f s\n",
            windowMs, inPeak, outPeak, unreduced, maxReduction, maxReductionAt);
    if (std::string error; !tarn::flushStandardOutput(error)) {
        fprintf(stderr, "quell-levels: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
