// The runtime's command-line options.

#include "RTAudioCommandLine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Values of the long options that have no short letter.
enum LongOnlyOption {
    // These values lie above 255, so hasShortLetter can tell them from letters, and below 0x1000,
    // where the board's own options begin.
    kOptionPruFile = 1000,
    kOptionPgaGainLeft = 1001,
    kOptionPgaGainRight = 1002,
    kOptionPruNumber = 1003,
    kOptionDisableLed = 1004,
    kOptionDisableButtonMonitoring = 1005,
};

// Has to be raised together with the table: the assertions below compare it with the number of
// records and of long options, and the usage lines must run from 1 to it without a gap.
constexpr int kRuntimeOptionCount = 22;
constexpr size_t kMergedShortOptionsSize = 256;
// Fits the merged buffer exactly: the runtime's own string is 31 characters, and 31 + 224 plus the
// terminator makes 256. A longer runtime string means lowering this limit or enlarging the buffer.
constexpr size_t kMaxProgramShortOptions = 224;
// Room for the 22 runtime options, up to 233 of the program's and the all-zero end entry.
constexpr int kMergedLongOptionsSize = 256;
// One less than the field, which leaves space for the terminator.
constexpr size_t kMaxTextArgument = TARN_TEXT_SETTING_SIZE - 1;

constexpr int kMaxDigitalChannels = 16;
constexpr int kMaxExpanderChannel = 15;

// The merged tables are built on the first call of Tarn_getopt_long only; tables passed to later
// calls are not looked at.
bool firstRun = true;
char totalShortOptions[kMergedShortOptionsSize];
struct option totalLongOptions[kMergedLongOptionsSize];

// The runtime's options, once: what getopt_long matches and what Tarn_usage prints. In the order
// of gDefaultLongOptions; `usageLine` is the option's place among the usage lines. Each line is
// "   --name", " [-x]" for a short letter, " argument" for an argument (with ':' after either),
// then the description from column 39.
//   X(name, argument name or nullptr, value, usage line, description)
// The usage text gives the PRU default as 0 although the settings start at PRU 1: the usage
// lines are fixed output, kept word for word.
#define TARN_RUNTIME_OPTIONS(X)                                                                    \
    X("period", "period", 'p', 1, "Set the hardware period (buffer) size in audio samples")        \
    X("verbose", nullptr, 'v', 22, "Enable verbose logging information")                           \
    X("use-analog", "val", 'N', 8, "Set whether to use ADC/DAC analog (default: yes)")             \
    X("use-digital", "val", 'G', 9, "Set whether to use digital GPIO channels (default: yes)")     \
    X("analog-channels", "val", 'C', 10, "Set the number of ADC/DAC channels (default: 8)")        \
    X("digital-channels", "val", 'B', 11, "Set the number of GPIO channels (default: 16)")         \
    X("mute-speaker", "val", 'M', 7, "Set whether to mute the speaker initially (default: no)")    \
    X("dac-level", "dBs", 'D', 2, "Set the DAC output level (0dB max; -63.5dB min)")               \
    X("adc-level", "dBs", 'A', 3, "Set the ADC input level (0dB max; -12dB min)")                  \
    X("pga-gain-left", "dBs", kOptionPgaGainLeft, 4,                                               \
      "Set the Programmable Gain Amplifier for the left audio channel (0dBmin; 59.5dB max; "       \
      "default: 16dB)")                                                                            \
    X("pga-gain-right", "dBs", kOptionPgaGainRight, 5,                                             \
      "Set the Programmable Gain Amplifier for the right audio channel (0dBmin; 59.5dB max; "      \
      "default: 16dB)")                                                                            \
    X("hp-level", "dBs", 'H', 6, "Set the headphone output level (0dB max; -63.5dB min)")          \
    X("receive-port", "val", 'R', 12, "Set the receive port (default: 9998)")                      \
    X("transmit-port", "val", 'T', 13, "Set the transmit port (default: 9999)")                    \
    X("server-name", "val", 'S', 14, "Set the destination server name (default: '127.0.0.1')")     \
    X("mux-channels", "val", 'X', 15,                                                              \
      "Set the number of channels to use on the multiplexer capelet (default: not used)")          \
    X("audio-expander-inputs", "vals", 'Y', 16,                                                    \
      "Set the analog inputs to use with audio expander (comma-separated list)")                   \
    X("audio-expander-outputs", "vals", 'Z', 17,                                                   \
      "Set the analog outputs to use with audio expander (comma-separated list)")                  \
    X("pru-file", "val", kOptionPruFile, 18,                                                       \
      "Set an optional external file to use for the PRU binary code")                              \
    X("pru-number", "val", kOptionPruNumber, 19,                                                   \
      "Set the PRU to use for I/O (options: 0 or 1, default: 0)")                                  \
    X("disable-led", nullptr, kOptionDisableLed, 20, "Disable the blinking LED indicator")         \
    X("disable-cape-button-monitoring", nullptr, kOptionDisableButtonMonitoring, 21,               \
      "Disable the monitoring of the Tarn cape button (which otherwise stops the running "         \
      "program)")

