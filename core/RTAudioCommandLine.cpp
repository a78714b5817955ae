// The runtime's command-line options.

#include "RTAudioCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Values of the long options that have no short letter.
enum LongOnlyOption {
    // Numbering starts above any character code, so these values cannot collide with a short
    // option letter in the switch of applyRuntimeOption.
    kOptionPruFile = 1000,
    kOptionPgaGainLeft = 1001,
    kOptionPgaGainRight = 1002,
    kOptionPruNumber = 1003,
    kOptionDisableLed = 1004,
    kOptionDisableButtonMonitoring = 1005,
};

// Entries of gDefaultLongOptions without the closing null entry; the static_assert below the table
// keeps the two in step.
constexpr int kRuntimeOptionCount = 22;
constexpr size_t kMergedShortOptionsSize = 256;
// The runtime's own short options take 31 characters: 31 + 224 + 1 for the terminator fills the
// 256 bytes exactly. A new runtime letter therefore needs this limit lowered or the buffer
// enlarged.
constexpr size_t kMaxProgramShortOptions = 224;
// Holds the 22 runtime options, up to 233 of the program's and the closing null entry.
constexpr int kMergedLongOptionsSize = 256;
// One less than the field, which leaves room for the terminating null.
constexpr size_t kMaxTextArgument = TARN_TEXT_SETTING_SIZE - 1;

constexpr int kMaxDigitalChannels = 16;
constexpr int kMaxExpanderChannel = 15;

// The merged tables live as long as the process, because getopt_long needs them again on each call
// of the option loop. They are built on the first call only.
bool firstRun = true;
char totalShortOptions[kMergedShortOptionsSize];
struct option totalLongOptions[kMergedLongOptionsSize];

const char* const kUsageLines[] = {
    "   --period [-p] period:               Set the hardware period (buffer) size in audio "
    "samples\n",
    "   --dac-level [-D] dBs:               Set the DAC output level (0dB max; -63.5dB min)\n",
    "   --adc-level [-A] dBs:               Set the ADC input level (0dB max; -12dB min)\n",
    "   --pga-gain-left dBs:                Set the Programmable Gain Amplifier for the left audio "
    "channel (0dBmin; 59.5dB max; default: 16dB)\n",
    "   --pga-gain-right dBs:               Set the Programmable Gain Amplifier for the right "
    "audio "
    "channel (0dBmin; 59.5dB max; default: 16dB)\n",
    "   --hp-level [-H] dBs:                Set the headphone output level (0dB max; -63.5dB "
    "min)\n",
    "   --mute-speaker [-M] val:            Set whether to mute the speaker initially (default: "
    "no)\n",
    "   --use-analog [-N] val:              Set whether to use ADC/DAC analog (default: yes)\n",
    "   --use-digital [-G] val:             Set whether to use digital GPIO channels (default: "
    "yes)\n",
    "   --analog-channels [-C] val:         Set the number of ADC/DAC channels (default: 8)\n",
    "   --digital-channels [-B] val:        Set the number of GPIO channels (default: 16)\n",
    "   --receive-port [-R] val:            Set the receive port (default: 9998)\n",
    "   --transmit-port [-T] val:           Set the transmit port (default: 9999)\n",
    "   --server-name [-S] val:             Set the destination server name (default: "
    "'127.0.0.1')\n",
    "   --mux-channels [-X] val:            Set the number of channels to use on the multiplexer "
    "capelet (default: not used)\n",
    "   --audio-expander-inputs [-Y] vals:  Set the analog inputs to use with audio expander "
    "(comma-separated list)\n",
    "   --audio-expander-outputs [-Z] vals: Set the analog outputs to use with audio expander "
    "(comma-separated list)\n",
    "   --pru-file val:                     Set an optional external file to use for the PRU "
    "binary code\n",
    // The settings' default PRU is 1; this line has always said 0.
    "   --pru-number val:                   Set the PRU to use for I/O (options: 0 or 1, default: "
    "0)\n",
    "   --disable-led                       Disable the blinking LED indicator\n",
    "   --disable-cape-button-monitoring    Disable the monitoring of the Tarn cape button (which "
    "otherwise stops the running program)\n",
    "   --verbose [-v]:                     Enable verbose logging information\n",
};

