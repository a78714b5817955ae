// Register reads and writes on a bus model that the test expects to succeed.
#ifndef QUELL_TESTS_SUPPORT_REGISTER_ACCESS_H
#define QUELL_TESTS_SUPPORT_REGISTER_ACCESS_H

#include "soc/BusDevice.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace prutest {

inline uint32_t readReg(sim::BusDevice& device, uint32_t offset) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(device.read32(offset, value), sim::BusStatus::ok) << std::hex << offset;
    return value;
}

inline void writeReg(sim::BusDevice& device, uint32_t offset, uint32_t value) {
    EXPECT_EQ(device.write32(offset, value), sim::BusStatus::ok) << std::hex << offset;
}

} // namespace prutest

#endif