// One row of the table above. A null argumentName means that the option takes no argument, value
// is either a letter's character code or one of the long-only numbers, and usageLine counts from
// 1.
struct RuntimeOption {
    const char* name;
    const char* argumentName;
    int value;
    int usageLine;
    const char* description;
};

#define TARN_OPTION_RECORD(name, argument, value, line, description)                               \
    RuntimeOption{name, argument, value, line, description},
constexpr RuntimeOption kRuntimeOptions[] = {TARN_RUNTIME_OPTIONS(TARN_OPTION_RECORD)};
static_assert(std::size(kRuntimeOptions) == kRuntimeOptionCount);

constexpr int kUsageDescriptionColumn = 39;
constexpr int kLastShortOptionValue = 255;

constexpr bool hasShortLetter(const RuntimeOption& option) {
    // Letters are stored as their character codes, so a value up to 255 doubles as the short
    // option.
    return option.value <= kLastShortOptionValue;
}

// Every usage line from 1 to the count belongs to exactly one option.
constexpr bool usageLinesAreAPermutation() {
    for (int line = 1; line <= kRuntimeOptionCount; ++line) {
        int owners = 0;
        for (const RuntimeOption& option : kRuntimeOptions)
            owners += option.usageLine == line;
        if (owners != 1)
            return false;
    }
    return true;
}
static_assert(usageLinesAreAPermutation());

// The short-option string, in its own order: checked below against the table.
#define TARN_SHORT_OPTIONS "p:vN:M:C:D:A:H:G:B:R:T:S:X:Y:Z:"

// Each letter of `text` is an option's short letter, once, followed by ':' exactly when the
// option takes an argument, and every short letter of the table is there.
constexpr bool shortOptionsMatchTheTable(const char* text) {
    int letters = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // Colons are judged together with the letter before them, through c[1]. For the last
        // letter c[1] may be the terminator, which simply counts as "no colon".
        if (*c == ':')
            continue;
        const RuntimeOption* owner = nullptr;
        for (const RuntimeOption& option : kRuntimeOptions) {
            if (hasShortLetter(option) && option.value == *c)
                owner = &option;
        }
        if (!owner || (c[1] == ':') != (owner->argumentName != nullptr))
            return false;
        ++letters;
    }
    int shortOptions = 0;
    for (const RuntimeOption& option : kRuntimeOptions)
        shortOptions += hasShortLetter(option);
    // The loop shows that the string holds nothing the table lacks; the counts cover the other
    // direction. Both are 16 now, and a letter dropped from the string would give 15 against 16
    // and stop the build.
    return letters == shortOptions;
}
static_assert(shortOptionsMatchTheTable(TARN_SHORT_OPTIONS));

