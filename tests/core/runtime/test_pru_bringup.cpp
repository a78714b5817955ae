// The PRU class from construction to the driver's close: the lines it claims, the
// communication block and halves it writes, the buffers it allocates, the program it starts.

#include "RuntimeFixture.h"

#include "PRU.h"
#include "PRUcode.h"

#include <cerrno>

namespace psm = PruSharedMemory;

namespace quelltest {
namespace {

// Fixture that runs a PRU object against the simulated board and PRU driver inherited from
// RuntimeTest. Tests may first change the context with layOut, then call bringUp, and afterwards
// compare the shared and data RAM, the recorded driver calls and the exported pins with exact
// values.
class PruBringUpTest : public RuntimeTest {
protected:
    // Assigns into the existing context, because pru already holds its address. Call it before
    // bringUp, since initialise takes the layout from that context.
    void layOut(const Layout& layout) { context = contextFor(layout); }

    // prepareGPIO and initialise as the lifecycle calls them; initialise's result.
    int bringUp(int muxChannels = 0, bool monitorButton = true, int claimLed = 1) {
        // EXPECT rather than ASSERT: a fatal gtest assertion needs a function returning void, and
        // this one returns initialise's result.
        EXPECT_EQ(pru.prepareGPIO(claimLed), 0);
        return pru.initialise(1, 0, 0, muxChannels, monitorButton);
    }

    // The capture lives only for this call, so text printed earlier in the test, for example by
    // prepareGPIO, stays out of the result.
    std::string printedBy(const std::function<void()>& call) {
        PrintCapture capture;
        call();
        return capture.take();
    }

