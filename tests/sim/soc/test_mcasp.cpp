// The McASP0 model: registers against the AM335x McASP description, the serializer
// pipeline and the slot timing of the frame clock.

#include "soc/McAsp.h"

#include "RegisterAccess.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace sim;
using namespace sim::mcasp;

namespace {

struct Clock44k : FrameClockSource {
    bool running() const override { return true; }
    double framesPerSecond() const override { return 44100; }
};

struct Wire : SerialAudioEndpoint {
    std::vector<std::pair<unsigned, uint32_t>> sent; // (slot, bits)
    uint32_t nextInput = 0x1234;
    void transmitSlot(unsigned serializer, unsigned slot, uint32_t bits) override {
        EXPECT_EQ(serializer, 2u);
        sent.push_back({slot, bits});
    }
    uint32_t receiveSlot(unsigned serializer, unsigned) override {
        EXPECT_EQ(serializer, 0u);
        return nextInput++;
    }
};

struct McAspFixture : ::testing::Test {
    Clock clock;
    Clock44k frameClock;
    McAsp mcasp{clock, frameClock};
    Wire wire;

    uint32_t reg(uint32_t offset) { return prutest::readReg(mcasp, offset); }
    void set(uint32_t offset, uint32_t value) { prutest::writeReg(mcasp, offset, value); }
    // Two 16-bit slots, MSB first, serializer 2 transmits and 0 receives; the XBUF word
    // written before release goes out first.
    void start() {
        mcasp.setEndpoint(&wire);
        set(kXmask, 0xFFFF), set(kXfmt, 0x807C), set(kRmask, 0xFFFF), set(kRfmt, 0x807C);
        set(kSrctl0 + 4 * 0, kSrmodReceive), set(kSrctl0 + 4 * 2, kSrmodTransmit);
        set(kXstat, 0xFF), set(kRstat, 0xFF);
        set(kGblctl, kRsrclr | kXsrclr);
        set(kXbuf0 + 4 * 2, 0x7000);
        set(kGblctl, kRsrclr | kXsrclr | kRsmrst | kXsmrst | kRfrst | kXfrst);
    }
    void nextSlot() { mcasp.advanceTo(mcasp.nextEventCycle()); }
    // The clock's phase is slot 0 at power-on: slots 0 and 1 of the running frame pass
    // before the released sections see a frame begin.
    void toFrameStart() {
        size_t sent = wire.sent.size();
        nextSlot(), nextSlot();
        EXPECT_EQ(wire.sent.size(), sent);
    }
};

} // namespace

TEST_F(McAspFixture, ResetValues) {
    const std::pair<uint32_t, uint32_t> expected[] = {
        {kRev, 0x44300A02}, {kPwrIdleSysconfig, 0x2}, {kGblctl, 0},         {kAclkxctl, 0x60},
        {kAclkrctl, 0x20},  {kAhclkxctl, 0x8000},     {kAhclkrctl, 0x8000}, {kXstat, 0},
        {kRstat, 0},        {kSrctl0 + 8, 0},         {kXfmt, 0},           {kWfifoctl, 0},
    };
    for (auto [offset, value] : expected)
        EXPECT_EQ(reg(offset), value) << std::hex << offset;
    uint32_t v;
    EXPECT_EQ(mcasp.read32(0x300, v), BusStatus::noRegister);
}

TEST_F(McAspFixture, GlobalControlViewsShareOneRegister) {
    set(kRgblctl, 0xFFFF);
    EXPECT_EQ(reg(kGblctl), kReceiveBits);
    set(kXgblctl, kXhclkrst);
    EXPECT_EQ(reg(kRgblctl), kReceiveBits | kXhclkrst);
    set(kGblctl, 0);
    EXPECT_EQ(reg(kXgblctl), 0u);
}

// The firmware's loop: wait for XDATA, write XBUF2, wait for RDATA, read RBUF0.
TEST_F(McAspFixture, SlotsCarryTheWrittenWordsInOrder) {
    start();
    EXPECT_EQ(reg(kXstat) & kStatData, kStatData); // the first word moved to the shifter
    set(kXbuf0 + 8, 0x0001);
    EXPECT_EQ(reg(kXstat) & kStatData, 0u);
    toFrameStart();
    EXPECT_EQ(reg(kRstat), 0u);
    nextSlot();
    EXPECT_EQ(reg(kXstat), kStatData);
    EXPECT_EQ(reg(kRstat), kStatData);
    EXPECT_EQ(reg(kRbuf0), 0x1234u);
    EXPECT_EQ(reg(kRstat), 0u);
    set(kXbuf0 + 8, 0xABCD);
    nextSlot();
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(wire.sent[0], std::make_pair(0u, 0x7000u));
    EXPECT_EQ(wire.sent[1], std::make_pair(1u, 0x0001u));
    EXPECT_EQ(reg(kXstat), kStatData);
}

TEST_F(McAspFixture, MissedSlotsUnderrunAndOverrunWriteOneToClear) {
    start();
    toFrameStart();
    nextSlot(); // XBUF2 never written: underrun
    nextSlot(); // RBUF0 never read: overrun
    EXPECT_EQ(reg(kXstat), kStatErr | kStatData | kStatUnderrunOverrun);
    EXPECT_EQ(reg(kRstat), kStatErr | kStatData | kStatUnderrunOverrun);
    EXPECT_EQ(mcasp.underrunCount(), 2u);
    set(kXstat, kStatUnderrunOverrun);
    EXPECT_EQ(reg(kXstat), kStatData); // XERR follows the error flags
    set(kGblctl, 0);
    set(kXstat, 0xFF);
    EXPECT_EQ(reg(kXstat), 0u);
}

// 200 MHz / (44100 frames of two slots) = 2267.57 cycles per slot.
TEST_F(McAspFixture, PacedSlotsFallDueAtTheFrameClockRate) {
    EXPECT_EQ(mcasp.nextEventCycle(), kNever); // nothing listens yet
    start();
    std::vector<uint64_t> due;
    for (int i = 0; i < 4; ++i) {
        due.push_back(mcasp.nextEventCycle());
        set(kXbuf0 + 8, 0);
        mcasp.advanceTo(due.back());
    }
    EXPECT_EQ(due, (std::vector<uint64_t>{2268, 4536, 6803, 9071}));
    EXPECT_EQ(mcasp.slotCount(), 4u);
    EXPECT_EQ(mcasp.underrunCount(), 0u);
}

TEST_F(McAspFixture, FastSlotsComeWhenTheProgramWaits) {
    mcasp.setPacing(SlotPacing::fast);
    start();
    EXPECT_EQ(mcasp.nextEventCycle(), kNever);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reg(kXstat) & kStatData, kStatData);
        set(kXbuf0 + 8, 0x100 + i);
        EXPECT_EQ(reg(kRstat) & kStatData, kStatData); // polling RSTAT ends the slot
        reg(kRbuf0);
    }
    EXPECT_EQ(mcasp.slotCount(), 3u);
    EXPECT_EQ(mcasp.underrunCount(), 0u);
    EXPECT_EQ(wire.sent.back().second, 0x101u);
}
