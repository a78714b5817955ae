// The runtime's command-line options.

#include "RTAudioCommandLine.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every call in this process passes the same program options, because the merged tables
// are built on the first call only.
const char kProgramShortOptions[] = "h";
const struct option kProgramLongOptions[] = {{"help", no_argument, nullptr, 'h'},
                                             {nullptr, 0, nullptr, 0}};

struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;

    explicit CommandLine(std::vector<std::string> arguments) : words(std::move(arguments)) {
        words.insert(words.begin(), "quell");
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

class CommandLineTest : public ::testing::Test {
protected:
    TarnInitSettings settings{};
    void SetUp() override {
        Tarn_defaultSettings(&settings);
        optind = 0; // restart getopt's scan
        opterr = 1;
    }
    int parse(CommandLine& line) {
        return Tarn_getopt_long(line.argc(), line.argv.data(), kProgramShortOptions,
                                kProgramLongOptions, &settings);
    }
    // Parses the whole line; returns what went to standard error.
    std::string parseAll(std::vector<std::string> arguments) {
        CommandLine line(std::move(arguments));
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(line), -1);
        return testing::internal::GetCapturedStderr();
    }
};

struct OptionCase {
    std::vector<std::string> arguments;
    std::function<void(const TarnInitSettings&)> check;
};

TEST_F(CommandLineTest, AppliesEveryRuntimeOption) {
    const OptionCase cases[] = {
        {{"--period", "0"}, [](auto& s) { EXPECT_EQ(s.periodFrames, 1); }},
        {{"-p", "-5"}, [](auto& s) { EXPECT_EQ(s.periodFrames, 1); }},
        {{"-p", "32"}, [](auto& s) { EXPECT_EQ(s.periodFrames, 32); }},
        {{"-p", "64abc"}, [](auto& s) { EXPECT_EQ(s.periodFrames, 64); }},
        {{"-v"}, [](auto& s) { EXPECT_EQ(s.verboseLevel, 1); }},
        {{"--use-analog", "0"}, [](auto& s) { EXPECT_EQ(s.analogEnabled, 0); }},
        {{"-N", "7"}, [](auto& s) { EXPECT_EQ(s.analogEnabled, 7); }},
        {{"--use-digital", "0"},
         [](auto& s) {
             EXPECT_EQ(s.digitalEnabled, 0);
             EXPECT_EQ(s.digitalChannels, 0);
         }},
        {{"-C", "3"},
         [](auto& s) {
             EXPECT_EQ(s.analogInChannels, 2);
             EXPECT_EQ(s.analogOutChannels, 2);
         }},
        {{"-C", "5"}, [](auto& s) { EXPECT_EQ(s.analogInChannels, 4); }},
        {{"--analog-channels", "12"}, [](auto& s) { EXPECT_EQ(s.analogOutChannels, 8); }},
        {{"-C", "-1"}, [](auto& s) { EXPECT_EQ(s.analogInChannels, 8); }},
        {{"-C", "x"}, [](auto& s) { EXPECT_EQ(s.analogInChannels, 2); }},
        {{"-B", "20"}, [](auto& s) { EXPECT_EQ(s.digitalChannels, 16); }},
        {{"-B", "5"},
         [](auto& s) {
             EXPECT_EQ(s.digitalChannels, 5);
             EXPECT_EQ(s.digitalEnabled, 1);
         }},
        {{"--digital-channels", "0"},
         [](auto& s) {
             EXPECT_EQ(s.digitalChannels, 0);
             EXPECT_EQ(s.digitalEnabled, 0);
         }},
        {{"-M", "1"}, [](auto& s) { EXPECT_EQ(s.startMuted, 1); }},
        {{"-p", "99999999999"}, [](auto& s) { EXPECT_EQ(s.periodFrames, INT_MAX); }},
        {{"--receive-port", "-99999999999"}, [](auto& s) { EXPECT_EQ(s.receivePort, INT_MIN); }},
        {{"-D", "-3.5"}, [](auto& s) { EXPECT_EQ(s.dacLevelDb, -3.5f); }},
        {{"--adc-level", "-1.25dB"}, [](auto& s) { EXPECT_EQ(s.adcLevelDb, -1.25f); }},
        {{"--pga-gain-left", "10"},
         [](auto& s) {
             EXPECT_EQ(s.pgaGainDb[0], 10.0f);
             EXPECT_EQ(s.pgaGainDb[1], 16.0f);
         }},
        {{"--pga-gain-right", "20.5"}, [](auto& s) { EXPECT_EQ(s.pgaGainDb[1], 20.5f); }},
        {{"-H", "-12"}, [](auto& s) { EXPECT_EQ(s.headphoneLevelDb, -12.0f); }},
        {{"-R", "7000"}, [](auto& s) { EXPECT_EQ(s.receivePort, 7000); }},
        {{"--transmit-port", "7001"}, [](auto& s) { EXPECT_EQ(s.transmitPort, 7001); }},
        {{"-S", "192.0.2.1"}, [](auto& s) { EXPECT_STREQ(s.serverName, "192.0.2.1"); }},
        {{"--mux-channels", "4"}, [](auto& s) { EXPECT_EQ(s.muxChannels, 4); }},
        {{"-Y", "0,2"}, [](auto& s) { EXPECT_EQ(s.expanderInputMask, 0b101); }},
        {{"-Y", "1,,3"}, [](auto& s) { EXPECT_EQ(s.expanderInputMask, 0b1010); }},
        {{"-Y", "1", "-Y", "4"}, [](auto& s) { EXPECT_EQ(s.expanderInputMask, 0b10010); }},
        {{"-Z", "15"},
         [](auto& s) {
             EXPECT_EQ(s.expanderOutputMask, 1 << 15);
             EXPECT_EQ(s.expanderInputMask, 0);
         }},
        {{"-Z", ""}, [](auto& s) { EXPECT_EQ(s.expanderOutputMask, 0); }},
        {{"--pru-file", "/tmp/pru.bin"},
         [](auto& s) { EXPECT_STREQ(s.pruCodeFile, "/tmp/pru.bin"); }},
        {{"--pru-number", "0"}, [](auto& s) { EXPECT_EQ(s.pruIndex, 0); }},
        {{"--disable-led"}, [](auto& s) { EXPECT_EQ(s.ledEnabled, 0); }},
        {{"--disable-cape-button-monitoring"},
         [](auto& s) { EXPECT_EQ(s.buttonMonitorEnabled, 0); }},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        SetUp();
        EXPECT_EQ(parseAll(c.arguments), "");
        c.check(settings);
    }
}