void printUsageLine(const RuntimeOption& option) {
    // Holds 39 characters and the terminator. snprintf returns the length it wanted, not the one
    // it wrote, so a synopsis has to stay within the column or the remaining size computed below
    // goes wrong. The longest now is that of audio-expander-outputs, with 38 characters.
    char synopsis[kUsageDescriptionColumn + 1];
    int length = std::snprintf(synopsis, sizeof synopsis, "   --%s", option.name);
    if (hasShortLetter(option))
        length += std::snprintf(synopsis + length, sizeof synopsis - length, " [-%c]",
                                static_cast<char>(option.value));
    if (option.argumentName)
        length +=
            std::snprintf(synopsis + length, sizeof synopsis - length, " %s", option.argumentName);
    // The colon appears after a letter or an argument, so verbose gets one and disable-led does
    // not.
    if (hasShortLetter(option) || option.argumentName)
        length += std::snprintf(synopsis + length, sizeof synopsis - length, ":");
    // Pads the synopsis to the column: "   --period [-p] period:" is 24 characters long, so 15
    // spaces follow before the description.
    std::fprintf(stderr, "%-*s%s\n", kUsageDescriptionColumn, synopsis, option.description);
}

// A number beyond an int's range is held at its end, not wrapped into another number (a
// period of 99999999999 would otherwise be refused as 1215752191).
int parseInt(const char* text) {
    // Text that does not start with a decimal number gives 0, and anything after the digits is
    // ignored, so "12abc" is read as 12.
    const long value = std::strtol(text, nullptr, 10);
    // Where long is no wider than int, strtol has already held the value at the limit and the
    // clamp changes nothing.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}
float parseFloat(const char* text) {
    // Text without a number gives 0. strtod also accepts "nan" and "inf", which is why the code
    // that uses the levels and gains has to cope with them.
    return static_cast<float>(std::strtod(text, nullptr));
}

void buildMergedTables(const char* customShortOptions, const struct option* customLongOptions) {
    // The runtime's letters come first and stay whole; the precision cuts only the program's part,
    // and a null string adds nothing.
    std::snprintf(totalShortOptions, sizeof totalShortOptions, "%s%.*s", gDefaultShortOptions,
                  static_cast<int>(kMaxProgramShortOptions),
                  customShortOptions ? customShortOptions : "");

    int n = 0;
    // Copies the 22 options without their end entry, which would otherwise hide the program's
    // options behind it.
    for (; n < kRuntimeOptionCount; ++n)
        totalLongOptions[n] = gDefaultLongOptions[n];
    if (customLongOptions) {
        // Stops one short of the array's size to keep a place for the end entry; options beyond
        // that are dropped without a message.
        for (const struct option* o = customLongOptions;
             o->name != nullptr && n < kMergedLongOptionsSize - 1; ++o)
            totalLongOptions[n++] = *o;
    }
    totalLongOptions[n] = {nullptr, 0, nullptr, 0};
}

// Copies a text argument into a 256-byte settings field; returns false when it is too long.
bool copyTextArgument(char* field, const char* argument) {
    // The length is checked before anything is written, so a refused argument leaves the field as
    // it was, and the server name warning can print the name that stays in use.
    if (std::strlen(argument) > kMaxTextArgument)
        return false;
    std::strcpy(field, argument);
    return true;
}

int analogChannelsFrom(const char* text) {
    // Rounds down to a count the converters support: 5 gives 4 and 100 gives 8. Text that is not a
    // number counts as 0 and gives 2, while a negative number becomes huge as unsigned and gives
    // 8.
    unsigned requested = static_cast<unsigned>(parseInt(text));
    if (requested < 4)
        return 2;
    if (requested < 8)
        return 4;
    return 8;
}

void setDigitalChannels(TarnInitSettings* settings, int channels) {
    // Holds the count within 0 to 16. Zero or less also switches the digital channels off, whereas
    // a positive count leaves digitalEnabled alone.
    if (channels >= kMaxDigitalChannels) {
        settings->digitalChannels = kMaxDigitalChannels;
    } else if (channels <= 0) {
        settings->digitalChannels = 0;
        settings->digitalEnabled = 0;
    } else {
        settings->digitalChannels = channels;
    }
}

void applyExpanderList(int option, TarnInitSettings* settings) {
    bool inputs = option == 'Y';
    // An invalid list costs a warning, not the start: the parser changes no mask when it returns
    // false, so channels from an earlier list remain.
    if (!parseAudioExpanderChannels(optarg, inputs, settings))
        std::fprintf(stderr, "Warning: invalid audio expander %s channels '%s'-- ignoring\n",
                     inputs ? "input" : "output", optarg);
}

// The options that store their number as it stands.
constexpr std::pair<int, int TarnInitSettings::*> kIntOptions[] = {
    {'N', &TarnInitSettings::analogEnabled}, {'M', &TarnInitSettings::startMuted},
    {'R', &TarnInitSettings::receivePort},   {'T', &TarnInitSettings::transmitPort},
    {'X', &TarnInitSettings::muxChannels},   {kOptionPruNumber, &TarnInitSettings::pruIndex}};
// The levels are stored unchecked; the lifecycle holds them in range when it converts them for the
// codec.
constexpr std::pair<int, float TarnInitSettings::*> kFloatOptions[] = {
    {'D', &TarnInitSettings::dacLevelDb},
    {'A', &TarnInitSettings::adcLevelDb},
    {'H', &TarnInitSettings::headphoneLevelDb}};

// Applies one runtime option; returns false when `option` is not one of the runtime's.
bool applyRuntimeOption(int option, TarnInitSettings* settings) {
    // The two tables take the options that are a plain store; the switch below handles those that
    // clamp, couple several fields or can be refused. An option added to a table must not appear
    // in the switch as well, as its case would not be reached.
    for (const auto& [value, field] : kIntOptions) {
        if (option == value) {
            settings->*field = parseInt(optarg);
            return true;
        }
    }
    for (const auto& [value, field] : kFloatOptions) {
        if (option == value) {
            settings->*field = parseFloat(optarg);
            return true;
        }
    }
    switch (option) {
    case 'p':
        settings->periodFrames = parseInt(optarg);
        // Only the lower end is held here. A period that is too long is kept as given, and
        // Tarn_initAudio refuses it with a message.
        if (settings->periodFrames < 1)
            settings->periodFrames = 1;
        return true;
    case 'v':
        settings->verboseLevel = 1;
        return true;
    case 'G':
        settings->digitalEnabled = parseInt(optarg);
        // Switching digital off also clears the channel count; any other value leaves the count as
        // it is.
        if (settings->digitalEnabled == 0)
            settings->digitalChannels = 0;
        return true;
    case 'C':
        // Inputs and outputs get the same count because Tarn_initAudio refuses settings in which
        // they differ.
        settings->analogInChannels = settings->analogOutChannels = analogChannelsFrom(optarg);
        return true;
    case 'B':
        setDigitalChannels(settings, parseInt(optarg));
        return true;
    case kOptionPgaGainLeft:
        // Stored as given: a gain above 59.5 dB ends the process later, when the codec is brought
        // up.
        settings->pgaGainDb[0] = parseFloat(optarg);
        return true;
    case kOptionPgaGainRight:
        settings->pgaGainDb[1] = parseFloat(optarg);
        return true;
    case 'S':
        if (!copyTextArgument(settings->serverName, optarg))
            std::fprintf(stderr,
                         "Warning: server name is too long (>%d characters). Using default "
                         "severName Instead ( %s ).\n",
                         TARN_TEXT_SETTING_SIZE, settings->serverName);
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
    case kOptionDisableLed:
        settings->ledEnabled = 0;
        return true;
    case kOptionDisableButtonMonitoring:
        settings->buttonMonitorEnabled = 0;
        return true;
    default:
        // Everything else goes back to the caller: the program's own options and the '?' that
        // getopt_long gives for an option it does not know.
        return false;
    }
}

} // namespace

