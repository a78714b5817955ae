/*
 * Runs the I2c_Skrim driver against a simulated touch sensor. SetUp binds the bus address,
 * initSkrim sends three commands that select a frame layout, and readI2C fetches one frame and
 * turns it into positions, sizes and a touch count. The tests feed hand-made frames for the three
 * layouts and check both raw and scaled values. Other tests cover failed commands, short reads and
 * the state before configuration.
 */
#include "BoardFixture.h"
#include "I2c_Skrim.h"

namespace sim {
namespace {

class SkrimTest : public BoardTest {
protected:
    // Clears the log after binding, so that a trace holds nothing but the driver's own commands.
    void SetUp() override {
        ASSERT_EQ(sensor.initI2C_RW(TouchSensor::kBus, TouchSensor::kAddress, -1), 0);
        board.access.clearEvents();
    }
    /* Configures `layout` and reads one frame of `bytes`, padded with zeros; the read asks
     * for exactly one frame of the layout. */
    int readFrame(int layout, std::vector<uint8_t> bytes) {
        // Indexed by sensor.layout and not by the argument, because initSkrim turns values outside
        // the table into 2.
        const size_t frameBytes[] = {9, 13, 20};
        EXPECT_EQ(sensor.initSkrim(layout), 0);
        bytes.resize(frameBytes[sensor.layout]);
        board.touch.setFrame(bytes);
        const int result = sensor.readI2C();
        // The read must be the last access, and its argument is the number of bytes asked for.
        EXPECT_EQ(board.access.events().back().argument, static_cast<long>(bytes.size()));
        return result;
    }