// Text that is not a number reads as 0, and trailing characters are ignored: "12x" gives 12. The
// callers get no error, so "--use-analog yes" turns analog off.
int parseInt(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 10));
}
float parseFloat(const char* text) {
    return static_cast<float>(std::strtod(text, nullptr));
}

// Puts the runtime's options first and the program's after them. Either program table may be null.
void buildMergedTables(const char* customShortOptions, const struct option* customLongOptions) {
    // The precision cuts the program's string at 224 characters, so the result fits without
    // relying on snprintf's own truncation.
    std::snprintf(totalShortOptions, sizeof totalShortOptions, "%s%.*s", gDefaultShortOptions,
                  static_cast<int>(kMaxProgramShortOptions),
                  customShortOptions ? customShortOptions : "");

    int n = 0;
    for (; n < kRuntimeOptionCount; ++n)
        totalLongOptions[n] = gDefaultLongOptions[n];
    if (customLongOptions) {
        // Stops at the program's null entry or when only the last slot is left; options beyond
        // that are dropped without a message.
        for (const struct option* o = customLongOptions;
             o->name != nullptr && n < kMergedLongOptionsSize - 1; ++o)
            totalLongOptions[n++] = *o;
    }
    // getopt_long finds the end of the table by this entry alone.
    totalLongOptions[n] = {nullptr, 0, nullptr, 0};
}

// Copies a text argument into a 256-byte settings field; returns false when it is too long.
bool copyTextArgument(char* field, const char* argument) {
    // The length is checked before the field is touched, so a rejected argument leaves the default
    // or an earlier option's value in place.
    if (std::strlen(argument) > kMaxTextArgument)
        return false;
    std::strcpy(field, argument);
    return true;
}

// Rounds down to a supported count: 0 to 3 give 2, 4 to 7 give 4, and 8 or more give 8. The
// comparison is unsigned, so a negative number counts as very large and also gives 8.
int analogChannelsFrom(const char* text) {
    unsigned requested = static_cast<unsigned>(parseInt(text));
    if (requested < 4)
        return 2;
    if (requested < 8)
        return 4;
    return 8;
}

// Limits the count to 0 to 16. Zero or less also switches digital off as a whole; a positive count
// does not switch it back on.
void setDigitalChannels(TarnInitSettings* settings, int channels) {
    if (channels >= kMaxDigitalChannels) {
        settings->digitalChannels = kMaxDigitalChannels;
    } else if (channels <= 0) {
        settings->digitalChannels = 0;
        settings->digitalEnabled = 0;
    } else {
        settings->digitalChannels = channels;
    }
}

// Serves both lists; the option letter picks the direction. A bad list is only warned about and
// leaves the mask as it was, so the program still starts.
void applyExpanderList(int option, TarnInitSettings* settings) {
    bool inputs = option == 'Y';
    if (!parseAudioExpanderChannels(optarg, inputs, settings))
        std::fprintf(stderr, "Warning: invalid audio expander %s channels '%s'-- ignoring\n",
                     inputs ? "input" : "output", optarg);
}

