// The viewer against a scope logging a sine (channel 0) and a square (channel 1), without
// the board: its command line and its batch output.

#include "ChildProcess.h"
#include "HttpProbe.h"
#include "LoopbackPeer.h"
#include "OscBytes.h"
#include "OscTools.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class ViewerTest : public testing::Test {
protected:
    std::vector<std::string> viewer(std::vector<std::string> extra) {
        // Under `timeout`, so that a test that dies cannot leave the viewer running.
        std::vector<std::string> arguments{"timeout",
                                           "300",
                                           QUELL_SCOPE,
                                           "--control-port",
                                           std::to_string(control),
                                           "--client-port",
                                           std::to_string(client),
                                           "--frame-port",
                                           std::to_string(frames)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // Starts the viewer with `extra` and waits until it listens on both of its ports, so
    // that the scope's set-up message finds it however slow the host is.
    std::unique_ptr<ChildProcess> startViewer(std::vector<std::string> extra) {
        auto started = std::make_unique<ChildProcess>(viewer(std::move(extra)));
        EXPECT_TRUE(waitForUdpPorts({client, frames})) << "the viewer does not listen";
        return started;
    }
    // Starts the live view on `http` (with `extra`) and waits for its line that says so.
    std::unique_ptr<ChildProcess> startLive(int http, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--http-port", std::to_string(http)});
        auto live = std::make_unique<ChildProcess>(viewer(std::move(extra)));
        std::string line;
        EXPECT_TRUE(live->readLine(line, 60000));
        EXPECT_EQ(line, "quell-scope: serving http://127.0.0.1:" + std::to_string(http) + "/");
        return live;
    }
    // Starts the scope program (the viewer listening); waits for its first line.
    void startSignal() {
        signal = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", SCOPE_SIGNAL, std::to_string(control),
                                     std::to_string(client), std::to_string(frames)});
        std::string line;
        ASSERT_TRUE(signal->readLine(line, 60000));
        EXPECT_EQ(line, "ready started");
    }
    // The next "setting <name> ..." line of the scope program naming `name`.
    std::string nextSetting(const std::string& name, int timeoutMs = 10000) {
        std::string line;
        while (signal->readLine(line, timeoutMs)) {
            if (line.rfind("setting " + name + " ", 0) == 0)
                return line;
        }
        return {};
    }

    int control = LoopbackPeer::freePort();
    int client = LoopbackPeer::freePort();
    int frames = LoopbackPeer::freePort();
    std::unique_ptr<ChildProcess> signal;
};

TEST_F(ViewerTest, TheCommandLineRefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string firstLine;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--bogus"}, 2, "quell-scope: unknown option --bogus"},
        {{"--frame-width"}, 2, "quell-scope: --frame-width needs a value"},
        {{"--frame-width", "wide"}, 2, "quell-scope: bad value for --frame-width: wide"},
        {{"--trigger-level", "0.5x"}, 2, "quell-scope: bad value for --trigger-level: 0.5x"},
        {{"--http-port", "70000"}, 2, "quell-scope: bad value for --http-port: 70000"},
        {{"--frames", "0"}, 2, "quell-scope: bad value for --frames: 0"},
        {{"--png", ""}, 2, "quell-scope: bad value for --png: "},
        {{"--sample-rate", "0"}, 2, "quell-scope: bad value for --sample-rate: 0"},
        {{"--text", "--frames", "1", "--timeout", "0.3"}, 1, "quell-scope: 0 of 1 frames in 0.3 s"},
        {{"--text", "--timeout", "0.3"},
         1,
         "quell-scope: 0 frames in 0.3 s, then --timeout ended it"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        std::string errors = testing::TempDir() + "viewer-errors.txt";
        std::vector<std::string> arguments = viewer(c.arguments);
        // Standard error into a file, through the shell-free spawn: use sh only to redirect.
        std::string command;
        for (const std::string& a : arguments)
            command += "'" + a + "' ";
        command += "2>'" + errors + "' >/dev/null";
        int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::ifstream in(errors);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, c.firstLine);
    }
    ChildProcess help({QUELL_SCOPE, "--help"});
    std::string line;
    ASSERT_TRUE(help.readLine(line));
    EXPECT_EQ(line, "Usage: quell-scope [options]");
}

