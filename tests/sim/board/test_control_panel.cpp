// The control page's server: its WebSocket only from its own page, the page's messages as
// control changes for the next buffer switch, and the state it sends.

#include "FreeTcpPort.h"
#include "board/ControlPanel.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

namespace {

using sim::ControlEvent;
using sim::ControlKind;

struct Applied : sim::ControlTarget {
    std::vector<ControlEvent> seen;
    void apply(const ControlEvent& e) override { seen.push_back(e); }
};

std::array<std::string, 8> labels() {
    std::array<std::string, 8> l;
    for (unsigned c = 0; c < 8; ++c)
        l[c] = "analog in " + std::to_string(c);
    return l;
}

// The status line of the panel's answer to `request`.
std::string answerStatus(int http, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(http));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "no connection";
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    char chunk[512];
    ssize_t got;
    while (reply.find("\r\n") == std::string::npos && (got = recv(fd, chunk, sizeof chunk, 0)) > 0)
        reply.append(chunk, size_t(got));
    close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

class ControlPanelTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(panel.start(http, error)) << error;
        queue.rewind();
    }
    sim::ControlQueue queue;
    sim::ControlPanel panel{queue.addSource(), labels()};
    const int http = freeTcpPort();
};

TEST_F(ControlPanelTest, TakesWebSocketsFromItsOwnPageOnlyAndServesThePage) {
    const std::string own = std::to_string(http);
    struct Case {
        std::string origin;
        bool accepted;
    } cases[] = {
        {"", true}, // a program, not a browser
        {"http://127.0.0.1:" + own, true},
        {"http://localhost:" + own, true},
        {"http://evil.example", false},
        {"http://127.0.0.1:" + std::to_string(http == 65535 ? 1 : http + 1), false},
        {"null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + own +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n";
        if (!c.origin.empty())
            request += "Origin: " + c.origin + "\r\n";
        const std::string status = answerStatus(http, request + "\r\n");
        EXPECT_EQ(status.rfind("HTTP/1.1 101", 0) == 0, c.accepted) << status;
    }
    EXPECT_EQ(answerStatus(http, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "HTTP/1.1 200 OK");
}

TEST_F(ControlPanelTest, APagesMessageIsOneChangeOfAnInputTheButtonOrADigitalLine) {
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"analog 0 0.75", true},    {"button 0 1", true},
        {"digital 15 1", true},     {"analog 8 0.5", false},
        {"analog 0 2", false},      {"digital 3 0.5", false},
        {"midi 0 90 45 64", false}, {"analog 0 0.5\nbutton 0 1", false},
        {"# analog 0 1", false},    {"", false},
        {"{\"analog\":0}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.received(c.text), c.taken) << c.text;
    Applied applied;
    queue.drain(441);
    queue.applyFrame(441, applied);
    queue.applyHandOver(441, applied);
    ASSERT_EQ(applied.seen.size(), 3u);
    EXPECT_EQ(applied.seen[0].kind, ControlKind::analog);
    EXPECT_EQ(applied.seen[0].value, 0.75);
    EXPECT_EQ(applied.seen[0].frame, 441u);
    EXPECT_EQ(applied.seen[1].kind, ControlKind::digital);
    EXPECT_EQ(applied.seen[2].kind, ControlKind::button);
}

TEST(ControlPanelState, IsTheSnapshotAsThePageReadsIt) {
    sim::BoardSnapshot s;
    s.frame = 44100;
    s.wallSeconds = 1.5;
    s.realtime = true;
    s.lateBlocks = 2;
    s.analogIn[0] = 0.25f;
    s.analogOut[1] = 65535;
    s.digitalLevels = 0x8001;
    s.digitalOutputs = 0x0001;
    s.led = true;
    s.outPeak[1] = 0.5f;
    EXPECT_EQ(sim::stateJson(s, false),
              "{\"type\":\"state\",\"frame\":44100,\"seconds\":1.000000,\"wall\":1.500000,"
              "\"realtime\":true,\"late\":2,\"live\":false,\"jack\":[0,0,0,0],\"digital\":32769,"
              "\"outputs\":1,\"led\":1,\"button\":0,\"scope\":false,"
              "\"analogIn\":[0.250000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
              "0.000000],\"analogOut\":[0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,"
              "0.000000,0.000000],\"inPeak\":[0.000000,0.000000],\"outPeak\":[0.000000,0.500000]}");
}

} // namespace