// Applies one runtime option; returns false when `option` is not one of the runtime's.
bool applyRuntimeOption(int option, TarnInitSettings* settings) {
    // Long options reach the same cases as their short letters, since the table gives them the
    // letter as value. Options apply in command-line order, so the last one to write a setting
    // wins. The argument comes from getopt's global optarg, valid for options declared with one.
    switch (option) {
    case 'p':
        settings->periodFrames = parseInt(optarg);
        // Unreadable text parses as 0, so it ends up as a period of 1 as well.
        if (settings->periodFrames < 1)
            settings->periodFrames = 1;
        return true;
    case 'v':
        settings->verboseLevel = 1;
        return true;
    case 'N':
        settings->analogEnabled = parseInt(optarg);
        return true;
    case 'G':
        settings->digitalEnabled = parseInt(optarg);
        // Keeps the channel count in line with the switch, as setDigitalChannels does in the other
        // direction.
        if (settings->digitalEnabled == 0)
            settings->digitalChannels = 0;
        return true;
    case 'C':
        // Inputs and outputs have no separate option and get the same count.
        settings->analogInChannels = settings->analogOutChannels = analogChannelsFrom(optarg);
        return true;
    case 'B':
        setDigitalChannels(settings, parseInt(optarg));
        return true;
    case 'M':
        settings->startMuted = parseInt(optarg);
        return true;
    case 'D':
        settings->dacLevelDb = parseFloat(optarg);
        return true;
    case 'A':
        settings->adcLevelDb = parseFloat(optarg);
        return true;
    case kOptionPgaGainLeft:
        settings->pgaGainDb[0] = parseFloat(optarg);
        return true;
    case kOptionPgaGainRight:
        settings->pgaGainDb[1] = parseFloat(optarg);
        return true;
    case 'H':
        settings->headphoneLevelDb = parseFloat(optarg);
        return true;
    case 'R':
        settings->receivePort = parseInt(optarg);
        return true;
    case 'T':
        settings->transmitPort = parseInt(optarg);
        return true;
    case 'S':
        if (!copyTextArgument(settings->serverName, optarg))
            std::fprintf(stderr,
                         "Warning: server name is too long (>%d characters). Using default "
                         "severName Instead ( %s ).\n",
                         TARN_TEXT_SETTING_SIZE, settings->serverName);
        return true;
    case 'X':
        settings->muxChannels = parseInt(optarg);
        return true;
    case 'Y':
    case 'Z':
        applyExpanderList(option, settings);
        return true;
    case kOptionPruFile:
        if (!copyTextArgument(settings->pruCodeFile, optarg))
            std::fprintf(stderr,
                         "Warning: filename for the PRU code is too long (>%d characters). Using "
                         "embedded PRU code instead\n",
                         TARN_TEXT_SETTING_SIZE);
        return true;
    case kOptionPruNumber:
        settings->pruIndex = parseInt(optarg);
        return true;
    case kOptionDisableLed:
        settings->ledEnabled = 0;
        return true;
    case kOptionDisableButtonMonitoring:
        settings->buttonMonitorEnabled = 0;
        return true;
    // The program's own options, and the '?' getopt_long gives for an unknown option or a missing
    // argument, go back to the caller.
    default:
        return false;
    }
}

} // namespace