TEST_F(ViewerTest, BatchTextShowsTriggeredFrames) {
    auto text = startViewer({"--frame-width", "800", "--trigger-mode", "1", "--text", "--frames",
                             "3", "--timeout", "120"});
    startSignal();
    std::vector<std::string> lines;
    std::string line;
    while (text->readLine(line, 120000))
        lines.push_back(line);
    EXPECT_EQ(text->wait(), 0);
    ASSERT_EQ(lines.size(), 3u * (kWidth + 2));
    // The last frame: every point of both channels on the expected curves.
    size_t first = 2 * (kWidth + 2);
    EXPECT_EQ(lines[first], "# frame 3 channels 2 points 800");
    for (int i = 0; i < kWidth; ++i) {
        std::istringstream values(lines[first + 1 + size_t(i)]);
        float sine, square;
        values >> sine >> square;
        ASSERT_NEAR(sine, sineAt(i), 1e-5f) << i;
        ASSERT_EQ(square, squareAt(i)) << i;
    }
    EXPECT_EQ(lines[first + kWidth + 1], "");
}

TEST_F(ViewerTest, BatchTextStopsAtTheFramesAskedFor) {
    // 128 points: a frame every 3 ms, so that several wait together at each of the viewer's
    // reads; only the first is printed.
    auto text =
        startViewer({"--frame-width", "128", "--text", "--frames", "1", "--timeout", "120"});
    startSignal();
    std::vector<std::string> lines;
    std::string line;
    while (text->readLine(line, 120000))
        lines.push_back(line);
    EXPECT_EQ(text->wait(), 0);
    ASSERT_EQ(lines.size(), 128u + 2);
    EXPECT_EQ(lines.front(), "# frame 1 channels 2 points 128");
    EXPECT_EQ(lines.back(), "");
}

TEST_F(ViewerTest, TheViewersSettingsGiveSpectraOfBothSignals) {
    // 1024-point transforms shown on 512 points: one bin per point. The sine's 200-frame
    // period lies at bin 1024 / 200 = 5.12; the square's odd harmonics at 3 and 5 times that.
    auto text = startViewer({"--plot-mode", "1", "--fft-length", "1024", "--frame-width", "512",
                             "--text", "--frames", "2", "--timeout", "120"});
    startSignal();
    std::vector<std::string> lines;
    std::string line;
    while (text->readLine(line, 120000))
        lines.push_back(line);
    EXPECT_EQ(text->wait(), 0);
    ASSERT_EQ(lines.size(), 2u * (512 + 2));
    EXPECT_EQ(lines[514], "# frame 2 channels 2 points 512");
    std::vector<float> sine(512), square(512);
    for (int x = 0; x < 512; ++x) {
        std::istringstream values(lines[515 + size_t(x)]);
        values >> sine[x] >> square[x];
    }
    auto peak = [](const std::vector<float>& v, int from, int to) {
        int best = from;
        for (int x = from; x <= to; ++x)
            best = v[x] > v[best] ? x : best;
        return best;
    };
    EXPECT_EQ(peak(sine, 1, 511), 5);
    EXPECT_GT(sine[5], 0.6f); // most of 0.8, the rest in bin 6 (the period is off-bin)
    EXPECT_LT(sine[40], 0.01f);
    EXPECT_EQ(peak(square, 1, 511), 5);
    EXPECT_EQ(peak(square, 10, 20), 15); // third harmonic
    EXPECT_EQ(sine[0], 0.0f);            // point 0: an empty range of bins
}