    // Must stay declared before pru: members are constructed in declaration order and destroyed in
    // reverse, so the context outlives the object pointing to it.
    InternalTarnContext context = contextFor(Layout{});
    PRU pru{&context};
};

TEST_F(PruBringUpTest, DefaultLayoutWritesTheCommunicationBlockAndClearsTheHalves) {
    // Non-zero patterns tell a written zero from an untouched byte: words left alone read
    // 0xABABABAB, and any uncleared byte of data RAM 1 would read 0xCD.
    pruss.sharedRam.fill(0xAB);
    pruss.dataRam[1].fill(0xCD);
    ASSERT_EQ(bringUp(), 0);

    // Words 8 and 14 belong to the program: the ARM side leaves them as they were.
    const uint32_t expected[psm::kCommBlockWords] = {
        0, 0, 8, 0, 0, 0, 0x4804C000, 0x01000000, 0xABABABAB, 1, 8, 1, 1, 0, 0xABABABAB};
    for (unsigned n = 0; n < psm::kCommBlockWords; ++n)
        EXPECT_EQ(pruss.word(n), expected[n]) << "word " << n;
    for (uint8_t byte : pruss.dataRam[1])
        ASSERT_EQ(byte, 0);
    // The digital area is 0x1000 bytes, or 1024 words, covering both halves; each word starts with
    // its low 16 bits set and its high 16 bits clear.
    for (uint32_t offset = 0x1000; offset < 0x2000; offset += 4)
        ASSERT_EQ(*pruss.shared<uint32_t>(offset), 0x0000FFFFu) << offset;
    for (uint32_t offset = 0x2000; offset < 0x3000; ++offset)
        ASSERT_EQ(pruss.sharedRam[offset], 0) << offset;
    EXPECT_EQ(std::memcmp(&pruss.intcRecord, &psm::kIntcInitRecord, sizeof pruss.intcRecord), 0);
    // Exact order matters here: the driver is opened before the interrupt set-up, and the memories
    // are mapped last.
    EXPECT_EQ(pruss.calls(), (std::vector<std::string>{"open 0", "intc", "map 4", "map 1"}));

    EXPECT_EQ(pru.audioOutArea, pruss.shared<int16_t>(0x2000));
    // Offsets are in bytes: 16 * 8 = 128 puts the audio input at 0x2080, 64 int16_t samples after
    // the output.
    EXPECT_EQ(pru.audioInArea, pruss.shared<int16_t>(0x2000 + 16 * 8));
    EXPECT_EQ(pru.analogOutArea, pruss.data<uint16_t>(1, 0));
    // Likewise 8 * 8 * 4 = 256 bytes, so the analog input begins 128 uint16_t samples after the
    // output.
    EXPECT_EQ(pru.analogInArea, pruss.data<uint16_t>(1, 8 * 8 * 4));
    EXPECT_EQ(pru.digitalHalf1, pruss.shared<uint32_t>(0x1400));
    // The context starts on the first digital half at 0x1000; the second, at 0x1400, is 0x400
    // bytes or 256 words further on.
    EXPECT_EQ(context.digitalWords, pruss.shared<uint32_t>(0x1000));
    EXPECT_NE(context.audioInBuffer, nullptr);
    EXPECT_NE(context.analogOutBuffer, nullptr);
    EXPECT_EQ(context.muxAnalogInBuffer, nullptr);
    EXPECT_EQ(pru.heldDigital[15], 0x0000FFFFu);
    EXPECT_TRUE(pru.driverOpen);
    EXPECT_TRUE(pru.capeButton.isHeld());
}

// Follows the lines through a whole claim and release: the two sync pins become outputs driven to
// 1, the digital pins become inputs, and cleanupGPIO unexports them and restores the LED's
// trigger.
TEST_F(PruBringUpTest, LinesAndLedAreClaimedAndGivenBack) {
    ASSERT_EQ(bringUp(), 0);
    for (int sync : {5, 48}) {
        ASSERT_TRUE(board.sysfs.exported(sync));
        EXPECT_TRUE(board.sysfs.pin(sync)->output);
        EXPECT_EQ(board.sysfs.level(sync), 1);
    }
    for (int16_t pin : digitalPins) {
        ASSERT_TRUE(board.sysfs.exported(pin));
        EXPECT_FALSE(board.sysfs.pin(pin)->output);
    }
    EXPECT_EQ(board.sysfs.ledTrigger(3), "none");

    EXPECT_EQ(pru.cleanupGPIO(), 0);
    for (int pin : {5, 48, 66, 89})
        EXPECT_FALSE(board.sysfs.exported(pin)) << pin;
    EXPECT_EQ(board.sysfs.ledTrigger(3), "mmc1");
    EXPECT_FALSE(pru.gpioPrepared);
}

TEST_F(PruBringUpTest, WithoutTheLedItsTriggerAndWordsStayUntouched) {
    ASSERT_EQ(bringUp(0, true, 0), 0);
    EXPECT_EQ(board.sysfs.ledTrigger(3), "mmc1");
    // Checking the trigger's value alone would miss a write that put the same text back, so the
    // recorded writes are checked as well.
    EXPECT_TRUE(board.access.writesTo("/sys/class/leds/beaglebone:green:usr3/trigger").empty());
    // With the LED claimed, these two words hold 0x4804C000 and 0x01000000, as in the default
    // layout test; zero in both goes with no LED.
    EXPECT_EQ(pruss.word(6), 0u);
    EXPECT_EQ(pruss.word(7), 0u);
}

// The GPIO check comes before any driver call: initialise returns 1 with nothing recorded, not
// even an open.
TEST_F(PruBringUpTest, InitialiseBeforePrepareGpioLeavesTheDriverClosed) {
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(pru.initialise(1, 8, 8, 0, true), 1); }),
              "initialise() called before GPIO enabled\n");
    EXPECT_TRUE(pruss.calls().empty());
    EXPECT_FALSE(pru.driverOpen);
}

TEST_F(PruBringUpTest, AFailedOpenIsReported) {
    pruss.openResult = -1;
    EXPECT_EQ(pru.prepareGPIO(1), 0);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(pru.initialise(1, 8, 8, 0, true), 1); }),
              "Failed to open PRU driver\n");
}

