// The control page on its page server: "/" is the page, "/ws" the WebSocket,
// "/wait?seconds=S&page=ID" answers once page ID shows the board at time S or later (so that
// a headless browser's load event, and what it dumps or shoots, show the board there).

#include "board/ControlPanel.h"

#include "board/AudioFiles.h"
#include "board/ControlFile.h"

#include "PageJson.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sim {

// The extern is required: a const array at namespace scope would otherwise be local to this source
// file, and the page text is defined elsewhere.
extern const char kPanelHtml[];

namespace {

constexpr auto kSendInterval = std::chrono::milliseconds(50);
constexpr auto kScopeProbeInterval = std::chrono::seconds(2);
constexpr int kWaitLimitSeconds = 120;
constexpr size_t kWaitingPages = 64;

// Whether something accepts TCP connections on 127.0.0.1:port (a short, bounded try).
bool tcpServing(int port) {
    // Non-blocking, so that connect returns at once and the poll below sets the time limit.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool serving = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The connection is still being made, so wait up to 100 ms for its outcome. A refused
    // connection makes the socket ready as well, which is why SO_ERROR has to be read before the
    // port counts as serving.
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

// Numbers as the page's state gives them: six decimals.
template <class T, class Format>
void appendFixed(std::string& out, const T* values, int count, Format format) {
    tarn::appendJsonArray(out, count, [&](int i) {
        char text[32];
        snprintf(text, sizeof text, "%.6f", format(values[i]));
        out += text;
    });
}

} // namespace

std::string stateJson(const BoardSnapshot& s, bool scope) {
    char head[512];
    // This part ends in a comma and leaves the object open; the arrays appended below follow it
    // and the final brace closes it.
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
    appendFixed(out, s.analogIn, 8, level);
    // As the --sim-record file gives them.
    out += ",\"analogOut\":";
    // Full scale is 65535, so that code gives 1.000000 and 32768 gives 0.500008.
    appendFixed(out, s.analogOut, 8, [](uint16_t code) { return code / 65535.0; });
    out += ",\"inPeak\":";
    appendFixed(out, s.inPeak, 2, level);
    out += ",\"outPeak\":";
    appendFixed(out, s.outPeak, 2, level);
    return out + "}";
}

ControlPanel::ControlPanel(ControlSource& source, std::array<std::string, 8> labels)
    : source_(source), labels_(std::move(labels)), snapshots_(64),
      server_(kPanelHtml, {.wait = [this](const char* query) { waitUntilShown(query); },
                           .opened = [this] { return helloMessage(); },
                           .received = [this](const std::string& text) { received(text); }}) {}

// Destroying a std::thread that is still joinable terminates the program, so the sender must be
// joined here even if the owner never called stop.
ControlPanel::~ControlPanel() {
    stop();
}

// The sender starts only once the server is up, so a failed start leaves no thread behind.
// Clearing the flag lets a stopped panel start again.
bool ControlPanel::start(int port, std::string& error) {
    if (!server_.start(port, error))
        return false;
    stopping_.store(false);
    sender_ = std::thread([this] { sendLoop(); });
    return true;
}

// The flag goes up before the wake-up, so a woken sender or waiting request finds it set and
// leaves instead of sleeping on. The sender is joined before the server stops, so it never sends
// to a stopped one. The joinable test covers a repeated call and a panel that never started.
void ControlPanel::stop() {
    stopping_.store(true);
    stateChanged_.notify_all();
    if (sender_.joinable())
        sender_.join();
    server_.stop();
}

bool ControlPanel::received(const std::string& text) {
    char page[33];
    double seconds;
    // The width of 32 leaves room for the terminator in page. A report of this form only wakes the
    // waiting requests; it is no control change, hence the false.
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
    // The leading "0 " supplies the time field the parser expects, so "analog 0 0.75" is read as
    // "0 analog 0 0.75". That time is a placeholder, since the queue stamps the event when it
    // drains the source. Newlines and '#' are refused first, because the parser would take them as
    // further lines or a comment.
    if (text.find_first_of("\n#") != std::string::npos ||
        !parseControlFile("0 " + text, changes, error) || changes.size() != 1 ||
        changes[0].kind == ControlKind::midi)
        return false;
    // The ring allows a single producer, so the lock makes the server's threads take turns. A full
    // ring also returns false.
    std::lock_guard lock(mutex_);
    return source_.push(changes[0]);
}

void ControlPanel::waitUntilShown(const char* query) {
    char seconds[32] = "0", page[33] = "";
    tarn::PageServer::queryValue(query, "seconds", seconds, sizeof seconds);
    tarn::PageServer::queryValue(query, "page", page, sizeof page);
    const double wanted = std::strtod(seconds, nullptr);
    {
        // Until the page shows the board at that time (or, for a request of no page, until
        // the board is there).
        std::unique_lock lock(mutex_);
        // The condition is tested again at each wake-up: with 2.0 wanted, a page reporting 1.95
        // keeps waiting and one reporting 2.0 ends it. After the time limit the request is
        // answered all the same.
        stateChanged_.wait_for(lock, std::chrono::seconds(kWaitLimitSeconds), [&] {
            if (stopping_.load())
                return true;
            if (!*page)
                return boardSeconds_ >= wanted;
            auto at = shown_.find(page);
            return at != shown_.end() && at->second >= wanted;
        });
        // Removes the entry after a timeout too, since the map is capped and a leftover would hold
        // a place.
        shown_.erase(page);
    }
}

std::string ControlPanel::helloMessage() const {
    std::string out =
        "{\"type\":\"hello\",\"scopePort\":" + std::to_string(kScopePort) + ",\"labels\":";
    tarn::appendJsonArray(out, int(labels_.size()),
                          [&](int i) { tarn::appendJsonString(out, labels_[size_t(i)]); });
    return out + "}";
}

// Sends the newest snapshot to the pages at a steady pace, and looks for the viewer now
// and then.
void ControlPanel::sendLoop() {
    BoardSnapshot latest, next;
    bool fresh = false;
    auto nextProbe = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        // Empties the ring and keeps only the newest snapshot, so a slow round sends one state
        // rather than a backlog.
        while (snapshots_.tryPop(next)) {
            latest = next;
            fresh = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextProbe) {
            // Probed before taking the lock, because it can last 100 ms and the server's threads
            // need that mutex for messages and waits.
            const bool serving = tcpServing(kScopePort);
            std::lock_guard lock(mutex_);
            scopeServing_ = serving;
            nextProbe = now + kScopeProbeInterval;
        }
        if (fresh) {
            fresh = false;
            bool scope;
            {
                // The lock covers just the shared fields; building the JSON and sending it happen
                // outside, so slow pages do not hold up incoming changes.
                std::lock_guard lock(mutex_);
                boardSeconds_ = double(latest.frame) / kBoardSampleRate;
                scope = scopeServing_;
            }
            stateChanged_.notify_all();
            server_.sendToPages(stateJson(latest, scope));
        }
        std::unique_lock lock(mutex_);
        // A sleep that stop can cut short. Other notifications only recheck the flag and do not
        // shorten the pace.
        stateChanged_.wait_for(lock, kSendInterval, [this] { return stopping_.load(); });
    }
}

} // namespace sim
