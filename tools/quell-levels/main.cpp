// quell-levels: compares an effect's input and output over time. Both WAV files are summed
// to mono; the output is read `--delay` frames later than the input (the pipeline's delay).
// Prints one line per window to standard output: time in seconds, input level, output level,
// gain (output minus input) and gain reduction, in dB; then a summary on standard error. The
// gain reduction is measured from outside: the largest gain of any window with signal (the
// effect's gain at low levels, make-up included) minus the window's gain.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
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

bool readMono(const char* path, std::vector<double>& mono, int& rate) {
    SF_INFO info{};
    SNDFILE* sf = sf_open(path, SFM_READ, &info);
    if (!sf) {
        fprintf(stderr, "quell-levels: cannot read '%s': %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<double> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_double(sf, frames.data(), info.frames);
    sf_close(sf);
    mono.assign(size_t(info.frames), 0.0);
    for (size_t f = 0; f < mono.size(); ++f) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += frames[f * size_t(info.channels) + size_t(c)];
        mono[f] = sum / info.channels;
    }
    rate = info.samplerate;
    return true;
}

double rmsDb(const std::vector<double>& x, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i)
        sum += x[i] * x[i];
    double rms = std::sqrt(sum / double(count));
    return rms > 0 ? std::max(kFloorDb, 20 * std::log10(rms)) : kFloorDb;
}

} // namespace

int main(int argc, char** argv) {
    long delay = 0;
    double windowMs = 10;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--delay" || arg == "--window") && i + 1 < argc) {
            char* end = nullptr;
            double v = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(v >= 0)) {
                fputs(kUsage, stderr);
                return 2;
            }
            (arg == "--delay" ? delay = long(v) : windowMs = v);
        } else if (arg == "--help") {
            fputs(kUsage, stdout);
            return 0;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2 || windowMs <= 0) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::vector<double> in, out;
    int inRate = 0, outRate = 0;
    if (!readMono(files[0], in, inRate) || !readMono(files[1], out, outRate))
        return 1;
    if (inRate != outRate) {
        fprintf(stderr, "quell-levels: the files' rates differ (%d, %d Hz)\n", inRate, outRate);
        return 1;
    }
    size_t window = std::max<size_t>(1, size_t(windowMs * inRate / 1000));
    std::vector<Window> windows;
    for (size_t from = 0; from + window <= in.size() && from + size_t(delay) + window <= out.size();
         from += window)
        windows.push_back({double(from) / inRate, rmsDb(in, from, window),
                           rmsDb(out, from + size_t(delay), window)});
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
    return 0;
}