TEST_F(CommandLineTest, WarnsAndKeepsTheFieldForBadTextAndLists) {
    const std::string longText(300, 'a');
    struct WarningCase {
        std::vector<std::string> arguments;
        std::string warning;
    };
    const WarningCase cases[] = {
        {{"--server-name", longText},
         "Warning: server name is too long (>256 characters). Using default severName Instead "
         "( 127.0.0.1 ).\n"},
        {{"--pru-file", longText},
         "Warning: filename for the PRU code is too long (>256 characters). Using embedded PRU "
         "code instead\n"},
        {{"-Y", "0,16"}, "Warning: invalid audio expander input channels '0,16'-- ignoring\n"},
        {{"-Y", "1x"}, "Warning: invalid audio expander input channels '1x'-- ignoring\n"},
        {{"-Z", "-1"}, "Warning: invalid audio expander output channels '-1'-- ignoring\n"},
        {{"-Z", "2 "}, "Warning: invalid audio expander output channels '2 '-- ignoring\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        SetUp();
        EXPECT_EQ(parseAll(c.arguments), c.warning);
        EXPECT_STREQ(settings.serverName, "127.0.0.1");
        EXPECT_STREQ(settings.pruCodeFile, "");
        EXPECT_EQ(settings.expanderInputMask, 0);
        EXPECT_EQ(settings.expanderOutputMask, 0);
    }
}

TEST_F(CommandLineTest, TextOfExactly255CharactersIsKept) {
    const std::string name(255, 'n');
    EXPECT_EQ(parseAll({"-S", name}), "");
    EXPECT_EQ(settings.serverName, name);
}

TEST_F(CommandLineTest, ReturnsTheProgramsOptionAndContinuesOnTheNextCall) {
    CommandLine line({"-p", "8", "-h", "-p", "32"});
    EXPECT_EQ(parse(line), 'h');
    EXPECT_EQ(settings.periodFrames, 8);
    EXPECT_EQ(parse(line), -1);
    EXPECT_EQ(settings.periodFrames, 32);
}

TEST_F(CommandLineTest, UndefinedOptionOrMissingArgumentGivesQuestionMark) {
    CommandLine undefined({"--no-such-option", "-p", "4"});
    opterr = 0;
    EXPECT_EQ(parse(undefined), '?');
    EXPECT_EQ(parse(undefined), -1);
    EXPECT_EQ(settings.periodFrames, 4);

    SetUp();
    opterr = 0;
    CommandLine missing({"--period"});
    EXPECT_EQ(parse(missing), '?');
}

TEST(CommandLineUsage, PrintsTheRuntimesLinesOnStandardError) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Tarn_usage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "   --period [-p] period:               Set the hardware period (buffer) size in audio "
        "samples\n"
        "   --dac-level [-D] dBs:               Set the DAC output level (0dB max; -63.5dB min)\n"
        "   --adc-level [-A] dBs:               Set the ADC input level (0dB max; -12dB min)\n"
        "   --pga-gain-left dBs:                Set the Programmable Gain Amplifier for the left "
        "audio channel (0dBmin; 59.5dB max; default: 16dB)\n"
        "   --pga-gain-right dBs:               Set the Programmable Gain Amplifier for the right "
        "audio channel (0dBmin; 59.5dB max; default: 16dB)\n"
        "   --hp-level [-H] dBs:                Set the headphone output level (0dB max; -63.5dB "
        "min)\n"
        "   --mute-speaker [-M] val:            Set whether to mute the speaker initially "
        "(default: no)\n"
        "   --use-analog [-N] val:              Set whether to use ADC/DAC analog (default: yes)\n"
        "   --use-digital [-G] val:             Set whether to use digital GPIO channels "
        "(default: yes)\n"
        "   --analog-channels [-C] val:         Set the number of ADC/DAC channels (default: 8)\n"
        "   --digital-channels [-B] val:        Set the number of GPIO channels (default: 16)\n"
        "   --receive-port [-R] val:            Set the receive port (default: 9998)\n"
        "   --transmit-port [-T] val:           Set the transmit port (default: 9999)\n"
        "   --server-name [-S] val:             Set the destination server name (default: "
        "'127.0.0.1')\n"
        "   --mux-channels [-X] val:            Set the number of channels to use on the "
        "multiplexer capelet (default: not used)\n"
        "   --audio-expander-inputs [-Y] vals:  Set the analog inputs to use with audio expander "
        "(comma-separated list)\n"
        "   --audio-expander-outputs [-Z] vals: Set the analog outputs to use with audio "
        "expander (comma-separated list)\n"
        "   --pru-file val:                     Set an optional external file to use for the PRU "
        "binary code\n"
        "   --pru-number val:                   Set the PRU to use for I/O (options: 0 or 1, "
        "default: 0)\n"
        "   --disable-led                       Disable the blinking LED indicator\n"
        "   --disable-cape-button-monitoring    Disable the monitoring of the Tarn cape button "
        "(which otherwise stops the running program)\n"
        "   --verbose [-v]:                     Enable verbose logging information\n");
}

