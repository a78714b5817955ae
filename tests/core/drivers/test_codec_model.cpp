/*
 * Checks what the driver's register writes mean to the codec, using the simulated board's
 * Aic3xCodec model. The driver writes over the simulated bus, the model keeps the registers, and
 * the tests ask it for its clocks, frame rate and converted samples. Each test begins with a
 * freshly reset codec, on which startAtUnity() brings audio up with 0 dB gains.
 */
#include "BoardFixture.h"
#include "I2c_Codec.h"

namespace sim {
namespace {

class CodecModelTest : public BoardTest {
protected:
    void SetUp() override {
        ASSERT_EQ(driver.initI2C_RW(2, 0x18, -1), 0);
        // This reset is the first of the two that the clock test counts; the second comes from
        // stopAudio.
        ASSERT_EQ(driver.initCodec(), 0);
    }
    /* The start-up of the audio lifecycle, with every level at 0 dB. */
    void startAtUnity(int dualRate = 0) {
        // The gains have to be set here because a reset leaves the PGA muted and the start
        // sequence does not write its registers, 15 and 16.
        ASSERT_EQ(driver.setPga(0, 0), 0);
        ASSERT_EQ(driver.setPga(0, 1), 0);
        ASSERT_EQ(driver.startAudio(dualRate), 0);
    }
    Aic3xCodec& model() { return board.codec; }

