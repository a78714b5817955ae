// The simulated board's share of quell's command line and run (the program hooks of
// runtime/ProgramHooks.h): its options, their checks, building and installing the board before
// audio starts, and completing its outputs after audio has stopped.
#include "board/Board.h"
#include "board/ControlFile.h"
#include "board/ControlPanel.h"
#include "board/DigitalScript.h"
#include "board/JackEndpoint.h"
#include "board/MidiInput.h"
#include "board/MidiScript.h"
#include "board/OscControl.h"
#include "board/StartBlock.h"
#include "board/TouchScript.h"

#include "Tarn.h"

#include "ProgramHooks.h"
#include "ScopePorts.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

namespace {

// Turns parsed command-line options into one simulated run and later tears that run down.
// boardHandleOption stores each option in gOptions; boardPrepare checks the combination, opens
// files, wires the board to JACK, MIDI, OSC and the page, and parks the result in gRun;
// boardFinish takes gRun back, stops the parts in order and commits or discards the outputs. The
// caller reaches these functions only through the table from programHooks, so options must be
// handled before boardPrepare runs. Option codes form one unbroken range from kSimInput up to
// kOptionEnd, which isBoardOption tests, so new codes belong before kOptionEnd.
enum Option : int {
    kSimInput = 0x1000,
    kSimOutput,
    kSimAnalog,
    kSimRecord,
    kSimButton,
    kSimSeconds,
    kSimRealtime,
    kSimLockstep,
    kSimJack,
    kSimJackConnect,
    kSimDigital,
    kSimMidi,
    kSimTouch,
    kSimLoop,
    kSimJackMidi,
    kSimScopePorts,
    kSimControls,
    kSimRecordControls,
    kSimOsc,
    kSimPanel,
    kOptionEnd,
};

// Each entry has a null flag, so getopt_long returns the code in the last column. An optional
// argument counts only when attached with an equals sign: in "--sim-jack foo" the word foo is not
// the client's name. The all-zero entry ends the table both for getopt_long and for the loop in
// optionName.
const option kOptions[] = {
    {"sim-input", required_argument, nullptr, kSimInput},
    {"sim-output", required_argument, nullptr, kSimOutput},
    {"sim-analog", required_argument, nullptr, kSimAnalog},
    {"sim-record", required_argument, nullptr, kSimRecord},
    {"sim-button", required_argument, nullptr, kSimButton},
    {"sim-seconds", required_argument, nullptr, kSimSeconds},
    {"sim-realtime", no_argument, nullptr, kSimRealtime},
    {"sim-lockstep", no_argument, nullptr, kSimLockstep},
    {"sim-jack", optional_argument, nullptr, kSimJack},
    {"sim-jack-connect", optional_argument, nullptr, kSimJackConnect},
    {"sim-jack-midi", no_argument, nullptr, kSimJackMidi},
    {"sim-digital", required_argument, nullptr, kSimDigital},
    {"sim-midi", required_argument, nullptr, kSimMidi},
    {"sim-touch", required_argument, nullptr, kSimTouch},
    {"sim-loop", no_argument, nullptr, kSimLoop},
    {"sim-scope-ports", required_argument, nullptr, kSimScopePorts},
    {"sim-controls", required_argument, nullptr, kSimControls},
    {"sim-record-controls", required_argument, nullptr, kSimRecordControls},
    {"sim-osc", required_argument, nullptr, kSimOsc},
    {"sim-panel", optional_argument, nullptr, kSimPanel},
    {nullptr, 0, nullptr, 0},
};

// The text repeats defaults that code sets elsewhere, such as the client name quell in
// boardHandleOption and the choice between real time and lock-step in boardPrepare, so a change
// there needs a change here too.
const char* const kUsage =
    "Simulated board (this machine has no board; quell runs on a simulated one):\n"
    "   --sim-input FILE:                   Play this WAV file (44100 Hz, mono or stereo) into\n"
    "                                       the line inputs (default: a built-in test signal)\n"
    "   --sim-loop:                         Play the --sim-input file again from its start at\n"
    "                                       its end, until the run is stopped\n"
    "   --sim-output FILE:                  Write the line outputs to this WAV file (16-bit\n"
    "                                       stereo, 44100 Hz)\n"
    "   --sim-analog FILE:                  Set the analog inputs over time from this file: lines\n"
    "                                       \"SECONDS CHANNEL VALUE\" (channel 0-7, value 0-1),\n"
    "                                       each holding until the channel's next line; '#'\n"
    "                                       starts a comment (default: every input at 0)\n"
    "   --sim-record FILE:                  Record the analog outputs, digital lines and LED to\n"
    "                                       this text file (\"SECONDS KIND CHANNEL VALUE\" lines)\n"
    "   --sim-button SECONDS:               Press and hold the cape button at this time\n"
    "   --sim-seconds SECONDS:              End the run after this much simulated time\n"
    "   --sim-realtime:                     Run the board on the wall clock (default without\n"
    "                                       --sim-input and --sim-seconds)\n"
    "   --sim-lockstep:                     Run the board in lock-step with the audio task, as\n"
    "                                       fast as possible and the same on every run (default\n"
    "                                       with --sim-input or --sim-seconds)\n"
    "   --sim-jack[=CLIENT]:                Live audio: the line inputs (unless --sim-input\n"
    "                                       gives them) and outputs are the ports of JACK client\n"
    "                                       CLIENT (default quell), whose server (44100 Hz)\n"
    "                                       clocks the board; lock-step unless --sim-realtime\n"
    "   --sim-jack-connect[=PORTS]:         Connect those ports to the system's capture and\n"
    "                                       playback ports, or each (audio inputs, audio\n"
    "                                       outputs, MIDI input, MIDI output) to the port named\n"
    "                                       (or first matched as a regular expression) by its\n"
    "                                       entry of the comma-separated list PORTS\n"
    "   --sim-jack-midi:                    JACK MIDI ports midi_in (the board's MIDI input)\n"
    "                                       and midi_out (what the program sends)\n"
    "   --sim-digital FILE:                 Drive digital lines from outside over time: lines\n"
    "                                       \"SECONDS CHANNEL LEVEL\" (channel 0-15, level 0 or\n"
    "                                       1); '#' starts a comment\n"
    "   --sim-midi FILE:                    Play MIDI messages into the board's MIDI input (every\n"
    "                                       port): lines \"SECONDS BYTE ...\", bytes in hex\n"
    "   --sim-touch FILE:                   Touch-sensor frames over time: lines \"SECONDS BYTE\n"
    "                                       ...\", one whole frame in hex\n"
    "   --sim-scope-ports PORTS:            The scope's UDP ports on loopback: BASE for BASE\n"
    "                                       (control), BASE+1 (the client's messages) and\n"
    "                                       BASE+2 (frames), or CONTROL,CLIENT,FRAMES (default\n"
    "                                       8675,8676,8677)\n"
    "   --sim-controls FILE:                Play back the control changes of this file (lines\n"
    "                                       \"SECONDS KIND CHANNEL VALUE\", as\n"
    "                                       --sim-record-controls writes them)\n"
    "   --sim-record-controls FILE:         Write every control change as it reached the board\n"
    "                                       to this file, to replay the run exactly\n"
    "   --sim-osc [ADDRESS:]PORT:           Take /board/analog, /board/button, /board/digital\n"
    "                                       and /board/midi over OSC on this UDP port (address\n"
    "                                       127.0.0.1 unless given); real time by default\n"
    "   --sim-panel[=PORT]:                 Serve a page that shows the board and sets its\n"
    "                                       controls at http://127.0.0.1:PORT/ (default 8690);\n"
    "                                       real time by default\n"
    "   The run ends when the input has been played (or after --sim-seconds), as if SIGINT\n"
    "   had come; outputs replace their files only when the run ends in order.\n";

// Unset is told apart from set by an empty string for files, 0 for the two ports and for seconds,
// and an empty optional where no ordinary value could serve. Nothing here is checked against the
// other options until boardPrepare.
struct Options {
    std::string input, output, analog, record, digital, midi, touch, controls, recordControls;
    std::string oscAddress;
    int oscPort = 0;
    int panelPort = 0;
    // Optional because 0 is a valid time: the button may be held from the very start.
    std::optional<double> buttonSeconds;
    // 0 means no time limit; boardHandleOption refuses 0 as an argument, so the two cannot be
    // confused.
    double seconds = 0;
    // Empty until --sim-realtime or --sim-lockstep is given; the later of the two wins, and
    // boardPrepare picks a default when neither is.
    std::optional<sim::BoardMode> mode;
    std::optional<std::string> jackClient;
    bool jackConnect = false;
    std::vector<std::string> jackPeers; // --sim-jack-connect=PORTS
    bool jackMidi = false;
    bool loop = false;
    tarn::scope::ScopePorts scopePorts = tarn::scope::fixedPorts();
};

// Filled while the command line is parsed, then read by boardPrepare and again by boardFinish,
// which needs the output paths for its messages.
Options gOptions;

// How long the end of a live run waits for JACK to play the board's last output frames.
constexpr double kDrainSeconds = 1.0;

// A text file written while the board runs and renamed into place after an orderly run.
struct TextOutput {
    tarn::OutputFile file;
    // Null while no output is open, which makes finish do nothing for an option that was not
    // given.
    FILE* stream = nullptr;

