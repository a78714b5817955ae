// The viewer against a scope logging a sine (channel 0) and a square (channel 1): its
// command line, its batch output, and its live page in headless Chromium, read back pixel
// by pixel from the screenshot.

#include "ChildProcess.h"
#include "LoopbackPeer.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The period is in points, so an 800-point frame holds four. Period and amplitudes must agree with
// what the signal program logs, since the expected curves are computed from them.
constexpr int kPeriod = 200;
constexpr float kSine = 0.8f;
constexpr float kSquare = 0.5f;
constexpr int kWidth = 800;

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket never listens or connects, so the port can be bound again once it is closed.
int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The two signals at point i of a frame triggered on the sine's rising crossing of 0 at
// point 400 (half of 800).
float sineAt(int i) {
    // In C++ the remainder of a negative number is negative, so the period is added and the
    // remainder taken again. Point 350 gives -50, then 150, three quarters through the period,
    // where the sine is at -0.8.
    return kSine * std::sin(2.0f * float(M_PI) * float(((i - 400) % kPeriod + kPeriod) % kPeriod) /
                            float(kPeriod));
}
float squareAt(int i) {
    // High for the first half of each period: point 400 gives phase 0 and +0.5, point 500 gives
    // phase 100 and -0.5.
    return ((i - 400) % kPeriod + kPeriod) % kPeriod < kPeriod / 2 ? kSquare : -kSquare;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Rows are packed with three bytes a pixel. The position is not checked, so callers must keep
    // x and y inside the picture.
    const unsigned char* at(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};

// Returns false if the file cannot be opened or decoded. The first libpng call reads the header,
// which gives the size for the buffer; the second fills it.
bool readPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

using ColourTest = bool (*)(const unsigned char*);
// The colour tests accept a range, so that pixels blended with the background at a trace's edge
// can still count.
bool green(const unsigned char* p) {
    return p[1] > 180 && p[0] < 120 && p[2] < 120;
}
bool magenta(const unsigned char* p) {
    return p[0] > 180 && p[2] > 180 && p[1] < 150;
}

// The share of sampled columns where the trace's colour lies within 3 rows of the curve,
// the curve's value v drawn at row top + h/2 - v h/2.
double traceMatch(const Picture& picture, int top, int h, float (*curve)(int), ColourTest colour,
                  bool skipEdges) {
    // Column x is taken to show point x, so the frame must be kWidth points wide and drawn from
    // the picture's left edge at one pixel a point.
    int sampled = 0, matched = 0;
    for (int x = 2; x < kWidth - 2; x += 3) {
        // The square jumps every 100 columns, where the trace is a vertical line and its row is
        // ambiguous. This drops the columns within 3 of each jump.
        if (skipEdges && (x % 100 <= 3 || x % 100 >= 97))
            continue;
        ++sampled;
        // Rows count downwards, so larger values lie higher: with top 0 and h 400, 0.8 lands on
        // row 40 and -0.5 on row 300.
        int y = top + int(std::lround(h / 2.0 - curve(x) * h / 2.0));
        for (int dy = -3; dy <= 3; ++dy) {
            int row = y + dy;
            // A curve near the top or bottom can put part of the 7-row window outside the picture,
            // where at() must not be called.
            if (row >= 0 && row < picture.height && colour(picture.at(x, row))) {
                ++matched;
                break;
            }
        }
    }
    // With nothing sampled the result is 0 rather than a division by zero, so a check for a high
    // share fails.
    return sampled ? double(matched) / sampled : 0.0;
}

class ViewerTest : public testing::Test {
protected:
    // Builds the viewer's argument list with this fixture's three ports, the same ones
    // startSignal() gives the scope program, so the two can reach each other.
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
    // Starts the scope program once the viewer listens; waits for its first line.
    void startSignal() {
        signal = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", SCOPE_SIGNAL, std::to_string(control),
                                     std::to_string(client), std::to_string(frames)});
        std::string line;
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(signal->readLine(line, 10000));
        EXPECT_EQ(line, "ready started");
    }
    // The next "setting <name> ..." line of the scope program naming `name`.
    std::string nextSetting(const std::string& name, int timeoutMs = 10000) {
        // Lines that do not match are read and dropped, so settings must be asked for in the order
        // they are printed. The timeout applies to each line, not to the whole search. Returns an
        // empty string when no more lines come; startSignal() must have run first.
        std::string line;
        while (signal->readLine(line, timeoutMs)) {
            // The space after the name keeps a longer name with the same beginning from matching.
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

// Status 2 means an argument that cannot be used, 1 that the frames did not arrive in time. The
// last case starts no scope, so its 0.3 s must run out.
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
        {{"--text", "--frames", "1", "--timeout", "0.3"}, 1, "quell-scope: 0 of 1 frames in 0.3 s"},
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
        // Single quotes keep the shell from interpreting an argument, as long as the argument
        // contains none itself.
        for (const std::string& a : arguments)
            command += "'" + a + "' ";
        command += "2>'" + errors + "' >/dev/null";
        int status = std::system(command.c_str());
        // `timeout` passes on the viewer's own exit status, and gives 124 if it had to stop it.
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::ifstream in(errors);
        std::string first;
        // For --help the file is empty and the string stays empty, which checks that nothing went
        // to standard error.
        std::getline(in, first);
        EXPECT_EQ(first, c.firstLine);
    }
    // The loop discards standard output, so the help text needs a run of its own.
    ChildProcess help({QUELL_SCOPE, "--help"});
    std::string line;
    ASSERT_TRUE(help.readLine(line));
    EXPECT_EQ(line, "Usage: quell-scope [options]");
}