TEST_F(ViewerTest, BatchPngDrawsTheLastFrame) {
    std::string path = testing::TempDir() + "scope-frame.png";
    std::remove(path.c_str());
    auto png = startViewer({"--frame-width", "800", "--trigger-mode", "1", "--png", path,
                            "--frames", "2", "--timeout", "120"});
    startSignal();
    EXPECT_EQ(png->waitFor(150000), 0);
    Picture picture;
    ASSERT_TRUE(readPng(path, picture));
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 400);

    ChildProcess quoted(viewer({"--png", "/tmp/it's.png", "--timeout", "0.2"}));
    EXPECT_NE(quoted.waitFor(10000), 0);
}

// A stop signal before the frames asked for have come draws nothing: the earlier picture
// stays as it was.
TEST_F(ViewerTest, BatchPngStoppedEarlyKeepsTheEarlierPicture) {
    std::string path = testing::TempDir() + "scope-stopped-" + std::to_string(getpid()) + ".png";
    std::ofstream(path) << "earlier";
    auto png = startViewer({"--png", path, "--frames", "1000000", "--timeout", "120"});
    startSignal();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    png->stop();
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "earlier");
    std::remove(path.c_str());
}

TEST_F(ViewerTest, TheLiveViewTakesWebSocketsFromItsOwnPageOnly) {
    int http = freeTcpPort();
    auto live = startLive(http);
    for (const OriginCase& c : originCases(http)) {
        SCOPED_TRACE(c.origin);
        std::string status = upgradeStatus(http, c.origin, 30);
        EXPECT_EQ(status.rfind("HTTP/1.1 101", 0) == 0, c.accepted) << status;
    }
}

TEST_F(ViewerTest, TheLiveViewServesItsPageWhileIdleConnectionsAreOpen) {
    int http = freeTcpPort();
    auto live = startLive(http);
    // Connections that never send a request, as a stalled client or a port scan leaves them.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(connectTcp(http));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // 20 s: far longer than the page needs, shorter than the 30 s each idle connection once
    // held a worker thread for.
    EXPECT_EQ(answerStatus(http, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 20),
              "HTTP/1.1 200 OK");
    // The viewer closes an idle connection itself: the first one reads the end of the stream.
    timeval limit{20, 0};
    setsockopt(idle[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(recv(idle[0], &byte, 1, 0), 0);
    for (int fd : idle)
        close(fd);
}

bool triggerOrange(const unsigned char* p) {
    return p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 80;
}

// Pixels of the trigger mark's colour in the box of columns x0..x1 and rows y0..y1.
int triggerPixels(const Picture& picture, int x0, int x1, int y0, int y1) {
    int found = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            found += triggerOrange(picture.at(x, y));
    }
    return found;
}

TEST_F(ViewerTest, AnOpenPageKeepsItsWebSocketPastTheRequestTimeOut) {
    // A page the user does not touch sends nothing on its WebSocket; the time-out that closes
    // idle connections must not close it, and the frames keep coming.
    int http = freeTcpPort();
    auto live = startLive(http, {"--frame-width", "800"});
    ASSERT_TRUE(waitForUdpPorts({client, frames}));
    startSignal();
    int fd = connectTcp(http);
    ASSERT_GE(fd, 0);
    std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::vector<char> chunk(1 << 16);
    auto start = std::chrono::steady_clock::now();
    long late = 0; // bytes received three time-outs after the upgrade
    while (late == 0) {
        ssize_t got = recv(fd, chunk.data(), chunk.size(), 0);
        ASSERT_GT(got, 0) << "the viewer closed the page's WebSocket";
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3))
            late += got;
    }
    close(fd);
}

