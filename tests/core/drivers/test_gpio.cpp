/*
 * Opens a Gpio on the fixture's simulated board and compares the pin object's state with what the
 * board model recorded. A successful open() exports the pin and sets its direction through sysfs,
 * then maps one bank's registers from /dev/mem. Stores to the mapped words reach the model's
 * output latch at board.devmem.sync(), so a test that checks driven levels has to sync first. The
 * failure tests inject a device error and check the return code and which parts of the pin's state
 * remain.
 */
#include "BoardFixture.h"
#include "Gpio.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>

namespace sim {
namespace {

// A bank holds 32 pins, so 115 / 32 gives bank 3 and 115 % 32 gives bit 19.
constexpr unsigned kButton = 115; // bank 3, bit 19
constexpr uint32_t kButtonMask = 1u << 19;

class GpioTest : public BoardTest {
protected:
    GpioBank& bank3() { return *board.banks[3]; }
};

TEST_F(GpioTest, TheButtonMapsBankThreeWithItsBit) {
    Gpio pin;
    ASSERT_EQ(pin.open(kButton, 0), 0);
    EXPECT_EQ(pin.gpioNumber, 115);
    EXPECT_EQ(pin.pinMask, kButtonMask);
    EXPECT_NE(pin.memFd, -1);
    EXPECT_EQ(pin.bankRegisters, board.devmem.page(3));
    EXPECT_TRUE(board.sysfs.exported(115));
    EXPECT_FALSE(board.sysfs.pin(115)->output);

    const DeviceEvent* mapping = nullptr;
    for (const DeviceEvent& event : board.access.events())
        if (event.op == DeviceOp::Mmap)
            mapping = &event;
    // The loop keeps the last mapping recorded. This has to be a fatal assertion, since the checks
    // below go through the pointer.
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->path, "/dev/mem");
    EXPECT_EQ(mapping->argument, 0x481AE000);
    EXPECT_EQ(mapping->mapping.length, 0x198u); // up to and with GPIO_SETDATAOUT
    EXPECT_EQ(mapping->mapping.protection, PROT_READ | PROT_WRITE);
    EXPECT_EQ(mapping->mapping.flags, MAP_SHARED); // stores must reach the device
}

TEST_F(GpioTest, ReadsTheBankLevelAndDrivesThroughSetAndClear) {
    Gpio pin;
    ASSERT_EQ(pin.open(kButton, 0), 0);
    bank3().driveInput(19, true);
    EXPECT_TRUE(pin.read());
    bank3().driveInput(19, false); // pressed: the line is pulled low
    EXPECT_FALSE(pin.read());

    board.devmem.sync(); // applies the pulse that open() left pending
    // A zero bit in this register makes a pin an output, so the inverted mask turns just bit 19
    // into one.
    bank3().write32(gpio::kOe, ~kButtonMask);
    pin.set();
    board.devmem.sync();
    EXPECT_TRUE(bank3().pinLevel(19));
    EXPECT_TRUE(pin.read());
    pin.clear();
    board.devmem.sync();
    EXPECT_FALSE(bank3().pinLevel(19));
    EXPECT_EQ(bank3().dataOut(), 0u);
    // The sync consumes both request registers, so they read zero again while the latch keeps the
    // result.
    EXPECT_EQ(pin.bankRegisters[gpio::kSetDataOut / 4], 0u);
    EXPECT_EQ(pin.bankRegisters[gpio::kClearDataOut / 4], 0u);
}

TEST_F(GpioTest, OpenPulsesTheOutputLatch) {
    Gpio pin;
    ASSERT_EQ(pin.open(kButton, 0), 0);
    // The level read was low, so the latch saw set, clear, clear.
    EXPECT_EQ(pin.bankRegisters[gpio::kSetDataOut / 4], kButtonMask);
    // No sync has run yet, so both registers still hold the mask; the sync below applies the pulse
    // and the bit ends low.
    EXPECT_EQ(pin.bankRegisters[gpio::kClearDataOut / 4], kButtonMask);
    board.devmem.sync();
    EXPECT_EQ(bank3().dataOut() & kButtonMask, 0u);
}

TEST_F(GpioTest, NumbersAbove127AreRefusedWithoutTouchingSysfs) {
    Gpio pin;
    // Four banks of 32 pins end at 127. The empty event list shows that the number is checked
    // before any device access.
    EXPECT_EQ(pin.open(128, 0), -1);
    EXPECT_TRUE(board.access.events().empty());
    EXPECT_EQ(pin.gpioNumber, -1);
    EXPECT_EQ(pin.memFd, -1);
}

TEST_F(GpioTest, ASecondOpenReleasesTheFirstPin) {
    Gpio pin;
    ASSERT_EQ(pin.open(kButton, 0), 0);
    ASSERT_EQ(pin.open(60, 1), 0);
    EXPECT_FALSE(board.sysfs.exported(115));
    EXPECT_TRUE(board.sysfs.pin(60)->output);
    // Pin 60 is 1 * 32 + 28, hence bit 28 in bank 1.
    EXPECT_EQ(pin.pinMask, 1u << 28);
    EXPECT_EQ(pin.bankRegisters, board.devmem.page(1));
    EXPECT_EQ(board.access.openFiles(), 1u);
}

TEST_F(GpioTest, TheDestructorUnexportsAndCloses) {
    {
        // The inner scope makes the destructor run before the checks that follow it.
        Gpio pin;
        ASSERT_EQ(pin.open(kButton, 0), 0);
    }
    EXPECT_FALSE(board.sysfs.exported(115));
    EXPECT_EQ(board.access.openFiles(), 0u);
}

TEST_F(GpioTest, AFailedMappingLeavesThePinNotHeld) {
    struct Case {
        const char* name;
        DeviceOp op;
        int error;
    };
    for (const Case& c : {Case{"mapping refused", DeviceOp::Mmap, EPERM},
                          Case{"no rights to /dev/mem", DeviceOp::Open, EACCES}}) {
        SCOPED_TRACE(c.name);
        board.access.injectFault(c.op, "/dev/mem", c.error);
        {
            Gpio pin;
            testing::internal::CaptureStderr();
            EXPECT_EQ(pin.open(kButton, 0), -2);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to map GPIO pin 115\n");
            EXPECT_EQ(pin.memFd, -1);
            EXPECT_FALSE(pin.isHeld());
            EXPECT_EQ(pin.bankRegisters, nullptr);
            // The number survives the failed mapping, which is how the destructor still knows what
            // to unexport.
            EXPECT_EQ(pin.gpioNumber, 115);
            EXPECT_EQ(board.access.openFiles(), 0u);
        }
        EXPECT_FALSE(board.sysfs.exported(115)); // still unexported by the destructor
    }
}

TEST_F(GpioTest, AFailedDirectionIsMinusOne) {
    board.access.injectFault(DeviceOp::Write, "/sys/class/gpio/gpio115/direction", EIO);
    Gpio pin;
    EXPECT_EQ(pin.open(kButton, 0), -1);
    // The direction step comes before /dev/mem is opened, so there is no descriptor to hold.
    EXPECT_EQ(pin.memFd, -1);
    EXPECT_EQ(pin.gpioNumber, 115);
}

TEST_F(GpioTest, DevMemMapsOnlyTheBankWindows) {
    const int fd = tarn::device::open("/dev/mem", O_RDWR);
    ASSERT_GE(fd, 0);
    void* bank0 = tarn::device::mmap(nullptr, 0x198, PROT_READ, MAP_SHARED, fd, 0x44E07000);
    EXPECT_EQ(bank0, board.devmem.page(0));
    errno = 0;
    EXPECT_EQ(tarn::device::mmap(nullptr, 0x198, PROT_READ, MAP_SHARED, fd, 0x44E10000),
              MAP_FAILED);
    EXPECT_EQ(errno, EPERM);
    // The base address is valid here, but 0x2000 bytes run past the end of the bank's window.
    EXPECT_EQ(tarn::device::mmap(nullptr, 0x2000, PROT_READ, MAP_SHARED, fd, 0x44E07000),
              MAP_FAILED);
    tarn::device::munmap(bank0, 0x198);
    tarn::device::close(fd);
}

} // namespace
} // namespace sim