    I2c_Skrim sensor;
};

TEST_F(SkrimTest, ConfigurationWritesThreeCommandsWithPauses) {
    EXPECT_EQ(sensor.initSkrim(1), 0);
    EXPECT_EQ(i2cTrace("/dev/i2c-1"), "00 01 00, sleep 5000, 00 07 00 64, sleep 5000, 06, "
                                      "sleep 5000");
    EXPECT_EQ(sensor.frameLength, 13);
    EXPECT_TRUE(sensor.ready);
    EXPECT_TRUE(board.touch.centroidMode());
    // The second command ends in 00 64, and 0x0064 is 100.
    EXPECT_EQ(board.touch.minimumTouchSize(), 100);
    EXPECT_EQ(board.touch.readOffset(), 6);
}

TEST_F(SkrimTest, LayoutsOutsideTheTableAreLayoutTwo) {
    for (int layout : {2, 7, -1}) {
        SCOPED_TRACE(layout);
        board.access.clearEvents();
        EXPECT_EQ(sensor.initSkrim(layout), 0);
        EXPECT_EQ(sensor.layout, 2);
        EXPECT_EQ(sensor.frameLength, 20);
        EXPECT_EQ(board.access.writesTo("/dev/i2c-1").back(), std::vector<uint8_t>{0x04});
    }
}

TEST_F(SkrimTest, AFailedCommandStopsTheConfiguration) {
    struct Case {
        // Counted from zero, in the order in which initSkrim sends its commands.
        int failingWrite;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, "Failed to set Skrim in \"Centroid Mode\" \n"},
        {1, 1, "Failed to set Skrim minimum touch size\n"},
        {2, 2, "Failed to prepare data collection \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingWrite);
        I2c_Skrim fresh;
        fresh.initI2C_RW(TouchSensor::kBus, TouchSensor::kAddress, -1);
        board.access.clearEvents();
        board.touch.failWrite(c.failingWrite);
        testing::internal::CaptureStdout();
        EXPECT_EQ(fresh.initSkrim(0), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_FALSE(fresh.ready);
        // The failing write is logged as well: a failure at index 1 leaves two writes, and the
        // third command is never sent.
        EXPECT_EQ(board.access.writesTo("/dev/i2c-1").size(),
                  static_cast<size_t>(c.failingWrite) + 1);
    }
}

TEST_F(SkrimTest, LayoutOnePositionsAndSizes) {
    // Two 12-bit positions share three bytes. The first byte holds both upper digits, so 12 34 56
    // gives 0x134 and 0x256. Five positions take eight bytes, and one size byte per slot follows.
    ASSERT_EQ(readFrame(1, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 51, 255}), 0);
    EXPECT_EQ(sensor.rawPositions[0], 0x134);
    EXPECT_EQ(sensor.rawPositions[1], 0x256);
    // 0x134 is 308, and this layout scales positions by 3200.
    EXPECT_FLOAT_EQ(sensor.touchPositions[0], 308 / 3200.0f);
    EXPECT_FLOAT_EQ(sensor.touchPositions[1], 598 / 3200.0f);
    // Sizes are single bytes here, so 51 / 255 is 0.2.
    EXPECT_FLOAT_EQ(sensor.touchSizes[0], 0.2f);
    EXPECT_FLOAT_EQ(sensor.touchSizes[1], 1.0f);
    EXPECT_EQ(sensor.touchCount, 2); // slots 2 to 4 hold 0xFFF
    EXPECT_EQ(sensor.touchPositions[2], -1.0f);
    EXPECT_EQ(sensor.touchSizes[4], 0.0f);
    EXPECT_EQ(sensor.secondAxisPosition, -1.0f);
}

TEST_F(SkrimTest, LayoutTwoEmptySlotAndSizeLimit) {
    // Slot 0 raw 0xFFF: empty. Slot 1 raw 4000 at size 6000: both limited to 1.
    ASSERT_EQ(readFrame(2, {0x0F, 0xFF, 0x0F, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0x00, 0x00, 0x17, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              0);
    EXPECT_EQ(sensor.rawPositions[0], 4095);
    EXPECT_EQ(sensor.touchPositions[0], -1.0f);
    EXPECT_EQ(sensor.touchSizes[0], 0.0f);
    // 4000 is beyond the 3200 range and 6000 is beyond 5000, so both results stop at 1.
    EXPECT_EQ(sensor.touchPositions[1], 1.0f);
    EXPECT_EQ(sensor.touchSizes[1], 1.0f);
    EXPECT_EQ(sensor.rawPositions[2], 4095);
    // Slot 0 is empty and slot 1 is used: the count gives the number of touches, not the index of
    // the last one, and a touch need not be in slot 0.
    EXPECT_EQ(sensor.touchCount, 1);

    ASSERT_EQ(
        readFrame(2, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0xC4}), 0);
    EXPECT_FLOAT_EQ(sensor.touchPositions[0], 256 / 3200.0f);
    EXPECT_FLOAT_EQ(sensor.touchSizes[0], 0.5f); // 2500 / 5000
}

TEST_F(SkrimTest, LayoutZeroHasThreeSlotsAndASecondAxis) {
    // The six position bytes hold four 12-bit values. In the second group, 12 00 00 gives 0x100
    // for slot 2 and 0x200 for the second axis. Three size bytes complete the frame.
    ASSERT_EQ(readFrame(0, {0x00, 0x80, 0x00, 0x12, 0x00, 0x00, 255, 0, 0}), 0);
    EXPECT_EQ(sensor.rawPositions[0], 0x080);
    EXPECT_FLOAT_EQ(sensor.touchPositions[0], 128 / 2432.0f);
    EXPECT_FLOAT_EQ(sensor.touchSizes[0], 1.0f);
    EXPECT_EQ(sensor.rawPositions[2], 0x100);
    // This layout has no data for slots 3 and 4, so they are filled with the empty marker 0xFFF.
    EXPECT_EQ(sensor.rawPositions[3], 4095);
    EXPECT_EQ(sensor.rawPositions[4], 4095);
    EXPECT_EQ(sensor.touchPositions[3], -1.0f);
    EXPECT_EQ(sensor.touchPositions[4], -1.0f);
    // Slots 1 and 2 have size 0 and still count, since a slot is in use when its position is not
    // 0xFFF.
    EXPECT_EQ(sensor.touchCount, 3);
    EXPECT_EQ(sensor.rawSecondAxisPosition, 512);
    EXPECT_EQ(sensor.secondAxisPosition, 2.0f);

    ASSERT_EQ(readFrame(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
    EXPECT_EQ(sensor.touchCount, 0);
    EXPECT_EQ(sensor.secondAxisPosition, -1.0f);
}

TEST_F(SkrimTest, NoTouchLeavesEverySlotEmpty) {
    // The size bytes are nonzero on purpose: an empty slot must report size 0 whatever the frame
    // carries.
    ASSERT_EQ(readFrame(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9, 9}), 0);
    EXPECT_EQ(sensor.touchCount, 0);
    for (int i = 0; i < I2c_Skrim::kMaxTouches; ++i) {
        EXPECT_EQ(sensor.touchPositions[i], -1.0f);
        EXPECT_EQ(sensor.touchSizes[i], 0.0f);
    }
}

TEST_F(SkrimTest, AShortReadKeepsThePreviousValues) {
    ASSERT_EQ(readFrame(1, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
    // An all-zero frame would decode to different positions, so the unchanged values below show
    // that the short read was not decoded.
    board.touch.setFrame(std::vector<uint8_t>(13, 0));
    // One byte less than the 13 that this layout needs.
    board.touch.limitReads(12);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sensor.readI2C(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failure to read Byte Stream\n");
    EXPECT_EQ(sensor.lastReadLength, 12);
    EXPECT_EQ(sensor.touchCount, 2);
    EXPECT_EQ(sensor.rawPositions[0], 0x134);

    board.access.injectFault(DeviceOp::Read, "/dev/i2c-1", EREMOTEIO);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sensor.readI2C(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failure to read Byte Stream\n");
    // A read that fails outright leaves -1 here, while a short one leaves the byte count; readI2C
    // returns 2 for both.
    EXPECT_EQ(sensor.lastReadLength, -1);
}

TEST(SkrimConstruction, StartsUnconfiguredWithEmptySlots) {
    I2c_Skrim sensor;
    EXPECT_FALSE(sensor.ready);
    EXPECT_EQ(sensor.layout, 0);
    EXPECT_EQ(sensor.touchCount, 0);
    EXPECT_EQ(sensor.secondAxisPosition, -1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sensor.touchPositions[i], -1.0f);
        // Before any read the size is -1, unlike the 0 that an empty slot gets once a frame has
        // been decoded.
        EXPECT_EQ(sensor.touchSizes[i], -1.0f);
    }
}

} // namespace
} // namespace sim