// Valid counts 2, 4 and 8 become codes 1, 2 and 3 in word 13. The code is written even when the
// analog channel count is then refused, as with 2 positions on 4 channels, whereas an invalid
// count such as 3 leaves 0.
TEST_F(PruBringUpTest, MultiplexerSettings) {
    struct Case {
        int mux;
        uint32_t channels;
        int result;
        uint32_t word13;
        const char* message;
    } cases[] = {
        {2, 8, 0, 1, ""},
        {4, 8, 0, 2, ""},
        {8, 8, 0, 3, ""},
        {2, 4, 1, 1, "Error: multiplexer capelet can only be used with 8 analog channels.\n"},
        {4, 4, 1, 2, "Error: multiplexer capelet can only be used with 8 analog channels.\n"},
        {8, 4, 1, 3, "Error: multiplexer capelet can only be used with 8 analog channels.\n"},
        {3, 8, 1, 0,
         "Error: 3 is not a valid number of multiplexer channels (options: 0 = off, 2, 4, "
         "8).\n"},
    };
    for (const Case& c : cases) {
        // Every case has a context and PRU of its own, but all of them share the fixture's
        // simulated memory and pins.
        InternalTarnContext local = contextFor(Layout{.channels = c.channels});
        PRU driver(&local);
        ASSERT_EQ(driver.prepareGPIO(0), 0);
        EXPECT_EQ(printedBy([&] { EXPECT_EQ(driver.initialise(1, 0, 0, c.mux, false), c.result); }),
                  c.message)
            << c.mux << " positions, " << c.channels << " channels";
        EXPECT_EQ(pruss.word(psm::kWordMuxCode), c.word13) << c.mux;
        if (c.result == 0) {
            EXPECT_EQ(local.muxChannelCount, static_cast<uint32_t>(c.mux));
            EXPECT_NE(local.muxAnalogInBuffer, nullptr);
        }
        // Gives the lines back so that the next case's driver can export them again.
        driver.cleanupGPIO();
        // Clears the code so that the next case cannot pass on a value left here: the case with 3
        // positions expects 0 right after one that wrote 3.
        pruss.setWord(psm::kWordMuxCode, 0);
    }
}

// Zero digital channels means no digital pins are exported, yet the digital area is still enabled
// and filled up to its last word, at 0x2000 - 4 = 0x1FFC.
TEST_F(PruBringUpTest, NoDigitalChannelsStillServesTheDigitalArea) {
    layOut(Layout{.digitalChannels = 0});
    // Starts from zero so that 0x0000FFFF at the end of the area can only come from initialise.
    pruss.sharedRam.fill(0);
    ASSERT_EQ(bringUp(), 0);
    for (int16_t pin : digitalPins)
        EXPECT_FALSE(board.sysfs.exported(pin));
    EXPECT_TRUE(pru.digitalActive);
    EXPECT_EQ(pruss.word(psm::kWordDigitalEnable), 1u);
    EXPECT_EQ(*pruss.shared<uint32_t>(0x1FFC), 0x0000FFFFu);
}

TEST_F(PruBringUpTest, WithoutButtonMonitoringNoPinIsHeld) {
    ASSERT_EQ(bringUp(0, false), 0);
    EXPECT_EQ(pru.capeButton.memFd, -1);
    EXPECT_FALSE(board.sysfs.exported(115));
}

TEST_F(PruBringUpTest, ExpanderInputsGetTheirHistoryAndTenHertzCoefficient) {
    // The mask has bits 0, 2, 16 and 17 set, so inputs are marked in both its lower and upper
    // half.
    layOut(Layout{.expanderMask = 0x00030005});
    ASSERT_EQ(bringUp(), 0);
    ASSERT_NE(pru.expanderInPrev, nullptr);
    ASSERT_NE(pru.expanderOutPrev, nullptr);
    // 62.83 is 2 * pi * 10 Hz and 22050 the sample rate, giving about 0.99716. The value is
    // computed in double and narrowed once, and the comparison is exact, so a change in the
    // arithmetic's precision can fail it.
    EXPECT_EQ(pru.expanderCoefficient,
              static_cast<float>(1.0 / (62.83185307179586 / 22050.0 + 1.0)));
}

