/* The mapped pin's accesses as the audio task makes them, checked by RealtimeSanitizer. */
#include "BoardFixture.h"
#include "Gpio.h"

namespace sim {
namespace {

bool pollButton(Gpio& pin) TARN_NONBLOCKING {
    if (!pin.isHeld())
        return false;
    pin.set();
    pin.clear();
    return pin.read();
}

class GpioRealtimeTest : public BoardTest {};

TEST_F(GpioRealtimeTest, ReadingAndDrivingThePinNeitherAllocatesNorBlocks) {
    Gpio pin;
    ASSERT_EQ(pin.open(115, 0), 0);
    board.banks[3]->driveInput(19, true);
    EXPECT_TRUE(pollButton(pin));
    board.banks[3]->driveInput(19, false);
    EXPECT_FALSE(pollButton(pin));
}

} // namespace
} // namespace sim
