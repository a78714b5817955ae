/*
 * Turns the command line into a RenderOptions and supplies the usage text. parseRenderOptions
 * walks the arguments from left to right, handing option values to parseInt and parseKnob, and
 * parseKnob splits its text through successive parseNumber calls. The helpers only report success
 * or failure, and the loop words the message for the caller. The file names are copied into the
 * options last, so after a failure the options may already hold values from earlier arguments.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quell {

namespace {
const char* const kRenderUsageBody =
    "Runs the effect over a 44100 Hz WAV file (mono or stereo) block by block, as the\n"
    "runtime does: 2 audio channels in and out, 8 analog channels carrying the knobs.\n"
    "Writes 16-bit stereo and prints levels, blocks and the knob messages.\n"
    "  --block N         audio frames per block, 2 to 2048 (default 16)\n"
    "  --knob K=V        knob K (0 to 5) rests at V (0 to 1); knobs default to 0\n"
    "  --knob K=V@T:W    knob K rests at V and moves to W at T seconds\n"
    "  --help            this text\n";
} // namespace

std::string renderUsage(const std::string& program) {
    return "Usage: " + program + " [options] INPUT.wav OUTPUT.wav\n" + kRenderUsageBody;
}

namespace {

// Takes decimal text only as a whole: "16" passes, while "16x" leaves `end` on the x and is
// refused, as is empty text. errno is cleared first because strtol sets it on overflow but does
// not reset it on success.
bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    value = int(v);
    return true;
}

// Parses a number that runs up to `stop` (or the end); advances `text` past it.
bool parseNumber(const char*& text, char stop, double low, double high, double& value) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // A NaN compares false with both bounds, so only isfinite turns it away.
    if (errno != 0 || end == text || *end != stop || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    text = *end ? end + 1 : end;
    return true;
}

// For "2=0.5@3:1" the calls read 0.5 up to '@', 3 up to ':' and 1 up to the end, so knob 2 rests
// at 0.5 and moves to 1 at 3 s. The setting is assigned only once every part has parsed; a
// repeated knob replaces the earlier one.
bool parseKnob(const char* text, std::array<KnobSetting, kKnobs>& knobs) {
    if (text[0] < '0' || text[0] >= '0' + kKnobs || text[1] != '=')
        return false;
    KnobSetting& knob = knobs[size_t(text[0] - '0')];
    const char* rest = text + 2;
    bool moves = std::strchr(rest, '@') != nullptr;
    double start, time = 0, target = 0;
    if (!parseNumber(rest, moves ? '@' : '\0', 0, 1, start))
        return false;
    if (moves && (!parseNumber(rest, ':', 0, 1e6, time) || !parseNumber(rest, '\0', 0, 1, target)))
        return false;
    knob = KnobSetting{float(start), moves, time, float(target)};
    return true;
}

std::string badValue(const char* option, const char* value, const char* expected) {
    return std::string("bad value for ") + option + ": '" + value + "' (expected " + expected + ")";
}

} // namespace

bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error) {
    std::string files[2];
    int fileCount = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool takesValue = !std::strcmp(arg, "--block") || !std::strcmp(arg, "--knob");
        if (takesValue && i + 1 == argc) {
            error = std::string("option ") + arg + " needs a value";
            return false;
        }
        if (!std::strcmp(arg, "--help")) {
            options.help = true;
        } else if (!std::strcmp(arg, "--block")) {
            if (!parseInt(argv[++i], kMinBlockFrames, kMaxBlockFrames, options.blockFrames)) {
                error = badValue(arg, argv[i], "an integer from 2 to 2048");
                return false;
            }
        } else if (!std::strcmp(arg, "--knob")) {
            if (!parseKnob(argv[++i], options.knobs)) {
                error = badValue(arg, argv[i],
                                 "K=V or K=V@T:W with knob K 0 to 5, positions 0 to 1, T in "
                                 "seconds");
                return false;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            error = std::string("unknown option '") + arg + "'";
            return false;
        } else if (fileCount < 2) {
            files[fileCount++] = arg;
        } else {
            error = "expected an input and an output file";
            return false;
        }
    }
    // Help needs no file names, yet the loop has run to its end, so a bad argument after --help
    // still fails.
    if (options.help)
        return true;
    if (fileCount != 2) {
        error = "expected an input and an output file";
        return false;
    }
    options.input = files[0];
    options.output = files[1];
    return true;
}

} // namespace quell