    // Creates the file through OutputFile and wraps its descriptor in a stdio stream. On failure
    // it returns false with the reason in error and leaves stream null.
    bool open(const std::string& path, std::string& error) {
        int fd = file.create(path);
        if (fd < 0) {
            error = sim::outputFileError(file, path);
            return false;
        }
        stream = fdopen(fd, "w");
        if (!stream) {
            error = std::string("cannot write: ") + strerror(errno);
            return false;
        }
        // From here the stream owns the descriptor and fclose will close it, so OutputFile is told
        // to let go of it; otherwise the same descriptor number could be closed twice.
        file.descriptorClosed();
        return true;
    }
    // 0, or 1 with the message on standard error.
    int finish(const char* option, const char* what, const std::string& path, bool orderly) {
        if (!stream)
            return 0;
        // The board flushes its text outputs as it closes, so a failed write shows in the
        // stream's error flag, not in fclose.
        bool ok = !ferror(stream);
        // fclose stands first so that it runs even when an earlier write has failed; the other way
        // round, the short circuit would leave the stream open.
        ok = fclose(stream) == 0 && ok;
        stream = nullptr;
        // Three results are possible. An unwanted but healthy file is discarded quietly and gives
        // 0, a file with a failed write is discarded and gives 1, and only an orderly run with no
        // write error goes on to commit.
        if (!orderly || !ok) {
            file.discard();
            if (ok)
                return 0;
            fprintf(stderr, "Error: --%s: writing the %s failed\n", option, what);
            return 1;
        }
        // Only the commit gives the output its final name, so it comes after the stream has been
        // flushed and closed.
        if (file.commit())
            return 0;
        fprintf(stderr, "Error: --%s: %s\n", option, sim::outputFileError(file, path).c_str());
        return 1;
    }
};

// Everything one run owns. Callbacks given to the board hold plain pointers into this object, so
// it must stay at one address; it lives on the heap and only the unique_ptr to it is moved.
struct Run {
    // Declared first so that it is destroyed last: the JACK, OSC and panel objects are given
    // control sources that belong to the board, and the touch sensor's clock asks the board for
    // its frame count.
    std::unique_ptr<sim::Board> board;
    sim::WavWriter wav;
    // The writer object exists in every run, so this flag tells boardFinish whether it was opened
    // and has to be finished.
    bool writingWav = false;
    TextOutput record, recordControls;
    sim::BoardMode mode = sim::BoardMode::lockstep;
    std::unique_ptr<sim::JackEndpoint> jack;
    std::unique_ptr<sim::BoardMidiInput> midi;
    std::unique_ptr<sim::OscControl> osc;
    std::unique_ptr<sim::ControlPanel> panel;
    std::unique_ptr<sim::ScriptedTouchSensor> touch;
};

// Set only once boardPrepare has succeeded, and emptied as boardFinish starts, so a non-null value
// means a run that still has to be finished.
std::unique_ptr<Run> gRun;

// Accepts a finite number from 0 up with nothing after it, and leaves seconds untouched otherwise.
// "2.5" passes; "2.5s" stops strtod at the s and is refused, and so are "nan", "-1" and an empty
// text.
bool parseSeconds(const char* text, double& seconds) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtod reports a value out of range only through errno and does not clear it on success, so
    // a leftover error would otherwise refuse a good number.
    errno = 0;
    double value = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(value) || value < 0)
        return false;
    seconds = value;
    return true;
}

