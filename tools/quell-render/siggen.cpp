// quell-siggen: writes a test signal for the compressor: tone bursts at stepped levels
// with short noise transients in between, as a 16-bit WAV file. Deterministic.
#include "SafeOutput.h"
#include "StopSignals.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Status 1 is for a file that cannot be written, 2 for a command line that is refused, including a
// length that does not fit.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr double kToneHz = 440.0;
// Burst and gap make a 0.5 s period, so the six levels repeat every 3 s and the default 12 s hold
// four rounds.
constexpr double kBurstSeconds = 0.4;
constexpr double kGapSeconds = 0.1;
constexpr double kStepLevelsDb[] = {-48, -36, -24, -12, -6, -1};
constexpr double kTransientEverySeconds = 1.5;
constexpr double kTransientSeconds = 0.005;
constexpr double kTransientLevelDb = -1;
constexpr double kRightChannelGain = 0.5;

const char* const kUsage =
    "Usage: quell-siggen [--rate HZ] [--channels 1|2] [--seconds S] OUTPUT.wav\n"
    "Writes 440 Hz tone bursts stepping through -48, -36, -24, -12, -6 and -1 dBFS, with a\n"
    "5 ms noise transient every 1.5 s, as 16-bit WAV (defaults: 44100 Hz, 2 channels, 12 s;\n"
    "the right channel at half the level).\n";

// The RIFF size field (32 bits) counts the 36 bytes of a 16-bit PCM header after it and the
// samples.
constexpr uint64_t kMaxWavSampleBytes = 0xFFFFFFFFull - 36;
// Has the same type as the frame counts because std::min needs both arguments alike. A stereo
// chunk takes 65536 * 2 * 2 = 262144 bytes, whatever the length of the signal.
constexpr uint64_t kChunkFrames = 65536;

// The defaults are repeated in the usage text and have to change with it. secondsText holds the
// duration as typed, for the error message, and has to match seconds.
struct Options {
    int rate = 44100;
    int channels = 2;
    double seconds = 12.0;
    std::string secondsText = "12";
    std::string output;
};

// Amplitude ratio, so -20 dB is 0.1 and -6 dB about 0.501.
double dbToLinear(double db) {
    return std::pow(10.0, db / 20.0);
}

// The signal at frame n of a file at `rate` Hz, before the channel gain.
double sampleAt(uint64_t n, int rate, uint32_t& noise) {
    double t = double(n) / rate;
    double period = kBurstSeconds + kGapSeconds;
    // At t = 1.7 s this is burst 3, 0.2 s into it, at -12 dB.
    uint64_t burst = uint64_t(t / period);
    double intoBurst = t - double(burst) * period;
    double level = dbToLinear(kStepLevelsDb[burst % std::size(kStepLevelsDb)]);
    // The phase runs on t rather than restarting with each burst. A period holds 220 whole cycles
    // and a burst 176, so the tone still starts and stops near a zero crossing.
    double x = intoBurst < kBurstSeconds ? level * std::sin(2 * M_PI * kToneHz * t) : 0.0;
    // Negative in the first half of each 1.5 s, which puts the transients at 0.75 s, 2.25 s and so
    // on. Each falls 0.25 s into a burst.
    double intoTransient = std::fmod(t, kTransientEverySeconds) - kTransientEverySeconds / 2;
    if (intoTransient >= 0 && intoTransient < kTransientSeconds) {
        // A linear congruential step that wraps modulo 2^32. The state moves only on transient
        // frames, so frames must be generated in order, once each, from the same seed to get the
        // same file.
        noise = noise * 1664525u + 1013904223u;
        double decay = 1.0 - intoTransient / kTransientSeconds;
        // Replaces the tone instead of adding to it. Read as signed and divided by 2^31, the state
        // spans -1 to just below 1: the first step from seed 1 gives 1015568748, or about 0.473.
        x = dbToLinear(kTransientLevelDb) * decay * (double(int32_t(noise)) / 2147483648.0);
    }
    return x;
}

int16_t toPcm(double x) {
    // The upper limit is one step below 1.0, since 32768 does not fit in 16 bits: 1.0 becomes
    // 32767, -1.0 becomes -32768 and 0.5 becomes 16384.
    return int16_t(std::lrint(std::fmax(-1.0, std::fmin(x, 32767.0 / 32768.0)) * 32768.0));
}