// Separates warnings from failures: an export that fails still gives 0, while a failed write of a
// direction or value gives -1.
TEST_F(PruBringUpTest, LineFailures) {
    // A line exported already (the export fails with EBUSY) is only a warning.
    struct Case {
        std::string failingFile;
        int exportedBefore;
        std::string out;
        std::string err;
        int result;
    } cases[] = {
        {"", 5, "Warning: couldn't export DAC sync pin\n", "", 0},
        {"", 67, "", "Warning: couldn't export digital GPIO pin 67\n", 0},
        {"/sys/class/gpio/gpio5/direction", -1, "Couldn't set direction on DAC sync pin\n", "", -1},
        {"/sys/class/gpio/gpio48/value", -1, "Couldn't set value on ADC sync pin\n", "", -1},
        {"/sys/class/gpio/gpio69/direction", -1, "",
         "Error: Couldn't set direction on digital GPIO pin 69\n", -1},
    };
    gRTAudioVerbose = 1;
    for (const Case& c : cases) {
        // A fresh board per case keeps injected faults and exported pins from carrying over. It is
        // declared before the driver, so it is still installed when the driver is destroyed.
        sim::BoardDevices devices;
        sim::ScopedDeviceAccess installed{devices.access};
        if (!c.failingFile.empty())
            devices.access.injectFault(sim::DeviceOp::Write, c.failingFile, EIO);
        // Exporting the pin beforehand makes the driver's own export fail; -1 in the table skips
        // this step.
        if (c.exportedBefore >= 0)
            devices.sysfs.exportPin(std::to_string(c.exportedBefore));
        InternalTarnContext local = contextFor(Layout{});
        PRU driver(&local);
        // Both streams are captured because the sync pins' messages go to stdout and the digital
        // pins' messages to stderr.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(driver.prepareGPIO(1), c.result) << c.failingFile;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out) << c.failingFile;
        EXPECT_EQ(err, c.err) << c.failingFile;
        // gpioPrepared follows the result, so a line that only caused a warning still counts as
        // prepared.
        EXPECT_EQ(driver.gpioPrepared, c.result == 0);
    }
}

TEST_F(PruBringUpTest, StartRunsTheEmbeddedProgramOrTheNamedFile) {
    ASSERT_EQ(bringUp(), 0);
    gRTAudioVerbose = 1;
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(pru.start(""), 0); }), "Using embedded PRU code\n");
    EXPECT_TRUE(pru.pruRunning);
    std::vector<std::string> calls = pruss.calls();
    // Guards the index below: with fewer than two calls, size() - 2 would wrap around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "clear 0 19");
    // The program's length is passed in 32-bit words, hence the byte count divided by 4.
    EXPECT_EQ(calls.back(), "execute 1 " + std::to_string(PRUcodeBytes / 4));
    EXPECT_TRUE(std::equal(pruss.loadedWords.begin(), pruss.loadedWords.end(), PRUcode));
    pru.disable();
    EXPECT_FALSE(pru.pruRunning);

    PRU other(&context);
    gRTAudioVerbose = 0;
    // The fixture's pru still holds its lines, so exports may fail here, but that only warns and
    // the result stays 0.
    ASSERT_EQ(other.prepareGPIO(0), 0);
    gRTAudioVerbose = 1;
    // The reason for the failure goes to stderr; it is captured and dropped so that only the
    // stdout messages are compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(other.start("/nonexistent/tarn.bin"), 1); }),
              "Using PRU code from /nonexistent/tarn.bin\n"
              "Failed to execute PRU code from /nonexistent/tarn.bin\n");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(other.pruRunning);
}

// A second exitPRUSS also returns 0 but does not reach the driver, so callers may repeat it.
TEST_F(PruBringUpTest, TheDriverIsClosedOnce) {
    ASSERT_EQ(bringUp(), 0);
    EXPECT_EQ(pru.exitPRUSS(), 0);
    EXPECT_EQ(pru.exitPRUSS(), 0);
    std::vector<std::string> calls = pruss.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1);
}

} // namespace
} // namespace quelltest