// One port from 1 to `highest`, all digits.
bool parsePort(const std::string& text, int highest, int& port) {
    // Five digits at most keep the value at 99999 or below, so atoi cannot overflow; the range
    // check afterwards refuses what is still too high, such as 70000.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(text.c_str());
    return port >= 1 && port <= highest;
}

// BASE (BASE, BASE + 1, BASE + 2) or CONTROL,CLIENT,FRAMES.
bool parseScopePorts(const std::string& text, tarn::scope::ScopePorts& ports) {
    // The first comma decides the form. Without one, "9000" becomes 9000, 9001 and 9002.
    size_t first = text.find(',');
    if (first == std::string::npos) {
        int base;
        // The highest base is 65533 because base + 2 must still be a port: 65533 gives 65535.
        if (!parsePort(text, 65533, base))
            return false;
        ports = {base, base + 1, base + 2};
        return true;
    }
    size_t second = text.find(',', first + 1);
    if (second == std::string::npos)
        return false;
    // Text after a third comma stays in the last piece, so "1,2,3,4" fails there on "3,4", which
    // is not all digits. A failure may leave some of the ports already written, so callers pass a
    // local variable and copy it only on success.
    return parsePort(text.substr(0, first), 65535, ports.control) &&
           parsePort(text.substr(first + 1, second - first - 1), 65535, ports.client) &&
           parsePort(text.substr(second + 1), 65535, ports.frame);
}

