// The board's OSC control against liblo's oscsend: the messages it knows become changes for
// the next buffer switch; anything else is counted and never acted on.

#include "LoopbackPeer.h"
#include "board/OscControl.h"

#include "OSCMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::ControlEvent;
using sim::ControlKind;

struct Applied : sim::ControlTarget {
    std::vector<ControlEvent> seen;
    void apply(const ControlEvent& e) override { seen.push_back(e); }
};

// Needs the `oscsend` program on the path. Its exit status only tells that the message was sent,
// not that the server has handled it, so the caller still has to wait. A failed assertion leaves
// this helper only; the test itself goes on.
void oscsend(int port, const std::string& message) {
    const std::string command = "oscsend 127.0.0.1 " + std::to_string(port) + " " + message;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(OscControl, OscsendMovesAKnobPressesTheButtonAndWhatIsMalformedIsCounted) {
    sim::ControlQueue queue;
    sim::OscControl osc(queue.addSource());
    const int port = LoopbackPeer::freePort();
    std::string error;
    ASSERT_TRUE(osc.start("127.0.0.1", port, error)) << error;
    // Has to come before the first message, since a rewind discards what the live source holds.
    queue.rewind();

    oscsend(port, "/board/analog if 0 0.75");
    oscsend(port, "/board/button i 1");
    oscsend(port, "/board/digital ii 15 1");
    oscsend(port, "/board/midi iii 144 69 100");
    // From here on nothing may be acted on. These four messages, the unknown address and the
    // packet that is not OSC make the six ignored ones; the four before them are taken.
    oscsend(port, "/board/analog ii 0 1");   // the level as an int
    oscsend(port, "/board/analog if 8 0.5"); // no such input
    oscsend(port, "/board/analog if 1 1.5"); // out of range
    oscsend(port, "/board/button i 2");
    oscsend(port, "/board/knob if 0 0.5");                  // unknown address
    // Seven bytes cannot be an OSC packet, whose size is a multiple of four.
    LoopbackPeer().sendTo(port, std::string("not OSC", 7)); // not a packet at all
    // Messages arrive on their own time, so the test polls until all ten are counted. The
    // ten-second limit makes a lost message fail the counts below instead of hanging the test.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (osc.taken() + osc.ignored() < 10 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    osc.stop();
    EXPECT_EQ(osc.taken(), 4u);
    EXPECT_EQ(osc.ignored(), 6u);

    Applied applied;
    queue.drain(4410);
    queue.applyFrame(4410, applied);
    queue.applyHandOver(4410, applied);
    // The button was sent second but comes last, because it is held for the hand-over while the
    // other three act at the switch, frame 4410.
    ASSERT_EQ(applied.seen.size(), 4u);
    EXPECT_EQ(applied.seen[0].kind, ControlKind::analog);
    EXPECT_EQ(applied.seen[0].value, 0.75);
    EXPECT_EQ(applied.seen[0].frame, 4410u);
    EXPECT_EQ(applied.seen[1].kind, ControlKind::digital);
    EXPECT_EQ(applied.seen[1].channel, 15);
    EXPECT_EQ(applied.seen[2].kind, ControlKind::midi);
    // The message's decimal 144 is 0x90, so the three ints become the MIDI bytes in the order they
    // were sent.
    EXPECT_EQ(applied.seen[2].bytes[0], 0x90);
    EXPECT_EQ(applied.seen[2].bytes[2], 100);
    EXPECT_EQ(applied.seen[3].kind, ControlKind::button);
    EXPECT_EQ(applied.seen[3].value, 1);
}

TEST(OscControl, APortAlreadyTakenIsRefused) {
    // The peer holds its port for the whole test, so `start` must return false and name the
    // address and port in its error.
    LoopbackPeer holder;
    sim::ControlQueue queue;
    sim::OscControl osc(queue.addSource());
    std::string error;
    EXPECT_FALSE(osc.start("127.0.0.1", holder.port(), error));
    EXPECT_EQ(error, "cannot listen on 127.0.0.1 port " + std::to_string(holder.port()));
}

} // namespace