extern "C" {

// A colon marks an option that takes an argument; of these letters only v has none. Each letter
// also needs its entry in the long table and its case in applyRuntimeOption, and the argument rule
// must match in both tables.
const char gDefaultShortOptions[] = "p:vN:M:C:D:A:H:G:B:R:T:S:X:Y:Z:";

// The flag pointer is null throughout, so getopt_long returns the last field, which is what
// applyRuntimeOption switches on.
const struct option gDefaultLongOptions[] = {
    {"period", required_argument, nullptr, 'p'},
    {"verbose", no_argument, nullptr, 'v'},
    {"use-analog", required_argument, nullptr, 'N'},
    {"use-digital", required_argument, nullptr, 'G'},
    {"analog-channels", required_argument, nullptr, 'C'},
    {"digital-channels", required_argument, nullptr, 'B'},
    {"mute-speaker", required_argument, nullptr, 'M'},
    {"dac-level", required_argument, nullptr, 'D'},
    {"adc-level", required_argument, nullptr, 'A'},
    {"pga-gain-left", required_argument, nullptr, kOptionPgaGainLeft},
    {"pga-gain-right", required_argument, nullptr, kOptionPgaGainRight},
    {"hp-level", required_argument, nullptr, 'H'},
    {"receive-port", required_argument, nullptr, 'R'},
    {"transmit-port", required_argument, nullptr, 'T'},
    {"server-name", required_argument, nullptr, 'S'},
    {"mux-channels", required_argument, nullptr, 'X'},
    {"audio-expander-inputs", required_argument, nullptr, 'Y'},
    {"audio-expander-outputs", required_argument, nullptr, 'Z'},
    {"pru-file", required_argument, nullptr, kOptionPruFile},
    {"pru-number", required_argument, nullptr, kOptionPruNumber},
    {"disable-led", no_argument, nullptr, kOptionDisableLed},
    {"disable-cape-button-monitoring", no_argument, nullptr, kOptionDisableButtonMonitoring},
    {nullptr, 0, nullptr, 0},
};
// buildMergedTables copies exactly kRuntimeOptionCount entries, so a wrong count would drop
// options or copy the null entry and hide the program's options behind it.
static_assert(sizeof gDefaultLongOptions / sizeof gDefaultLongOptions[0] ==
              kRuntimeOptionCount + 1);

// Stands in for getopt_long in a program's option loop: runtime options are applied to the
// settings and skipped, and the call returns only for something the program must handle, or -1 at
// the end. A program option that reuses a runtime letter or value never reaches the program,
// because applyRuntimeOption takes it first.
int Tarn_getopt_long(int argc, char** argv, const char* customShortOptions,
                     const struct option* customLongOptions, TarnInitSettings* settings) {
    // Later calls ignore the tables passed to them and go on with the merged ones from the first
    // call.
    if (firstRun) {
        firstRun = false;
        buildMergedTables(customShortOptions, customLongOptions);
    }
    for (;;) {
        int option = getopt_long(argc, argv, totalShortOptions, totalLongOptions, nullptr);
        if (option == -1 || !applyRuntimeOption(option, settings))
            return option;
    }
}

void Tarn_usage(void) {
    // fputs adds no line end, so each entry of the list carries its own.
    for (const char* line : kUsageLines)
        std::fputs(line, stderr);
}

} // extern "C"

// Appends the numbers to the vector. Empty pieces are skipped, so "1,,2," gives 1 and 2, and an
// empty text succeeds with nothing added. On failure the numbers read before the bad piece stay in
// the vector.
bool parseCommaSeparatedList(const char* text, std::vector<int>& values) {
    const char* piece = text;
    while (*piece != '\0') {
        const char* end = std::strchr(piece, ',');
        if (end == nullptr)
            end = piece + std::strlen(piece);
        if (end != piece) {
            char* parsedEnd = nullptr;
            long value = std::strtol(piece, &parsedEnd, 10);
            // The number must reach exactly to the comma or the end of the text. "3x" fails, and
            // so does "3 ,4", while the leading space in "3, 4" is skipped by strtol.
            if (parsedEnd != end)
                return false;
            values.push_back(static_cast<int>(value));
        }
        // Steps over the comma, or stays on the terminator so that the loop ends.
        piece = *end == ',' ? end + 1 : end;
    }
    return true;
}

// Turns a channel list into bits of the input or output mask. The mask is collected locally and
// merged only once the whole list is valid, so a failure changes no setting.
bool parseAudioExpanderChannels(const char* text, bool inputs, TarnInitSettings* settings) {
    std::vector<int> channels;
    if (!parseCommaSeparatedList(text, channels))
        return false;
    int mask = 0;
    for (int channel : channels) {
        // Also keeps the shift below within bits 0 to 15.
        if (channel < 0 || channel > kMaxExpanderChannel)
            return false;
        // The list "0,3" gives 1 | 8 = 9. A repeated channel sets the same bit again, and a
        // repeated option adds to the channels of the earlier one.
        mask |= 1 << channel;
    }
    (inputs ? settings->expanderInputMask : settings->expanderOutputMask) |= mask;
    return true;
}
