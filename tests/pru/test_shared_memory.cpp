// The shared memory map: its layout arithmetic, the interrupt-controller record's byte
// layout, and the PRU program's constants include held equal to the header.
#include "PruSharedMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace psm = PruSharedMemory;

TEST(SharedMemoryMap, AudioHalvesFollowEachOtherAndFillTheAreaAtMostFrames) {
    // F = 16: output halves at 0x2000 and 0x2040, input halves at 0x2080 and 0x20c0.
    EXPECT_EQ(psm::audioOutOffset(0, 16), 0x2000u);
    EXPECT_EQ(psm::audioOutOffset(1, 16), 0x2040u);
    EXPECT_EQ(psm::audioInOffset(0, 16), 0x2080u);
    EXPECT_EQ(psm::audioInOffset(1, 16), 0x20c0u);
    // F = 256 ends exactly at the end of shared RAM.
    EXPECT_EQ(psm::kAudioMaxFrames, 256u);
    EXPECT_EQ(psm::audioInOffset(1, 256) + 256 * 4, 0x3000u);
    // One audio half is A x C bytes, i.e. F words.
    EXPECT_EQ(psm::audioHalfBytes(8, 8), 16u * 4);
    EXPECT_EQ(psm::audioHalfBytes(32, 2), 16u * 4);
}

TEST(SharedMemoryMap, AnalogHalvesAreFrameMajorInDataRam) {
    // A = 8, C = 8: halves of 128 bytes, outputs first.
    EXPECT_EQ(psm::analogOutOffset(0, 8, 8), 0u);
    EXPECT_EQ(psm::analogOutOffset(1, 8, 8), 128u);
    EXPECT_EQ(psm::analogInOffset(0, 8, 8), 256u);
    EXPECT_EQ(psm::analogInOffset(1, 8, 8), 384u);
    EXPECT_EQ(psm::digitalHalfOffset(0), 0x1000u);
    EXPECT_EQ(psm::digitalHalfOffset(1), 0x1400u);
}

TEST(SharedMemoryMap, FirmwareChannelCountClampsWordTen) {
    struct Case {
        uint32_t enable, channels;
        unsigned expected;
    };
    const Case cases[] = {{1, 8, 8}, {1, 12, 8}, {1, 7, 4}, {1, 4, 4}, {1, 3, 2},
                          {1, 2, 2}, {1, 0, 2},  {0, 0, 8}, {0, 2, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(psm::firmwareChannelCount(c.enable, c.channels), c.expected)
            << "enable " << c.enable << " channels " << c.channels;
}

TEST(SharedMemoryMap, MuxCodesSelectPositions) {
    EXPECT_EQ(psm::muxPositions(0), 0u);
    EXPECT_EQ(psm::muxPositions(1), 2u);
    EXPECT_EQ(psm::muxPositions(2), 4u);
    EXPECT_EQ(psm::muxPositions(3), 8u);
}

TEST(SharedMemoryMap, IntcRecordHasTheDriverByteLayout) {
    EXPECT_EQ(offsetof(psm::IntcInitRecord, systemEventToChannel), 64u);
    EXPECT_EQ(offsetof(psm::IntcInitRecord, channelToHost), 64u + 64 * 4);
    EXPECT_EQ(offsetof(psm::IntcInitRecord, hostEnableMask), 360u);

    unsigned char bytes[psm::kIntcInitRecordBytes];
    std::memcpy(bytes, &psm::kIntcInitRecord, sizeof bytes);
    const unsigned char events[] = {17, 18, 19, 20, 21, 22, 0xFF};
    EXPECT_EQ(std::memcmp(bytes, events, sizeof events), 0);
    // Event 20 goes to channel 3, channel 3 to host 3; pairs are little-endian int16.
    const unsigned char event20[] = {20, 0, 3, 0};
    EXPECT_EQ(std::memcmp(bytes + 64 + 3 * 4, event20, 4), 0);
    const unsigned char endOfEvents[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(bytes + 64 + 6 * 4, endOfEvents, 4), 0);
    const unsigned char channel2[] = {2, 0, 2, 0};
    EXPECT_EQ(std::memcmp(bytes + 320 + 2 * 4, channel2, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 320 + 4 * 4, endOfEvents, 4), 0);
    const unsigned char mask[] = {0x0F, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 360, mask, 4), 0);
}

// Every constant of the PRU program's include, with the value the header gives it.
TEST(SharedMemoryMap, FirmwareIncludeMatchesTheHeader) {
    using namespace psm;
    const std::map<std::string, uint64_t> expected = {
        {"SHARED_RAM", kSharedRamPruAddress},
        {"DIGITAL_HALF0", kSharedRamPruAddress + kDigitalHalf0Offset},
        {"DIGITAL_HALF1", kSharedRamPruAddress + kDigitalHalf1Offset},
        {"BLOCK_INDEX_VALUE", kBlockIndexValue},
        {"C28_POINTER_VALUE", kC28PointerValue},
        {"COMM_STOP_REQUEST", wordOffset(kWordStopRequest)},
        {"COMM_ACTIVE_HALF", wordOffset(kWordActiveHalf)},
        {"COMM_ANALOG_FRAMES", wordOffset(kWordAnalogFrames)},
        {"COMM_LED_BANK", wordOffset(kWordLedBank)},
        {"COMM_LED_MASK", wordOffset(kWordLedMask)},
        {"COMM_FRAME_COUNTER", wordOffset(kWordFrameCounter)},
        {"COMM_ANALOG_ENABLE", wordOffset(kWordAnalogEnable)},
        {"COMM_ANALOG_CHANNELS", wordOffset(kWordAnalogChannels)},
        {"COMM_DIGITAL_ENABLE", wordOffset(kWordDigitalEnable)},
        {"COMM_PRU_NUMBER", wordOffset(kWordPruNumber)},
        {"COMM_MUX_CODE", wordOffset(kWordMuxCode)},
        {"COMM_MUX_POSITION", wordOffset(kWordMuxPosition)},
        {"MUX_PRU_NUMBER", kMuxPruNumber},
        {"MUX_POSITION_MASK", kMuxPositionMask},
        {"LED_FRAME_COUNTER_BIT", kLedFrameCounterBit},
        {"DIGITAL_LEVEL_SHIFT", kDigitalLevelShift},
        {"EVENT_PRU0_TO_ARM", kEventPru0ToArm},
        {"EVENT_PRU1_TO_ARM", kEventPru1ToArm},
    };
    // The two words the program must find next to each other for its 8-byte load.
    EXPECT_EQ(wordOffset(kWordLedMask), wordOffset(kWordLedBank) + 4);

    std::ifstream in(FIRMWARE_SOURCE_DIR "/shared_memory.inc");
    ASSERT_TRUE(in) << "cannot open shared_memory.inc";
    const std::regex equ(R"(^\s*\.equ\s+(\w+)\s*,\s*(0x[0-9a-fA-F]+|[0-9]+)\s*(;.*)?$)");
    std::map<std::string, uint64_t> found;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, equ))
            found[m[1]] = std::stoull(m[2], nullptr, 0);
        else
            EXPECT_TRUE(line.find(".equ") == std::string::npos) << "unparsed: " << line;
    }
    EXPECT_EQ(found, expected);
}
