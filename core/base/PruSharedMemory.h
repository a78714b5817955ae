// The meeting place of the ARM side and the PRU program: which PRU memories they share,
// the communication block, the double-buffered audio, analog and digital areas, and the
// interrupt-controller record handed to the PRU driver before the program is loaded.
//
// The runtime's PRU class, the PRU program's constants include (pru/shared_memory.inc, held
// equal to this file by tests/pru) and the simulator's tests all take their numbers
// from here. Every value is part of a hardware-facing format: change none of them alone.
#ifndef QUELL_CORE_BASE_PRU_SHARED_MEMORY_H
#define QUELL_CORE_BASE_PRU_SHARED_MEMORY_H

#include <cstdint>

namespace PruSharedMemory {

// --- The two PRU memories -----------------------------------------------------------

// PRU shared RAM: communication block, digital halves, audio area.
constexpr uint32_t kSharedRamSize = 0x3000;
constexpr uint32_t kSharedRamPruAddress = 0x00010000;
constexpr unsigned kSharedRamMapId = 4;

// Data RAM of the PRU core running the program: the analog halves.
constexpr uint32_t kDataRamSize = 0x2000;
constexpr uint32_t kDataRamPruAddress = 0x00000000;
constexpr unsigned kDataRam0MapId = 0;
constexpr unsigned kDataRam1MapId = 1;

// Driver mapping identifier of the data RAM of PRU core `pruCore` (0 or 1).
constexpr unsigned dataRamMapId(unsigned pruCore) {
    return pruCore == 0 ? kDataRam0MapId : kDataRam1MapId;
}

// --- Shared RAM layout (byte offsets) -------------------------------------------------

constexpr uint32_t kCommBlockOffset = 0x0000;
constexpr unsigned kCommBlockWords = 15;

constexpr uint32_t kDigitalHalf0Offset = 0x1000;
constexpr uint32_t kDigitalHalf1Offset = 0x1400;
constexpr uint32_t kDigitalHalfBytes = 1024;
constexpr unsigned kDigitalMaxFrames = kDigitalHalfBytes / 4;

// Not used by either side; filled with kDigitalInitWord together with the digital halves.
constexpr uint32_t kUnusedOffset = 0x1800;
constexpr uint32_t kUnusedBytes = 2048;

constexpr uint32_t kAudioAreaOffset = 0x2000;
constexpr uint32_t kAudioAreaBytes = kSharedRamSize - kAudioAreaOffset;
// Four halves of F 32-bit frames each must fit in the audio area.
constexpr unsigned kAudioMaxFrames = kAudioAreaBytes / 16;

// Initial digital word: every channel an input, every level low.
constexpr uint32_t kDigitalInitWord = 0x0000FFFF;

// --- Constant-table set-up of the PRU program -------------------------------------------

// C28 = shared RAM + 0x2000: programmable pointer register 0 holds address bits 8-23.
constexpr uint32_t kAudioAreaPruAddress = kSharedRamPruAddress + kAudioAreaOffset;
constexpr uint32_t kC28PointerValue = kAudioAreaPruAddress >> 8;
// C24/C25 block index 0: C24 is the core's own data RAM at 0.
constexpr uint32_t kBlockIndexValue = 0;

// --- Communication block: word numbers (byte offset = 4 x word) -------------------------

constexpr unsigned kWordStopRequest = 0;     // ARM: 0 = run, non-zero = stop at end of half
constexpr unsigned kWordActiveHalf = 1;      // PRU: the half it has just begun to fill
constexpr unsigned kWordAnalogFrames = 2;    // ARM: analog frames per half (A)
constexpr unsigned kWordReserved3 = 3;       // ARM: 0, not read
constexpr unsigned kWordReserved4 = 4;       // ARM: 0, not read
constexpr unsigned kWordReserved5 = 5;       // ARM: 0, not read
constexpr unsigned kWordLedBank = 6;         // ARM: LED GPIO bank base, 0 = no LED
constexpr unsigned kWordLedMask = 7;         // ARM: LED pin mask in that bank
constexpr unsigned kWordFrameCounter = 8;    // PRU: 0 at start, + A per buffer switch
constexpr unsigned kWordAnalogEnable = 9;    // ARM: 1 = SPI ADC and DAC serviced
constexpr unsigned kWordAnalogChannels = 10; // ARM: C (2, 4 or 8), 0 without analog
constexpr unsigned kWordDigitalEnable = 11;  // ARM: 1 = digital channels serviced
constexpr unsigned kWordPruNumber = 12;      // ARM: core running the program
constexpr unsigned kWordMuxCode = 13;        // ARM: multiplexer code, honoured on PRU 1 only
constexpr unsigned kWordMuxPosition = 14;    // PRU: select value driven at the buffer switch

constexpr uint32_t wordOffset(unsigned word) {
    return kCommBlockOffset + 4 * word;
}

// Word 6 and 7 values when the runtime has claimed user LED 3 (GPIO1_24).
constexpr uint32_t kLedBankGpio1 = 0x4804C000;
constexpr uint32_t kLedMaskUser3 = 0x01000000;
// The LED follows this bit of word 8, so it toggles every 4096 analog frames.
constexpr unsigned kLedFrameCounterBit = 12;

// Word 13: multiplexer codes and the number of positions each selects.
constexpr uint32_t kMuxOff = 0;
constexpr uint32_t kMux2 = 1;
constexpr uint32_t kMux4 = 2;
constexpr uint32_t kMux8 = 3;
constexpr unsigned muxPositions(uint32_t code) {
    return code == kMuxOff ? 0 : 1u << code;
}
// The PRU number (word 12) on which word 13 is honoured.
constexpr uint32_t kMuxPruNumber = 1;
// Mask of the select value written to word 14.
constexpr uint32_t kMuxPositionMask = 0x7;

// --- Frame arithmetic ---------------------------------------------------------------------

// The channel count the PRU program works with, from words 9 and 10.
constexpr unsigned firmwareChannelCount(uint32_t analogEnable, uint32_t channels) {
    if (analogEnable == 0 || channels >= 8)
        return 8;
    return channels >= 4 ? 4 : 2;
}

// Bytes of one audio half for A analog frames of C channels (F x 4 when C divides 4 x F).
constexpr uint32_t audioHalfBytes(uint32_t analogFrames, uint32_t channels) {
    return analogFrames * channels;
}
// Bytes of one analog half.
constexpr uint32_t analogHalfBytes(uint32_t analogFrames, uint32_t channels) {
    return analogFrames * channels * 2;
}

// Shared RAM offsets of the audio halves for F audio frames per half.
constexpr uint32_t audioOutOffset(unsigned half, uint32_t audioFrames) {
    return kAudioAreaOffset + half * audioFrames * 4;
}
constexpr uint32_t audioInOffset(unsigned half, uint32_t audioFrames) {
    return kAudioAreaOffset + (2 + half) * audioFrames * 4;
}
// Data RAM offsets of the analog halves.
constexpr uint32_t analogOutOffset(unsigned half, uint32_t analogFrames, uint32_t channels) {
    return half * analogHalfBytes(analogFrames, channels);
}
constexpr uint32_t analogInOffset(unsigned half, uint32_t analogFrames, uint32_t channels) {
    return (2 + half) * analogHalfBytes(analogFrames, channels);
}
constexpr uint32_t digitalHalfOffset(unsigned half) {
    return half == 0 ? kDigitalHalf0Offset : kDigitalHalf1Offset;
}

// --- Digital word -------------------------------------------------------------------------

constexpr unsigned kDigitalChannels = 16;
constexpr uint32_t kDigitalDirectionMask = 0x0000FFFF; // bit k: 1 = channel k is an input
constexpr unsigned kDigitalLevelShift = 16;            // bit 16 + k: level of channel k
constexpr uint32_t digitalLevelBit(unsigned channel) {
    return 1u << (kDigitalLevelShift + channel);
}

// --- System events towards the ARM --------------------------------------------------------

constexpr int kEventPru0ToArm = 19; // raised once just before the program halts
constexpr int kEventPru1ToArm = 20; // raised at every buffer switch
constexpr unsigned kEventOutputPru0 = 0;
constexpr unsigned kEventOutputPru1 = 1;

// --- Interrupt-controller record ---------------------------------------------------------

constexpr unsigned kIntcMaxSystemEvents = 64;
constexpr unsigned kIntcMaxChannels = 10;

struct IntcMapping {
    int16_t from;
    int16_t to;
};

// The record handed to the PRU driver before the program is loaded; the byte layout is the
// driver's: enabled events ended by -1, event-to-channel pairs and channel-to-host pairs
// ended by (-1, -1), then the host interrupt enable mask.
struct IntcInitRecord {
    int8_t enabledSystemEvents[kIntcMaxSystemEvents];
    IntcMapping systemEventToChannel[kIntcMaxSystemEvents];
    IntcMapping channelToHost[kIntcMaxChannels];
    uint32_t hostEnableMask;
};
constexpr unsigned kIntcInitRecordBytes = 364;
static_assert(sizeof(IntcInitRecord) == kIntcInitRecordBytes);

constexpr IntcInitRecord kIntcInitRecord = {
    {17, 18, 19, 20, 21, 22, -1},
    {{17, 1}, {18, 0}, {19, 2}, {20, 3}, {21, 0}, {22, 1}, {-1, -1}},
    {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, -1}},
    0xF,
};

} // namespace PruSharedMemory

#endif
