// The start-up settings' defaults.

#include "Tarn.h"

#include <gtest/gtest.h>

#include <cstring>

// The record is filled with 0x5a first, so a field the function forgets shows up: a 32-bit int
// would read 1515870810, which matches none of the expected defaults.
TEST(DefaultSettings, EveryFieldHasItsDefault) {
    TarnInitSettings s;
    std::memset(&s, 0x5a, sizeof s);
    Tarn_defaultSettings(&s);
    EXPECT_EQ(s.periodFrames, 16);
    EXPECT_EQ(s.analogEnabled, 1);
    EXPECT_EQ(s.digitalEnabled, 1);
    EXPECT_EQ(s.audioInChannels, 2);
    EXPECT_EQ(s.audioOutChannels, 2);
    EXPECT_EQ(s.analogInChannels, 8);
    EXPECT_EQ(s.analogOutChannels, 8);
    EXPECT_EQ(s.digitalChannels, 16);
    EXPECT_EQ(s.startMuted, 0);
    // Exact float comparison works here because 0, -6 and 16 are all exactly representable.
    EXPECT_EQ(s.dacLevelDb, 0.0f);
    EXPECT_EQ(s.adcLevelDb, -6.0f);
    EXPECT_EQ(s.pgaGainDb[0], 16.0f);
    EXPECT_EQ(s.pgaGainDb[1], 16.0f);
    EXPECT_EQ(s.headphoneLevelDb, -6.0f);
    EXPECT_EQ(s.muxChannels, 0);
    EXPECT_EQ(s.expanderInputMask, 0);
    EXPECT_EQ(s.expanderOutputMask, 0);
    EXPECT_EQ(s.pruIndex, 1);
    EXPECT_EQ(s.verboseLevel, 0);
    EXPECT_EQ(s.ledEnabled, 1);
    EXPECT_EQ(s.buttonMonitorEnabled, 1);
    EXPECT_EQ(s.interleavedBuffers, 1);
    EXPECT_EQ(s.analogOutputsHold, 1);
    EXPECT_EQ(s.codecI2cAddress, 24);
    EXPECT_EQ(s.muteGpio, 61);
    EXPECT_EQ(s.receivePort, 9998);
    EXPECT_EQ(s.transmitPort, 9999);
}

// Filling with 'x' shows where writing stops, so the rest of each text buffer must not be cleared
// or padded.
TEST(DefaultSettings, TextFieldsWriteOnlyTheStringAndItsNul) {
    TarnInitSettings s;
    std::memset(&s, 'x', sizeof s);
    Tarn_defaultSettings(&s);
    EXPECT_EQ(s.pruCodeFile[0], '\0');
    EXPECT_EQ(s.pruCodeFile[1], 'x');
    // The address has 9 characters plus its NUL, 10 bytes in all, so index 10 is the first byte
    // left untouched.
    EXPECT_EQ(std::memcmp(s.serverName, "127.0.0.1", 10), 0);
    EXPECT_EQ(s.serverName[10], 'x');
}
