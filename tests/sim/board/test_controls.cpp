// The board's control queue and its file: changes from files act at their frames, live
// ones at the frame of the switch that takes them, the button at the hand-over after it,
// and a recorded line gives its change back exactly.

#include "board/AudioFiles.h"
#include "board/ControlFile.h"
#include "board/ControlQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using sim::ControlEvent;
using sim::ControlKind;

ControlEvent change(ControlKind kind, unsigned channel, double value, uint64_t frame = 0) {
    ControlEvent e;
    e.kind = kind;
    e.channel = uint8_t(channel);
    e.value = value;
    e.frame = frame;
    return e;
}

// `now` is set by the test as it steps through the frames, because the frame at which a change is
// applied can be later than the frame stamped on it.
struct Applied : sim::ControlTarget {
    std::vector<std::pair<uint64_t, ControlEvent>> seen; // (when applied, what)
    uint64_t now = 0;
    void apply(const ControlEvent& e) override { seen.emplace_back(now, e); }
};

TEST(ControlFile, ALineGivesItsChangeBackExactly) {
    // The values are chosen to lose something if too few digits are written: 0.1f widened to
    // double differs from the double 0.1, and 1/3 has no finite decimal form. The frame a week in,
    // 26671680017, does not fit in 32 bits.
    std::vector<ControlEvent> changes = {
        change(ControlKind::analog, 7, double(0.1f), 1),
        change(ControlKind::analog, 0, 1.0 / 3.0, 44100ull * 3600 * 24 * 7 + 17),
        change(ControlKind::digital, 15, 1, 3),
        change(ControlKind::button, 0, 0, 12345),
    };
    ControlEvent midi = change(ControlKind::midi, 0, 0, 99);
    midi.bytes[0] = 0x90, midi.bytes[1] = 0x45, midi.bytes[2] = 0x7f, midi.size = 3;
    changes.push_back(midi);
    std::string text = sim::kControlFileHeader;
    for (const ControlEvent& e : changes)
        text += sim::controlLine(e);
    std::vector<ControlEvent> back;
    std::string error;
    ASSERT_TRUE(sim::parseControlFile(text, back, error)) << error;
    ASSERT_EQ(back.size(), changes.size());
    // Sorted by frame; equal kinds and values.
    std::vector<uint64_t> frames;
    for (const ControlEvent& e : back)
        frames.push_back(e.frame);
    // The lines were written with frames 1, a week, 3, 12345 and 99, so the parser has to sort
    // them. The indices used below follow the sorted order: 0 is the 0.1f change, 1 the digital
    // one, 2 the MIDI one and 4 the 1/3.
    EXPECT_EQ(frames, (std::vector<uint64_t>{1, 3, 99, 12345, 44100ull * 3600 * 24 * 7 + 17}));
    EXPECT_EQ(back[0].value, double(0.1f));
    EXPECT_EQ(back[4].value, 1.0 / 3.0);
    EXPECT_EQ(back[2].size, 3);
    EXPECT_EQ(back[2].bytes[2], 0x7f);
    // Frame 3 is 3 / 44100 = 0.000068027 seconds. Multiplied back it gives slightly less than 3,
    // so the parser must round to the nearest frame; cutting off the fraction would give frame 2.
    EXPECT_EQ(sim::controlLine(back[1]), "0.000068027 digital 15 1\n");
    EXPECT_EQ(sim::controlLine(back[2]), "0.002244898 midi 0 90 45 7f\n");
}

TEST(ControlFile, ALongMidiLineIsSplitAtItsFrameAndCommentsAreSkipped) {
    std::vector<ControlEvent> back;
    std::string error;
    ASSERT_TRUE(sim::parseControlFile("# a sysex\n\n1 midi 0 f0 7e 7f 09 01 f7  # reset\n"
                                      "0.5 button 0 1\n",
                                      back, error))
        << error;
    // The six bytes become two events of three bytes, both at frame 44100 and in their original
    // order. The button line stands second in the text but comes first, since 0.5 seconds is frame
    // 22050.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].kind, ControlKind::button);
    EXPECT_EQ(back[1].frame, 44100u);
    EXPECT_EQ(back[1].size, 3);
    EXPECT_EQ(back[2].size, 3);
    EXPECT_EQ(back[2].bytes[2], 0xf7);
}

struct FileError {
    const char* text;
    const char* error;
};

class ControlFileErrors : public testing::TestWithParam<FileError> {};