TEST(CommandLineTables, LongOptionsInTheirOrderWithTheirArgumentsAndValues) {
    struct Expected {
        const char* name;
        int hasArgument;
        int value;
    };
    const Expected expected[] = {
        {"period", required_argument, 'p'},
        {"verbose", no_argument, 'v'},
        {"use-analog", required_argument, 'N'},
        {"use-digital", required_argument, 'G'},
        {"analog-channels", required_argument, 'C'},
        {"digital-channels", required_argument, 'B'},
        {"mute-speaker", required_argument, 'M'},
        {"dac-level", required_argument, 'D'},
        {"adc-level", required_argument, 'A'},
        {"pga-gain-left", required_argument, 1001},
        {"pga-gain-right", required_argument, 1002},
        {"hp-level", required_argument, 'H'},
        {"receive-port", required_argument, 'R'},
        {"transmit-port", required_argument, 'T'},
        {"server-name", required_argument, 'S'},
        {"mux-channels", required_argument, 'X'},
        {"audio-expander-inputs", required_argument, 'Y'},
        {"audio-expander-outputs", required_argument, 'Z'},
        {"pru-file", required_argument, 1000},
        {"pru-number", required_argument, 1003},
        {"disable-led", no_argument, 1004},
        {"disable-cape-button-monitoring", no_argument, 1005},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(gDefaultLongOptions[i].name, expected[i].name) << i;
        EXPECT_EQ(gDefaultLongOptions[i].has_arg, expected[i].hasArgument) << i;
        EXPECT_EQ(gDefaultLongOptions[i].flag, nullptr) << i;
        EXPECT_EQ(gDefaultLongOptions[i].val, expected[i].value) << i;
    }
    const struct option& terminator = gDefaultLongOptions[std::size(expected)];
    EXPECT_EQ(terminator.name, nullptr);
    EXPECT_EQ(terminator.val, 0);
    EXPECT_STREQ(gDefaultShortOptions, "p:vN:M:C:D:A:H:G:B:R:T:S:X:Y:Z:");
}

