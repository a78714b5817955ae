// The PRU program's digital-channel lines held equal to the cape model's.
#include "cape/CapePins.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

TEST(FirmwarePins, DigitalLinesMatchTheCapeModel) {
    std::map<std::string, uint64_t> expected;
    for (unsigned k = 0; k < sim::cape::kDigitalChannelCount; ++k) {
        expected["DIGITAL_CH" + std::to_string(k) + "_BANK"] = sim::cape::kDigitalLine[k].bank;
        expected["DIGITAL_CH" + std::to_string(k) + "_BIT"] = sim::cape::kDigitalLine[k].bit;
    }
    std::ifstream in(FIRMWARE_SOURCE_DIR "/digital_pins.inc");
    ASSERT_TRUE(in) << "cannot open digital_pins.inc";
    // Only plain decimal values match, with an optional ; comment after them. A hexadecimal value
    // or an expression does not match, and since its line still contains .equ it fails the test as
    // unparsed instead of being skipped.
    const std::regex equ(R"(^\s*\.equ\s+(\w+)\s*,\s*([0-9]+)\s*(;.*)?$)");
    std::map<std::string, uint64_t> found;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // A name defined twice keeps its last value, because the map entry is overwritten.
        if (std::regex_match(line, m, equ))
            found[m[1]] = std::stoull(m[2]);
        else
            EXPECT_TRUE(line.find(".equ") == std::string::npos) << "unparsed: " << line;
    }
    // Comparing whole maps also catches a missing definition or an extra one, so any other decimal
    // .equ added to the include file fails here.
    EXPECT_EQ(found, expected);
}