extern "C" {

const char gDefaultShortOptions[] = TARN_SHORT_OPTIONS;

// With a null flag pointer getopt_long returns the value itself, so long and short spellings of an
// option reach applyRuntimeOption as the same number.
#define TARN_LONG_OPTION(name, argument, value, line, description)                                 \
    {name, (argument) ? required_argument : no_argument, nullptr, value},
const struct option gDefaultLongOptions[] = {
    TARN_RUNTIME_OPTIONS(TARN_LONG_OPTION){nullptr, 0, nullptr, 0},
};
static_assert(sizeof gDefaultLongOptions / sizeof gDefaultLongOptions[0] ==
              kRuntimeOptionCount + 1);

int Tarn_getopt_long(int argc, char** argv, const char* customShortOptions,
                     const struct option* customLongOptions, TarnInitSettings* settings) {
    if (firstRun) {
        firstRun = false;
        buildMergedTables(customShortOptions, customLongOptions);
    }
    for (;;) {
        int option = getopt_long(argc, argv, totalShortOptions, totalLongOptions, nullptr);
        // Runtime options are consumed here without the caller noticing. A program option must
        // therefore not reuse a runtime value, or it would be applied as the runtime's. For
        // options that are returned, optarg still holds the argument; -1 marks the end of the
        // options.
        if (option == -1 || !applyRuntimeOption(option, settings))
            return option;
    }
}

void Tarn_usage(void) {
    for (int line = 1; line <= kRuntimeOptionCount; ++line) {
        // The table is in matching order, not in printing order, so it is searched once for each
        // line. The assertion on the usage lines is what makes every option print exactly once.
        for (const RuntimeOption& option : kRuntimeOptions) {
            if (option.usageLine == line)
                printUsageLine(option);
        }
    }
}

} // extern "C"

