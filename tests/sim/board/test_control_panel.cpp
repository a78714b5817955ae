// The control page's server: its WebSocket only from its own page, the page's messages as
// control changes for the next buffer switch, and the state it sends.

#include "FreeTcpPort.h"
#include "HttpProbe.h"
#include "board/ControlPanel.h"

#include <gtest/gtest.h>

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

// The queue is declared before the panel because members are built in that order and the panel's
// initializer calls `queue.addSource()`; swapped, it would use a queue not yet built.
class ControlPanelTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(panel.start(http, error)) << error;
        // Rewinding drops whatever a live source already holds, so it has to come before a test
        // hands the panel its messages.
        queue.rewind();
    }
    sim::ControlQueue queue;
    sim::ControlPanel panel{queue.addSource(), labels()};
    const int http = freeTcpPort();
};

TEST_F(ControlPanelTest, TakesWebSocketsFromItsOwnPageOnlyAndServesThePage) {
    for (const OriginCase& c : originCases(http)) {
        SCOPED_TRACE(c.origin);
        const std::string status = upgradeStatus(http, c.origin, 20);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: an accepted origin must answer 101 and a refused one must not.
        EXPECT_EQ(status.rfind("HTTP/1.1 101", 0) == 0, c.accepted) << status;
    }
    EXPECT_EQ(answerStatus(http, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 20),
              "HTTP/1.1 200 OK");
}

TEST_F(ControlPanelTest, APagesMessageIsOneChangeOfAnInputTheButtonOrADigitalLine) {
    // A message carries exactly one change: two lines, a comment and an empty text are all
    // refused. MIDI is refused here although a control file accepts it.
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
    // The drain stamps the three accepted changes with frame 441. `applyFrame` then passes on the
    // analog and the digital one, while the button waits for `applyHandOver`. That is why the
    // button comes last below although it was received second.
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
    // The converter's full scale, 65535, must come out as 1.000000 in `analogOut`, whereas
    // `analogIn` is already a fraction and is printed as it is.
    s.analogOut[1] = 65535;
    // Bits 15 and 0 are set, 32768 + 1, so the page gets the mask as the decimal number 32769.
    s.digitalLevels = 0x8001;
    s.digitalOutputs = 0x0001;
    s.led = true;
    s.outPeak[1] = 0.5f;
    // Comparing the whole text fixes the key order and the six decimals too, so a new field in the
    // state means changing this string. Frame 44100 gives 1.000000 seconds, at 44100 frames per
    // second.
    EXPECT_EQ(sim::stateJson(s, false),
              "{\"type\":\"state\",\"frame\":44100,\"seconds\":1.000000,\"wall\":1.500000,"
              "\"realtime\":true,\"late\":2,\"live\":false,\"jack\":[0,0,0,0],\"digital\":32769,"
              "\"outputs\":1,\"led\":1,\"button\":0,\"scope\":false,"
              "\"analogIn\":[0.250000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
              "0.000000],\"analogOut\":[0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,"
              "0.000000,0.000000],\"inPeak\":[0.000000,0.000000],\"outPeak\":[0.000000,0.500000]}");
}

} // namespace
