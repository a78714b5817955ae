/*
 * Checks how the I2c base class opens a bus and binds a device address, and where readI2C sits in
 * the virtual tables. initI2C_RW opens /dev/i2c-N and then issues one ioctl with the address; it
 * returns 0 on success, 1 if the bus cannot be opened and 2 if the address is refused. Later reads
 * and writes on i2cFile go to the bound address.
 */
#include "BoardFixture.h"
#include "I2c.h"
#include "I2c_Codec.h"
#include "I2c_Skrim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace sim {
namespace {

// Supplies readI2C so that the tests can create an object and exercise the base class on its own.
class Device : public I2c {
public:
    int readI2C() override { return 0; }
};

class I2cTest : public BoardTest {};

/* The byte offset of a virtual function in its class's virtual table, read from the Itanium
 * C++ ABI's form of a pointer to it: offset + 1 in the first word, or on ARM the offset,
 * with the virtual flag in the second word. */
template <class Member> std::ptrdiff_t virtualTableOffset(Member member) {
    std::ptrdiff_t words[2];
    // Guards the copy below: a member pointer of another size would not match the two-word form.
    static_assert(sizeof member == sizeof words);
    std::memcpy(words, &member, sizeof words);
#if defined(__arm__) || defined(__aarch64__)
    return words[0];
#else
    // The first slot is stored as 1, so it gives 0; with 8-byte entries the second slot is stored
    // as 9 and gives 8.
    return words[0] - 1;
#endif
}

TEST(I2cClass, ReadIsTheFirstVirtualSlotOfEveryDevice) {
    // Zero means that no other virtual function, a destructor included, is declared ahead of
    // readI2C.
    EXPECT_EQ(virtualTableOffset(&I2c::readI2C), 0);
    EXPECT_EQ(virtualTableOffset(&I2c_Codec::readI2C), 0);
    EXPECT_EQ(virtualTableOffset(&I2c_Skrim::readI2C), 0);
}

TEST_F(I2cTest, OpensTheBusAndBindsTheAddress) {
    Device device;
    EXPECT_EQ(device.initI2C_RW(2, 24, -1), 0);
    EXPECT_EQ(device.i2cBus, 2);
    EXPECT_EQ(device.i2cAddress, 24);
    EXPECT_GE(device.i2cFile, 0);
    const auto& events = board.access.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].op, DeviceOp::Open);
    EXPECT_EQ(events[0].path, "/dev/i2c-2");
    EXPECT_EQ(events[0].argument, O_RDWR);
    EXPECT_EQ(events[1].op, DeviceOp::Ioctl);
    EXPECT_EQ(events[1].request, 0x0703u);
    EXPECT_EQ(events[1].argument, 24);
    EXPECT_EQ(events[1].result, 0);
}

TEST_F(I2cTest, AMissingBusIsOne) {
    Device device;
    testing::internal::CaptureStdout();
    EXPECT_EQ(device.initI2C_RW(7, 24, 5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open /dev/i2c-7 I2C Bus\n");
    EXPECT_LT(device.i2cFile, 0);
}

TEST_F(I2cTest, ARefusedAddressIsTwoAndKeepsTheDescriptor) {
    board.i2c.claimForKernel(2, 119);
    // 119 is refused because the kernel holds it, and 200 because it lies above the 7-bit limit of
    // 127.
    for (int address : {119, 200}) {
        SCOPED_TRACE(address);
        Device device;
        testing::internal::CaptureStdout();
        EXPECT_EQ(device.initI2C_RW(2, address, -1), 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "I2C_SLAVE address " + std::to_string(address) + " failed...\n");
        EXPECT_GE(device.i2cFile, 0);
    }
    EXPECT_EQ(board.access.openFiles(), 2u); // nothing closes the descriptor
}

TEST_F(I2cTest, EachTransferGoesToTheBoundAddress) {
    Device codec;
    ASSERT_EQ(codec.initI2C_RW(2, 0x18, -1), 0);
    const uint8_t reset[] = {0x01, 0x80};
    EXPECT_EQ(tarn::device::write(codec.i2cFile, reset, 2), 2);
    EXPECT_EQ(board.codec.resets(), 1);

    Device nobody;
    ASSERT_EQ(nobody.initI2C_RW(2, 0x30, -1), 0); // binding needs no device
    // Cleared first so that the EREMOTEIO below can only come from this write.
    errno = 0;
    EXPECT_EQ(tarn::device::write(nobody.i2cFile, reset, 2), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    uint8_t byte;
    EXPECT_EQ(tarn::device::read(nobody.i2cFile, &byte, 1), -1);
}

} // namespace
} // namespace sim
