// Pulse lengths on a digital input, block by block, and the empty channel-manager base.

#include "DigitalChannelManager.h"
#include "PulseIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Frames per block, and so also the length of every pulseLengths vector compared here.
constexpr uint32_t kFrames = 16;

// A context with one block of digital words; `levels` gives channel 3's level per frame.
struct Block {
    // `elapsed` is the absolute number of the block's first frame, which lets pulses be measured
    // across blocks.
    explicit Block(uint64_t elapsed) {
        context.digitalWords = words.data();
        context.digitalFrameCount = kFrames;
        context.elapsedAudioFrames = elapsed;
    }
    TarnContext* view() { return reinterpret_cast<TarnContext*>(&context); }
    // Bit 19 is 16 + 3: a channel's level sits 16 bits above its direction bit. The other bits
    // stay as they are, including the direction set by init. `levels` needs at least kFrames
    // entries.
    void setChannel3(const std::vector<int>& levels) {
        for (uint32_t n = 0; n < kFrames; ++n)
            words[n] = (words[n] & ~(1u << 19)) | (levels[n] ? 1u << 19 : 0);
    }
    // The context points into this vector, so a copied Block would still refer to the words of the
    // original.
    std::vector<uint32_t> words = std::vector<uint32_t>(kFrames, 0);
    InternalTarnContext context{};
};

// Frames from `from` up to but not including `to` get `inside`; the rest get the opposite level.
// `to` must not exceed kFrames.
std::vector<int> levels(uint32_t from, uint32_t to, int inside) {
    std::vector<int> l(kFrames, !inside);
    for (uint32_t n = from; n < to; ++n)
        l[n] = inside;
    return l;
}

TEST(PulseInTest, InitMakesTheChannelAnInputInEveryFrame) {
    Block block(0);
    PulseIn pulse;
    EXPECT_EQ(pulse.digitalChannel, UINT32_MAX);
    pulse.init(block.view(), 3, 1);
    EXPECT_EQ(pulse.pulseLengths, std::vector<int32_t>(kFrames, 0));
    // Only channel 3's direction bit is set, in each frame of the block.
    for (uint32_t word : block.words)
        EXPECT_EQ(word, 1u << 3);
}

TEST(PulseInTest, APulseAcrossTwoBlocksIsMeasuredWhereItEnds) {
    PulseIn pulse;
    Block first(1600);
    pulse.init(first.view(), 3, 1);
    first.setChannel3(levels(14, 16, 1));
    pulse.check(first.view());
    EXPECT_EQ(pulse.pulseLengths, std::vector<int32_t>(kFrames, 0));
    EXPECT_TRUE(pulse.pulseOn);

    Block second(1616);
    second.setChannel3(levels(0, 2, 1));
    pulse.check(second.view());
    std::vector<int32_t> expected(kFrames, 0);
    // The pulse covers frames 1614 to 1617. Its length, 1618 - 1614 = 4, is stored at the first
    // frame after it, index 2 of the second block.
    expected[2] = 4;
    EXPECT_EQ(pulse.pulseLengths, expected);
    EXPECT_FALSE(pulse.pulseOn);
    EXPECT_EQ(pulse.lastCheckedFrame, 1616u);
}

TEST(PulseInTest, ALevelOtherThanOneWatchesLowPulses) {
    PulseIn pulse;
    Block block(0);
    pulse.init(block.view(), 3, 2);
    EXPECT_EQ(pulse.activeLevel, 0);
    block.setChannel3(levels(5, 6, 0)); // one frame low
    pulse.check(block.view());
    std::vector<int32_t> expected(kFrames, 0);
    // Frame 5 is low and frame 6 is high again, so a length of 1 appears at index 6.
    expected[6] = 1;
    EXPECT_EQ(pulse.pulseLengths, expected);
}

TEST(PulseInTest, ABlockWithoutAnEdgeChangesNothingButTheLengths) {
    PulseIn pulse;
    Block block(0);
    pulse.init(block.view(), 3, 1);
    block.setChannel3(levels(10, 16, 1));
    pulse.check(block.view());
    ASSERT_TRUE(pulse.pulseOn);
    Block quiet(16);
    // The level stays at 1 from the previous block, so there is neither a start nor an end to
    // record.
    quiet.setChannel3(std::vector<int>(kFrames, 1));
    pulse.check(quiet.view());
    EXPECT_EQ(pulse.pulseLengths, std::vector<int32_t>(kFrames, 0));
    EXPECT_TRUE(pulse.pulseOn);
    EXPECT_EQ(pulse.pulseStart, 10u);
}

TEST(PulseInTest, CheckBeforeInitThrowsOne) {
    PulseIn pulse;
    Block block(0);
    try {
        pulse.check(block.view());
        // Reached if check() returns normally, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
}

TEST(DigitalChannelManagerTest, DeletesThroughItsBase) {
    // Sets a flag from its destructor, to show that deleting through the base pointer reaches the
    // derived class.
    struct Helper : DigitalChannelManager {
        explicit Helper(bool* gone) : gone(gone) {}
        ~Helper() override { *gone = true; }
        bool* gone;
    };
    bool gone = false;
    std::unique_ptr<DigitalChannelManager> helper = std::make_unique<Helper>(&gone);
    helper.reset();
    EXPECT_TRUE(gone);
}

// Channel 16 would set channel 0's level bit as its direction, channel 32 shift past the word.
TEST(PulseInTest, AChannelPastFifteenTouchesNoWordAndLeavesTheObjectUninitialised) {
    for (unsigned channel : {16u, 31u, 32u, 1000u}) {
        Block block(0);
        PulseIn pulse;
        // A valid init comes first, so the test also shows that the refused one resets the channel
        // instead of keeping 3.
        pulse.init(block.view(), 3, 1);
        testing::internal::CaptureStderr();
        pulse.init(block.view(), channel, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: PulseIn: digital channel " +
                                                              std::to_string(channel) +
                                                              " does not exist (0 to 15)\n");
        // The words still hold what the first init wrote.
        EXPECT_EQ(block.words, std::vector<uint32_t>(kFrames, 1u << 3)) << channel;
        EXPECT_EQ(pulse.digitalChannel, UINT32_MAX);
        EXPECT_THROW(pulse.check(block.view()), int);
    }
}

} // namespace
