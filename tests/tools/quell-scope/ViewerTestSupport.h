// Shared by the viewer's tests: the two signals as a triggered frame shows them, a free TCP
// port, and the live page in headless Chromium (its screenshot read back pixel by pixel, or
// its document as the page left it).
#ifndef QUELL_TESTS_TOOLS_QUELL_SCOPE_VIEWER_TEST_SUPPORT_H
#define QUELL_TESTS_TOOLS_QUELL_SCOPE_VIEWER_TEST_SUPPORT_H

#include "ChildProcess.h"
#include "FreeTcpPort.h"
#include "HeadlessChromium.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline constexpr int kPeriod = 200;
inline constexpr float kSine = 0.8f;
inline constexpr float kSquare = 0.5f;
inline constexpr int kWidth = 800;

// The two signals at point i of a frame triggered on the sine's rising crossing of 0 at
// point 400 (half of 800).
inline float sineAt(int i) {
    return kSine * std::sin(2.0f * float(M_PI) * float(((i - 400) % kPeriod + kPeriod) % kPeriod) /
                            float(kPeriod));
}
// The sine at column x of a canvas kWidth wide showing a frame of `points` points, triggered
// at point points / 2.
inline float sineAtColumn(int x, int points) {
    double p = double(x) * points / kWidth - points / 2;
    return kSine * float(std::sin(2.0 * M_PI * p / kPeriod));
}
inline float squareAt(int i) {
    return ((i - 400) % kPeriod + kPeriod) % kPeriod < kPeriod / 2 ? kSquare : -kSquare;
}

// Whether some socket of this machine is bound to UDP `port` (read from /proc/net/udp, so
// that looking does not take the port from the program that is about to bind it).
inline bool udpPortBound(int port) {
    std::ifstream table("/proc/net/udp");
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::string line, slot, local;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        if (fields >> slot >> local && local.size() > 5 &&
            local.compare(local.size() - 5, 5, suffix) == 0)
            return true;
    }
    return false;
}

// Waits (a minute at most, for a loaded host) until every port of `ports` is bound, or
// with `bound` false until none is.
inline bool waitForUdpPorts(const std::vector<int>& ports, bool bound = true) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int port : ports) {
        while (udpPortBound(port) != bound) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};

inline bool readPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

using ColourTest = bool (*)(const unsigned char*);
inline bool green(const unsigned char* p) {
    return p[1] > 180 && p[0] < 120 && p[2] < 120;
}
inline bool magenta(const unsigned char* p) {
    return p[0] > 180 && p[2] > 180 && p[1] < 150;
}

// The share of sampled columns where the trace's colour lies within 3 rows of the curve,
// the curve's value v drawn at row top + h/2 - v h/2.
template <typename Curve>
inline double traceMatch(const Picture& picture, int top, int h, Curve curve, ColourTest colour,
                         bool skipEdges) {
    int sampled = 0, matched = 0;
    for (int x = 2; x < kWidth - 2; x += 3) {
        if (skipEdges && (x % 100 <= 3 || x % 100 >= 97))
            continue;
        ++sampled;
        int y = top + int(std::lround(h / 2.0 - curve(x) * h / 2.0));
        for (int dy = -3; dy <= 3; ++dy) {
            int row = y + dy;
            if (row >= 0 && row < picture.height && colour(picture.at(x, row))) {
                ++matched;
                break;
            }
        }
    }
    return sampled ? double(matched) / sampled : 0.0;
}

// One screenshot of the page at `query`, taken once its load event (held by ?wait) fires.
inline bool screenshot(int http, const std::string& query, const std::string& shot,
                       Picture& picture) {
    std::remove(shot.c_str());
    return headless::screenshotOf("http://127.0.0.1:" + std::to_string(http) + "/" + query, shot) &&
           readPng(shot, picture) && picture.width >= kWidth && picture.height >= 400;
}

// The page's document at `query` once its load event fires; empty when Chromium failed.
inline std::string pageDocument(int http, const std::string& query) {
    return headless::pageDocument("http://127.0.0.1:" + std::to_string(http) + "/" + query);
}

// The inner HTML of the element whose id is `id` in `document`, up to its first closing
// tag of a div; "(no id)" when there is none.
inline std::string elementText(const std::string& document, const std::string& id) {
    size_t at = document.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(no " + id + ")";
    size_t begin = document.find('>', at) + 1;
    return document.substr(begin, document.find("</div>", begin) - begin);
}

#endif