TEST_F(ViewerTest, ThePageNamesItsChannelsScalesItsGridAndMarksTheTriggerPoint) {
    int http = freeTcpPort();
    auto live =
        startLive(http, {"--frame-width", "800", "--trigger-mode", "1", "--trigger-level", "0.4"});
    ASSERT_TRUE(waitForUdpPorts({client, frames}));
    startSignal();
    std::string page = pageDocument(http, "?wait=5");
    EXPECT_EQ(elementText(page, "legend"),
              "<span class=\"legend0\">channel 0</span><span class=\"legend1\">channel 1</span>");
    // 800 points at 44100 Hz over ten divisions; -1 to 1 over eight.
    EXPECT_EQ(elementText(page, "timeScale"), "1.81 ms/div");
    EXPECT_EQ(elementText(page, "amplitudeScale"), "0.25/div");
    EXPECT_NE(elementText(page, "status").find(" · 18.1 ms across"), std::string::npos);

    // The level 0.4 (row 200 - 0.4 * 200) is marked at the middle point, where the trigger put
    // the sine's rising crossing of it, and nowhere near the left edge.
    Picture picture;
    ASSERT_TRUE(
        screenshot(http, "?wait=5", std::string(SCREENSHOT_DIR) + "/scope-trigger.png", picture));
    EXPECT_GT(triggerPixels(picture, 386, 414, 114, 126), 20);
    EXPECT_EQ(triggerPixels(picture, 0, 380, 0, 399), 0);

    // An offset of 100 points, set in the page, moves the trigger point and its mark with it.
    ASSERT_TRUE(screenshot(http, "?change=xOffset:100&wait=30",
                           std::string(SCREENSHOT_DIR) + "/scope-trigger-offset.png", picture));
    EXPECT_GT(triggerPixels(picture, 486, 514, 114, 126), 20);
    EXPECT_EQ(triggerPixels(picture, 0, 480, 0, 399), 0);
    // The sine's first sample at or above 0.4 (17 samples past its rising zero) at point 500.
    auto shifted = [](int x) {
        return kSine * float(std::sin(2.0 * M_PI * (x - 500 + 17) / kPeriod));
    };
    EXPECT_GE(traceMatch(picture, 0, 400, shifted, green, false), 0.95);
}

// The viewer's next `count` messages to the scope, as oscdump prints them.
std::vector<std::string> nextMessages(OscDump& dump, size_t count) {
    std::vector<std::string> messages;
    while (messages.size() < count) {
        std::string message = dump.next(10000);
        if (message.empty())
            break;
        messages.push_back(message);
    }
    return messages;
}

// The next frame's heading in the viewer's text, the frame's lines passed over.
std::string nextFrameHeading(ChildProcess& text) {
    std::string line;
    while (text.readLine(line, 10000)) {
        if (line.rfind("# frame", 0) == 0)
            return line;
    }
    return {};
}

// The test as the scope, oscdump hearing the viewer: the viewer asks for the set-up with its
// settings, at start and a second later, until one comes; it takes the set-up that answers
// (a bundle) without a reply, and replies to a handshake's (bare) as ever.
TEST_F(ViewerTest, TheViewerAsksForTheSetupAndRepliesOnlyToAHandshake) {
    OscDump dump(control);
    auto text = startViewer({"--frame-width", "800", "--text", "--frames", "2"});
    const std::vector<std::string> settings{
        "/scope-settings/frameWidth i 800", "/scope-settings/plotMode i 0",
        "/scope-settings/triggerMode i 0",  "/scope-settings/triggerChannel i 0",
        "/scope-settings/triggerDir i 0",   "/scope-settings/triggerLevel f 0.000000",
        "/scope-settings/xOffset i 0",      "/scope-settings/upSampling i 1",
        "/scope-settings/downSampling i 1", "/scope-settings/holdOff f 0.000000",
        "/scope-settings/FFTLength i 1024", "/scope-settings/FFTXAxis i 0",
        "/scope-settings/FFTYAxis i 0",     "/scope-settings/connected i 1"};
    std::vector<std::string> asking = settings;
    asking.push_back("/scope-setup-request ");
    std::vector<std::string> replying{"/scope-setup-reply "};
    replying.insert(replying.end(), settings.begin(), settings.end());

    EXPECT_EQ(nextMessages(dump, asking.size()), asking);
    EXPECT_EQ(nextMessages(dump, asking.size()), asking);
    LoopbackPeer scope;
    using namespace oscbytes;
    scope.sendTo(client,
                 bundle({str("/scope-setup") + str(",ifi") + i32(4) + f32(44100.0f) + i32(1)}));
    // The next is the unasked settings of a second without frames, no longer asking.
    EXPECT_EQ(nextMessages(dump, settings.size()), settings);
    // The answer's four channels split the frame.
    scope.sendTo(frames, std::string(1600 * sizeof(float), '\0'));
    EXPECT_EQ(nextFrameHeading(*text), "# frame 1 channels 4 points 400");

    ASSERT_EQ(oscSend(client, {"/scope-setup", "ifi", "2", "44100", "1"}), 0);
    EXPECT_EQ(nextMessages(dump, replying.size()), replying);
    scope.sendTo(frames, std::string(1600 * sizeof(float), '\0'));
    EXPECT_EQ(nextFrameHeading(*text), "# frame 2 channels 2 points 800");
    EXPECT_EQ(text->waitFor(10000), 0);
}

