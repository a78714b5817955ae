// The viewer's live page in headless Chromium while quell-scope-demo runs on the simulated
// board, its line inputs a sine (left) and a square (right): the screenshot's pixels lie on
// both curves where the trigger puts them, and a control changed in the page reaches the
// scope (its frames change length). The scope takes ports of the test's own
// (--sim-scope-ports), so that no other scope on the machine meets it. A viewer started after
// the program learns the sample rate by asking for the scope's set-up.

#include "ChildProcess.h"
#include "LoopbackPeer.h"
#include "OscTools.h"
#include "TempDir.h"
#include "ViewerTestSupport.h"
#include "board/AudioFiles.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Ten seconds of the two signals at 44100 Hz: a sine of 0.8 and a square of 0.5, both with a
// period of 200 frames, rising through 0 at every multiple of 200.
std::string writeSignals(const std::string& path) {
    std::vector<int16_t> frames;
    for (int n = 0; n < 441000; ++n) {
        double phase = double(n % kPeriod) / kPeriod;
        frames.push_back(int16_t(std::lround(kSine * 32767.0 * std::sin(2.0 * M_PI * phase))));
        frames.push_back(int16_t(phase < 0.5 ? 16384 : -16384));
    }
    sim::WavWriter writer;
    std::string error;
    if (!writer.open(path, error) || !writer.write(frames.data(), frames.size() / 2) ||
        !writer.finish(true, error))
        return error.empty() ? "write failed" : error;
    return {};
}

// What the board program printed so far (its messages go to standard output).
std::string boardSays(ChildProcess& board) {
    std::string text, line;
    while (board.readLine(line, 200))
        text += line + "\n";
    return text;
}

TEST(ScopeOnTheBoard, ThePageDrawsBothInputsTriggeredAndItsControlsReachTheScope) {
    std::string input = testing::TempDir() + "scope-signals.wav";
    ASSERT_EQ(writeSignals(input), "");
    int http = freeTcpPort();
    const std::string control = std::to_string(LoopbackPeer::freePort());
    const std::string client = std::to_string(LoopbackPeer::freePort());
    const std::string frames = std::to_string(LoopbackPeer::freePort());
    ChildProcess viewer({"timeout", "300", QUELL_SCOPE, "--http-port", std::to_string(http),
                         "--control-port", control, "--client-port", client, "--frame-port", frames,
                         "--frame-width", "800", "--trigger-mode", "1"});
    std::string line;
    ASSERT_TRUE(viewer.readLine(line, 10000));
    ASSERT_EQ(line, "quell-scope: serving http://127.0.0.1:" + std::to_string(http) + "/");
    // The board program's real-time registry is its own, so no other run on this machine
    // counts as another instance.
    quelltest::TempDir registry("quell-scope-registry");
    ASSERT_TRUE(registry.made());
    setenv(TARN_HOST_REGISTRY_VARIABLE, registry.dir().c_str(), 1);
    ChildProcess board({"timeout", "300", SCOPE_DEMO, "--pga-gain-left", "0", "--pga-gain-right",
                        "0", "--adc-level", "0", "--dac-level", "0", "--sim-input", input,
                        "--sim-realtime", "--sim-scope-ports",
                        control + "," + client + "," + frames});
    ASSERT_TRUE(board.running());

    // A block the loaded host finishes late loses input frames, which shows as a break in a
    // frame; the page is shot again (up to three times) until one shows unbroken traces.
    Picture picture;
    std::string shot = std::string(SCREENSHOT_DIR) + "/scope-page.png";
    double sine = 0, square = 0;
    for (int attempt = 0; attempt < 3 && (sine < 0.95 || square < 0.95); ++attempt) {
        ASSERT_TRUE(screenshot(http, "?wait=10", shot, picture)) << boardSays(board);
        sine = traceMatch(picture, 0, 400, sineAt, green, false);
        square = traceMatch(picture, 0, 400, squareAt, magenta, true);
    }
    EXPECT_GE(sine, 0.95) << boardSays(board);
    EXPECT_GE(square, 0.95);
    // A quarter period later the sine does not fit: the trace lies where the trigger puts it.
    EXPECT_LT(traceMatch(picture, 0, 400, [](int i) { return sineAt(i + 50); }, green, false), 0.5);

    // The page's time base set to 512 points: the scope's frames then hold 512 points, which
    // the page stretches over the same 800 columns, the trigger point in the middle.
    std::string changed = std::string(SCREENSHOT_DIR) + "/scope-page-512.png";
    ASSERT_TRUE(screenshot(http, "?change=frameWidth:512&wait=30", changed, picture));
    double stretched = 0;
    for (int attempt = 0; attempt < 3 && stretched < 0.95; ++attempt) {
        if (attempt)
            ASSERT_TRUE(screenshot(http, "?wait=10", changed, picture));
        stretched =
            traceMatch(picture, 0, 400, [](int x) { return sineAtColumn(x, 512); }, green, false);
    }
    EXPECT_GE(stretched, 0.95);
    EXPECT_LT(traceMatch(picture, 0, 400, sineAt, green, false), 0.5);

    board.stop();
    viewer.stop();
}

TEST(ScopeOnTheBoard, AViewerStartedAfterTheProgramShowsTheTimeAcross) {
    int http = freeTcpPort();
    const int control = LoopbackPeer::freePort();
    const int client = LoopbackPeer::freePort();
    const int frames = LoopbackPeer::freePort();
    quelltest::TempDir registry("quell-scope-registry");
    ASSERT_TRUE(registry.made());
    setenv(TARN_HOST_REGISTRY_VARIABLE, registry.dir().c_str(), 1);
    std::unique_ptr<ChildProcess> board;
    {
        // oscdump in the viewer's place hears the set-up, which nobody answers.
        OscDump dump(client);
        board = std::make_unique<ChildProcess>(std::vector<std::string>{
            "timeout", "300", SCOPE_DEMO, "--sim-realtime", "--sim-scope-ports",
            std::to_string(control) + "," + std::to_string(client) + "," + std::to_string(frames)});
        ASSERT_EQ(dump.next(60000), "/scope-setup ifi 2 44100.000000 0") << boardSays(*board);
    }
    ASSERT_TRUE(waitForUdpPorts({client}, false));
    ChildProcess viewer({"timeout", "300", QUELL_SCOPE, "--http-port", std::to_string(http),
                         "--control-port", std::to_string(control), "--client-port",
                         std::to_string(client), "--frame-port", std::to_string(frames),
                         "--frame-width", "800"});
    std::string line;
    ASSERT_TRUE(viewer.readLine(line, 10000));
    std::string page = pageDocument(http, "?wait=5");
    EXPECT_EQ(elementText(page, "timeScale"), "1.81 ms/div");
    EXPECT_NE(elementText(page, "status").find(" · 2 channels · 18.1 ms across"), std::string::npos)
        << elementText(page, "status") << boardSays(*board);
    board->stop();
    viewer.stop();
}

} // namespace