TEST_F(ViewerTest, BatchTextShowsTriggeredFrames) {
    ChildProcess text(viewer({"--frame-width", "800", "--trigger-mode", "1", "--text", "--frames",
                              "3", "--timeout", "20"}));
    // Gives the viewer time to open its ports before the scope program starts sending.
    usleep(200000);
    startSignal();
    std::vector<std::string> lines;
    std::string line;
    while (text.readLine(line, 20000))
        lines.push_back(line);
    EXPECT_EQ(text.wait(), 0);
    // Each frame prints a header, 800 points and a blank line, 802 lines in all, so the last of
    // three starts at index 1604.
    ASSERT_EQ(lines.size(), 3u * (kWidth + 2));
    // The last frame: every point of both channels on the expected curves.
    size_t first = 2 * (kWidth + 2);
    EXPECT_EQ(lines[first], "# frame 3 channels 2 points 800");
    for (int i = 0; i < kWidth; ++i) {
        std::istringstream values(lines[first + 1 + size_t(i)]);
        float sine, square;
        values >> sine >> square;
        // The sine gets a tolerance for rounding in its calculation and its text form. The square
        // can be compared exactly, since 0.5 has an exact binary value.
        ASSERT_NEAR(sine, sineAt(i), 1e-5f) << i;
        ASSERT_EQ(square, squareAt(i)) << i;
    }
    EXPECT_EQ(lines[first + kWidth + 1], "");
}

TEST_F(ViewerTest, BatchPngDrawsTheLastFrame) {
    std::string path = testing::TempDir() + "scope-frame.png";
    // Without this, a picture left by an earlier run could pass for this one's.
    std::remove(path.c_str());
    ChildProcess png(viewer({"--frame-width", "800", "--trigger-mode", "1", "--png", path,
                             "--frames", "2", "--timeout", "20"}));
    usleep(200000);
    startSignal();
    // Waits longer than the viewer's own 20 s limit, so that a viewer without frames can end with
    // its own error status first.
    EXPECT_EQ(png.waitFor(30000), 0);
    Picture picture;
    ASSERT_TRUE(readPng(path, picture));
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 400);

    ChildProcess quoted(viewer({"--png", "/tmp/it's.png", "--timeout", "0.2"}));
    EXPECT_NE(quoted.waitFor(10000), 0);
}

TEST_F(ViewerTest, TheLivePageDrawsBothTracesTriggeredAndItsControlsReachTheScope) {
    int http = freeTcpPort();
    ChildProcess live(viewer(
        {"--http-port", std::to_string(http), "--frame-width", "800", "--trigger-mode", "1"}));
    std::string line;
    // The viewer prints this line once it serves the page, so no fixed delay is needed before the
    // scope starts.
    ASSERT_TRUE(live.readLine(line, 10000));
    ASSERT_EQ(line, "quell-scope: serving http://127.0.0.1:" + std::to_string(http) + "/");
    startSignal();
    // Confirms that the viewer's settings reach the scope before the browser is opened.
    ASSERT_EQ(nextSetting("frameWidth"), "setting frameWidth 800");

    // mkdtemp replaces the X's in place, so this must be a writable array. The new directory keeps
    // the browser apart from any existing profile.
    char profile[] = "/tmp/quell-scope-chromium-XXXXXX";
    ASSERT_NE(mkdtemp(profile), nullptr);
    std::string shot = std::string(SCREENSHOT_DIR) + "/scope-page.png";
    std::remove(shot.c_str());
    // The window is wider than the 800-point trace, and scale factor 1 makes one page pixel one
    // picture pixel, which traceMatch relies on.
    std::vector<std::string> browser{"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     std::string("--user-data-dir=") + profile,
                                     "--window-size=820,720",
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--screenshot=" + shot};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        browser.push_back("--no-sandbox");
    // The query makes the page change holdOff to 5, which the end of the test looks for in the
    // scope program's output.
    browser.push_back("http://127.0.0.1:" + std::to_string(http) + "/?wait=10&change=holdOff:5");
    ChildProcess chromium(browser);
    EXPECT_EQ(chromium.waitFor(90000), 0);
    std::system((std::string("rm -rf '") + profile + "'").c_str());

    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    // Needed before traceMatch, which checks rows against the picture but not columns.
    ASSERT_GE(picture.width, kWidth);
    ASSERT_GE(picture.height, 400);
    // The traces must fill the top 400 rows of the page. Up to 5% of the columns may miss, and
    // only the square needs its edges skipped, as the sine has no jumps.
    EXPECT_GE(traceMatch(picture, 0, 400, sineAt, green, false), 0.95);
    EXPECT_GE(traceMatch(picture, 0, 400, squareAt, magenta, true), 0.95);
    // Shifted by a quarter period the sine does not fit: the trace is where the trigger
    // puts it, not anywhere.
    EXPECT_LT(traceMatch(
                  picture, 0, 400, [](int i) { return sineAt(i + 50); }, green, false),
              0.5);

    // The first holdOff line after the frameWidth one must already say 5; another value before it
    // would fail the test.
    EXPECT_EQ(nextSetting("holdOff"), "setting holdOff 5");
}

} // namespace