// A viewer started after the scope was set up: the scope answers its request for the set-up,
// whose rate outranks --sample-rate; a scope that leaves the request unanswered ("unasked")
// has the page fall back on --sample-rate, or say that the rate is unknown.
TEST_F(ViewerTest, AViewerStartedAfterTheScopeAsksForTheRate) {
    struct Case {
        std::vector<std::string> options;
        std::string across, up, status;
    };
    struct Program {
        bool answers;
        std::vector<Case> cases;
    } scopes[] = {
        {true,
         {
             {{}, "1.81 ms/div", "0.25/div", " · 18.1 ms across"},
             {{"--sample-rate", "8000"}, "1.81 ms/div", "0.25/div", " · 18.1 ms across"},
             {{"--plot-mode", "1", "--frame-width", "512", "--fft-y-axis", "1"},
              "2.21 kHz/div",
              "12.5 dB/div",
              " · 0 to 22050 Hz"},
         }},
        {false,
         {
             {{},
              "80 samples/div",
              "0.25/div",
              " · sample rate unknown (quell-scope --sample-rate)"},
             {{"--sample-rate", "44100"}, "1.81 ms/div", "0.25/div", " · 18.1 ms across"},
             {{"--sample-rate", "44100", "--plot-mode", "1", "--frame-width", "512", "--fft-x-axis",
               "1"},
              "log, 43.1 Hz to 22.1 kHz",
              "0.125/div",
              " · 0 to 22050 Hz"},
         }},
    };
    for (const Program& scope : scopes) {
        SCOPED_TRACE(scope.answers ? "a scope that answers" : "a scope that does not answer");
        // The scope, set up with no viewer listening, waits stopped for one.
        std::vector<std::string> program{"timeout",
                                         "300",
                                         SCOPE_SIGNAL,
                                         std::to_string(control),
                                         std::to_string(client),
                                         std::to_string(frames)};
        if (!scope.answers)
            program.push_back("unasked");
        signal = std::make_unique<ChildProcess>(program);
        std::string line;
        ASSERT_TRUE(signal->readLine(line, 60000));
        ASSERT_EQ(line, "ready stopped");
        for (const Case& c : scope.cases) {
            SCOPED_TRACE(c.options.empty() ? "no options" : c.options.back());
            int http = freeTcpPort();
            std::vector<std::string> options{"--frame-width", "800"};
            options.insert(options.end(), c.options.begin(), c.options.end());
            auto live = startLive(http, options);
            std::string page = pageDocument(http, "?wait=5");
            EXPECT_EQ(elementText(page, "timeScale"), c.across);
            EXPECT_EQ(elementText(page, "amplitudeScale"), c.up);
            EXPECT_NE(elementText(page, "status").find(c.status), std::string::npos)
                << elementText(page, "status");
            live->stop();
            // The viewer outlives `timeout` for a moment; the next one needs its ports.
            ASSERT_TRUE(waitForUdpPorts({client, frames}, false));
        }
        signal->stop();
        ASSERT_TRUE(waitForUdpPorts({control}, false));
    }
}

} // namespace