// The merged tables are built once per process, so each of these runs in a fresh one.
class CommandLineMergeTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CommandLineMergeTest, LongTableKeeps255OptionsAndItsTerminator) {
    EXPECT_EXIT(
        {
            std::vector<std::string> names;
            std::vector<struct option> program;
            for (int i = 0; i < 300; ++i)
                names.push_back("opt" + std::to_string(i));
            for (int i = 0; i < 300; ++i)
                program.push_back({names[i].c_str(), no_argument, nullptr, 2000 + i});
            program.push_back({nullptr, 0, nullptr, 0});
            TarnInitSettings s;
            Tarn_defaultSettings(&s);
            // Runtime 22 + program 233 = 255: the 233rd program option is the last one kept.
            CommandLine kept({"--opt232"});
            optind = 0;
            opterr = 0;
            int first = Tarn_getopt_long(kept.argc(), kept.argv.data(), "", program.data(), &s);
            CommandLine dropped({"--opt233"});
            optind = 0;
            int second = Tarn_getopt_long(dropped.argc(), dropped.argv.data(), "", nullptr, &s);
            std::exit(first == 2232 && second == '?' ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandLineMergeTest, ProgramShortOptionsAreCutTo224Characters) {
    EXPECT_EXIT(
        {
            // 224 letters 'a' then 'b': 'b' falls beyond the cut and becomes undefined.
            std::string shortOptions(224, 'a');
            shortOptions += 'b';
            TarnInitSettings s;
            Tarn_defaultSettings(&s);
            optind = 0;
            opterr = 0;
            CommandLine line({"-a", "-b"});
            int first =
                Tarn_getopt_long(line.argc(), line.argv.data(), shortOptions.c_str(), nullptr, &s);
            int second = Tarn_getopt_long(line.argc(), line.argv.data(), nullptr, nullptr, &s);
            std::exit(first == 'a' && second == '?' ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CommaSeparatedList, KeepsValuesBeforeABadPiece) {
    std::vector<int> values;
    EXPECT_TRUE(parseCommaSeparatedList(" 1,,-2,+3,", values));
    EXPECT_EQ(values, (std::vector<int>{1, -2, 3}));
    values.clear();
    EXPECT_FALSE(parseCommaSeparatedList("4,5x,6", values));
    EXPECT_EQ(values, (std::vector<int>{4}));
    values.clear();
    EXPECT_TRUE(parseCommaSeparatedList("", values));
    EXPECT_TRUE(values.empty());
}

} // namespace
