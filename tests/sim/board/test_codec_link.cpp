// The codec model as the McASP's clock master and audio endpoint, programmed by the codec
// driver as the runtime's start-up does.

#include "I2c_Codec.h"
#include "board/CodecLink.h"
#include "cape/BoardDevices.h"
#include "soc/McAsp.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;

namespace {

struct CodecLinkTest : ::testing::Test {
    BoardDevices board;
    ScopedDeviceAccess installed{board.access};
    I2c_Codec driver;
    Clock clock;
    CodecFrameClock frameClock{board.codec};
    McAsp mcasp{clock, frameClock};

    // Transmitting on serializer 2, receiving on serializer 0, 16-bit slots MSB first.
    void startMcAsp() {
        for (auto [offset, value] :
             {std::pair{mcasp::kXmask, 0xFFFFu},
              {mcasp::kXfmt, 0x807Cu},
              {mcasp::kRmask, 0xFFFFu},
              {mcasp::kRfmt, 0x807Cu},
              {mcasp::kSrctl0, mcasp::kSrmodReceive},
              {mcasp::kSrctl0 + 8, mcasp::kSrmodTransmit},
              {mcasp::kGblctl, mcasp::kXsrclr | mcasp::kRsrclr | mcasp::kXsmrst | mcasp::kRsmrst |
                                   mcasp::kXfrst | mcasp::kRfrst}})
            ASSERT_EQ(mcasp.write32(offset, value), BusStatus::ok);
    }
};

} // namespace

TEST_F(CodecLinkTest, SlotsRunOnlyWhileTheCodecClocksThem) {
    startMcAsp();
    EXPECT_EQ(mcasp.nextEventCycle(), kNever);
    ASSERT_EQ(driver.initI2C_RW(2, 0x18, -1), 0);
    ASSERT_EQ(driver.initCodec(), 0);
    ASSERT_EQ(driver.startAudio(0), 0);
    EXPECT_EQ(mcasp.nextEventCycle(), 2268u); // 44100 frames of two slots
    ASSERT_EQ(driver.stopAudio(), 0);
    EXPECT_EQ(mcasp.nextEventCycle(), kNever);
    // Started again later, the clock begins a slot then: no burst of missed slots.
    clock.cycle = 1000000;
    mcasp.advanceTo(clock.cycle);
    ASSERT_EQ(driver.initCodec(), 0);
    ASSERT_EQ(driver.startAudio(0), 0);
    EXPECT_EQ(mcasp.nextEventCycle(), 1002268u);
    mcasp.advanceTo(1002268);
    EXPECT_EQ(mcasp.slotCount(), 1u);
}

// With every level at 0 dB the codec passes 16-bit samples unchanged both ways.
TEST_F(CodecLinkTest, FramesPassThroughTheCodecAtUnityGain) {
    ASSERT_EQ(driver.initI2C_RW(2, 0x18, -1), 0);
    ASSERT_EQ(driver.initCodec(), 0);
    ASSERT_EQ(driver.setPga(0, 0), 0);
    ASSERT_EQ(driver.setPga(0, 1), 0);
    ASSERT_EQ(driver.startAudio(0), 0);
    std::vector<Aic3xCodec::Outputs> played;
    CodecAudio audio(
        board.codec, [] { return std::array<int16_t, 2>{1234, -4321}; },
        [&](const Aic3xCodec::Outputs& o) { played.push_back(o); });
    audio.transmitSlot(2, 0, 0x8000);
    EXPECT_TRUE(played.empty());
    audio.transmitSlot(2, 1, 0x7FFF);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].lineLeft, -32768);
    EXPECT_EQ(played[0].lineRight, 32767);
    EXPECT_EQ(static_cast<int16_t>(audio.receiveSlot(0, 0)), 1234);
    EXPECT_EQ(static_cast<int16_t>(audio.receiveSlot(0, 1)), -4321);
}
