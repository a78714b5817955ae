// civetweb behind the control page: "/" is the page, "/ws" the WebSocket,
// "/wait?seconds=S&page=ID" answers once page ID shows the board at time S or later (so that
// a headless browser's load event, and what it dumps or shoots, show the board there).

#include "board/ControlPanel.h"

#include "board/AudioFiles.h"
#include "board/ControlFile.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace sim {

extern const char kPanelHtml[];

namespace {

constexpr auto kSendInterval = std::chrono::milliseconds(50);
constexpr auto kScopeProbeInterval = std::chrono::seconds(2);
constexpr int kWaitLimitSeconds = 120;
constexpr size_t kWaitingPages = 64;

// Whether something accepts TCP connections on 127.0.0.1:port (a short, bounded try).
bool tcpServing(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool serving = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!serving && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        serving = poll(&waiting, 1, 100) == 1 &&
                  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
    return serving;
}

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    out += '"';
}

template <class T, class Format>
void appendArray(std::string& out, const T* values, int count, Format format) {
    out += '[';
    char text[32];
    for (int i = 0; i < count; ++i) {
        snprintf(text, sizeof text, i ? ",%.6f" : "%.6f", format(values[i]));
        out += text;
    }
    out += ']';
}

ControlPanel* panelOf(const mg_connection* conn) {
    return static_cast<ControlPanel*>(mg_get_user_data(mg_get_context(conn)));
}
int pageHandler(mg_connection* conn, void*) {
    return panelOf(conn)->servePage(conn);
}
int waitHandler(mg_connection* conn, void*) {
    return panelOf(conn)->serveWait(conn);
}
int wsConnect(const mg_connection* conn, void*) {
    return panelOf(conn)->acceptsOrigin(mg_get_header(conn, "Origin")) ? 0 : 1;
}
void wsReady(mg_connection* conn, void*) {
    panelOf(conn)->opened(conn);
}
int wsData(mg_connection* conn, int flags, char* data, size_t length, void*) {
    const int opcode = flags & 0x0f;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT)
        panelOf(conn)->received(std::string(data, length));
    return 1;
}
void wsClose(const mg_connection* conn, void*) {
    panelOf(conn)->closed(conn);
}

} // namespace

std::string stateJson(const BoardSnapshot& s, bool scope) {
    char head[512];
    snprintf(head, sizeof head,
             "{\"type\":\"state\",\"frame\":%llu,\"seconds\":%.6f,\"wall\":%.6f,"
             "\"realtime\":%s,\"late\":%llu,\"live\":%s,\"jack\":[%llu,%llu,%llu,%llu],"
             "\"digital\":%u,\"outputs\":%u,\"led\":%d,\"button\":%d,\"scope\":%s,",
             (unsigned long long)s.frame, double(s.frame) / kBoardSampleRate, s.wallSeconds,
             s.realtime ? "true" : "false", (unsigned long long)s.lateBlocks,
             s.live ? "true" : "false", (unsigned long long)s.jackUnderrunsOut,
             (unsigned long long)s.jackUnderrunsIn, (unsigned long long)s.jackOverrunsIn,
             (unsigned long long)s.jackOverrunsOut, unsigned(s.digitalLevels),
             unsigned(s.digitalOutputs), s.led ? 1 : 0, s.button ? 1 : 0, scope ? "true" : "false");
    std::string out = head;
    auto level = [](float v) { return double(v); };
    out += "\"analogIn\":";
    appendArray(out, s.analogIn, 8, level);
    // As the --sim-record file gives them.
    out += ",\"analogOut\":";
    appendArray(out, s.analogOut, 8, [](uint16_t code) { return code / 65535.0; });
    out += ",\"inPeak\":";
    appendArray(out, s.inPeak, 2, level);
    out += ",\"outPeak\":";
    appendArray(out, s.outPeak, 2, level);
    return out + "}";
}

ControlPanel::ControlPanel(ControlSource& source, std::array<std::string, 8> labels)
    : source_(source), labels_(std::move(labels)), snapshots_(64) {}

ControlPanel::~ControlPanel() {
    stop();
}

bool ControlPanel::start(int port, std::string& error) {
    port_ = port;
    mg_init_library(MG_FEATURES_WEBSOCKET);
    const std::string ports = "127.0.0.1:" + std::to_string(port);
    // As the scope viewer's: a connection that sends no request within a second is closed and
    // none is kept alive, so idle connections cannot hold every worker thread.
    // clang-format off: one option's name and value a line
    const char* options[] = {"listening_ports", ports.c_str(),
                             "num_threads", "64",
                             "request_timeout_ms", "1000",
                             "enable_keep_alive", "no",
                             nullptr};
    // clang-format on
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; }; // quiet
    context_ = mg_start(&callbacks, this, options);
    if (!context_) {
        error = "cannot serve on " + ports;
        return false;
    }
    mg_set_request_handler(context_, "/$", pageHandler, nullptr);
    mg_set_request_handler(context_, "/wait$", waitHandler, nullptr);
    mg_set_websocket_handler(context_, "/ws", wsConnect, wsReady, wsData, wsClose, nullptr);
    stopping_.store(false);
    sender_ = std::thread([this] { sendLoop(); });
    return true;
}