TEST_P(ControlFileErrors, NameTheLineAndTheReason) {
    std::vector<ControlEvent> events;
    std::string error;
    EXPECT_FALSE(sim::parseControlFile(GetParam().text, events, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileErrors,
    testing::Values(
        FileError{"0 analog 0", "line 1: expected \"seconds kind channel value\", found 3 fields"},
        FileError{"\n-1 analog 0 0.5",
                  "line 2: the time '-1' is not a number of seconds from 0 up"},
        FileError{"1 knob 0 0.5", "line 1: 'knob' is not one of analog, digital, button, midi"},
        FileError{"1 analog 8 0.5", "line 1: the channel '8' is not one of 0 to 7 for analog"},
        FileError{"1 button 1 1", "line 1: the channel '1' is not one of 0 to 0 for button"},
        FileError{"1 analog 0 1.5", "line 1: the value '1.5' is not between 0 and 1"},
        FileError{"1 digital 3 0.5", "line 1: the value '0.5' is not 0 or 1"},
        FileError{"1 analog 0 0.5 7",
                  "line 1: expected \"seconds kind channel value\", found 5 fields"},
        FileError{"1 midi 0 90 1ff", "line 1: '1ff' is not a byte in hexadecimal"},
        FileError{"1 midi 0 -1", "line 1: '-1' is not a byte in hexadecimal"}));

TEST(ControlQueue, LiveChangesActAtTheirSwitchAndTheButtonAtTheHandOverAfterIt) {
    sim::ControlQueue queue;
    // The schedule is given out of order on purpose. The two changes at frame 10 must keep the
    // order in which they were listed, channel 0 before channel 1.
    queue.schedule({change(ControlKind::analog, 0, 0.25, 10), change(ControlKind::button, 0, 1, 20),
                    change(ControlKind::analog, 1, 0.5, 10)});
    sim::ControlSource& live = queue.addSource();
    Applied applied, recorded;
    queue.setObserver(&recorded);
    queue.rewind();

    ASSERT_TRUE(live.push(change(ControlKind::analog, 2, 0.75, 999))); // its frame is the switch's
    ASSERT_TRUE(live.push(change(ControlKind::button, 0, 0, 999)));
    // Draining for the switch at 16 replaces the 999 in both live changes with 16. They then wait
    // in the queue until the loop reaches that frame.
    queue.drain(16);
    for (uint64_t frame = 0; frame < 48; ++frame) {
        applied.now = frame;
        queue.applyFrame(frame, applied);
        // Hand-overs fall at frames 8, 24 and 40 with boundaries 0, 16 and 32. The live button
        // stamped 16 goes out at 24. The scheduled one stamped 20 is past boundary 16, so it waits
        // for boundary 32 and goes out at 40.
        if (frame % 16 == 8) // a hand-over in the middle of each half, boundary the last switch
            queue.applyHandOver(frame - 8, applied);
    }
    std::vector<std::tuple<uint64_t, uint64_t, unsigned>> seen; // applied at, stamped, channel
    // Buttons are entered as 100 plus their value, 100 for released and 101 for pressed, so they
    // cannot be confused with an analog channel number.
    for (const auto& [at, e] : applied.seen)
        seen.emplace_back(at, e.frame,
                          e.kind == ControlKind::button ? 100 + unsigned(e.value) : e.channel);
    EXPECT_EQ(seen, (std::vector<std::tuple<uint64_t, uint64_t, unsigned>>{
                        {10, 10, 0}, {10, 10, 1}, {16, 16, 2}, {24, 16, 100}, {40, 20, 101}}))
        << "the button pressed at 20 waits for a boundary at or after it";
    EXPECT_EQ(recorded.seen.size(), applied.seen.size());
}

TEST(ControlQueue, ARunStartsFromTheScheduleAndDropsWhatALiveSourceHeld) {
    sim::ControlQueue queue;
    queue.schedule({change(ControlKind::digital, 3, 1, 5)});
    // With room for two changes, the third push below is refused and counted as dropped.
    sim::ControlSource& live = queue.addSource(2);
    Applied applied;
    queue.rewind();
    queue.applyFrame(100, applied);
    EXPECT_TRUE(live.push(change(ControlKind::analog, 0, 1)));
    EXPECT_TRUE(live.push(change(ControlKind::analog, 0, 1)));
    EXPECT_FALSE(live.push(change(ControlKind::analog, 0, 1)));
    EXPECT_EQ(live.dropped(), 1u);
    queue.rewind();
    queue.drain(0);
    queue.applyFrame(100, applied);
    // Each run applies the scheduled digital change once, which makes two. Had the rewind kept the
    // two live changes, the drain at 0 would have brought them in and there would be four.
    ASSERT_EQ(applied.seen.size(), 2u);
    EXPECT_EQ(applied.seen[1].second.kind, ControlKind::digital);
}

// A source fed from another thread while the board drains it (ThreadSanitizer watches).
TEST(ControlQueue, EveryChangeOfAThreadArrivesInOrder) {
    sim::ControlQueue queue;
    // The source holds far fewer changes than the 20000 sent, so the producer can find it full. It
    // then yields and pushes the same change again, so a refused push loses nothing.
    sim::ControlSource& live = queue.addSource(64);
    queue.rewind();
    constexpr unsigned kChanges = 20000;
    std::thread producer([&] {
        for (unsigned i = 0; i < kChanges; ++i)
            while (!live.push(change(ControlKind::analog, 0, double(i) / kChanges)))
                std::this_thread::yield();
    });
    Applied applied;
    // The loop ends only when every change has arrived, so a lost change shows up as a test that
    // never finishes, not as a failed comparison.
    for (uint64_t frame = 0; applied.seen.size() < kChanges; ++frame) {
        queue.drain(frame);
        queue.applyFrame(frame, applied);
    }
    // The thread must be joined before its object is destroyed, or the program terminates.
    producer.join();
    // The expected value comes from the same expression the producer used, so exact equality of
    // doubles is right here.
    for (unsigned i = 0; i < kChanges; ++i)
        ASSERT_EQ(applied.seen[i].second.value, double(i) / kChanges);
}

} // namespace