// Returns 1, the failure result of both boardHandleOption and boardPrepare, so that a caller can
// report and leave in one statement.
int refuse(const char* option, const std::string& why) {
    fprintf(stderr, "Error: --%s: %s\n", option, why.c_str());
    return 1;
}

} // namespace

const option* boardLongOptions() {
    return kOptions;
}

// A half-open range test: it holds for every code in the table as long as the enum stays without
// gaps.
bool isBoardOption(int value) {
    return value >= kSimInput && value < kOptionEnd;
}

// The options that name a file: each stores its argument as it stands.
constexpr std::pair<int, std::string Options::*> kFileOptions[] = {
    {kSimInput, &Options::input},
    {kSimOutput, &Options::output},
    {kSimAnalog, &Options::analog},
    {kSimRecord, &Options::record},
    {kSimDigital, &Options::digital},
    {kSimMidi, &Options::midi},
    {kSimTouch, &Options::touch},
    {kSimControls, &Options::controls},
    {kSimRecordControls, &Options::recordControls}};

// The long name of the board's option `value`.
const char* optionName(int value) {
    // The walk ends at the table's entry with a null name; a code that is not in the table gives
    // "?".
    for (const option* o = kOptions; o->name; ++o)
        if (o->val == value)
            return o->name;
    return "?";
}

// What the page calls the analog inputs: quell's knobs when the program is quell.
std::array<std::string, 8> analogLabels() {
    std::array<std::string, 8> labels;
    for (unsigned c = 0; c < labels.size(); ++c)
        labels[c] = "analog in " + std::to_string(c);
    // Six names replace the first six labels, so channels 6 and 7 keep "analog in 6" and "analog
    // in 7". A program run under another name keeps all eight plain labels.
    if (std::strcmp(program_invocation_short_name, "quell") == 0) {
        const char* knobs[] = {"threshold", "ratio", "attack", "release", "output gain", "mix"};
        for (unsigned c = 0; c < std::size(knobs); ++c)
            labels[c] = knobs[c];
    }
    return labels;
}