// Appends to values without clearing it, and numbers read before a faulty piece stay in it when
// the result is false. An empty text is a valid, empty list.
bool parseCommaSeparatedList(const char* text, std::vector<int>& values) {
    const char* piece = text;
    while (*piece != '\0') {
        const char* end = std::strchr(piece, ',');
        if (end == nullptr)
            end = piece + std::strlen(piece);
        // Empty pieces are skipped, so ",1,,3," gives 1 and 3.
        if (end != piece) {
            char* parsedEnd = nullptr;
            long value = std::strtol(piece, &parsedEnd, 10);
            // The number has to reach up to the comma or the end: "2x" and "1 ,2" are refused,
            // while "1, 2" passes because strtol skips leading blanks.
            if (parsedEnd != end)
                return false;
            values.push_back(static_cast<int>(value));
        }
        // Steps over a comma, but stays on the terminator so that the loop ends there.
        piece = *end == ',' ? end + 1 : end;
    }
    return true;
}

bool parseAudioExpanderChannels(const char* text, bool inputs, TarnInitSettings* settings) {
    std::vector<int> channels;
    if (!parseCommaSeparatedList(text, channels))
        return false;
    int mask = 0;
    for (int channel : channels) {
        if (channel < 0 || channel > kMaxExpanderChannel)
            return false;
        // One bit for each channel: "0,2,5" gives 1 + 4 + 32 = 37. A channel listed twice sets the
        // same bit again.
        mask |= 1 << channel;
    }
    (inputs ? settings->expanderInputMask : settings->expanderOutputMask) |= mask;
    // Reached only when the whole list was valid. The bits are added to the mask already there, so
    // repeating the option extends the selection instead of replacing it.
    return true;
}
