// quell-render: runs the effect over a WAV file as the runtime would run it on the board,
// so that its output is the reference for a run on the (simulated) board.
#include "Levels.h"
#include "OfflineRunner.h"
#include "RenderOptions.h"
#include "SampleConvert.h"
#include "rtdk.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kFileChannels = 2;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

int fail(const std::string& message) {
    std::fprintf(stderr, "quell-render: %s\n", message.c_str());
    return kExitFailure;
}

// The knob messages, collected from the real-time print layer for the summary.
struct KnobMessages {
    std::mutex mutex;
    std::string text;

    static void collect(FILE*, const char* text, size_t length, void* user) {
        auto* self = static_cast<KnobMessages*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->text.append(text, length);
    }
};

struct Input {
    Sndfile file;
    SF_INFO info{};
};

// Opens the input, refusing what the effect cannot take; returns an empty message on success.
std::string openInput(const std::string& path, Input& input) {
    if (FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        return "cannot open '" + path + "': " + std::strerror(errno);
    input.file.reset(sf_open(path.c_str(), SFM_READ, &input.info));
    if (!input.file)
        return "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
    if (input.info.samplerate != int(quell::kAudioRate))
        return "'" + path + "' is at " + std::to_string(input.info.samplerate) +
               " Hz; the effect runs at 44100 Hz only";
    if (input.info.channels != 1 && input.info.channels != kFileChannels)
        return "'" + path + "' has " + std::to_string(input.info.channels) +
               " channels; expected 1 or 2";
    return {};
}

struct Totals {
    quell::Levels in, out;
    uint64_t frames = 0;
};

// Reads one block's worth of frames as stereo (mono feeds both channels), zero-padded at
// the end of the file; returns the number of frames read.
sf_count_t readBlock(Input& input, std::vector<int16_t>& stereo, Totals& totals) {
    size_t frames = stereo.size() / kFileChannels;
    std::vector<int16_t> raw(frames * size_t(input.info.channels));
    sf_count_t got = sf_readf_short(input.file.get(), raw.data(), sf_count_t(frames));
    std::fill(stereo.begin(), stereo.end(), int16_t(0));
    for (sf_count_t n = 0; n < got; ++n) {
        for (int c = 0; c < kFileChannels; ++c) {
            int16_t x =
                raw[size_t(n) * size_t(input.info.channels) + size_t(c % input.info.channels)];
            stereo[size_t(n) * kFileChannels + size_t(c)] = x;
            if (c < input.info.channels)
                totals.in.add(quell::audioToFloat(x));
        }
    }
    return got;
}

void printSummary(const quell::RenderOptions& options, const quell::OfflineRunner& runner,
                  const Totals& totals, const std::string& messages) {
    std::printf("quell-render: %s -> %s\n", options.input.c_str(), options.output.c_str());
    std::printf("  frames %llu (%.3f s), blocks %llu of %u frames\n",
                (unsigned long long)totals.frames, double(totals.frames) / quell::kAudioRate,
                (unsigned long long)runner.blocksProcessed(), runner.blockFrames());
    std::printf("  input   peak %7.2f dBFS   rms %7.2f dBFS\n", totals.in.peakDb(),
                totals.in.rmsDb());
    std::printf("  output  peak %7.2f dBFS   rms %7.2f dBFS\n", totals.out.peakDb(),
                totals.out.rmsDb());
    size_t lines = 0;
    for (char c : messages)
        lines += c == '\n';
    std::printf("  knob messages: %zu\n", lines);
    size_t begin = 0;
    while (begin < messages.size()) {
        size_t end = messages.find('\n', begin);
        if (end == std::string::npos)
            end = messages.size();
        std::printf("    %.*s\n", int(end - begin), messages.c_str() + begin);
        begin = end + 1;
    }
}

Sndfile openOutput(const std::string& path) {
    SF_INFO info{};
    info.samplerate = int(quell::kAudioRate);
    info.channels = kFileChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    return Sndfile(sf_open(path.c_str(), SFM_WRITE, &info));
}

int renderFile(const quell::RenderOptions& options) {
    Input input;
    if (std::string error = openInput(options.input, input); !error.empty())
        return fail(error);
    quell::OfflineRunner runner(options);
    if (!runner.start())
        return fail("the effect's setup refused to run");
    Sndfile output = openOutput(options.output);
    if (!output) {
        runner.finish();
        return fail("cannot write '" + options.output + "': " + sf_strerror(nullptr));
    }
    KnobMessages messages;
    rt_print_set_sink(&KnobMessages::collect, &messages);
    Totals totals;
    std::vector<int16_t> in(runner.blockFrames() * kFileChannels);
    std::vector<int16_t> out(in.size());
    bool written = true;
    while (sf_count_t frames = readBlock(input, in, totals)) {
        runner.processBlock(in.data(), out.data());
        for (size_t n = 0; n < size_t(frames) * kFileChannels; ++n)
            totals.out.add(quell::audioToFloat(out[n]));
        totals.frames += uint64_t(frames);
        written = written && sf_writef_short(output.get(), out.data(), frames) == frames;
    }
    runner.finish();
    rt_print_flush_all();
    rt_print_set_sink(nullptr, nullptr);
    if (!written)
        return fail("cannot write '" + options.output + "': " + sf_strerror(output.get()));

    std::lock_guard<std::mutex> lock(messages.mutex);
    printSummary(options, runner, totals, messages.text);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    quell::RenderOptions options;
    std::string error;
    if (!quell::parseRenderOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "quell-render: %s\nTry 'quell-render --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(quell::kRenderUsage, stdout);
        return 0;
    }
    return renderFile(options);
}
