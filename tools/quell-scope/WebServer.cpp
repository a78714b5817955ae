// civetweb behind the live view: "/" is the page, "/ws" the WebSocket, "/wait" answers once
// the page has been sent a number of frames (so that a headless browser's load event, and
// its screenshot, come after the traces are drawn).

#include "WebServer.h"

#include <civetweb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quellscope {

extern const char kPageHtml[];

namespace {

constexpr int64_t kMinFrameIntervalUs = 33000; // about 30 frames a second to the page
constexpr int kWaitLimitSeconds = 20;
constexpr char kWorkerThreads[] = "64";
constexpr char kRequestTimeoutMs[] = "1000";

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void appendNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    out += text;
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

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
    appendString(out, s.name);
    out += '}';
}

// The text after "key": in a flat JSON object, as a string (quoted) or a number.
bool jsonField(const std::string& text, const char* key, std::string& value) {
    std::string pattern = std::string("\"") + key + "\":";
    size_t at = text.find(pattern);
    if (at == std::string::npos)
        return false;
    at += pattern.size();
    if (at < text.size() && text[at] == '"') {
        size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            return false;
        value = text.substr(at + 1, end - at - 1);
        return true;
    }
    size_t end = text.find_first_of(",}", at);
    value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return !value.empty();
}

WebServer* serverOf(const mg_connection* conn) {
    return static_cast<WebServer*>(mg_get_user_data(mg_get_context(conn)));
}

int pageHandler(mg_connection* conn, void*) {
    return serverOf(conn)->servePage(conn);
}
int waitHandler(mg_connection* conn, void*) {
    return serverOf(conn)->serveWait(conn);
}
int wsConnect(const mg_connection* conn, void*) {
    return serverOf(conn)->acceptsOrigin(mg_get_header(conn, "Origin")) ? 0 : 1;
}
void wsReady(mg_connection* conn, void*) {
    serverOf(conn)->opened(conn);
}
int wsData(mg_connection* conn, int flags, char* data, size_t length, void*) {
    int opcode = flags & 0x0f;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT)
        serverOf(conn)->received(std::string(data, length));
    return 1;
}
void wsClose(const mg_connection* conn, void*) {
    serverOf(conn)->closed(conn);
}

} // namespace

std::string frameJson(const Frame& frame) {
    std::string out = "{\"type\":\"frame\",\"number\":" + std::to_string(frame.number) +
                      ",\"channels\":" + std::to_string(frame.channels) +
                      ",\"points\":" + std::to_string(frame.points) + ",\"rate\":";
    appendNumber(out, frame.sampleRate);
    out += ",\"settings\":";
    appendSettings(out, frame.settings);
    out += ",\"values\":[";
    for (int c = 0; c < frame.channels; ++c) {
        out += c ? ",[" : "[";
        for (int i = 0; i < frame.points; ++i) {
            if (i)
                out += ',';
            appendNumber(out, frame.values[static_cast<size_t>(c * frame.points + i)]);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

WebServer::WebServer(ScopeClient& client) : client_(client) {}

WebServer::~WebServer() {
    if (context_)
        mg_stop(context_);
}

bool WebServer::start(int port) {
    port_ = port;
    mg_init_library(MG_FEATURES_WEBSOCKET);
    std::string ports = "127.0.0.1:" + std::to_string(port);
    // Each connection holds one of civetweb's worker threads while it waits for its request,
    // and each open page holds one for its WebSocket. A connection that sends no request
    // within kRequestTimeoutMs is closed and no connection is kept alive after its answer, so
    // however many connections stand idle, a request waits a few time-outs at most.
    // clang-format off: one option's name and value a line
    const char* options[] = {"listening_ports", ports.c_str(),
                             "num_threads", kWorkerThreads,
                             "request_timeout_ms", kRequestTimeoutMs,
                             "enable_keep_alive", "no",
                             nullptr};
    // clang-format on
    mg_callbacks callbacks{};
    context_ = mg_start(&callbacks, this, options);
    if (!context_) {
        std::fprintf(stderr, "quell-scope: cannot serve on %s\n", ports.c_str());
        return false;
    }
    mg_set_request_handler(context_, "/$", pageHandler, nullptr);
    mg_set_request_handler(context_, "/wait$", waitHandler, nullptr);
    mg_set_websocket_handler(context_, "/ws", wsConnect, wsReady, wsData, wsClose, nullptr);
    return true;
}

bool WebServer::acceptsOrigin(const char* origin) const {
    if (origin == nullptr)
        return true;
    std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

int WebServer::servePage(mg_connection* conn) {
    size_t length = std::strlen(kPageHtml);
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Cache-Control: no-store\r\nContent-Length: %zu\r\n\r\n",
              length);
    mg_write(conn, kPageHtml, length);
    return 200;
}

int WebServer::serveWait(mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    char count[16] = "1";
    if (info->query_string)
        mg_get_var(info->query_string, std::strlen(info->query_string), "frames", count,
                   sizeof count);
    uint64_t wanted = std::strtoull(count, nullptr, 10);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t target = sentFrames_ + wanted;
        framesSent_.wait_for(lock, std::chrono::seconds(kWaitLimitSeconds),
                             [&] { return sentFrames_ >= target; });
    }
    // A 1x1 transparent GIF.
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0,    0x80, 0, 0,    0, 0,
        0,    0xff, 0xff, 0xff, 0x21, 0xf9, 4, 1, 0, 0,    0,    0, 0x2c, 0, 0,
        0,    0,    1,    0,    1,    0,    0, 2, 2, 0x44, 1,    0, 0x3b};
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nCache-Control: no-store\r\n"
              "Content-Length: %zu\r\n\r\n",
              sizeof gif);
    mg_write(conn, gif, sizeof gif);
    return 200;
}

std::string WebServer::stateMessage() const {
    std::string out =
        "{\"type\":\"state\",\"channels\":" + std::to_string(client_.channels()) + ",\"rate\":";
    appendNumber(out, client_.sampleRate());
    out += ",\"settings\":";
    appendSettings(out, client_.settings());
    out += ",\"sliders\":[";
    bool first = true;
    for (const Slider& s : client_.sliders()) {
        if (!first)
            out += ',';
        first = false;
        appendSlider(out, s);
    }
    out += "]}";
    return out;
}

void WebServer::opened(mg_connection* conn) {
    std::string state = stateMessage();
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.insert(conn);
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, state.data(), state.size());
}

void WebServer::closed(const mg_connection* conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(const_cast<mg_connection*>(conn));
}

void WebServer::received(const std::string& text) {
    std::string name, value;
    if (jsonField(text, "setting", name) && jsonField(text, "value", value)) {
        client_.change(name, value);
        return;
    }
    std::string index;
    if (jsonField(text, "slider", index) && jsonField(text, "value", value))
        client_.changeSlider(std::atoi(index.c_str()), std::strtof(value.c_str(), nullptr));
}

void WebServer::broadcast(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (mg_connection* conn : sockets_)
        mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

void WebServer::onSetup(int, float, int) {
    broadcast(stateMessage());
}

void WebServer::onSlider(const Slider&) {
    broadcast(stateMessage());
}

void WebServer::onFrame(const Frame& frame) {
    int64_t now = nowUs();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sockets_.empty() || now - lastSendUs_ < kMinFrameIntervalUs)
            return;
        lastSendUs_ = now;
    }
    broadcast(frameJson(frame));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++sentFrames_;
    }
    framesSent_.notify_all();
}

} // namespace quellscope