bool parse(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--help") {
            help = true;
        } else if ((arg == "--rate" || arg == "--channels" || arg == "--seconds") && i + 1 < argc) {
            const char* value = argv[++i];
            double v = std::strtod(value, &end);
            bool ok = end != value && *end == '\0';
            if (arg == "--rate" && ok && v >= 1000 && v <= 384000 && v == std::floor(v))
                options.rate = int(v);
            else if (arg == "--channels" && ok && (v == 1 || v == 2))
                options.channels = int(v);
            else if (arg == "--seconds" && ok && v > 0 && v <= 3600) {
                options.seconds = v;
                options.secondsText = value;
            } else {
                std::fprintf(stderr, "quell-siggen: bad value for %s: '%s'\n", arg.c_str(), value);
                return false;
            }
        } else if (arg[0] != '-' && options.output.empty()) {
            options.output = arg;
        } else {
            std::fprintf(stderr, "quell-siggen: unexpected argument '%s'\n", arg.c_str());
            return false;
        }
    }
    if (!help && options.output.empty()) {
        std::fprintf(stderr, "quell-siggen: expected an output file\n");
        return false;
    }
    return true;
}

uint64_t frameCount(const Options& options) {
    // Rounds down: 0.0001 s at 44100 Hz is 4.41, so 4 frames. The length check, the writer and the
    // final message all use this one result.
    return uint64_t(options.seconds * options.rate);
}

// A signal of no frames, or one too long for a WAV file's 32-bit sizes, is refused.
bool checkLength(const Options& options) {
    uint64_t frames = frameCount(options);
    if (frames == 0) {
        std::fprintf(stderr, "quell-siggen: --seconds %s gives no frames at %d Hz\n",
                     options.secondsText.c_str(), options.rate);
        return false;
    }
    uint64_t bytes = frames * uint64_t(options.channels) * sizeof(int16_t);
    if (bytes > kMaxWavSampleBytes) {
        std::fprintf(stderr,
                     "quell-siggen: %llu frames of %d channel%s take %llu bytes, more than the "
                     "%llu a WAV file holds; use fewer seconds, a lower rate or one channel\n",
                     (unsigned long long)frames, options.channels, options.channels == 1 ? "" : "s",
                     (unsigned long long)bytes, (unsigned long long)kMaxWavSampleBytes);
        return false;
    }
    return true;
}

// Generates and writes the signal a chunk at a time; false on a failed write or a stop
// signal.
bool writeSignal(SNDFILE* file, const Options& options) {
    uint64_t frames = frameCount(options);
    size_t channels = size_t(options.channels);
    std::vector<int16_t> samples(kChunkFrames * channels);
    uint32_t noise = 1;
    for (uint64_t start = 0; start < frames; start += kChunkFrames) {
        if (quell::stopSignal())
            return false;
        uint64_t count = std::min(kChunkFrames, frames - start);
        for (uint64_t i = 0; i < count; ++i) {
            double x = sampleAt(start + i, options.rate, noise);
            samples[i * channels] = toPcm(x);
            if (channels == 2)
                samples[i * 2 + 1] = toPcm(x * kRightChannelGain);
        }
        if (sf_writef_short(file, samples.data(), sf_count_t(count)) != sf_count_t(count))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (!parse(argc, argv, options, help)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!checkLength(options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    quell::catchStopSignals();
    // Written under a temporary name and renamed into place once complete, so that a failed
    // or stopped run leaves an existing file as it was.
    std::string error;
    {
        quell::SafeOutput out;
        error = out.open("", options.output, options.rate, options.channels);
        if (error.empty() && !writeSignal(out.file(), options))
            error = "cannot write '" + options.output + "': " + sf_strerror(out.file());
        if (error.empty() && !quell::stopSignal())
            error = out.commit();
    }
    // A stop signal ends the generator by that signal, even one that cut a blocking call short.
    if (quell::stopSignal())
        quell::endBySignal(quell::stopSignal());
    if (!error.empty()) {
        std::fprintf(stderr, "quell-siggen: %s\n", error.c_str());
        return kExitFailure;
    }
    std::printf("quell-siggen: wrote %s (%d Hz, %d channel%s, %.3f s)\n", options.output.c_str(),
                options.rate, options.channels, options.channels == 1 ? "" : "s",
                double(frameCount(options)) / options.rate);
    return 0;
}
