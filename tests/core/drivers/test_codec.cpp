/*
 * Checks the exact I2C traffic, return values and console messages of the I2c_Codec driver on a
 * simulated board. The fixture opens the driver on the bus; a test then calls it and compares
 * i2cTrace(), a text of hexadecimal register and value pairs mixed with sleeps, with the expected
 * sequence. The trace grows until clearEvents(), so a test that makes several calls clears it
 * before the one it examines. Errors are provoked with failWrites(), which takes the register
 * whose write is to fail.
 */
#include "BoardFixture.h"
#include "I2c_Codec.h"

#include <functional>
#include <memory>

namespace sim {
namespace {

// The PLL values can be read back from the trace: J 60 is written shifted left by two as f0, and D
// 2112 is split into 2112 / 64 = 33 (21) and a remainder of 0 (00). The order matters too, as the
// failure test below walks through the same 32 writes.
constexpr char kStartTrace[] =
    "02 00, 03 90, 0b 01, 04 f0, 05 21, 06 00, 07 8a, 08 c0, 09 40, 0a 00, 0c 00, 0d 00, "
    "0e 00, 25 c0, 26 04, 28 02, 52 80, 5c 80, 2f 80, 40 80, 66 02, sleep 10000, 33 0d, "
    "41 0d, 56 09, 5d 09, 2b 00, 2c 00, 65 00, 13 7c, 16 7c, 11 0f, 12 f0";
// Levels are muted before the sleep and the outputs switched off after it. The last write is the
// same 01 80 that initCodec sends.
constexpr char kStopTrace[] =
    "2b 80, 2c 80, 13 00, 16 00, sleep 10000, 33 0c, 41 0c, 56 08, 5d 08, 25 00, 03 11, 01 80";

class CodecTest : public BoardTest {
protected:
    void SetUp() override {
        // Only opens the device; initCodec is not called, so tests begin with a driver whose PLL
        // values are still 0. Clearing the events keeps the opening out of the traces.
        ASSERT_EQ(codec.initI2C_RW(2, 0x18, -1), 0);
        board.access.clearEvents();
    }
    void start() {
        ASSERT_EQ(codec.startAudio(0), 0);
        board.access.clearEvents();
    }
    /* Runs `call` and returns what it printed. */
    std::string printed(const std::function<void()>& call) {
        // A failing EXPECT inside `call` also prints to stdout, so its text ends up in the
        // returned string and shows in the comparison.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    I2c_Codec codec;
};

TEST_F(CodecTest, StartWritesItsSequenceOnce) {
    EXPECT_EQ(codec.startAudio(0), 0);
    EXPECT_EQ(i2cTrace(), kStartTrace);
    EXPECT_EQ(board.access.writesTo("/dev/i2c-2").size(), 32u);
    EXPECT_TRUE(codec.audioRunning);
    EXPECT_EQ(codec.getPllJ(), 60);
    EXPECT_EQ(codec.getPllD(), 2112);
    EXPECT_EQ(codec.getPllP(), 8);
    EXPECT_EQ(codec.getPllR(), 1);
    EXPECT_EQ(codec.getAudioSamplingRate(), 44100.0f);
}

TEST_F(CodecTest, DualRateChangesOnlyTheDatapathRegister) {
    EXPECT_EQ(codec.startAudio(1), 0);
    std::string expected = kStartTrace;
    // Dual rate sets bits 5 and 6 of register 7 (8a becomes ea); the PLL writes stay as they are.
    expected.replace(expected.find("07 8a"), 5, "07 ea");
    EXPECT_EQ(i2cTrace(), expected);
}

TEST_F(CodecTest, StopMutesPowersDownAndResets) {
    start();
    EXPECT_EQ(codec.stopAudio(), 0);
    EXPECT_EQ(i2cTrace(), kStopTrace);
    EXPECT_FALSE(codec.audioRunning);
}

TEST_F(CodecTest, InitResetsAndPauses) {
    EXPECT_EQ(codec.initCodec(), 0);
    EXPECT_EQ(i2cTrace(), "01 80, sleep 5000");
    board.codec.failWrites(1);
    // Two lines are expected, one from the register write and one from initCodec itself.
    EXPECT_EQ(printed([&] { EXPECT_EQ(codec.initCodec(), 1); }),
              "Failed to write register 1 on codec\nFailed to reset codec\n");
}

TEST_F(CodecTest, AFailedStartWriteEndsTheSequenceWithItsMessage) {
    // Decimal register numbers in the order of kStartTrace, where they are hexadecimal (37 is 25
    // there). The index gives the number of writes before the failing one: register 11 has index
    // 2, so the trace must hold three writes, the failed one included.
    const int startRegisters[] = {2,  3,  11, 4,  5,   6,  7,  8,  9,  10, 12, 13,  14, 37, 38, 40,
                                  82, 92, 47, 64, 102, 51, 65, 86, 93, 43, 44, 101, 19, 22, 17, 18};
    // These messages follow the general line and end without a newline.
    const std::map<int, std::string> pllMessages = {
        {3, "I2C error while writing PLL p: 8"},
        {11, "I2C error while writing PLL r: 1"},
        {4, "I2C error while writing PLL j: 60"},
        {5, "I2C error while writing PLL d part 1 : 2112"},
        {6, "I2C error while writing PLL d part 2 : 2112"},
    };
    for (size_t step = 0; step < std::size(startRegisters); ++step) {
        const int reg = startRegisters[step];
        SCOPED_TRACE(reg);
        // A new board per step keeps earlier writes out of the count. The declaration order
        // matters: `failing` is destroyed first, while its board is still installed and alive.
        BoardDevices fresh;
        ScopedDeviceAccess installed(fresh.access);
        I2c_Codec failing;
        failing.initI2C_RW(2, 0x18, -1);
        fresh.codec.failWrites(static_cast<uint8_t>(reg));
        std::string message = "Failed to write register " + std::to_string(reg) + " on codec\n";
        if (pllMessages.count(reg))
            message += pllMessages.at(reg);
        EXPECT_EQ(printed([&] { EXPECT_EQ(failing.startAudio(0), 1); }), message);
        EXPECT_EQ(fresh.access.writesTo("/dev/i2c-2").size(), step + 1);
        EXPECT_FALSE(failing.audioRunning);
    }
}

TEST_F(CodecTest, AFailureAtRegisterThreeLeavesPUnchanged) {
    board.codec.failWrites(3);
    EXPECT_EQ(printed([&] { EXPECT_EQ(codec.startAudio(0), 1); }),
              "Failed to write register 3 on codec\nI2C error while writing PLL p: 8");
    // P is stored only after its write succeeds, so it is still 0 here although the failed write
    // appears in the trace.
    EXPECT_EQ(codec.getPllP(), 0);
    EXPECT_EQ(i2cTrace(), "02 00, 03 90");
}

TEST_F(CodecTest, AFailedStopKeepsTheCodecRunning) {
    start();
    // Register 37 (25) comes late in the stop sequence, after the mutes and the sleep, so this
    // shows that audioRunning is not cleared before the sequence has finished.
    board.codec.failWrites(37);
    EXPECT_EQ(printed([&] { EXPECT_EQ(codec.stopAudio(), 1); }),
              "Failed to write register 37 on codec\n");
    EXPECT_TRUE(codec.audioRunning);
}

TEST_F(CodecTest, PllSetters) {
    struct Case {
        const char* name;
        std::function<int()> call;
        int result;
        const char* trace;
    };
    // The cases share one codec and run in order, so the getters after the loop see the last
    // accepted values. The top of a range can wrap in its field: P 8 is written as 0 in the low
    // three bits, R 16 as 0 in the low four. D 9999 splits into 156 (9c) and a remainder of 15,
    // shifted left by two to 3c. For K 10.99996, J 10 is written first, then the fraction rounds
    // to 10000, which setPllD refuses; the result 2 tells this from a K refused outright.
    const Case cases[] = {
        {"P 8", [&] { return codec.setPllP(8); }, 0, "03 90"},
        {"P 3", [&] { return codec.setPllP(3); }, 0, "03 93"},
        {"P 0", [&] { return codec.setPllP(0); }, 1, ""},
        {"P 9", [&] { return codec.setPllP(9); }, 1, ""},
        {"R 16", [&] { return codec.setPllR(16); }, 0, "0b 00"},
        {"R 17", [&] { return codec.setPllR(17); }, 1, ""},
        {"J 63", [&] { return codec.setPllJ(63); }, 0, "04 fc"},
        {"J 0", [&] { return codec.setPllJ(0); }, 1, ""},
        {"J 64", [&] { return codec.setPllJ(64); }, 1, ""},
        {"D 9999", [&] { return codec.setPllD(9999); }, 0, "05 9c, 06 3c"},
        {"D 10000", [&] { return codec.setPllD(10000); }, 1, ""},
        {"K 64", [&] { return codec.setPllK(64.0f); }, 1, ""},
        {"K 0.9", [&] { return codec.setPllK(0.9f); }, 1, ""},
        {"K rounding to D 10000", [&] { return codec.setPllK(10.99996f); }, 2, "04 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.access.clearEvents();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(i2cTrace(), c.trace);
    }
    EXPECT_EQ(codec.getPllP(), 3);
    EXPECT_EQ(codec.getPllR(), 16);
    EXPECT_EQ(codec.getPllJ(), 10); // J of the last K stays written and stored
    EXPECT_EQ(codec.getPllD(), 9999);
    // K is put together from what is stored: J 10 from the last case and D 9999 from an earlier
    // one.
    EXPECT_FLOAT_EQ(codec.getPllK(), 10.9999f);
}

TEST_F(CodecTest, SamplingRateChangesOnlyJAndD) {
    start();
    EXPECT_EQ(codec.setAudioSamplingRate(48000), 1); // K 65.536: J above 63
    EXPECT_EQ(i2cTrace(), "");
    // Halving the rate halves K from 60.2112 to 30.1056. J 30 becomes 78, and D 1056 splits into
    // 16 (10) and a remainder of 32, written as 80.
    EXPECT_EQ(codec.setAudioSamplingRate(22050), 0);
    EXPECT_EQ(i2cTrace(), "04 78, 05 10, 06 80");
    EXPECT_EQ(codec.getPllJ(), 30);
    EXPECT_EQ(codec.getPllD(), 1056);
    EXPECT_EQ(codec.getPllP(), 8);
    EXPECT_EQ(codec.getPllR(), 1);
    EXPECT_NEAR(codec.getAudioSamplingRate(), 22050.0f, 0.01f);
}

TEST_F(CodecTest, PllWriteFailuresPrintTheValue) {
    struct Case {
        uint8_t reg;
        std::function<int()> call;
        const char* message;
    };
    const Case cases[] = {
        {11, [&] { return codec.setPllR(4); },
         "Failed to write register 11 on codec\nI2C error while writing PLL r: 4"},
        {4, [&] { return codec.setPllJ(7); },
         "Failed to write register 4 on codec\nI2C error while writing PLL j: 7"},
        {5, [&] { return codec.setPllD(1234); },
         "Failed to write register 5 on codec\nI2C error while writing PLL d part 1 : 1234"},
        {6, [&] { return codec.setPllD(1234); },
         "Failed to write register 6 on codec\nI2C error while writing PLL d part 2 : 1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each call replaces the register that failed before: the case for register 6 gets that
        // far only because register 5 accepts writes again.
        board.codec.failWrites(c.reg);
        EXPECT_EQ(printed([&] { EXPECT_EQ(c.call(), 1); }), c.message);
    }
    EXPECT_EQ(codec.getPllR(), 0);
    EXPECT_EQ(codec.getPllJ(), 0);
    EXPECT_EQ(codec.getPllD(), 0);

    // setPllK writes J before D, so a failure in D leaves the new J in place and returns 2.
    board.codec.failWrites(5);
    EXPECT_EQ(printed([&] { EXPECT_EQ(codec.setPllK(20.5f), 2); }),
              "Failed to write register 5 on codec\nI2C error while writing PLL d part 1 : 5000");
    EXPECT_EQ(codec.getPllJ(), 20);
}

TEST_F(CodecTest, LevelsAreWrittenAtOnceWhileRunning) {
    start();
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* trace;
    };
    // Levels count in half decibels and are clamped, not refused: DAC -200 ends at 7f and DAC 3 at
    // 0. The ADC moves in steps of three units, rounded towards 0 dB, so -2 gives step 0, -3 step
    // 1 and -12 step 4, with step 8 the lowest. That step goes in the high half of register 11 and
    // the low half of register 12. Headphone values keep bit 7 set: 80 plus 20 (14) is 94.
    const Case cases[] = {
        {"DAC -200", [&] { return codec.setDACVolume(-200); }, "2b 7f, 2c 7f"},
        {"DAC 3", [&] { return codec.setDACVolume(3); }, "2b 00, 2c 00"},
        {"DAC -1", [&] { return codec.setDACVolume(-1); }, "2b 01, 2c 01"},
        {"ADC -12", [&] { return codec.setADCVolume(-12); }, "13 7c, 16 7c, 11 4f, 12 f4"},
        {"ADC -1", [&] { return codec.setADCVolume(-1); }, "13 7c, 16 7c, 11 0f, 12 f0"},
        {"ADC -2", [&] { return codec.setADCVolume(-2); }, "13 7c, 16 7c, 11 0f, 12 f0"},
        {"ADC -3", [&] { return codec.setADCVolume(-3); }, "13 7c, 16 7c, 11 1f, 12 f1"},
        {"ADC -24", [&] { return codec.setADCVolume(-24); }, "13 7c, 16 7c, 11 8f, 12 f8"},
        {"ADC -1000", [&] { return codec.setADCVolume(-1000); }, "13 7c, 16 7c, 11 8f, 12 f8"},
        {"HP 0", [&] { return codec.setHPVolume(0); }, "2f 80, 40 80"},
        {"HP -20", [&] { return codec.setHPVolume(-20); }, "2f 94, 40 94"},
        {"HP -300", [&] { return codec.setHPVolume(-300); }, "2f ff, 40 ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.access.clearEvents();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(i2cTrace(), c.trace);
    }
    // Register 44 is the second of the DAC pair, so the call must report failure even though the
    // first channel was already written.
    board.codec.failWrites(44);
    EXPECT_EQ(printed([&] { EXPECT_EQ(codec.setDACVolume(-4), 1); }),
              "Failed to write register 44 on codec\n");
}

TEST_F(CodecTest, StoppedLevelsAreStoredAndWrittenByStart) {
    EXPECT_EQ(codec.setDACVolume(-6), 0);
    EXPECT_EQ(codec.setADCVolume(-12), 0);
    EXPECT_EQ(codec.setHPVolume(-2), 0);
    EXPECT_EQ(i2cTrace(), "");
    ASSERT_EQ(codec.startAudio(0), 0);
    const std::string trace = i2cTrace();
    // The neighbouring writes 66 02 and 65 00 are part of the searched text to pin the levels to
    // their place in the start sequence.
    EXPECT_NE(trace.find("2f 82, 40 82, 66 02"), std::string::npos);
    EXPECT_NE(trace.find("2b 06, 2c 06, 65 00, 13 7c, 16 7c, 11 4f, 12 f4"), std::string::npos);
}

TEST_F(CodecTest, PgaGains) {
    struct Case {
        float gain;
        uint16_t channel;
        int result;
        const char* trace;
    };
    // The register holds the gain in half decibels: 59.5 becomes 119 (77), and 0.3 becomes 0.6,
    // rounded to 1. A gain of -1 writes 80. A gain too high returns 2 and a wrong channel 1, both
    // without a write. Unlike the levels above, the gain is written although audio is not running.
    const Case cases[] = {
        {16, 0, 0, "0f 20"},   {59.5f, 1, 0, "10 77"}, {-1, 0, 0, "0f 80"}, {0, 1, 0, "10 00"},
        {0.3f, 0, 0, "0f 01"}, {60, 0, 2, ""},         {10, 2, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        board.access.clearEvents();
        EXPECT_EQ(codec.setPga(c.gain, c.channel), c.result);
        EXPECT_EQ(i2cTrace(), c.trace);
    }
}

TEST_F(CodecTest, RegisterWritesTakeTheLowBytes) {
    EXPECT_EQ(codec.writeRegister(0x1FF, 0x123), 0);
    EXPECT_EQ(i2cTrace(), "ff 23");
    EXPECT_EQ(codec.readI2C(), 0);
}

TEST_F(CodecTest, DeletingARunningCodecStopsIt) {
    auto running = std::make_unique<I2c_Codec>();
    running->initI2C_RW(2, 0x18, -1);
    ASSERT_EQ(running->startAudio(0), 0);
    board.access.clearEvents();
    // Deletion goes through a pointer to the base class, so the stop sequence appears only if the
    // destructor of I2c is virtual.
    std::unique_ptr<I2c> base(running.release());
    base.reset();
    EXPECT_EQ(i2cTrace(), kStopTrace);
}

} // namespace
} // namespace sim