    I2c_Codec driver;
};

TEST_F(CodecModelTest, ClocksRunOnlyOnceProgrammedAsMaster) {
    EXPECT_FALSE(model().masterClocksRunning());
    EXPECT_EQ(model().frameRate(), 0.0);
    startAtUnity();
    EXPECT_TRUE(model().masterClocksRunning());
    EXPECT_TRUE(model().dspFraming16());
    EXPECT_DOUBLE_EQ(model().pllK(), 60.2112);
    EXPECT_DOUBLE_EQ(model().frameRate(), 44100.0);

    ASSERT_EQ(driver.stopAudio(), 0);
    EXPECT_FALSE(model().masterClocksRunning());
    EXPECT_EQ(model().frameRate(), 0.0);
    EXPECT_EQ(model().resets(), 2);
    EXPECT_EQ(model().reg(15), 0x80); // the reset mutes the PGA again
}

TEST_F(CodecModelTest, DualRateDoublesTheFrameRate) {
    startAtUnity(1);
    EXPECT_DOUBLE_EQ(model().frameRate(), 88200.0);
    // The new rate changes only J and D, so the dual-rate setting still doubles 22050 to 44100.
    ASSERT_EQ(driver.setAudioSamplingRate(22050), 0);
    EXPECT_NEAR(model().frameRate(), 44100.0, 0.01);
}

TEST_F(CodecModelTest, ClocksNeedEveryConverterPowered) {
    startAtUnity();
    ASSERT_EQ(driver.writeADCVolumeRegisters(true), 0);
    EXPECT_FALSE(model().masterClocksRunning());
    // Unmuting first leaves the register 8 write as the only reason for the clocks to stop.
    ASSERT_EQ(driver.writeADCVolumeRegisters(false), 0);
    ASSERT_EQ(driver.writeRegister(8, 0x00), 0); // slave: the processor would clock it
    EXPECT_FALSE(model().masterClocksRunning());
}

TEST_F(CodecModelTest, UnityGainIsBitTransparent) {
    startAtUnity();
    for (int16_t sample :
         {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{12345}, int16_t{-32768}, int16_t{32767}}) {
        SCOPED_TRACE(sample);
        // The halves are computed as int, so -32768 gives 16384 without overflow. Different values
        // on left and right reveal swapped channels.
        const auto adc = model().convertInputs(sample, static_cast<int16_t>(-sample / 2));
        EXPECT_EQ(adc[0], sample);
        EXPECT_EQ(adc[1], static_cast<int16_t>(-sample / 2));
        const Aic3xCodec::Outputs out =
            model().convertOutputs(sample, static_cast<int16_t>(~sample));
        EXPECT_EQ(out.hpLeft, sample);
        EXPECT_EQ(out.lineLeft, sample);
        EXPECT_EQ(out.hpRight, static_cast<int16_t>(~sample));
        EXPECT_EQ(out.lineRight, static_cast<int16_t>(~sample));
    }
}

TEST_F(CodecModelTest, RegistersSetTheGains) {
    startAtUnity();
    ASSERT_EQ(driver.setPga(6, 0), 0);      // +6 dB
    ASSERT_EQ(driver.setADCVolume(-12), 0); // MIC3 mix -6 dB
    ASSERT_EQ(driver.setDACVolume(-12), 0); // -6 dB
    ASSERT_EQ(driver.setHPVolume(-40), 0);  // -20 dB more on the headphones
    const auto adc = model().convertInputs(10000, 10000);
    EXPECT_EQ(adc[0], 10000); // -6 dB then +6 dB
    EXPECT_EQ(adc[1], 5012);  // -6 dB, PGA at 0 dB
    // 20000 at -6 dB is about 10024 on the line outputs. The headphones pass through the same DAC
    // level and then lose another 20 dB, a factor of ten, which gives 1002.
    const Aic3xCodec::Outputs out = model().convertOutputs(20000, 20000);
    EXPECT_EQ(out.lineLeft, 10024);
    EXPECT_EQ(out.hpLeft, 1002);

    // With the -6 dB mix the total is +53.5 dB, a factor of over 400, so 10000 must stop at 32767
    // and not wrap.
    ASSERT_EQ(driver.setPga(59.5f, 1), 0); // saturates
    EXPECT_EQ(model().convertInputs(0, 10000)[1], 32767);
    ASSERT_EQ(driver.setPga(-1, 1), 0); // muted
    EXPECT_EQ(model().convertInputs(0, 10000)[1], 0);
    ASSERT_EQ(driver.writeDACVolumeRegisters(true), 0);
    EXPECT_EQ(model().convertOutputs(20000, 20000).lineRight, 0);
}

TEST_F(CodecModelTest, PoweredDownOutputsAreSilent) {
    startAtUnity();
    ASSERT_EQ(driver.stopAudio(), 0);
    const Aic3xCodec::Outputs out = model().convertOutputs(20000, 20000);
    EXPECT_EQ(out.hpLeft, 0);
    EXPECT_EQ(out.hpRight, 0);
    EXPECT_EQ(out.lineLeft, 0);
    EXPECT_EQ(out.lineRight, 0);
    EXPECT_EQ(model().convertInputs(20000, 20000)[0], 0);
}

TEST_F(CodecModelTest, WritesAutoIncrementAndReadsFollowThePointer) {
    // Sent straight to the device, past the driver's single-register writes. The first byte
    // selects the register and the rest fill consecutive ones; the count of 3 includes that first
    // byte.
    const uint8_t burst[] = {43, 0x11, 0x22};
    ASSERT_EQ(tarn::device::write(driver.i2cFile, burst, sizeof burst), 3);
    EXPECT_EQ(model().reg(43), 0x11);
    EXPECT_EQ(model().reg(44), 0x22);
    // Sending the register number alone moves the pointer back to 43, since the burst has carried
    // it past 44.
    const uint8_t pointer[] = {43};
    ASSERT_EQ(tarn::device::write(driver.i2cFile, pointer, 1), 1);
    uint8_t back[2] = {};
    ASSERT_EQ(tarn::device::read(driver.i2cFile, back, 2), 2);
    EXPECT_EQ(back[0], 0x11);
    EXPECT_EQ(back[1], 0x22);

    ASSERT_EQ(driver.writeRegister(11, 0xF2), 0); // the flag bits are read-only
    EXPECT_EQ(model().reg(11), 0x02);
    // Register 0 selects the page, so 33 goes to register 43 of page 1 while reg(43) still shows
    // the 11 of page 0.
    ASSERT_EQ(driver.writeRegister(0, 1), 0); // page 1 is not page 0
    ASSERT_EQ(driver.writeRegister(43, 0x33), 0);
    EXPECT_EQ(model().reg(43), 0x11);
    ASSERT_EQ(driver.writeRegister(0, 0), 0);
}

} // namespace
} // namespace sim
