// The runtime's command line: argument vectors (NUL-separated words) through
// Tarn_getopt_long with a program option of its own, as a program's main loop calls it,
// and every argument through the channel-list parsers.
#include "FuzzSupport.h"
#include "RTAudioCommandLine.h"

#include <cstring>
#include <getopt.h>

namespace {

// Both tables give the same letters, so `-q` and `--quality` come back as the same value and the
// loop's check need not tell them apart.
const char kProgramShortOptions[] = "hq:";
const struct option kProgramLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"quality", required_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// The search is bounded by the field's size, so a missing terminator gives false instead of a read
// past the array.
bool isTerminated(const char* text) {
    return std::memchr(text, '\0', TARN_TEXT_SETTING_SIZE) != nullptr;
}

void checkSettings(const TarnInitSettings& s) {
    fuzz::require(s.periodFrames >= 1, "period at least 1");
    fuzz::require(s.analogInChannels == 2 || s.analogInChannels == 4 || s.analogInChannels == 8,
                  "analog channels 2, 4 or 8");
    fuzz::require(s.analogOutChannels == s.analogInChannels, "analog outputs follow inputs");
    fuzz::require(s.digitalChannels >= 0 && s.digitalChannels <= 16, "digital channels 0 to 16");
    // The cast makes a negative mask fail too: -1 shifts to 0xFFFF, not 0.
    fuzz::require((unsigned(s.expanderInputMask) >> 16) == 0, "input mask within 16 channels");
    fuzz::require((unsigned(s.expanderOutputMask) >> 16) == 0, "output mask within 16 channels");
    fuzz::require(isTerminated(s.serverName) && isTerminated(s.pruCodeFile),
                  "text settings stay terminated");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ArgumentVector args("quell", data, size, 64);
    TarnInitSettings settings;
    // Padding is zeroed along with the fields, because the memcmp below compares the whole struct.
    std::memset(&settings, 0, sizeof settings);
    Tarn_defaultSettings(&settings);
    optind = 0; // a full reset of getopt's state, as for a fresh process
    int value;
    while ((value = Tarn_getopt_long(args.argc(), args.argv(), kProgramShortOptions,
                                     kProgramLongOptions, &settings)) != -1)
        fuzz::require(value == 'h' || value == 'q' || value == '?', "only program options return");
    checkSettings(settings);

    // Word 0 is the program name. The flag alternates by position: false for word 1, true for word
    // 2.
    for (int i = 1; i < args.argc(); ++i) {
        std::vector<int> values;
        parseCommaSeparatedList(args.argv()[i], values);
        // Copied afresh for each word, since lists accepted earlier have already been applied to
        // `settings`.
        TarnInitSettings before = settings;
        if (!parseAudioExpanderChannels(args.argv()[i], i % 2 == 0, &settings))
            fuzz::require(std::memcmp(&before, &settings, sizeof settings) == 0,
                          "a refused channel list changes nothing");
    }
    // Accepted lists may have changed the settings since the first check, so the same bounds must
    // hold again.
    checkSettings(settings);
    return 0;
}
