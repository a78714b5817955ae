/* A test fixture with the simulated board's devices installed behind the device seam, and
 * helpers to read what the drivers did to them. */
#ifndef QUELL_TESTS_SUPPORT_BOARD_FIXTURE_H
#define QUELL_TESTS_SUPPORT_BOARD_FIXTURE_H

#include "cape/BoardDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {

class BoardTest : public testing::Test {
protected:
    /* The bytes of every write to `path`, each as a string (NULs included). */
    std::vector<std::string> writesTo(const std::string& path) const {
        std::vector<std::string> texts;
        for (const auto& bytes : board.access.writesTo(path))
            texts.emplace_back(bytes.begin(), bytes.end());
        return texts;
    }

    /* I2C writes to `busPath` as hex bytes and the pauses between them, in order, e.g.
     * "02 00, 03 90, sleep 10000". */
    std::string i2cTrace(const std::string& busPath = "/dev/i2c-2") const {
        std::string trace;
        for (const DeviceEvent& event : board.access.events()) {
            std::string item;
            if (event.op == DeviceOp::Sleep) {
                item = "sleep " + std::to_string(event.argument);
            } else if (event.op == DeviceOp::Write && event.path == busPath) {
                char hex[4];
                for (uint8_t byte : event.bytes) {
                    snprintf(hex, sizeof hex, "%02x", byte);
                    item += (item.empty() ? "" : " ") + std::string(hex);
                }
            } else {
                continue;
            }
            trace += (trace.empty() ? "" : ", ") + item;
        }
        return trace;
    }

    BoardDevices board;
    ScopedDeviceAccess installed{board.access};
};

} // namespace sim

#endif
