// quell's command line and life on the simulated board: help, refused settings, stopping by
// signal, by the button and at the end of the input, a second instance.
#include "QuellTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace e2e {
namespace {

// Launches quell with chosen command lines and judges each run from outside: its exit status or
// ending signal, the text it printed and the files it left. Each test works in the directory held
// by its fixture's dir, where it first creates the files that the arguments name. Tables of rows
// drive the refusal, runtime failure and stopped-program tests, with '@' in a row marking a path
// or input that is known only once the test runs. Runs that must fail start with the text
// "earlier" in out.wav, so a truncated or replaced output shows up. Successful runs are checked
// through the frame count of the WAV they wrote, at 44100 frames a second plus the latency.
TEST_F(QuellTest, HelpListsTheRuntimeOptionsThenTheBoardsUnderAHeading) {
    Result r = quell({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this line.
    EXPECT_EQ(r.err.rfind("Usage: quell [options]\n", 0), 0u) << r.err;
    size_t runtime = r.err.find("   --pru-file val:");
    size_t help = r.err.find("   --help [-h]:");
    size_t heading = r.err.find("Simulated board");
    ASSERT_NE(runtime, std::string::npos);
    ASSERT_NE(heading, std::string::npos);
    EXPECT_LT(runtime, heading);
    // A missing help line gives npos, the largest size_t, and so fails this comparison too; help
    // needs no assertion of its own.
    EXPECT_LT(help, heading);
    for (const char* option :
         {"--sim-input FILE:", "--sim-output FILE:", "--sim-analog FILE:", "--sim-record FILE:",
          "--sim-button SECONDS:", "--sim-seconds SECONDS:", "--sim-realtime:", "--sim-lockstep:"})
        EXPECT_GT(r.err.find(option), heading) << option;
}

// An operand is no option of quell's: a file named without --sim-input would be ignored.
TEST_F(QuellTest, RefusesAnArgumentThatIsNoOption) {
    // The short --sim-seconds bounds the run if the operand were accepted after all. No in.wav is
    // created, since the argument must be refused for its form and not for what the file holds.
    Result r = quell({"--sim-seconds", "0.1", dir.path("in.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("quell: unexpected argument '" + dir.path("in.wav") +
                              "'\nUsage: quell [options]\n",
                          0),
              0u)
        << r.err;
    // A run that gets as far as audio prints lines starting with "Board:" on standard error, so
    // their absence shows that the refusal came first.
    EXPECT_EQ(r.err.find("Board:"), std::string::npos) << "audio ran: " << r.err;
}

// One row of the refusal table: a command line and the whole of what quell must print on standard
// error for it.
struct Refusal {
    std::vector<std::string> args; // "@" stands for the test's directory
    std::string message;           // on standard error, "@" likewise
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// It makes a failing row show its command line, still with '@', instead of a dump of bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    for (const std::string& a : r.args)
        *os << a << " ";
}

class QuellRefuses : public QuellTest, public testing::WithParamInterface<Refusal> {
protected:
    // Replaces each '@' with the test's directory: with /tmp/t, "@/in.wav" becomes
    // "/tmp/t/in.wav". The search restarts from the front after each replacement, so the
    // directory's own path must hold no '@'. The text is taken by value, which leaves the shared
    // table row unchanged.
    std::string expand(std::string text) {
        for (size_t pos; (pos = text.find('@')) != std::string::npos;)
            text.replace(pos, 1, dir.dir());
        return text;
    }
};

// Prepares the files for the whole table before each row, so a row can name what it needs without
// setup of its own. missing.wav, none.txt and nodir are left out on purpose, because rows rely on
// their absence.
TEST_P(QuellRefuses, ABadBoardSettingBeforeAudioStartsAndKeepsTheOutput) {
    signal(0.1, "in.wav");
    run(launch({QUELL_SIGGEN_BIN, "--rate", "48000", "--seconds", "0.1", dir.path("48k.wav")}));
    writeFile(dir.path("bad.txt"), "# knobs\n0 0 0.5\n1 9 0.5\n");
    writeFile(dir.path("touch.txt"), "0.1 1F 34\n0.2 1F -1\n");
    writeFile(dir.path("controls.txt"), "0 analog 0 0.5\n1 knob 0 1\n");
    // A FIFO can be opened for writing but not sought in, and a WAV writer has to go back to fill
    // in its header.
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    // The link exists but its target's directory does not. The expected message names that
    // directory, so the refusal has to follow the link and not look only at where the link itself
    // lies.
    ASSERT_EQ(symlink(dir.path("nodir/x.wav").c_str(), dir.path("dangling.wav").c_str()), 0);
    // Any opening of the output that truncates it before the settings are accepted would lose this
    // text, which the last check compares.
    writeFile(dir.path("out.wav"), "earlier");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(expand(a));
    Result r = quell(args);
    EXPECT_EQ(r.status, 1);
    // Equality, not a search: a usage text, a second error or a "Board:" line after the message
    // would fail the row.
    EXPECT_EQ(r.err, expand(GetParam().message));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir.path("out.wav")), "earlier");
}

// Several rows sit right at a limit. 65534 is a valid port within a list of three but one above
// the 65533 allowed for a single port, and "9000,9001" has one port too few. "@/./in.wav" spells
// the input's path differently, so the same-file check cannot be a plain comparison of names.
INSTANTIATE_TEST_SUITE_P(
    Settings, QuellRefuses,
    testing::Values(
        Refusal{{"--sim-input", "@/missing.wav"},
                "Error: --sim-input: cannot open '@/missing.wav': No such file or directory\n"},
        Refusal{{"--sim-input", "@/48k.wav"},
                "Error: --sim-input: '@/48k.wav': sample rate 48000 Hz is not supported (the "
                "board runs at 44100 Hz)\n"},
        Refusal{{"--sim-analog", "@/bad.txt"},
                "Error: --sim-analog: '@/bad.txt', line 3: the channel '9' is not one of 0 to 7\n"},
        Refusal{{"--sim-analog", "@/none.txt"},
                "Error: --sim-analog: cannot open '@/none.txt': No such file or directory\n"},
        Refusal{{"--sim-touch", "@/touch.txt"},
                "Error: --sim-touch: '@/touch.txt', line 2: '-1' is not a byte in "
                "hexadecimal\n"},
        Refusal{{"--sim-controls", "@/controls.txt"},
                "Error: --sim-controls: '@/controls.txt', line 2: 'knob' is not one of analog, "
                "digital, button, midi\n"},
        Refusal{{"--sim-osc", "70000"},
                "Error: --sim-osc: '70000' is not a UDP port (1-65535), with an IPv4 address "
                "before it if not 127.0.0.1\n"},
        Refusal{{"--sim-osc", "localhost:9000"},
                "Error: --sim-osc: 'localhost:9000' is not a UDP port (1-65535), with an IPv4 "
                "address before it if not 127.0.0.1\n"},
        Refusal{{"--sim-panel=0"}, "Error: --sim-panel: '0' is not a TCP port (1-65535)\n"},
        Refusal{{"--sim-panel=127.0.0.1:8690"},
                "Error: --sim-panel: '127.0.0.1:8690' is not a TCP port (1-65535)\n"},
        Refusal{{"--sim-output", "@/out.wav", "--sim-record-controls", "@/out.wav"},
                "Error: --sim-record-controls: '@/out.wav' is the --sim-output file\n"},
        Refusal{{"--sim-controls", "@/controls.txt", "--sim-record-controls", "@/controls.txt"},
                "Error: --sim-record-controls: '@/controls.txt' is the --sim-controls file\n"},
        Refusal{{"--sim-output", "@/fifo"},
                "Error: --sim-output: cannot write '@/fifo': a WAV output must be able to seek "
                "back to its header, and a pipe cannot; write to a file\n"},
        Refusal{{"--sim-input", "/"}, "Error: --sim-input: '/': not a regular file\n"},
        Refusal{{"--sim-loop"}, "Error: --sim-loop: needs --sim-input\n"},
        Refusal{{"--sim-seconds", "soon"},
                "Error: --sim-seconds: 'soon' is not a number of seconds above 0\n"},
        Refusal{{"--sim-button", "-1"},
                "Error: --sim-button: '-1' is not a number of seconds from 0 up\n"},
        Refusal{{"--sim-scope-ports", "65534"},
                "Error: --sim-scope-ports: '65534' is neither a port from 1 to 65533 nor three "
                "ports from 1 to 65535, CONTROL,CLIENT,FRAMES\n"},
        Refusal{{"--sim-scope-ports", "9000,9001"},
                "Error: --sim-scope-ports: '9000,9001' is neither a port from 1 to 65533 nor "
                "three ports from 1 to 65535, CONTROL,CLIENT,FRAMES\n"},
        Refusal{{"--sim-scope-ports", "9000,0,9002"},
                "Error: --sim-scope-ports: '9000,0,9002' is neither a port from 1 to 65533 nor "
                "three ports from 1 to 65535, CONTROL,CLIENT,FRAMES\n"},
        Refusal{{"--sim-scope-ports", "+9000"},
                "Error: --sim-scope-ports: '+9000' is neither a port from 1 to 65533 nor three "
                "ports from 1 to 65535, CONTROL,CLIENT,FRAMES\n"},
        Refusal{{"--sim-scope-ports", "9000,9001,9000"},
                "Error: --sim-scope-ports: '9000,9001,9000' names one port twice\n"},
        Refusal{{"--sim-input", "@/in.wav", "--sim-output", "@/./in.wav"},
                "Error: --sim-output: '@/./in.wav' is the --sim-input file\n"},
        Refusal{{"--sim-analog", "@/out.wav", "--sim-record", "@/out.wav"},
                "Error: --sim-record: '@/out.wav' is the --sim-analog file\n"},
        Refusal{{"--sim-output", "@/out.wav", "--sim-record", "@/out.wav"},
                "Error: --sim-record: '@/out.wav' is the --sim-output file\n"},
        Refusal{{"--sim-input", ""}, "Error: --sim-input: the file name is empty\n"},
        Refusal{{"--sim-output", ""}, "Error: --sim-output: the file name is empty\n"},
        Refusal{{"--sim-record", ""}, "Error: --sim-record: the file name is empty\n"},
        Refusal{{"--sim-record", "@"}, "Error: --sim-record: cannot write '@': Is a directory\n"},
        Refusal{{"--sim-output", "@/dangling.wav"},
                "Error: --sim-output: cannot create a file in '@/nodir': No such file or "
                "directory\n"},
        Refusal{{"--sim-output", "@/nodir/out.wav"},
                "Error: --sim-output: cannot create a file in '@/nodir': No such file or "
                "directory\n"}));

// The parameter is the number of the signal to send.
class QuellStops : public QuellTest, public testing::WithParamInterface<int> {};

TEST_P(QuellStops, OnASignalInOrderWithTheOutputComplete) {
    // 600 seconds is far more than the test waits, so it is the signal sent after 0.5 s that ends
    // the run.
    Result r = quellWithSignal({"--sim-seconds", "600", "--sim-output", dir.path("out.wav")},
                               GetParam(), 0.5);
    // A signal left to its default action would kill the process; status 0 requires that quell
    // caught it and returned normally.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.signalToExit, 0.5);
    // A complete file: the header's length is the data's.
    sim::StereoFrames out = wav(dir.path("out.wav"));
    struct stat st;
    ASSERT_EQ(stat(dir.path("out.wav").c_str(), &st), 0);
    // The header takes 44 bytes and each stereo 16-bit frame 4, so 100 frames make 444 bytes. A
    // header not updated at the stop, or data cut off after it, breaks the equality.
    EXPECT_EQ(size_t(st.st_size), 44 + out.frames() * 4);
    // Some audio, however slow the build (under ThreadSanitizer start-up takes most of the
    // half second).
    EXPECT_GT(out.frames(), 0u);
}

// The default action of each of these signals ends the process, so each needs handling of its own
// to pass the same test.
INSTANTIATE_TEST_SUITE_P(Signals, QuellStops, testing::Values(SIGINT, SIGTERM, SIGHUP));

// Whenever a stop signal comes, the run either ends in order with its output complete, or
// ends by the signal leaving the earlier output as it was and no temporary file.
TEST_F(QuellTest, AStopSignalDuringStartUpEndsInOrderOrLeavesNothingBehind) {
    // Sweeps the signal over start-up in half-millisecond steps, from 0 to 23 * 0.0005 = 0.0115 s,
    // to hit the moments before and after quell is ready to catch it.
    for (int step = 0; step < 24; ++step) {
        const double after = step * 0.0005;
        SCOPED_TRACE("SIGTERM after " + std::to_string(after) + " s");
        // Written anew for each step, because a run that ended in order has replaced it with a
        // WAV.
        writeFile(dir.path("out.wav"), "earlier");
        Result r = quellWithSignal({"--sim-seconds", "0.05", "--sim-output", dir.path("out.wav")},
                                   SIGTERM, after);
        // Which of the two endings occurs depends on timing, so both are accepted, but each must
        // leave a consistent output: the old text whole, or a complete WAV.
        if (r.termSignal != 0) {
            EXPECT_EQ(r.termSignal, SIGTERM) << r.err;
            EXPECT_EQ(readFile(dir.path("out.wav")), "earlier");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            sim::StereoFrames out = wav(dir.path("out.wav"));
            struct stat st;
            ASSERT_EQ(stat(dir.path("out.wav").c_str(), &st), 0);
            EXPECT_EQ(size_t(st.st_size), 44 + out.frames() * 4);
        }
        // Checked for both endings: a temporary file left by a killed run would stay in the
        // directory.
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// A device is written in place, never replaced; a name at the length limit is written
// through a temporary name within it.
TEST_F(QuellTest, WritesToADeviceInPlaceAndToANameOf250Characters) {
    Result r = quell({"--sim-seconds", "0.1", "--sim-output", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // Renaming a finished temporary file over the device would turn /dev/null into a regular file;
    // it must still be a character device.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // 246 letters and ".wav" make 250 characters. With the usual limit of 255 for a file name,
    // adding more than 5 characters to form the temporary name would make it too long to create.
    const std::string name = dir.path(std::string(246, 'a') + ".wav");
    r = quell({"--sim-seconds", "0.1", "--sim-output", name});
    EXPECT_EQ(r.status, 0) << r.err;
    // 0.1 s at 44100 Hz is 4410 frames; the output is longer by the latency for blocks of 16, so
    // that the last input frame's result is in it.
    EXPECT_EQ(wav(name).frames(), 4410 + latencyFrames(16));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// A record that cannot be written fails the run, even when its writes failed before the end
// (the board flushes it as it closes).
TEST_F(QuellTest, ARecordThatCannotBeWrittenFailsTheRun) {
    // /dev/full opens normally and then fails writes for lack of space, so the error appears while
    // writing and not when the settings are checked.
    Result r = quell({"--sim-seconds", "0.1", "--sim-record", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err, "Error: --sim-record: writing the record failed"), 1) << r.err;
}

TEST_F(QuellTest, WritesToAClosedPipeWithoutDying) {
    // -v gives quell messages to print on its standard output, without which the closed pipe would
    // hardly be tried.
    Launch what = quellLaunch({"-v", "--sim-seconds", "0.1", "--sim-output", dir.path("out.wav")});
    // Writing to a pipe with no reader raises SIGPIPE, which kills a process that leaves it at its
    // default.
    what.outputToClosedPipe = true;
    Result r = run(what);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    // Beyond surviving, the run must have gone to its end: the WAV holds the full 0.1 s and the
    // latency.
    EXPECT_EQ(wav(dir.path("out.wav")).frames(), 4410 + latencyFrames(16));
}

TEST_F(QuellTest, WithoutBoardOptionsRunsInRealTimeUntilSigint) {
    Result r = quellWithSignal({}, SIGINT, 0.6);
    EXPECT_EQ(r.status, 0) << r.err;
    // Said how it runs, ran on the wall clock for about the time before the signal, and
    // stopped.
    const std::string start = "Board: real time, on the wall clock\n"
                              "  latency: 33 frames (0.7 ms) from the line inputs to the line "
                              "outputs\n"
                              "  Ctrl-C stops\n";
    ASSERT_EQ(r.err.rfind(start + "Board: ", 0), 0u) << r.err;
    // Skips the 7 characters of "Board: " after the opening text; stod then reads the number and
    // stops at the text behind it. The assertion above guarantees that the offset is right.
    double simulated = std::stod(r.err.substr(start.size() + 7));
    // The lower bound is far under 0.6 s because start-up takes part of the time before the
    // signal.
    EXPECT_GT(simulated, 0.1);
    // On the wall clock the board cannot simulate more time than the run lasted; 0.01 s is allowed
    // on top.
    EXPECT_LT(simulated, r.seconds + 0.01);
    EXPECT_NE(r.err.find(" s simulated in real time; late blocks: "), std::string::npos) << r.err;
}

TEST_F(QuellTest, EndsAtTheEndOfTheInputWithEveryFramesResult) {
    std::string in = signal(0.25);
    Result r = quell({"--sim-input", in, "--sim-output", dir.path("out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    // 0.25 s * 44100 = 11025 input frames. Stopping right at the last of them would lose the
    // results still on their way through the latency.
    EXPECT_EQ(wav(dir.path("out.wav")).frames(), 11025 + latencyFrames(16));
    EXPECT_NE(r.err.find("Board: 0.2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("x real time), lock-step\n"), std::string::npos) << r.err;
}

TEST_F(QuellTest, AnInputCutShortRunsWhatItHoldsWithAWarningNamingTheFramesMissing) {
    std::string in = signal(0.25); // 11025 stereo 16-bit frames after a 44-byte header
    // Keeps the header and 11000 frames, 44044 bytes in all, while the header goes on claiming
    // 11025; hence the 25 missing frames in the warning.
    ASSERT_EQ(truncate(in.c_str(), 44 + 11000 * 4), 0);
    Result r = quell({"--sim-input", in, "--sim-output", dir.path("out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Warning: --sim-input: '" + in +
                              "' is cut short: its header claims 11025 frames but it holds "
                              "11000; the last 25 frames are missing\n",
                          0),
              0u)
        << r.err;
    // The length follows the frames really present, not the header's claim.
    EXPECT_EQ(wav(dir.path("out.wav")).frames(), 11000 + latencyFrames(16));
}

TEST_F(QuellTest, TheButtonHeldElevenBlocksEndsTheRun) {
    // The 3 seconds are only a fallback: a button that did nothing would give at least 132300
    // frames and fail the upper bound below.
    Result r =
        quell({"--sim-seconds", "3", "--sim-button", "0.5", "--sim-output", dir.path("out.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out, "Button pressed, quitting"), 1) << r.out;
    // Eleven blocks after the press, not three seconds.
    size_t frames = wav(dir.path("out.wav")).frames();
    EXPECT_GT(frames, size_t(0.5 * 44100));
    // The press comes at frame 22050. Eleven blocks of 16 are 176 frames, and the bound of 256
    // leaves five more blocks for the latency and the stop.
    EXPECT_LT(frames, size_t(0.5 * 44100) + 16 * 16);
}

TEST_F(QuellTest, ASecondInstanceOnTheSameBoardRefusesAndSaysHowToRunAnother) {
    // Real time keeps the first instance on the board for the whole wait; it is stopped by SIGINT
    // after 3 s, well after the second has started at 1 s.
    Launch first = quellLaunch({"--sim-realtime", "--sim-seconds", "600"});
    first.signal = SIGINT;
    first.signalAfter = 3;
    Result second;
    // run(first) blocks until the first instance ends, so the second must be started from another
    // thread. The one-second sleep gives the first time to take the board.
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        second = quell({"--sim-seconds", "1"});
    });
    Result r = run(first);
    // The thread writes second, so it must be joined before the checks read it, and before its
    // destructor runs.
    starter.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // An exit status keeps only the low 8 bits, so a program that returns -1 is seen as 255.
    EXPECT_EQ(second.status, 255);
    const std::string registry = dir.path("registry");
    // The whole of standard output is compared, and it includes the registry's path, so both
    // instances must have been given this test's directory.
    EXPECT_EQ(second.out, "Error: Tarn is already running in another process. Cannot start.\n"
                          "The simulated board of TARN_HOST_REGISTRY=" +
                              registry +
                              " is in use. Unset TARN_HOST_REGISTRY to run a board of this "
                              "program's own, or name another directory.\n"
                              "Error: unable to initialise audio\n");
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// One row of the runtime failures: extra arguments, the exit status, and the lines expected on
// each stream. Unlike Refusal it lists single lines, so other output may stand around them.
struct Failure {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> outLines; // each appears once on standard output
    std::vector<std::string> errLines; // each appears once on standard error
};

void PrintTo(const Failure& f, std::ostream* os) {
    for (const std::string& a : f.args)
        *os << a << " ";
}

class QuellFails : public QuellTest, public testing::WithParamInterface<Failure> {};

// Each row's arguments are added to a short run that would otherwise succeed. The row must then
// fail with its own status and lines, before any audio runs.
TEST_P(QuellFails, WithTheRuntimesMessageAndStatus) {
    // Three bytes cannot be a whole number of 4-byte instructions.
    writeFile(dir.path("odd.bin"), "abc");
    // 8196 is 8192 + 4: still whole instructions, so the size limit alone can refuse it.
    writeFile(dir.path("big.bin"), std::string(8196, '\0'));
    writeFile(dir.path("empty.bin"), "");
    writeFile(dir.path("out.wav"), "earlier");
    std::vector<std::string> args = {"--sim-seconds", "0.1", "--sim-output", dir.path("out.wav")};
    // Here '@' counts only as the first character and stands for the directory with its slash:
    // "@odd.bin" becomes the path of odd.bin in the test's directory.
    for (const std::string& a : GetParam().args)
        args.push_back(a[0] == '@' ? dir.path(a.substr(1)) : a);
    Result r = quell(args);
    EXPECT_EQ(r.status, GetParam().status) << r.out << r.err;
    // Copied, not referenced, since the '@' is replaced in place and the parameter is const. Only
    // the first '@' is replaced, so an expected line can name one path at most.
    for (std::string line : GetParam().outLines) {
        if (size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, dir.dir() + "/");
        EXPECT_EQ(lines(r.out, line), 1) << line << "\n" << r.out;
    }
    for (std::string line : GetParam().errLines) {
        if (size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, dir.dir() + "/");
        EXPECT_EQ(lines(r.err, line), 1) << line << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("Board:"), std::string::npos) << "audio ran: " << r.err;
    // The failed run leaves the earlier output as it was, and no temporary file.
    EXPECT_EQ(readFile(dir.path("out.wav")), "earlier");
    // The output is part of every row's command line, so a temporary file for it may have been
    // begun before the failure and must be gone.
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// Ends the rows refused while audio is being set up; kStartFailed ends those that pass set-up and
// fail when the PRU code is loaded.
const char* const kInitFailed = "Error: unable to initialise audio";
const char* const kStartFailed = "Error: unable to start real-time audio";

// The gain rows exit with 1 and speak on standard error, while the others exit with 255. "nan"
// compares false with both limits, so a test for below 0 or above 59.5 would let it through. The
// knob rows follow the analog rate: 2 channels give two analog frames per audio frame, so 16
// become 32, and 8 channels give one per two audio frames, so a period of 1 gives 0 and a period
// of 2 is the least that works.
INSTANTIATE_TEST_SUITE_P(
    Table, QuellFails,
    testing::Values(
        Failure{{"--pru-number", "2"}, 255, {"Invalid PRU number 2", kInitFailed}, {}},
        Failure{{"--mux-channels", "4", "--pru-number", "0"},
                255,
                {"Incompatible settings: multiplexer can only be run using PRU 1", kInitFailed},
                {}},
        Failure{{"--pga-gain-left", "60"}, 1, {}, {"PGA gain out of range [0,59.5]"}},
        Failure{{"--pga-gain-right", "nan"}, 1, {}, {"PGA gain out of range [0,59.5]"}},
        Failure{{"-p", "1", "-C", "4"},
                255,
                {"Error: 4 channels and period size of 1 not supported.", kInitFailed},
                {}},
        Failure{{"--analog-channels", "2"},
                255,
                {"Couldn't initialise audio rendering", kInitFailed},
                {"Cannot read the knobs: 32 analog frames per block of 16 audio frames (need at "
                 "least one, and no more than audio frames): with 2 analog channels every "
                 "period gives more, use 4 or 8 (--analog-channels)"}},
        // Not a number: period 1, which carries no analog frame with 8 channels.
        Failure{{"--period", "abc"},
                255,
                {"Couldn't initialise audio rendering", kInitFailed},
                {"Cannot read the knobs: 0 analog frames per block of 1 audio frames (need at "
                 "least one, and no more than audio frames): with 8 analog channels, use a "
                 "period of at least 2 (--period)"}},
        Failure{{"--pru-file", "@missing.bin"},
                255,
                {"Failed to execute PRU code from @missing.bin", kStartFailed},
                {"Error: PRU code file @missing.bin cannot be read: No such file or directory",
                 "Error: unable to start PRU from @missing.bin"}},
        Failure{{"--pru-file", "@odd.bin"},
                255,
                {"Failed to execute PRU code from @odd.bin", kStartFailed},
                {"Error: PRU code file @odd.bin is not a whole number of 4-byte instructions (3 "
                 "bytes)",
                 "Error: unable to start PRU from @odd.bin"}},
        Failure{{"--pru-file", "@big.bin"},
                255,
                {"Failed to execute PRU code from @big.bin", kStartFailed},
                {"Error: PRU code file @big.bin is larger than the 8192-byte instruction RAM "
                 "(8196 bytes)",
                 "Error: unable to start PRU from @big.bin"}},
        Failure{{"--pru-file", "@empty.bin"},
                255,
                {"Failed to execute PRU code from @empty.bin", kStartFailed},
                {"Error: PRU code file @empty.bin is empty (0 bytes)",
                 "Error: unable to start PRU from @empty.bin"}}));

// Period 1 with 8 analog channels gives no analog frame, so the audio task polls without
// pause at real-time priority; on one CPU the simulator must still get its turn.
TEST_F(QuellTest, APeriodOfOneOnOneCpuCompletes) {
    Launch what = quellLaunch({"-p", "1", "--use-analog", "0", "--sim-seconds", "0.25",
                               "--sim-output", dir.path("out.wav")});
    // args starts with the program to run, so inserting in front makes taskset the program and
    // quell its argument. The CPU affinity carries over to quell and its threads.
    what.args.insert(what.args.begin(), {"/usr/bin/taskset", "-c", "0"});
    // If the audio task starves the simulator the run would not end; the limit turns that into a
    // failure reported by timedOut.
    what.timeoutSeconds = 45;
    Result r = run(what);
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(wav(dir.path("out.wav")).frames(), 11025u);
}

// In real time the simulated PRU asks for real-time priority; where the process may not have
// it (no CAP_SYS_NICE, no RLIMIT_RTPRIO), it says so once and runs all the same. Lock-step
// keeps normal scheduling and asks nothing.
TEST_F(QuellTest, WithoutRealTimePriorityTheRealTimeBoardSaysSoAndRuns) {
    const char* const kLine = "Board: real-time scheduling is not permitted here: the simulated "
                              "PRU runs with normal scheduling, and other programs may make "
                              "blocks late";
    // Only root can drop a capability from the bounding set, so for other users the test is
    // skipped and not failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "taking CAP_SYS_NICE from the run needs root";
    for (const char* mode : {"--sim-realtime", "--sim-lockstep"}) {
        SCOPED_TRACE(mode);
        Launch what = quellLaunch({mode, "--sim-seconds", "0.2"});
        // When root executes a program, its permitted capabilities come from the bounding and
        // inheritable sets together, so sys_nice has to leave both or quell would get it back.
        what.args.insert(what.args.begin(),
                         {"/usr/bin/setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice"});
        Result r = run(what);
        EXPECT_EQ(r.status, 0) << r.err;
        // mode is a char pointer, so it is wrapped in a string to compare text and not addresses.
        // The line is due once in real time and not at all in lock-step.
        EXPECT_EQ(lines(r.err, kLine), std::string(mode) == "--sim-realtime" ? 1 : 0) << r.err;
    }
}

TEST_F(QuellTest, VerboseStartsWithItsSettingsAndRunsTheBuiltImageFromAFile) {
    // Loading the built image through --pru-file takes the same path as the failing files above,
    // this time with a program that must run and stop in order.
    Result r = quell({"-v", "--sim-seconds", "0.1", "--pru-file", PRU_IMAGE});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Starting with period size 16; analog enabled\n"
                          "DAC level 0dB; ADC level -6dB; headphone level -6dB\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(lines(r.out, std::string("Using PRU code from ") + PRU_IMAGE), 1) << r.out;
    EXPECT_EQ(lines(r.out, "Stopping audio..."), 1) << r.out;
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// One row: a one-word PRU program, the arguments that choose the board's mode, and the reason the
// board must give for ending the run.
struct StoppedProgram {
    uint32_t word; // the whole PRU program: one instruction word
    std::vector<std::string> args;
    std::string boardLine; // the board's reason, on standard error
};

void PrintTo(const StoppedProgram& p, std::ostream* os) {
    *os << p.boardLine;
}

class QuellOnAStoppedProgram : public QuellTest,
                               public testing::WithParamInterface<StoppedProgram> {};

// A PRU program that stops moving audio ends the run by itself, as a failure that leaves
// the earlier output as it was.
TEST_P(QuellOnAStoppedProgram, EndsTheRunWithAnErrorAndKeepsTheEarlierOutput) {
    // Copies the word's bytes as they lie in memory, so on a little-endian host 0x2a000000 is
    // written as 00 00 00 2a. Four bytes are one instruction, the least that --pru-file accepts.
    std::string image(reinterpret_cast<const char*>(&GetParam().word), 4);
    writeFile(dir.path("program.bin"), image);
    writeFile(dir.path("out.wav"), "earlier");
    std::vector<std::string> args = {"--pru-file", dir.path("program.bin"), "--sim-output",
                                     dir.path("out.wav")};
    // "@in" is a marker for a whole argument, replaced by the path of a one-second input made at
    // this point; it cannot be in the table, which is built before there is a test directory.
    for (const std::string& a : GetParam().args)
        args.push_back(a == "@in" ? signal(1) : a);
    // The second argument limits the run to 30 seconds, so a board that did not notice the stopped
    // program would fail the timedOut check and not hang the suite.
    Result r = quell(args, 30);
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines(r.err, GetParam().boardLine), 1) << r.err;
    EXPECT_EQ(lines(r.err, "Error: the board's PRU program stopped moving audio; the run "
                           "failed and its outputs were not written"),
              1)
        << r.err;
    EXPECT_EQ(readFile(dir.path("out.wav")), "earlier");
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// The fault address follows from the RAM size: 8192 bytes are 2048 four-byte words, so 0x0800 is
// the first word address past the end. The looping program runs in lock-step and in real time, as
// the 2 s without a buffer switch are counted in simulated time in both.
INSTANTIATE_TEST_SUITE_P(
    Programs, QuellOnAStoppedProgram,
    testing::Values(
        StoppedProgram{0x2a000000,
                       {"--sim-input", "@in"}, // HALT
                       "Board: the PRU program halted without a stop request"},
        StoppedProgram{0x00000000,
                       {"--sim-input", "@in"}, // runs off the instruction RAM
                       "Board: the PRU core stopped on a fault: PRU1 at 0x0800: program "
                       "counter past the end of instruction RAM"},
        StoppedProgram{0x78000000,
                       {"--sim-input", "@in"}, // a loop on itself
                       "Board: no buffer switch for 2 s of simulated time"},
        StoppedProgram{
            0x78000000, {"--sim-realtime"}, "Board: no buffer switch for 2 s of simulated time"}));

} // namespace
} // namespace e2e
