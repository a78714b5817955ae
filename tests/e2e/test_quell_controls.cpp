// The board played as an instrument, in real time over a file: knobs and the button moved
// over OSC (liblo's oscsend) and through the control page (headless Chromium), the page
// following what the program drives, and a live session replayed in lock-step from its
// recorded controls, bit for bit.

#include "ChildProcess.h"
#include "FreeTcpPort.h"
#include "HeadlessChromium.h"
#include "LoopbackPeer.h"
#include "QuellTest.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Result;

// A program of the build running on the board while the test plays it: its standard output
// and error as one stream of lines, read as it goes.
class Live {
public:
    Live(const std::string& registry, std::vector<std::string> args) {
        std::string command = "exec env " + std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" +
                              registry + " timeout 300";
        for (const std::string& a : args)
            command += " '" + a + "'";
        program_ =
            std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", command + " 2>&1"});
    }
    // Reads up to (and including) the first line that starts with `prefix`; false if none
    // comes within `timeoutMs`.
    bool waitFor(const std::string& prefix, int timeoutMs = 60000) {
        std::string line;
        while (program_->readLine(line, timeoutMs)) {
            said_ += line + "\n";
            if (line.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }
    // The rest of what it says, and its exit status.
    int finish() {
        std::string line;
        while (program_->readLine(line, 120000))
            said_ += line + "\n";
        return program_->waitFor(10000);
    }
    const std::string& said() const { return said_; }

private:
    std::unique_ptr<ChildProcess> program_;
    std::string said_;
};

void oscsend(int port, const std::string& message) {
    const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + message;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The late blocks a real-time run reported ("...; late blocks: N"), or -1.
long lateBlocks(const std::string& said) {
    const std::string key = "late blocks: ";
    size_t at = said.rfind(key);
    return at == std::string::npos ? -1 : std::atol(said.c_str() + at + key.size());
}

// The value of attribute `name` of the element whose id is `id` in a dumped document.
std::string attribute(const std::string& document, const std::string& id, const std::string& name) {
    size_t at = document.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(no " + id + ")";
    size_t begin = document.rfind('<', at), end = document.find('>', at);
    std::string tag = document.substr(begin, end - begin);
    size_t value = tag.find(" " + name + "=\"");
    if (value == std::string::npos)
        return "(no " + name + ")";
    value += name.size() + 3;
    return tag.substr(value, tag.find('"', value) - value);
}

// The --sim-record file's levels of one kind and channel: (frame, value text) per change.
std::vector<std::pair<double, std::string>> recorded(const std::string& path,
                                                     const std::string& kind, int channel) {
    std::vector<std::pair<double, std::string>> changes;
    std::ifstream file(path);
    std::string line, k, value;
    double seconds;
    int c;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        if (line[0] != '#' && fields >> seconds >> k >> c >> value && k == kind && c == channel)
            changes.emplace_back(seconds * 44100.0, value);
    }
    return changes;
}

// The values a recorded level took over frames [from, to].
std::vector<std::string> valuesOver(const std::vector<std::pair<double, std::string>>& changes,
                                    double from, double to) {
    std::vector<std::string> values;
    for (size_t i = 0; i < changes.size(); ++i) {
        const double next = i + 1 < changes.size() ? changes[i + 1].first : 1e300;
        if (changes[i].first <= to + 0.5 && next > from - 0.5)
            values.push_back(changes[i].second);
    }
    return values;
}

class BoardControls : public e2e::QuellTest {
protected:
    std::string registry() { return dir.path("registry"); }
};

TEST_F(BoardControls, OscsendTurnsAKnobAndPressesTheButtonAndAMalformedMessageIsCounted) {
    std::string input = signal(12);
    const int port = LoopbackPeer::freePort();
    Live quell(registry(), cat({QUELL_BIN, "--sim-input", input, "--sim-osc", std::to_string(port)},
                               e2e::kUnityGains));
    ASSERT_TRUE(quell.waitFor("Board: OSC control on ")) << quell.said();
    EXPECT_NE(
        quell.said().find("Board: OSC control on 127.0.0.1 port " + std::to_string(port) + "\n"),
        std::string::npos);
    // Knobs are read only after the start-up delay.
    ASSERT_TRUE(quell.waitFor("Startup Delay Expired")) << quell.said();
    oscsend(port, "/board/analog if 0 0.8");
    oscsend(port, "/board/analog ii 0 1"); // the level must be a float: ignored
    ASSERT_TRUE(quell.waitFor("KNOB is ACTIVE: 0, ")) << quell.said();
    oscsend(port, "/board/button i 1");
    EXPECT_EQ(quell.finish(), 0) << quell.said();
    EXPECT_EQ(lines(quell.said(), "Button pressed, quitting"), 1) << quell.said();
    EXPECT_EQ(lines(quell.said(), "Board: OSC: 2 messages taken, 1 ignored (unknown or malformed)"),
              1)
        << quell.said();
}

// The first frame of the line outputs that a real-time run's first late block left to the
// PRU program (the --sim-record file's late-block lines), less the serial port's frame; the
// whole output when no block was late. A late block reads inputs the PRU program has begun
// to overwrite, so an effect with a memory, like the compressor, goes on differently.
size_t untilFirstLate(const std::string& record, size_t frames) {
    const auto late = recorded(record, "late-block", 0);
    return late.empty() ? frames : size_t(std::max(0.0, late.front().first - 2));
}

// The first frames where two outputs differ among their first `count`.
std::vector<size_t> differences(const sim::StereoFrames& a, const sim::StereoFrames& b,
                                size_t count) {
    std::vector<size_t> differ;
    for (size_t n = 0; n < count && differ.size() < 10; ++n)
        if (n >= a.frames() || n >= b.frames() || a.samples[2 * n] != b.samples[2 * n] ||
            a.samples[2 * n + 1] != b.samples[2 * n + 1])
            differ.push_back(n);
    return differ;
}

// quell played live through its page: knob 0 (threshold) turned in the page once the
// start-up delay is over, then the session replayed in lock-step. The replay's output is
// the live run's, bit for bit, wherever no block of the live run was late. Blocks of 32
// frames, of which a loaded host makes fewer late than of 16.
TEST_F(BoardControls, AKnobTurnedInThePageReachesQuellAndTheSessionReplaysBitExactInLockStep) {
    const std::vector<std::string> common =
        cat({"-p", "32", "--sim-input", signal(12.5)}, e2e::kUnityGains);
    const std::string live = dir.path("live.wav"), controls = dir.path("controls.txt"),
                      record = dir.path("record.txt");
    const int http = freeTcpPort();
    Live board(registry(), cat(cat({QUELL_BIN}, common),
                               {"--sim-panel=" + std::to_string(http), "--sim-output", live,
                                "--sim-record-controls", controls, "--sim-record", record}));
    const std::string url = "http://127.0.0.1:" + std::to_string(http) + "/";
    ASSERT_TRUE(board.waitFor("  control page: ")) << board.said();
    EXPECT_EQ(lines(board.said(), "  control page: " + url), 1) << board.said();
    // The delay ends at 10.7 s with blocks of 32 frames.
    std::string page = headless::pageDocument(url + "?at=11&knob=0:0.8&wait=11.5");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find(">threshold</div>"), std::string::npos);
    EXPECT_NE(page.find(">mix</div>"), std::string::npos);
    ASSERT_EQ(board.finish(), 0) << board.said();
    EXPECT_EQ(lines(board.said(), "Startup Delay Expired"), 1);
    EXPECT_NE(board.said().find("\nKNOB is ACTIVE: 0, "), std::string::npos) << board.said();
    const long late = lateBlocks(board.said());
    ASSERT_GE(late, 0) << board.said();
    EXPECT_EQ(recorded(record, "late-block", 0).size(), size_t(late));

    // One change, at the buffer switch after the page sent it.
    std::vector<std::string> recordedLines;
    {
        std::ifstream file(controls);
        for (std::string line; std::getline(file, line);)
            recordedLines.push_back(line);
    }
    ASSERT_EQ(recordedLines.size(), 2u) << e2e::readFile(controls);
    EXPECT_EQ(recordedLines[0], "# seconds kind channel value");
    const size_t kind = recordedLines[1].find(' ');
    EXPECT_EQ(recordedLines[1].substr(kind), " analog 0 0.8");
    EXPECT_GE(std::atof(recordedLines[1].c_str()), 11.0);

    // The replay, in lock-step, applies the change at the same frame...
    const std::string replay = dir.path("replay.wav"), again = dir.path("again.txt");
    Result r = quell(cat(common, {"--sim-controls", controls, "--sim-output", replay,
                                  "--sim-record-controls", again}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("KNOB is ACTIVE: 0, "), std::string::npos);
    EXPECT_EQ(e2e::readFile(again), e2e::readFile(controls));
    // ...and gives the live run's output up to its first late block: all of it when none
    // was late.
    const sim::StereoFrames a = wav(live), b = wav(replay);
    EXPECT_EQ(a.frames(), b.frames());
    EXPECT_EQ(differences(a, b, untilFirstLate(record, a.frames())), std::vector<size_t>{})
        << late << " late blocks";
    if (late == 0)
        EXPECT_TRUE(e2e::readFile(replay) == e2e::readFile(live));
}

// The analog-digital example: digital line 0 an output that blinks, line 1 an input, an LFO
// on analog output 0. The page's lamps and bars show what the --sim-record file says the
// board had at the frame the page shows; the button pressed in the page stops the program.
TEST_F(BoardControls, ThePageShowsTheProgramsOutputsAndItsButtonStopsTheProgram) {
    const int http = freeTcpPort();
    const std::string record = dir.path("record.txt");
    Live program(registry(), {EXAMPLE_ANALOG_DIGITAL, "--sim-seconds", "30",
                              "--sim-panel=" + std::to_string(http), "--sim-record", record});
    ASSERT_TRUE(program.waitFor("  control page: ")) << program.said();
    const std::string url = "http://127.0.0.1:" + std::to_string(http) + "/";
    std::vector<std::string> pages;
    for (const char* query : {"?wait=1.2", "?wait=1.7", "?wait=2.3"})
        pages.push_back(headless::pageDocument(url + query));
    std::string last = headless::pageDocument(url + "?at=2.5&press=1&wait=20");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(attribute(last, "button", "class"), "down");
    EXPECT_EQ(program.finish(), 0) << program.said();
    EXPECT_EQ(lines(program.said(), "Button pressed, quitting"), 1) << program.said();
    EXPECT_EQ(lines(program.said(), "  control page: " + url), 1);

    const auto blink = recorded(record, "digital", 0);
    const auto lfo = recorded(record, "analog-out", 0);
    ASSERT_GT(blink.size(), 10u);
    ASSERT_GT(lfo.size(), 1000u);
    for (const std::string& page : pages) {
        ASSERT_FALSE(page.empty());
        const double frame = std::atof(attribute(page, "report", "data-frame").c_str());
        EXPECT_GT(frame, 44100.0);
        EXPECT_EQ(attribute(page, "line0", "class"), "line out");
        EXPECT_EQ(attribute(page, "line1", "class"), "line in");
        EXPECT_EQ(attribute(page, "line15", "class"), "line in");
        // The serial port's frame either side of the snapshot.
        const std::vector<std::string> level = valuesOver(blink, frame - 2, frame + 2);
        const std::string shown = attribute(page, "line0", "data-level");
        EXPECT_NE(std::find(level.begin(), level.end(), shown), level.end())
            << "lamp " << shown << " at frame " << frame;
        const std::vector<std::string> bar = valuesOver(lfo, frame - 2, frame + 2);
        const std::string value = attribute(page, "outputs0", "data-value");
        bool found = false;
        for (const std::string& v : bar)
            found = found || std::atof(v.c_str()) == std::atof(value.c_str());
        EXPECT_TRUE(found) << "bar " << value << " at frame " << frame;
        EXPECT_EQ(attribute(page, "outputs1", "data-value"), "0");
        // The built-in test signal plays through.
        EXPECT_GT(std::atof(attribute(page, "meters0", "data-value").c_str()), 0.0);
        EXPECT_GT(std::atof(attribute(page, "meters2", "data-value").c_str()), 0.0);
    }
}

} // namespace