void ControlPanel::stop() {
    stopping_.store(true);
    stateChanged_.notify_all();
    if (sender_.joinable())
        sender_.join();
    if (context_) {
        mg_stop(context_);
        context_ = nullptr;
    }
}

bool ControlPanel::acceptsOrigin(const char* origin) const {
    if (origin == nullptr)
        return true;
    const std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

bool ControlPanel::received(const std::string& text) {
    char page[33];
    double seconds;
    if (sscanf(text.c_str(), "shown %32s %lf", page, &seconds) == 2) {
        {
            std::lock_guard lock(mutex_);
            if (shown_.size() < kWaitingPages)
                shown_[page] = seconds;
        }
        stateChanged_.notify_all();
        return false;
    }
    std::vector<ControlEvent> changes;
    std::string error;
    if (text.find_first_of("\n#") != std::string::npos ||
        !parseControlFile("0 " + text, changes, error) || changes.size() != 1 ||
        changes[0].kind == ControlKind::midi)
        return false;
    std::lock_guard lock(mutex_);
    return source_.push(changes[0]);
}

int ControlPanel::servePage(mg_connection* conn) {
    const size_t length = std::strlen(kPanelHtml);
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Cache-Control: no-store\r\nContent-Length: %zu\r\n\r\n",
              length);
    mg_write(conn, kPanelHtml, length);
    return 200;
}

int ControlPanel::serveWait(mg_connection* conn) {
    const mg_request_info* info = mg_get_request_info(conn);
    char seconds[32] = "0", page[33] = "";
    if (info->query_string) {
        const size_t length = std::strlen(info->query_string);
        mg_get_var(info->query_string, length, "seconds", seconds, sizeof seconds);
        mg_get_var(info->query_string, length, "page", page, sizeof page);
    }
    const double wanted = std::strtod(seconds, nullptr);
    {
        // Until the page shows the board at that time (or, for a request of no page, until
        // the board is there).
        std::unique_lock lock(mutex_);
        stateChanged_.wait_for(lock, std::chrono::seconds(kWaitLimitSeconds), [&] {
            if (stopping_.load())
                return true;
            if (!*page)
                return boardSeconds_ >= wanted;
            auto at = shown_.find(page);
            return at != shown_.end() && at->second >= wanted;
        });
        shown_.erase(page);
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

std::string ControlPanel::helloMessage() const {
    std::string out =
        "{\"type\":\"hello\",\"scopePort\":" + std::to_string(kScopePort) + ",\"labels\":[";
    for (size_t i = 0; i < labels_.size(); ++i) {
        if (i)
            out += ',';
        appendString(out, labels_[i]);
    }
    return out + "]}";
}

void ControlPanel::opened(mg_connection* conn) {
    const std::string hello = helloMessage();
    std::lock_guard lock(mutex_);
    sockets_.insert(conn);
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, hello.data(), hello.size());
}

void ControlPanel::closed(const mg_connection* conn) {
    std::lock_guard lock(mutex_);
    sockets_.erase(const_cast<mg_connection*>(conn));
}

void ControlPanel::broadcast(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (mg_connection* conn : sockets_)
        mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

// Sends the newest snapshot to the pages at a steady pace, and looks for the viewer now
// and then.
void ControlPanel::sendLoop() {
    BoardSnapshot latest, next;
    bool fresh = false;
    auto nextProbe = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        while (snapshots_.tryPop(next)) {
            latest = next;
            fresh = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextProbe) {
            const bool serving = tcpServing(kScopePort);
            std::lock_guard lock(mutex_);
            scopeServing_ = serving;
            nextProbe = now + kScopeProbeInterval;
        }
        if (fresh) {
            fresh = false;
            bool scope;
            {
                std::lock_guard lock(mutex_);
                boardSeconds_ = double(latest.frame) / kBoardSampleRate;
                scope = scopeServing_;
            }
            stateChanged_.notify_all();
            broadcast(stateJson(latest, scope));
        }
        std::unique_lock lock(mutex_);
        stateChanged_.wait_for(lock, kSendInterval, [this] { return stopping_.load(); });
    }
}

} // namespace sim