// "[ADDRESS:]PORT", the address 127.0.0.1 unless given.
bool parseUdpEndpoint(const std::string& text, std::string& address, int& port) {
    // The text splits at its last colon. In ":9000" the address is empty, which inet_pton refuses,
    // so a colon always needs an IPv4 address in front of it; host names are refused as well.
    const size_t colon = text.rfind(':');
    address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(digits.c_str());
    in_addr parsed{};
    return port >= 1 && port <= 65535 && inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// Returns 0 when the option was taken and 1 when it was refused. File options are matched first
// through kFileOptions; the switch handles the rest. Only single values are judged here, because
// options that depend on each other may come in any order.
int boardHandleOption(int value, const char* argument) {
    std::string text = argument ? argument : "";
    for (const auto& [option, field] : kFileOptions) {
        if (value == option) {
            // An empty name (an unset variable in a script) would silently mean no file.
            if (text.empty())
                return refuse(optionName(value), "the file name is empty");
            // The field is a pointer to a member of Options, so one line serves every file option.
            // Giving an option twice keeps the last name.
            gOptions.*field = text;
            return 0;
        }
    }
    switch (value) {
    case kSimButton: {
        double seconds;
        if (!parseSeconds(argument, seconds))
            return refuse("sim-button", "'" + text + "' is not a number of seconds from 0 up");
        gOptions.buttonSeconds = seconds;
        return 0;
    }
    case kSimSeconds: {
        double seconds;
        if (!parseSeconds(argument, seconds) || seconds == 0)
            return refuse("sim-seconds", "'" + text + "' is not a number of seconds above 0");
        gOptions.seconds = seconds;
        return 0;
    }
    case kSimRealtime:
        gOptions.mode = sim::BoardMode::realtime;
        return 0;
    case kSimScopePorts: {
        // Parsed into a local so that a refused text leaves the stored ports as they were.
        tarn::scope::ScopePorts ports;
        if (!parseScopePorts(text, ports))
            return refuse("sim-scope-ports", "'" + text +
                                                 "' is neither a port from 1 to 65533 nor three "
                                                 "ports from 1 to 65535, CONTROL,CLIENT,FRAMES");
        // The three roles need different ports. The BASE form cannot fail this test, but
        // "9000,9001,9000" does.
        if (ports.control == ports.client || ports.control == ports.frame ||
            ports.client == ports.frame)
            return refuse("sim-scope-ports", "'" + text + "' names one port twice");
        gOptions.scopePorts = ports;
        return 0;
    }
    case kSimLockstep:
        gOptions.mode = sim::BoardMode::lockstep;
        return 0;
    case kSimJack:
        // A null argument means plain --sim-jack and takes the default name; an empty one means
        // "--sim-jack=" with nothing behind it, which is refused.
        if (argument && !*argument)
            return refuse("sim-jack", "the client's name is empty");
        gOptions.jackClient = argument ? text : "quell";
        return 0;
    case kSimJackConnect:
        gOptions.jackConnect = true;
        // A repeated option replaces the earlier list instead of adding to it.
        gOptions.jackPeers.clear();
        if (argument) {
            for (size_t from = 0;;) {
                const size_t comma = text.find(',', from);
                // Empty entries are kept because the position in the list says which port is
                // meant: "a,,b" gives "a", "" and "b". For the last entry comma is npos, and the
                // oversized length simply makes substr run to the end.
                gOptions.jackPeers.push_back(text.substr(from, comma - from));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            // A list of nothing but commas, or an empty one after the equals sign, is refused
            // here.
            if (text.find_first_not_of(',') == std::string::npos)
                return refuse("sim-jack-connect", "'" + text + "' names no port");
        }
        return 0;
    case kSimJackMidi:
        gOptions.jackMidi = true;
        return 0;
    case kSimLoop:
        gOptions.loop = true;
        return 0;
    case kSimPanel: {
        std::string address;
        if (!argument)
            gOptions.panelPort = sim::ControlPanel::kDefaultPort;
        else if (text.find(':') != std::string::npos ||
                 !parseUdpEndpoint(text, address, gOptions.panelPort))
            return refuse("sim-panel", "'" + text + "' is not a TCP port (1-65535)");
        return 0;
    }
    case kSimOsc:
        if (!parseUdpEndpoint(text, gOptions.oscAddress, gOptions.oscPort))
            return refuse("sim-osc", "'" + text +
                                         "' is not a UDP port (1-65535), with an IPv4 "
                                         "address before it if not 127.0.0.1");
        return 0;
    default:
        return 1;
    }
}

void boardUsage() {
    fputs(kUsage, stderr);
}

int boardFinish(bool orderly);

// Works on a local Run and returns 1 at the first problem, which destroys whatever had been built.
// The order matters: checks on names and combinations come before any output is created, inputs
// are read before outputs are opened, and the board is installed only when nothing can be refused
// any more.
int boardPrepare(const TarnInitSettings& settings) {
    // A run left over from an earlier call is ended first, and its outputs are discarded, since it
    // did not end in order.
    boardFinish(false);
    auto run = std::make_unique<Run>();
    sim::BoardConfig config;
    const Options& o = gOptions;
    std::string error;
    // Before the effect's setup, where its scopes take them.
    tarn::scope::setDefaultPorts(o.scopePorts);

    // A run without an end follows the wall clock, and so does one whose controls are moved
    // by hand. JACK's clock paces the board; lock-step then only keeps every block on time.
    const bool endless = (o.input.empty() || o.loop) && o.seconds == 0;
    const bool liveControls = o.oscPort != 0 || o.panelPort != 0;
    // An explicit mode wins. Otherwise an input file alone gives lock-step, no options give real
    // time, --sim-jack alone gives lock-step, and --sim-osc or --sim-panel gives real time even
    // with an input file or a time limit.
    run->mode =
        o.mode.value_or((endless && !o.jackClient) || liveControls ? sim::BoardMode::realtime
                                                                   : sim::BoardMode::lockstep);
    config.mode = run->mode;
    // Any index other than 0 selects core 1.
    config.pruCore = settings.pruIndex == 0 ? 0 : 1;
    config.seconds = o.seconds;
    // No output may overwrite an input, or the other output.
    struct Named {
        const char* option;
        std::string path;
    };
    const Named inputs[] = {{"sim-input", o.input},
                            {"sim-analog", o.analog},
                            {"sim-digital", o.digital},
                            {"sim-midi", o.midi},
                            {"sim-touch", o.touch},
                            {"sim-controls", o.controls},
                            {"pru-file", settings.pruCodeFile}};
    const Named outputs[] = {{"sim-output", o.output},
                             {"sim-record", o.record},
                             {"sim-record-controls", o.recordControls}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        const Named& out = outputs[i];
        if (out.path.empty())
            continue;
        // Compares with sameFile and not by name, so that two spellings of one file's path are
        // still recognised.
        for (const Named& in : inputs)
            if (!in.path.empty() && tarn::sameFile(out.path, in.path))
                return refuse(out.option, "'" + out.path + "' is the --" + in.option + " file");
        // Looks only at the outputs before this one, so each pair is tested once and no output is
        // compared with itself. Equal names are caught directly, without depending on what
        // sameFile finds on disk.
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].path.empty() &&
                (out.path == outputs[j].path || tarn::sameFile(out.path, outputs[j].path)))
                return refuse(out.option,
                              "'" + out.path + "' is the --" + outputs[j].option + " file");
    }

    if (o.jackConnect && !o.jackClient)
        return refuse("sim-jack-connect", "needs --sim-jack");
    if (o.jackMidi && !o.jackClient)
        return refuse("sim-jack-midi", "needs --sim-jack");
    // The board has a single MIDI callback in its configuration, and JACK's port claims it further
    // down.
    if (o.jackMidi && !o.midi.empty())
        return refuse("sim-jack-midi", "the MIDI input is JACK's; leave out --sim-midi");
    if (o.loop && o.input.empty())
        return refuse("sim-loop", "needs --sim-input");
    if (!o.input.empty()) {
        auto audio = std::make_shared<sim::AudioReader>();
        if (!audio->open(o.input, error))
            return refuse("sim-input", error);
        if (audio->missingFrames() != 0)
            fprintf(stderr,
                    "Warning: --sim-input: '%s' is cut short: its header claims %llu frames but "
                    "it holds %llu; the last %llu frames are missing\n",
                    o.input.c_str(), (unsigned long long)(audio->frames() + audio->missingFrames()),
                    (unsigned long long)audio->frames(),
                    (unsigned long long)audio->missingFrames());
        // Repeating a file without frames would never produce any input.
        if (o.loop && audio->frames() == 0)
            return refuse("sim-loop", "'" + o.input + "' holds no frames to repeat");
        config.input = audio;
        config.loop = o.loop;
    }
    if (!o.analog.empty() && !sim::readAnalogScript(o.analog, config.analog, error))
        return refuse("sim-analog", error);
    if (!o.digital.empty() && !sim::readDigitalScript(o.digital, config.digital, error))
        return refuse("sim-digital", error);
    std::vector<sim::TimedBytes> midi;
    if (!o.midi.empty() && !sim::readByteScript(o.midi, midi, error))
        return refuse("sim-midi", error);
    // Scripted MIDI is turned into ordinary control events, so it goes through the same list as
    // the events of --sim-controls appended next.
    for (const sim::TimedBytes& m : midi)
        sim::appendMidiChanges(m.frame, m.bytes.data(), m.bytes.size(), config.controls);
    std::vector<sim::ControlEvent> controls;
    if (!o.controls.empty() && !sim::readControlFile(o.controls, controls, error))
        return refuse("sim-controls", error);
    config.controls.insert(config.controls.end(), controls.begin(), controls.end());
    std::vector<sim::TimedBytes> touch;
    if (!o.touch.empty() && !sim::readByteScript(o.touch, touch, error))
        return refuse("sim-touch", error);
    // Only a press is queued and no release, which is what makes the button stay held until the
    // run ends.
    if (o.buttonSeconds)
        config.button.push_back({*o.buttonSeconds, true});

    if (!o.output.empty()) {
        if (!run->wav.open(o.output, error))
            return refuse("sim-output", error);
        run->writingWav = true;
        sim::WavWriter* wav = &run->wav;
        // The lambda keeps a plain pointer into the Run, so boardFinish must close the board
        // before it finishes the WAV file.
        config.output = [wav](const int16_t* frames, size_t count) { wav->write(frames, count); };
    }
    if (!o.record.empty()) {
        if (!run->record.open(o.record, error))
            return refuse("sim-record", error);
        // Written before the board gets the stream, so the heading is the first line of the
        // record.
        fputs("# seconds kind channel value\n", run->record.stream);
        config.record = run->record.stream;
    }
    if (!o.recordControls.empty()) {
        if (!run->recordControls.open(o.recordControls, error))
            return refuse("sim-record-controls", error);
        config.controlRecord = run->recordControls.stream;
    }
    if (o.jackClient) {
        run->jack = std::make_unique<sim::JackEndpoint>();
        // JACK input ports are asked for only when no input file is given; the file takes their
        // place.
        if (!run->jack->open(*o.jackClient, unsigned(settings.periodFrames), o.input.empty(),
                             o.jackMidi, error))
            return refuse("sim-jack", error);
        config.live = run->jack.get();
        if (sim::JackMidi* midi = run->jack->midi())
            config.midi = [midi](const uint8_t* bytes, size_t count) {
                midi->receive(bytes, count);
            };
    }
    // The board's MIDI input, whenever something may play into it (JACK's, with --sim-jack-midi).
    bool midiIn = liveControls;
    // A control file may hold MIDI events too, so the combined list is searched and not just the
    // --sim-midi option.
    for (const sim::ControlEvent& c : config.controls)
        midiIn = midiIn || c.kind == sim::ControlKind::midi;
    // Skipped when JACK has already set the callback. In that case MIDI from a control file or
    // from OSC goes to the JACK device as well, and no second device is made.
    if (midiIn && !config.midi) {
        run->midi = std::make_unique<sim::BoardMidiInput>();
        sim::BoardMidiInput* device = run->midi.get();
        config.midi = [device](const uint8_t* bytes, size_t count) {
            device->deliver(bytes, count);
        };
    }
    if (o.panelPort) {
        Run* r = run.get();
        // The panel does not exist yet, because it needs a control source from the board. The
        // lambda therefore looks it up through the Run at each call, and the panel must be in
        // place before the board publishes its first snapshot.
        config.snapshot = [r](const sim::BoardSnapshot& s) { r->panel->publish(s); };
    }
    // The configuration is moved away here, so everything that belongs in it must be set above
    // this line.
    run->board = std::make_unique<sim::Board>(std::move(config));
    if (o.oscPort) {
        run->osc = std::make_unique<sim::OscControl>(run->board->controls().addSource());
        if (!run->osc->start(o.oscAddress, o.oscPort, error))
            return refuse("sim-osc", error);
        fprintf(stderr, "Board: OSC control on %s port %d\n", o.oscAddress.c_str(), o.oscPort);
    }
    const std::string page =
        o.panelPort ? "http://127.0.0.1:" + std::to_string(o.panelPort) + "/" : std::string();
    if (o.panelPort) {
        run->panel =
            std::make_unique<sim::ControlPanel>(run->board->controls().addSource(), analogLabels());
        if (!run->panel->start(o.panelPort, error))
            return refuse("sim-panel", error);
    }
    if (run->jack) {
        // JACK MIDI input reaches the board through its control queue, like every control.
        if (sim::JackMidi* midi = run->jack->midi())
            midi->setSource(&run->board->controls().addSource());
        if (!run->jack->activate(error))
            return refuse("sim-jack", error);
        // Follows activate because JACK makes connections only for an active client. An empty list
        // means the system's own ports.
        if (o.jackConnect && !(o.jackPeers.empty() ? run->jack->connectSystem(error)
                                                   : run->jack->connect(o.jackPeers, error)))
            return refuse("sim-jack-connect", error);
    }
    // From here on nothing returns an error, so a refused run never leaves its board installed in
    // the process.
    run->board->install();
    if (!o.touch.empty()) {
        sim::Board* board = run->board.get();
        // The script's clock is the board's own frame count, so touch frames follow simulated time
        // in both modes.
        run->touch = std::make_unique<sim::ScriptedTouchSensor>(
            std::move(touch), [board] { return board->framesClocked(); });
        board->devices().i2c.attach(sim::TouchSensor::kBus, sim::TouchSensor::kAddress,
                                    *run->touch);
    }
    // At most one of these two installs happens: the board's own MIDI device is made only when
    // JACK has not supplied one.
    if (run->midi)
        MidiRawDevice::install(run->midi.get());
    if (run->jack && run->jack->midi())
        MidiRawDevice::install(run->jack->midi());
    if (run->jack || run->mode == sim::BoardMode::realtime) {
        sim::RunDescription how;
        how.mode = run->mode;
        how.jack = run->jack.get();
        how.fileInput = !o.input.empty();
        // Two periods and one frame: with 16 frames per period that is 2 * 16 + 1 = 33, to which a
        // JACK run adds the endpoint's own output delay.
        how.latencyFrames = 2 * uint64_t(settings.periodFrames) + 1;
        if (run->jack)
            how.latencyFrames += run->jack->outputDelay();
        how.page = page;
        fputs(sim::startBlock(how).c_str(), stderr);
    } else if (!page.empty()) {
        fprintf(stderr, "Board: control page at %s\n", page.c_str());
    }
    gRun = std::move(run);
    return 0;
}

