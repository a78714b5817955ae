// The live view on its page server: "/" is the page, "/ws" the WebSocket, "/wait" answers once
// the page has been sent a number of frames (so that a headless browser's load event, and
// its screenshot, come after the traces are drawn).

#include "WebServer.h"

#include "PageJson.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quellscope {

// Carries scope traffic to browser pages as JSON and page controls back to the scope client. The
// listener callbacks push state and frame messages through the page server, whose hooks lead back
// here: a newly opened page gets the current state, and received text becomes a setting or slider
// change. A wait request sleeps on the condition variable until onFrame has counted enough sent
// frames under mutex_.
extern const char kPageHtml[];

namespace {

constexpr int64_t kMinFrameIntervalUs = 33000; // about 30 frames a second to the page
constexpr int kWaitLimitSeconds = 20;

// Steady clock, so that a change of the system time can neither hold frames back nor let a burst
// through.
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Eleven ints and two %g values fit the buffer with room to spare; a longer list must still fit,
// because snprintf cuts the text silently and the JSON would lose its closing brace.
void appendSettings(std::string& out, const Settings& s) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"frameWidth\":%d,\"plotMode\":%d,\"triggerMode\":%d,\"triggerChannel\":%d,"
                  "\"triggerDir\":%d,\"triggerLevel\":%g,\"xOffset\":%d,\"upSampling\":%d,"
                  "\"downSampling\":%d,\"holdOff\":%g,\"FFTLength\":%d,\"FFTXAxis\":%d,"
                  "\"FFTYAxis\":%d}",
                  s.frameWidth, s.plotMode, s.triggerMode, s.triggerChannel, s.triggerDir,
                  static_cast<double>(s.triggerLevel), s.xOffset, s.upSampling, s.downSampling,
                  static_cast<double>(s.holdOff), s.FFTLength, s.FFTXAxis, s.FFTYAxis);
    out += text;
}

void appendSlider(std::string& out, const Slider& s) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"index\":%d,\"min\":%g,\"max\":%g,\"step\":%g,\"value\":%g,\"name\":", s.index,
                  static_cast<double>(s.min), static_cast<double>(s.max),
                  static_cast<double>(s.step), static_cast<double>(s.value));
    out += text;
    // The name has no length limit and may need escaping, so it bypasses the fixed buffer.
    tarn::appendJsonString(out, s.name);
    out += '}';
}

} // namespace

std::string frameJson(const Frame& frame) {
    std::string out = "{\"type\":\"frame\",\"number\":" + std::to_string(frame.number) +
                      ",\"channels\":" + std::to_string(frame.channels) +
                      ",\"points\":" + std::to_string(frame.points) + ",\"rate\":";
    tarn::appendJsonNumber(out, frame.sampleRate);
    out += ",\"settings\":";
    appendSettings(out, frame.settings);
    out += ",\"values\":";
    tarn::appendJsonArray(out, frame.channels, [&](int c) {
        tarn::appendJsonArray(out, frame.points, [&](int i) {
            // The flat values become one inner array per channel: with 1280 points, channel 1
            // starts at index 1280. The frame must hold channels * points values.
            tarn::appendJsonNumber(out, frame.values[static_cast<size_t>(c * frame.points + i)]);
        });
    });
    return out + "}";
}

WebServer::WebServer(ScopeClient& client)
    : client_(client),
      server_(kPageHtml, {.wait = [this](const char* query) { waitForFrames(query); },
                          .opened = [this] { return stateMessage(); },
                          .received = [this](const std::string& text) { received(text); }}) {}

WebServer::~WebServer() {
    server_.stop();
}

bool WebServer::start(int port) {
    std::string error;
    if (server_.start(port, error))
        return true;
    std::fprintf(stderr, "quell-scope: %s\n", error.c_str());
    return false;
}

// Until `frames` more frames (1 unless the query says) have been sent to the pages.
void WebServer::waitForFrames(const char* query) {
    char count[16] = "1";
    tarn::PageServer::queryValue(query, "frames", count, sizeof count);
    uint64_t wanted = std::strtoull(count, nullptr, 10);
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the moment of the request: with 10 frames sent and frames=3, the target is 13. A
    // count of 0 returns at once.
    uint64_t target = sentFrames_ + wanted;
    // Waiting releases the lock, so onFrame can count. After the limit it returns anyway, so a
    // silent scope delays the answer but cannot block it forever.
    framesSent_.wait_for(lock, std::chrono::seconds(kWaitLimitSeconds),
                         [&] { return sentFrames_ >= target; });
}

std::string WebServer::stateMessage() const {
    std::string out =
        "{\"type\":\"state\",\"channels\":" + std::to_string(client_.channels()) + ",\"rate\":";
    tarn::appendJsonNumber(out, client_.sampleRate());
    out += ",\"settings\":";
    appendSettings(out, client_.settings());
    out += ",\"sliders\":";
    // One copy serves both the size and the elements, so a slider change meanwhile cannot put them
    // out of step.
    const std::vector<Slider> sliders = client_.sliders();
    tarn::appendJsonArray(out, int(sliders.size()),
                          [&](int i) { appendSlider(out, sliders[size_t(i)]); });
    return out + "}";
}

void WebServer::received(const std::string& text) {
    std::string name, value;
    if (tarn::jsonField(text, "setting", name) && tarn::jsonField(text, "value", value)) {
        client_.change(name, value);
        return;
    }
    std::string index;
    if (tarn::jsonField(text, "slider", index) && tarn::jsonField(text, "value", value))
        client_.changeSlider(std::atoi(index.c_str()), std::strtof(value.c_str(), nullptr));
}

// The arguments go unused because stateMessage asks the client, whose getters must already give
// the new values by now.
void WebServer::onSetup(int, float, int) {
    server_.sendToPages(stateMessage());
}

void WebServer::onSlider(const Slider&) {
    server_.sendToPages(stateMessage());
}

void WebServer::onFrame(const Frame& frame) {
    int64_t now = nowUs();
    // Without pages nothing is built or counted, so a wait lasts until a page is connected.
    if (!server_.hasPages())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Frames that come too soon are dropped, not queued: 20 ms after the last send is skipped,
        // 33 ms passes.
        if (now - lastSendUs_ < kMinFrameIntervalUs)
            return;
        lastSendUs_ = now;
    }
    server_.sendToPages(frameJson(frame));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted only after the send, so a woken waiter knows the frame was handed to the page
        // server. The lock is not held while sending.
        ++sentFrames_;
    }
    framesSent_.notify_all();
}

} // namespace quellscope
