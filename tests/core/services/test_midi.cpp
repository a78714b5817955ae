// MIDI ports on a scripted device: names, the input ring and parser feed, the input loop's
// error paths, and the output path through the real pipe from a real-time task.

#include "Midi.h"

#include "ScriptedMidiDevice.h"
#include "StopFlag.h"
#include "Tarn.h"
#include "TestWait.h"
#include "print_capture.h"

#include <native/task.h>
#include <rtdk.h>
#include <tarn_host/registry.h>
#include <tarn_host/task.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Compares the full task name as text. Null means that no such task was created, so callers assert
// on the result before they use it.
InternalAuxiliaryTask* findTask(const std::string& name) {
    for (InternalAuxiliaryTask* task : getAuxTasks()) {
        if (name == task->taskName)
            return task;
    }
    return nullptr;
}

// Owns a port that is wired to a scripted device. Members are built in the order of declaration,
// so the device exists before the Midi constructed from it. The port is a raw pointer so that
// TearDown can delete it at the right moment, between stopping the tasks and deleting them.
class MidiTest : public testing::Test {
protected:
    // TearDown leaves the flag at 1, so it has to be cleared before a test starts a task.
    void SetUp() override { setStopFlag(0); }
    // The order matters: the flag goes up first so that the loops can end, then the tasks are
    // stopped, and the port they work on is deleted after that.
    void TearDown() override {
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
        delete midi;
        Tarn_deleteAllAuxiliaryTasks();
    }
    // Opens input on the scripted device and waits for the input loop to play the script.
    void readScript(std::deque<InputStep> script, bool parse = false) {
        // The script and the parser setting must be in place before readFrom, because that call
        // starts the task that plays the script.
        device.script = std::move(script);
        midi->enableParser(parse);
        testing::internal::CaptureStdout();
        // The ASSERT_ macros return from the function they stand in, which is why this helper has
        // to return void.
        ASSERT_EQ(midi->readFrom("hw:3,0,0"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Reading from ALSA MIDI device hw:3,0,0\n");
        // A finished script does not yet mean that the loop has dealt with its last step. The
        // second wait, for the suspended task, makes sure of that before the test looks at the
        // ring or at the device's records.
        ASSERT_TRUE(eventually([&] { return device.finished.load(); }));
        InternalAuxiliaryTask* task = findTask("tarn-midiIn_hw:3,0,0");
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(eventually([&] { return tarn_host_task_suspended(&task->rtTask) == 1; }));
    }
    // Stops at any negative result, so an empty return does not tell an empty ring from a closed
    // port or an enabled parser. Tests that care call getInput themselves.
    Bytes drainInput() {
        Bytes bytes;
        for (int byte = midi->getInput(); byte >= 0; byte = midi->getInput())
            bytes.push_back(static_cast<unsigned char>(byte));
        return bytes;
    }
    void openOutput() {
        testing::internal::CaptureStdout();
        ASSERT_EQ(midi->writeTo("hw:2,0,0"), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing to ALSA MIDI device hw:2,0,0\n");
    }
    // The bytes still travel through the pipe and the output task after a writer has returned,
    // hence the wait. On a timeout the failure is recorded and whatever did arrive is returned, so
    // that the caller's comparison shows it.
    Bytes waitForOutput(size_t count) {
        EXPECT_TRUE(eventually([&] { return device.writtenCount.load() >= count; }));
        return device.writtenBytes();
    }

    PrintCapture prints;
    ScriptedMidiDevice device;
    Midi* midi = new Midi(device);
};

// A null name selects hw:1,0,0, which then turns up in the opened device and in the task's name.
// Input is opened non-blocking, whereas the output test below expects mode 0.
TEST_F(MidiTest, DefaultPortNamesTheInputTask) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(midi->readFrom(nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reading from ALSA MIDI device hw:1,0,0\n");
    EXPECT_EQ(device.openedName, "hw:1,0,0");
    EXPECT_EQ(device.openedMode, SND_RAWMIDI_NONBLOCK);
    EXPECT_TRUE(device.openedInput);
    EXPECT_FALSE(device.openedOutput);
    InternalAuxiliaryTask* task = findTask("tarn-midiIn_hw:1,0,0");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->taskPriority, 50);
    EXPECT_TRUE(task->isStarted);
}

TEST_F(MidiTest, OutputPortNamesThePipeAndTheTask) {
    openOutput();
    EXPECT_EQ(device.openedName, "hw:2,0,0");
    EXPECT_EQ(device.openedMode, 0);
    EXPECT_FALSE(device.openedInput);
    EXPECT_TRUE(device.openedOutput);
    struct stat pipeFile;
    // The port name is also the file name of the pipe, so finding the file proves that the pipe
    // was created.
    EXPECT_EQ(stat((std::string(tarn_host_pipe_dir()) + "/hw:2,0,0").c_str(), &pipeFile), 0);
    InternalAuxiliaryTask* task = findTask("tarn-midiOut_hw:2,0,0");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->taskPriority, 45);
}

// The result tells the reasons apart: -2 before an input is open, -1 for an empty ring, -3 while
// the parser is enabled. In that last state _getInput still answers -1, for the ring itself.
TEST_F(MidiTest, GetInputSaysWhyThereIsNoByte) {
    EXPECT_EQ(midi->getInput(), -2);
    readScript({bytesStep({0x90, 0x3C})});
    EXPECT_EQ(drainInput(), (Bytes{0x90, 0x3C}));
    EXPECT_EQ(midi->getInput(), -1);
    midi->enableParser(true);
    EXPECT_EQ(midi->getInput(), -3);
    EXPECT_EQ(midi->_getInput(), -1);
}

TEST_F(MidiTest, AFullInputRingKeepsItsBytesAndDropsTheNewOnes) {
    Bytes first(995), second(10);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<unsigned char>(i);
    // Values from 0xA0 mark the second batch, so the end of the kept bytes shows how much of it
    // got in.
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<unsigned char>(0xA0 + i);
    readScript({bytesStep(first), bytesStep(second), bytesStep(second)});
    // Each read stops at the ring's end or its last free slot; once the ring is full, a read
    // of up to a ring's worth takes the new bytes off the device to drop them.
    EXPECT_EQ(device.readSizes, (std::vector<size_t>{1000, 5, 1000}));
    // 1015 bytes came for 1000 slots without a reader: the reader gets the first 1000.
    Bytes kept = first;
    // 995 + 5 = 1000: of the second batch just 0xA0 to 0xA4 found a slot.
    kept.insert(kept.end(), second.begin(), second.begin() + 5);
    EXPECT_EQ(drainInput(), kept);
    // The ring has room again for what comes next.
    EXPECT_EQ(midi->getInput(), -1);
}

TEST_F(MidiTest, ParserGetsEveryByteAcrossReadsAndTheRingEnd) {
    Bytes filler(998, 0x01); // data bytes without a status: dropped by the parser
    filler[997] = 0x92;
    // The 998 filler bytes leave two slots before the ring's end, so the second read asks for 2
    // bytes and the third starts at the front with 1000 again. The note-on is split on purpose:
    // its status 0x92 is the last byte of the first read, and its data bytes are the whole second
    // read.
    readScript({bytesStep(filler), bytesStep({0x3C, 0x64}), bytesStep({0xC5, 0x07})}, true);
    EXPECT_EQ(device.readSizes, (std::vector<size_t>{1000, 2, 1000}));
    MidiParser* parser = midi->getParser();
    ASSERT_NE(parser, nullptr);
    ASSERT_EQ(parser->numAvailableMessages(), 2);
    MidiChannelMessage noteOn = parser->popChannelMessage();
    EXPECT_EQ(noteOn.getType(), midiNoteOn);
    EXPECT_EQ(noteOn.getChannel(), 2);
    EXPECT_EQ(noteOn.getDataByte(0), 0x3C);
    EXPECT_EQ(noteOn.getDataByte(1), 0x64);
    MidiChannelMessage program = parser->popChannelMessage();
    EXPECT_EQ(program.getType(), midiProgramChange);
    EXPECT_EQ(program.getDataByte(0), 0x07);
}

// One unusual step for the input loop and what must follow from it. The test plays a 0x42 after
// the step, which serves as the probe for whether the loop survived.
struct LoopCase {
    const char* name;
    InputStep step;
    // Compared with everything caught on stderr, so an empty string demands silence.
    const char* message;
    bool loopGoesOn; // the bytes after the step still arrive
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

// poll reports an error as -1 plus errno, so both are scripted. The two ALSA failures below carry
// the negative error code in the result itself.
InputStep pollFails() {
    InputStep step;
    step.pollResult = -1;
    step.pollErrno = EINTR;
    return step;
}
InputStep reventsFail() {
    InputStep step;
    step.reventsResult = -EIO;
    return step;
}
InputStep readFails(ssize_t result) {
    InputStep step;
    step.readResult = result;
    return step;
}
// The 0x55 is bait: none of the cases built here expects it in the ring, whether the loop goes on
// or ends.
InputStep withEvents(unsigned short revents) {
    InputStep step;
    step.revents = revents;
    step.bytes = {0x55};
    return step;
}

// MidiTest already derives from testing::Test, so the parameter has to come from
// WithParamInterface; TestWithParam would bring in a second Test base.
class InputLoopStep : public MidiTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(InputLoopStep, ReportsAndGoesOnOrEnds) {
    const LoopCase& c = GetParam();
    // Capturing starts before the port is opened, because the message is printed while the script
    // plays.
    testing::internal::CaptureStderr();
    readScript({c.step, bytesStep({0x42})});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(drainInput(), c.loopGoesOn ? Bytes{0x42} : Bytes{});
}

// Failed event queries and reads are survived, while a failed poll, a hang-up and a device error
// end the loop. POLLERR together with POLLIN shows that the error wins over readable data. -EAGAIN
// is the usual answer of a non-blocking device that has nothing to give, so it must not be
// reported.
INSTANTIATE_TEST_SUITE_P(
    Midi, InputLoopStep,
    testing::Values(LoopCase{"PollFailureEndsTheLoop", pollFails(),
                             "poll failed: Interrupted system call\n", false},
                    LoopCase{"EventQueryFailureIsSkipped", reventsFail(),
                             "cannot get poll events: Input/output error\n", true},
                    LoopCase{"ReadErrorIsReported", readFails(-EIO),
                             "Error while reading midi Input/output error\n", true},
                    LoopCase{"NothingToReadIsQuiet", readFails(-EAGAIN), "", true},
                    LoopCase{"NoInputEventReadsNothing", withEvents(0), "", true},
                    LoopCase{"HangUpEndsTheLoop", withEvents(POLLHUP), "", false},
                    LoopCase{"DeviceErrorEndsTheLoop", withEvents(POLLERR | POLLIN), "", false}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// The note-on is left waiting in the first parser on purpose: a count of 0 after switching off and
// on again shows that nothing is carried over.
TEST_F(MidiTest, ParserIsReplacedByAFreshOne) {
    EXPECT_EQ(midi->getParser(), nullptr);
    midi->enableParser(true);
    MidiParser* parser = midi->getParser();
    ASSERT_NE(parser, nullptr);
    const unsigned char bytes[] = {0x90, 1, 2};
    parser->parse(bytes, sizeof bytes);
    midi->enableParser(false);
    EXPECT_EQ(midi->getParser(), nullptr);
    midi->enableParser(true);
    ASSERT_NE(midi->getParser(), nullptr);
    EXPECT_EQ(midi->getParser()->numAvailableMessages(), 0);
}

// Runs `body` on a real-time task, as the audio task would call the writers.
template <typename Body> void onRealtimeTask(Body body) {
    // T_JOINABLE is needed for rt_task_join, which waits until the body has returned. The task
    // gets the address of this function's own parameter and writes into the caller's variables, so
    // neither may be left or read before the join.
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "midi-writer", 0, 80, T_FPU | T_JOINABLE), 0);
    // A lambda without captures converts to the plain function pointer that the call takes; the
    // body itself travels through the cookie.
    ASSERT_EQ(
        rt_task_start(&task, [](void* cookie) { (*static_cast<Body*>(cookie))(); }, &body), 0);
    rt_task_join(&task);
    rt_task_delete(&task);
}

TEST_F(MidiTest, WritersSendTheirMessageBytes) {
    openOutput();
    int results[10];
    onRealtimeTask([&] {
        // Channels are cut to 4 bits and data to 7 bits: 17 becomes channel 1 and 200 (0xC8)
        // becomes 0x48, so the bytes are 91 48 40.
        results[0] = midi->writeNoteOn(17, 200, 64);
        // The low seven bits go first: 8192 is 64 * 128, which is sent as 00 40. The largest
        // value, 0x3FFF, is sent as 7F 7F.
        results[1] = midi->writePitchBend(0, 8192);
        results[2] = midi->writeNoteOff(1, 60, 0);
        results[3] = midi->writePolyphonicKeyPressure(2, 0x85, 0xFF);
        results[4] = midi->writeControlChange(15, 7, 127);
        results[5] = midi->writeProgramChange(3, 130);
        results[6] = midi->writeChannelPressure(4, 64);
        results[7] = midi->writePitchBend(5, 0x3FFF);
        results[8] = midi->writeOutput(static_cast<unsigned char>(0xF8));
        // The type comes from the high four bits of the first argument and the channel from the
        // low four of the second: 0x9F and 0x12 give 0x92. makeStatusByte is checked for the same
        // pair at the end.
        results[9] = midi->writeMessage(0x9F, 0x12, 0x40, 0x41);
    });
    for (int result : results)
        EXPECT_EQ(result, 1);
    Bytes expected = {0x91, 0x48, 0x40, 0xE0, 0x00, 0x40, 0x81, 0x3C, 0x00, 0xA2, 0x05, 0x7F, 0xBF,
                      0x07, 0x7F, 0xC3, 0x02, 0xD4, 0x40, 0xE5, 0x7F, 0x7F, 0xF8, 0x92, 0x40, 0x41};
    EXPECT_EQ(waitForOutput(expected.size()), expected);
    EXPECT_EQ(Midi::makeStatusByte(0x9F, 0x12), 0x92);
}

TEST_F(MidiTest, LongBufferArrivesInOrderInChunksOfAtMost1000) {
    openOutput();
    Bytes bytes(2500);
    // i * 13 alone would repeat every 256 bytes. Adding i / 256 shifts each further block by one,
    // so that a lost or doubled block cannot go unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 + i / 256);
    int result = 0;
    onRealtimeTask([&] { result = midi->writeOutput(bytes.data(), bytes.size()); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(waitForOutput(bytes.size()), bytes);
    for (size_t size : device.writeSizes)
        EXPECT_LE(size, 1000u);
    // The device must be drained once for each write, so the two counts agree.
    EXPECT_EQ(device.drains.load(), static_cast<int>(device.writeSizes.size()));
}

// 0 means that no output is open, as opposed to 1 for sent and a negative value for a failure.
TEST_F(MidiTest, WritersSendNothingBeforeOutputIsOpen) {
    unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(midi->writeOutput(bytes, 3), 0);
    EXPECT_EQ(midi->writeOutput(static_cast<unsigned char>(0x90)), 0);
    EXPECT_EQ(midi->writeNoteOn(0, 60, 100), 0);
    EXPECT_EQ(device.writtenCount.load(), 0u);
}

TEST_F(MidiTest, FullPipeIsReportedAndNothingIsRetried) {
    openOutput();
    device.holdWrites(true);
    Bytes chunk(1000, 0x11);
    int result = 1;
    int single = 1;
    // The output task is stuck in the device: the pipe's pool and file fill up.
    onRealtimeTask([&] {
        // Both loops stop at the first failure, and their bounds end the test if the pipe never
        // fills. When a 1000-byte chunk no longer fits, single bytes still may, so the second loop
        // uses up what is left.
        for (int i = 0; i < 200 && result == 1; ++i)
            result = midi->writeOutput(chunk.data(), chunk.size());
        for (int i = 0; i < 100000 && single == 1; ++i)
            single = midi->writeOutput(static_cast<unsigned char>(0x22));
    });
    // The two writers report the same condition differently: the buffer version returns -1, the
    // single-byte version the negative error code.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(single, -ENOMEM);
    std::string path = std::string(tarn_host_pipe_dir()) + "/hw:2,0,0";
    std::string message = "Error while streaming to pipe " + path + ": Cannot allocate memory\n";
    // Two failed calls, one of each kind, give exactly two lines; a retry that failed would add
    // more.
    EXPECT_EQ(prints.take(), message + message);
    // The output task is still held in its device write and has to be let go before TearDown stops
    // the tasks.
    device.holdWrites(false);
}

// The failure comes from creating the pipe. Afterwards the port behaves as if writeTo had not been
// called: writers answer 0 and no task is left behind.
TEST_F(MidiTest, PipeCreationFailureLeavesOutputDisabled) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(midi->writeTo("bad/name"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error while creating pipe tarn-midiOut_bad/name: Invalid argument\n");
    EXPECT_EQ(midi->writeNoteOn(0, 60, 100), 0);
    EXPECT_TRUE(getAuxTasks().empty());
}

struct OpenCase {
    const char* name;
    bool output;
    int openResult;
    const char* printedOnStdout; // printf, or the real-time print for output
    const char* printedOnStderr;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailure : public MidiTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailure, PrintsItsMessageAndReturnsMinusOne) {
    const OpenCase& c = GetParam();
    device.openResult = c.openResult;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.output ? midi->writeTo("hw:4,0,0") : midi->readFrom("hw:4,0,0"), -1);
    // printf output and real-time prints are caught in different places. Joining them gives one
    // string to compare, whichever way the port reports.
    std::string out = testing::internal::GetCapturedStdout() + prints.take();
    std::string err = testing::internal::GetCapturedStderr();
    if (c.output) {
        // The output side prints through the real-time print; the sink sees both streams.
        EXPECT_EQ(out, std::string(c.printedOnStdout) + c.printedOnStderr);
    } else {
        EXPECT_EQ(out, c.printedOnStdout);
        EXPECT_EQ(err, c.printedOnStderr);
    }
    EXPECT_TRUE(getAuxTasks().empty());
    EXPECT_EQ(midi->writeNoteOn(0, 60, 100), 0);
}

// A missing device counts as "not ready" and any other error here names the failed call. The
// wording differs between input ("while") and output ("during ... on"), and the test holds both to
// the letter.
INSTANTIATE_TEST_SUITE_P(
    Midi, OpenFailure,
    testing::Values(OpenCase{"MissingInput", false, -ENOENT,
                             "MIDI device hw:4,0,0 is not ready: No such file or directory\n", ""},
                    OpenCase{"BusyInput", false, -EBUSY, "",
                             "Error while snd_rawmidi_open hw:4,0,0: Device or resource busy\n"},
                    OpenCase{"MissingOutput", true, -ENOENT,
                             "MIDI device hw:4,0,0 is not ready: No such file or directory\n", ""},
                    OpenCase{
                        "BusyOutput", true, -EBUSY, "",
                        "Error during snd_rawmidi_open on hw:4,0,0: Device or resource busy\n"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

} // namespace
