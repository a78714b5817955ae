// NAME-render: runs the effect it is linked with over a WAV file as the runtime would run it
// on the board, so that its output is the reference for a run on the (simulated) board.
// tarn_add_program builds one for every program; quell's is quell-render.
#include "Levels.h"
#include "OfflineRunner.h"
#include "RenderOptions.h"
#include "SafeOutput.h"
#include "StopSignals.h"
#include "WavInput.h"
#include "rtdk.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The program's name in its messages, "NAME-render", defined by the build (tarn_add_program).
extern "C" const char tarn_render_program_name[];

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// renderFile's result when a stop signal ended the run (its output already removed).
constexpr int kStopped = -1;
constexpr size_t kStereo = 2;
// Frames read and written per system call (about a second and a half of audio); the block
// loop itself runs over them unchanged.
constexpr size_t kChunkFrames = 65536;

// A failure that a stop signal caused (a blocking call cut short) is the signal's, not news.
int fail(const std::string& message) {
    if (quell::stopSignal())
        return kStopped;
    std::fprintf(stderr, "%s: %s\n", tarn_render_program_name, message.c_str());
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

struct Totals {
    quell::Levels in, out;
    uint64_t frames = 0;
};

void printSummary(const quell::RenderOptions& options, const quell::OfflineRunner& runner,
                  const Totals& totals, const std::string& messages) {
    std::printf("%s: %s -> %s\n", tarn_render_program_name, options.input.c_str(),
                options.output.c_str());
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

void warnAboutMissingFrames(const std::string& path, const quell::WavInput& input) {
    if (input.missingFrames() == 0)
        return;
    std::fprintf(stderr,
                 "%s: warning: '%s' is cut short: its header claims %llu frames but "
                 "it holds %llu; the last %llu frames are missing\n",
                 tarn_render_program_name, path.c_str(),
                 (unsigned long long)(input.frames() + input.missingFrames()),
                 (unsigned long long)input.frames(), (unsigned long long)input.missingFrames());
}

// Input levels over the file's own channels (a mono file's once), output over both.
void addLevels(Totals& totals, const int16_t* in, const int16_t* out, size_t frames,
               int inputChannels) {
    if (inputChannels == 2)
        totals.in.add(in, frames * kStereo, 1);
    else
        totals.in.add(in, frames, kStereo);
    totals.out.add(out, frames * kStereo, 1);
    totals.frames += frames;
}

// Reads until `frames` frames are in or the file ends; returns the frames read.
size_t fillChunk(quell::WavInput& input, int16_t* stereo, size_t frames) {
    size_t filled = 0;
    while (filled < frames) {
        size_t got = input.read(stereo + kStereo * filled, frames - filled);
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

// The block loop over the whole file, a chunk of whole blocks at a time: the last block of
// the file is zero-padded, and only the frames the file holds are written. A stop signal
// ends it between chunks.
bool renderChunks(quell::WavInput& input, quell::OfflineRunner& runner, SNDFILE* output,
                  Totals& totals) {
    const size_t block = runner.blockFrames();
    const size_t chunk = std::max(block, kChunkFrames / block * block);
    std::vector<int16_t> in(chunk * kStereo), out(chunk * kStereo);
    while (size_t frames = quell::stopSignal() ? 0 : fillChunk(input, in.data(), chunk)) {
        std::fill(in.begin() + std::ptrdiff_t(frames * kStereo), in.end(), int16_t(0));
        for (size_t start = 0; start < frames; start += block)
            runner.processBlock(in.data() + start * kStereo, out.data() + start * kStereo);
        addLevels(totals, in.data(), out.data(), frames, input.channels());
        if (sf_writef_short(output, out.data(), sf_count_t(frames)) != sf_count_t(frames))
            return false;
        if (frames < chunk)
            break;
    }
    return true;
}

int renderFile(const quell::RenderOptions& options) {
    quell::WavInput input;
    if (std::string error = input.open(options.input); !error.empty())
        return fail(error);
    quell::SafeOutput output;
    if (std::string error = output.open(options.input, options.output, int(quell::kAudioRate));
        !error.empty())
        return fail(error);
    quell::OfflineRunner runner(options);
    if (!runner.start())
        return fail("the effect's setup refused to run");
    warnAboutMissingFrames(options.input, input);
    KnobMessages messages;
    rt_print_set_sink(&KnobMessages::collect, &messages);
    Totals totals;
    bool written = renderChunks(input, runner, output.file(), totals);
    std::string writeError = written ? "" : sf_strerror(output.file());
    runner.finish();
    rt_print_flush_all();
    rt_print_set_sink(nullptr, nullptr);
    if (quell::stopSignal())
        return kStopped;
    if (input.failed())
        return fail("cannot read '" + options.input + "': " + input.error());
    if (!written)
        return fail("cannot write '" + options.output + "': " + writeError);
    if (std::string error = output.commit(); !error.empty())
        return fail(error);

    std::lock_guard<std::mutex> lock(messages.mutex);
    printSummary(options, runner, totals, messages.text);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    quell::RenderOptions options;
    std::string error;
    if (!quell::parseRenderOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tarn_render_program_name, error.c_str(),
                     tarn_render_program_name);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(quell::renderUsage(tarn_render_program_name).c_str(), stdout);
        return 0;
    }
    quell::catchStopSignals();
    const int status = renderFile(options);
    // A stop signal ends the renderer by that signal, even one that cut a blocking call short
    // (the open of a FIFO without a writer).
    if (quell::stopSignal())
        quell::endBySignal(quell::stopSignal());
    return status;
}
