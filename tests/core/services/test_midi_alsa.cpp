// MIDI ports on this machine's ALSA, which has no sound card: what a missing port prints,
// and an enumeration that opens nothing.

#include "Midi.h"

#include "StopFlag.h"
#include "Tarn.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens ports through a default-constructed Midi, with no scripted device, and checks return
// codes, printed text and the absence of tasks. TearDown stops and deletes tasks even though none
// is expected, so that a port which did open would not disturb the next test.
class MidiAlsa : public testing::Test {
protected:
    void TearDown() override {
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
    }
};

TEST_F(MidiAlsa, MissingInputPortIsNotReady) {
    Midi midi;
    testing::internal::CaptureStdout();
    EXPECT_EQ(midi.readFrom("hw:9,0,0"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MIDI device hw:9,0,0 is not ready: No such file or directory\n");
    EXPECT_EQ(midi.getInput(), -2);
}

TEST_F(MidiAlsa, MissingOutputPortIsNotReadyAndSendsNothing) {
    Midi midi;
    testing::internal::CaptureStdout();
    EXPECT_EQ(midi.writeTo("hw:9,0,0"), -1);
    // The output side prints through the buffered real-time print; without the flush its text
    // might not have reached stdout when the capture ends.
    rt_print_flush_all();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MIDI device hw:9,0,0 is not ready: No such file or directory\n");
    EXPECT_EQ(midi.writeNoteOn(0, 60, 100), 0);
}

TEST_F(MidiAlsa, NoCardOpensNothing) {
    std::vector<Midi*> ports;
    testing::internal::CaptureStdout();
    Midi::createAllPorts(ports, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The vector holds raw pointers; as it must be empty, there is nothing to delete here.
    EXPECT_TRUE(ports.empty());
    EXPECT_TRUE(getAuxTasks().empty());
}

} // namespace