// Returns 0 for success and 1 if the run or one of its outputs failed. A call without a current
// run does nothing, so boardPrepare can call it freely.
int boardFinish(bool orderly) {
    if (!gRun)
        return 0;
    // Taking the run out of gRun first makes a repeated call harmless, and the local pointer
    // destroys the run on return.
    std::unique_ptr<Run> run = std::move(gRun);
    // OSC stops before the board closes, so no new messages are fed to a board that is shutting
    // down.
    if (run->osc)
        run->osc->stop();
    // The panel is stopped only after this, because the board's snapshot callback uses it without
    // a check for as long as the board can still publish.
    run->board->close();
    if (run->panel)
        run->panel->stop();
    sim::BoardReport report = run->board->report();
    run->board->uninstall();
    // The installed device belongs to this run, so the global pointer is cleared before the run is
    // destroyed.
    if (run->midi || (run->jack && run->jack->midi()))
        MidiRawDevice::install(nullptr);
    if (!report.failure.empty()) {
        fprintf(stderr, "Board: %s\n", report.failure.c_str());
        // A failed board overrides the caller's word, so the outputs below are discarded even if
        // the program itself ended in order.
        orderly = false;
    }
    // A run in which the board made no switches has no timing worth reporting, so one that was
    // ended before audio started stays quiet here.
    if (report.switches > 0) {
        if (run->mode == sim::BoardMode::realtime) {
            fprintf(stderr, "Board: %.3f s simulated in real time; late blocks: %llu\n",
                    report.simulatedSeconds, (unsigned long long)report.lateBlocks);
        } else {
            fprintf(stderr, "Board: %.3f s simulated in %.3f s (%.1fx real time), lock-step\n",
                    report.simulatedSeconds, report.wallSeconds,
                    report.wallSeconds > 0 ? report.simulatedSeconds / report.wallSeconds : 0.0);
        }
    }
    int result = 0;
    std::string error;
    if (!report.failure.empty()) {
        fprintf(stderr, "Error: the board's PRU program stopped moving audio; the run failed "
                        "and its outputs were not written\n");
        result = 1;
    }
    if (run->jack) {
        // The board is closed by now, so no more frames are added; JACK gets time to play what is
        // queued before its client closes. The counts are read after that, so they cover the
        // drained frames too.
        run->jack->drain(kDrainSeconds);
        run->jack->close();
        const sim::JackEndpoint::Counts c = run->jack->counts();
        if (report.switches > 0)
            fprintf(stderr,
                    "JACK: %llu frames from the input %s to the output ports; underruns: "
                    "%llu frames out, %llu in; overruns: %llu frames in, %llu out\n",
                    (unsigned long long)(run->jack->outputDelay() + run->board->latencyFrames()),
                    run->jack->hasInputPorts() ? "ports" : "file",
                    (unsigned long long)c.outputUnderruns, (unsigned long long)c.inputUnderruns,
                    (unsigned long long)c.inputOverruns, (unsigned long long)c.outputOverruns);
        if (const sim::JackMidi* midi = run->jack->midi()) {
            const sim::JackMidi::Counts m = midi->counts();
            if (m.inputDropped || m.outputDropped)
                fprintf(stderr, "JACK: MIDI dropped: %llu changes in, %llu messages out\n",
                        (unsigned long long)m.inputDropped, (unsigned long long)m.outputDropped);
        }
        uint32_t first = 0;
        if (run->jack->firstFrameTime(first))
            fprintf(stderr, "JACK: the board's first frame has JACK frame time %u\n", first);
        if (run->jack->serverGone()) {
            fprintf(stderr, "Error: --sim-jack: the JACK server went away; the run stopped\n");
            // Losing the server makes the result 1 but leaves orderly alone, so outputs of a run
            // that ended in order are still kept.
            result = 1;
        }
    }
    if (run->writingWav && !run->wav.finish(orderly, error)) {
        fprintf(stderr, "Error: --sim-output: %s\n", error.c_str());
        result = 1;
    }
    // Combined with |= so that each output is finished whatever happened to the one before, and
    // one failure is enough to make the result 1.
    result |= run->record.finish("sim-record", "record", gOptions.record, orderly);
    result |= run->recordControls.finish("sim-record-controls", "controls", gOptions.recordControls,
                                         orderly);
    // OSC was stopped at the top, so these totals are final.
    if (run->osc)
        fprintf(stderr, "Board: OSC: %llu messages taken, %llu ignored (unknown or malformed)\n",
                (unsigned long long)run->osc->taken(), (unsigned long long)run->osc->ignored());
    return result;
}

} // namespace

namespace tarn {

const ProgramHooks* programHooks() {
    // The entries are matched to the fields of ProgramHooks by position, so their order must
    // follow that struct. The table is static, so the returned pointer stays valid after the call.
    static const ProgramHooks hooks = {boardLongOptions, isBoardOption, boardHandleOption,
                                       boardUsage,       boardPrepare,  boardFinish};
    return &hooks;
}

} // namespace tarn
