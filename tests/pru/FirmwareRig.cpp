/*
 * Plays the ARM side of the shared-memory contract against a simulated PRU board. start() writes
 * the communication block and buffers, then loads the program, so it comes before any run.
 * runToSwitch() advances the core one buffer switch at a time, and between runs a test reads or
 * fills the halves through the pointer accessors. While the core runs, the bus hook and observer
 * callbacks append to the public vectors.
 */
#include "FirmwareRig.h"

#include "PRUcode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fwtest {

namespace psm = PruSharedMemory;

namespace {
constexpr unsigned kEventSwitch = 20;
// Input frames queued for the codec: more than any test plays.
constexpr unsigned kInputHalves = 80;
// Longest run to one buffer switch, far beyond any half the tests use.
constexpr uint64_t kSwitchTimeoutCycles = 400'000'000;
// After event 20 the switch has a few instructions left (word 8, LED, word 0).
constexpr uint64_t kSwitchTailCycles = 200;
} // namespace

FirmwareRig::FirmwareRig(const RigConfig& config) : board(config.pruCore), config_(config) {
    channels_ = psm::firmwareChannelCount(config.analog, config.channels);
    // With C = 8, 16 audio frames give 4 x 16 / 8 = 8 analog frames; with C = 4 they give 16.
    analogFrames_ = 4 * config.audioFrames / channels_;
    board.system.mcasp().setPacing(config.pacing);
    // The hook and the observer both keep this pointer, so a rig must stay at its address.
    board.system.bus().setTraceHook([this](const sim::BusAccess& a) {
        trace.push_back({board.system.clock().cycle, a.address, a.value, a.write});
    });
    for (unsigned c = 0; c < 8; ++c)
        board.adc.setInput(c, adcCode(c));
    for (uint64_t f = 0; f < uint64_t(kInputHalves) * config.audioFrames; ++f)
        board.audio.pushInputFrame(static_cast<int16_t>(inputSample(f, 0)),
                                   static_cast<int16_t>(inputSample(f, 1)));
    core().setObserver(this);
    core().setWatch(psm::kSharedRamPruAddress + psm::wordOffset(psm::kWordActiveHalf));
}

FirmwareRig::~FirmwareRig() {
    // The recording vectors are destroyed before board, which is declared first, so the core must
    // let go of the rig here.
    core().setObserver(nullptr);
}

uint32_t& FirmwareRig::word(unsigned n) {
    return reinterpret_cast<uint32_t*>(board.sharedRam())[n];
}

uint32_t* FirmwareRig::audioOut(unsigned half) {
    return reinterpret_cast<uint32_t*>(board.sharedRam() +
                                       psm::audioOutOffset(half, audioFrames()));
}
uint32_t* FirmwareRig::audioIn(unsigned half) {
    return reinterpret_cast<uint32_t*>(board.sharedRam() + psm::audioInOffset(half, audioFrames()));
}
// Analog halves lie in data RAM, unlike the audio and digital ones in shared RAM.
uint32_t* FirmwareRig::analogOut(unsigned half) {
    return reinterpret_cast<uint32_t*>(board.dataRam() +
                                       psm::analogOutOffset(half, analogFrames_, channels_));
}
uint32_t* FirmwareRig::analogIn(unsigned half) {
    return reinterpret_cast<uint32_t*>(board.dataRam() +
                                       psm::analogInOffset(half, analogFrames_, channels_));
}
uint32_t* FirmwareRig::digital(unsigned half) {
    return reinterpret_cast<uint32_t*>(board.sharedRam() + psm::digitalHalfOffset(half));
}

void FirmwareRig::start() {
    using namespace psm;
    for (unsigned w :
         {kWordStopRequest, kWordActiveHalf, kWordReserved3, kWordReserved4, kWordReserved5})
        word(w) = 0;
    word(kWordAnalogFrames) = analogFrames_;
    word(kWordPruNumber) = config_.pruCore;
    word(kWordMuxCode) = config_.muxCode;
    word(kWordLedBank) = config_.led ? kLedBankGpio1 : 0;
    word(kWordLedMask) = config_.led ? kLedMaskUser3 : 0;
    word(kWordAnalogEnable) = config_.analog ? 1 : 0;
    word(kWordAnalogChannels) = config_.analog ? config_.channels : 0;
    word(kWordDigitalEnable) = config_.digital ? 1 : 0;
    if (config_.analog)
        std::memset(board.dataRam(), 0, kDataRamSize);
    if (config_.digital)
        for (uint32_t offset = kDigitalHalf0Offset; offset < kAudioAreaOffset; offset += 4)
            word(offset / 4) = kDigitalInitWord;
    std::memset(board.sharedRam() + kAudioAreaOffset, 0, kAudioAreaBytes);
    // Loaded last, so the program finds the block and buffers already filled.
    board.loadAndStart(PRUcode, PRUcodeBytes / 4);
}

void FirmwareRig::eventRaised(unsigned event) {
    events.push_back(event);
    if (event == kEventSwitch) {
        switchPending_ = true;
        core().requestStop();
    }
}

// Snapshots word 14 and the event count at the moment of the store, so tests can check the order
// of the steps within a switch.
void FirmwareRig::watchedStore(uint32_t, uint32_t value) {
    activeHalfStores.push_back({value, word(psm::kWordMuxPosition), events.size()});
}

uint32_t FirmwareRig::runToSwitch() {
    uint64_t deadline = cycle() + kSwitchTimeoutCycles;
    // Drops a switch seen during an earlier runFor() or runToHalt(), which would otherwise end
    // this wait at once.
    switchPending_ = false;
    while (!switchPending_) {
        sim::CoreStop stop = board.runUntil(deadline);
        if (stop == sim::CoreStop::requested)
            continue;
        // Deadline, halt and fault all end here; the caller gets ~0u instead of a half.
        ADD_FAILURE() << "no buffer switch: " << core().faultMessage();
        return ~0u;
    }
    runFor(kSwitchTailCycles);
    return word(psm::kWordActiveHalf);
}

bool FirmwareRig::runToHalt(uint64_t cycles) {
    uint64_t deadline = cycle() + cycles;
    for (;;) {
        sim::CoreStop stop = board.runUntil(deadline);
        // Event 20 stops the core here too; the run resumes towards the same deadline.
        if (stop == sim::CoreStop::requested)
            continue;
        if (stop == sim::CoreStop::fault)
            ADD_FAILURE() << core().faultMessage();
        return stop == sim::CoreStop::halted;
    }
}

void FirmwareRig::runFor(uint64_t cycles) {
    uint64_t deadline = cycle() + cycles;
    while (board.runUntil(deadline) == sim::CoreStop::requested) {
    }
}

std::vector<TracedAccess> FirmwareRig::accesses(uint32_t base, uint32_t size,
                                                bool writesOnly) const {
    std::vector<TracedAccess> found;
    // The unsigned difference checks both ends at once: for base 0x48038000, address 0x48037FFC
    // wraps to 0xFFFFFFFC and is rejected, while 0x480380C0 gives 0xC0.
    for (const TracedAccess& a : trace)
        if (a.address - base < size && (a.write || !writesOnly))
            found.push_back(a);
    return found;
}

} // namespace fwtest
