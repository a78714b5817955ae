// MIDI through JACK (--sim-jack-midi): a test client plays notes into quell's MIDI input
// port and listens at its MIDI output port.
#include "JackMidiPeer.h"
#include "LiveJack.h"
#include "ToneMeasure.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace jacktest;

constexpr uint32_t kRate = 44100;

// The synthesiser plays the notes a keyboard in JACK sends: its line outputs have each
// note's pitch while it is held, and silence after it is released.
TEST_F(LiveJack, TheSynthPlaysTheNotesOfAJackMidiKeyboard) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    // The A at 440 Hz from 1 s to 1.5 s, the A above from 2 s to 2.5 s, velocity 100.
    JackMidiPeer keys({{kRate, {0x90, 69, 100}},
                       {kRate * 3 / 2, {0x80, 69, 0}},
                       {kRate * 2, {0x90, 81, 100}},
                       {kRate * 5 / 2, {0x80, 81, 0}}});
    JackRecorder recorder({}, 4 * kRate);
    std::string error;
    ASSERT_TRUE(keys.open(server.name(), error)) << error;
    ASSERT_TRUE(recorder.open(server.name(), error)) << error;
    bool connected = false;
    std::thread connector(
        [&] { connected = recorder.connect("quell", 30, false) && keys.connect("quell", 30); });
    std::vector<std::string> args = {"--sim-jack", "--sim-jack-midi", "--sim-seconds", "3.5"};
    args.insert(args.end(), kUnityGains.begin(), kUnityGains.end());
    Result r = e2e::run(quell(server, args, SYNTH_BIN));
    connector.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Reading from ALSA MIDI device hw:1,0,0\n");
    ASSERT_TRUE(keys.allPlayed());
    ASSERT_TRUE(recorder.waitUntilRecorded(20));

    // Seconds from the keyboard's start to the recording's frames.
    const int64_t shift = int32_t(keys.startTime() - recorder.startTime());
    const std::vector<int16_t>& got = recorder.recording();
    auto window = [&](double from, double to) {
        std::vector<int16_t> left;
        for (int64_t k = shift + int64_t(from * kRate); k < shift + int64_t(to * kRate); ++k)
            if (k >= 0 && size_t(k) < got.size() / 2)
                left.push_back(got[2 * size_t(k)]);
        return left;
    };
    auto hertz = [&](double from, double to) {
        return quelltest::risingCrossingsPerSecond(window(from, to), to - from);
    };
    auto peak = [&](double from, double to) { return quelltest::peakOf(window(from, to)); };
    EXPECT_NEAR(hertz(1.1, 1.4), 440.0, 4.0) << r.err;
    EXPECT_NEAR(hertz(2.1, 2.4), 880.0, 4.0) << r.err;
    EXPECT_GT(peak(1.1, 1.4), 0.1 * 32768);
    EXPECT_EQ(peak(0.5, 0.9), 0);
    EXPECT_EQ(peak(1.6, 1.9), 0);
    EXPECT_EQ(peak(2.6, 2.9), 0);
}

// What the runtime writes to its MIDI output reaches a client connected to midi_out as
// whole messages: here a program that sends on every byte its input receives.
TEST_F(LiveJack, TheRuntimesMidiOutputArrivesAtAJackClient) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    const std::vector<std::vector<uint8_t>> messages = {
        {0x90, 60, 100},             // note on
        {0xB3, 7, 99},               // control change
        {0xC1, 5},                   // program change: one data byte
        {0xF0, 0x7D, 1, 2, 3, 0xF7}, // system exclusive
        {0xF8},                      // clock
        {0x80, 60, 0},               // note off
    };
    // From half a second on, once the board runs (what comes before its start is dropped).
    std::vector<JackMidiPeer::Event> events;
    for (size_t i = 0; i < messages.size(); ++i)
        events.push_back({uint32_t(kRate / 2 + kRate / 10 * i), messages[i]});
    JackMidiPeer keys(events);
    std::string error;
    ASSERT_TRUE(keys.open(server.name(), error)) << error;
    std::thread connector([&] { keys.connect("quell", 30); });
    e2e::Launch what =
        quell(server, {"--sim-jack", "--sim-jack-midi", "--sim-seconds", "2"}, MIDI_THRU_BIN);
    Result r = e2e::run(what);
    connector.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Reading from ALSA MIDI device hw:1,0,0\n"
                     "Writing to ALSA MIDI device hw:1,0,0\n");
    EXPECT_EQ(keys.received(), messages) << r.err;
}

} // namespace
