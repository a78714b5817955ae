// The simulated board running the embedded PRU program, with the ARM side of the
// shared-memory contract driven from the test: the communication block written as the
// runtime writes it, output halves filled, input halves read, word 1 polled at every buffer
// switch. Every system-bus access is kept with its cycle, every event and R30 change too.
#ifndef QUELL_TESTS_PRU_FIRMWARE_RIG_H
#define QUELL_TESTS_PRU_FIRMWARE_RIG_H

#include "PruSharedMemory.h"
#include "cape/PruBoard.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fwtest {

// Physical addresses the tests watch on the system bus, spelled out as the AM335x manual
// gives them rather than taken from the program's include.
constexpr uint32_t kMcasp = 0x48038000;
constexpr uint32_t kMcaspSize = 0x2000;
constexpr uint32_t kMcaspXstat = kMcasp + 0xC0;
constexpr uint32_t kMcaspXbuf2 = kMcasp + 0x208;
constexpr uint32_t kMcspi = 0x48030000;
constexpr uint32_t kMcspiSize = 0x1000;
constexpr uint32_t kMcspiTx1 = kMcspi + 0x14C; // the ADC's transmit register
constexpr uint32_t kCmPerSpi0Clkctrl = 0x44E0004C;
constexpr uint32_t kGpio1 = 0x4804C000;
constexpr uint32_t kGpio2 = 0x481AC000;
constexpr uint32_t kGpioOe = 0x134;
constexpr uint32_t kGpioDataIn = 0x138;
constexpr uint32_t kGpioClearDataOut = 0x190;
constexpr uint32_t kGpioSetDataOut = 0x194;

// What the ARM side writes before the program starts.
struct RigConfig {
    unsigned pruCore = 1;
    uint32_t audioFrames = 16; // F; word 2 gets 4 x F / C (C = 8 without analog)
    bool analog = true;
    uint32_t channels = 8; // word 10 when analog is on
    bool digital = true;
    uint32_t muxCode = 0;
    bool led = true;
    sim::SlotPacing pacing = sim::SlotPacing::fast;
};

struct TracedAccess {
    uint64_t cycle;
    uint32_t address;
    uint32_t value;
    bool write;
};

class FirmwareRig : public sim::PruObserver {
public:
    explicit FirmwareRig(const RigConfig& config);
    ~FirmwareRig() override;

    // Frame f's channel c as the codec sends it: frame number in bits 1-14, channel in
    // bit 0, bit 15 set.
    static uint16_t inputSample(uint64_t frame, unsigned channel) {
        return static_cast<uint16_t>(0x8000 | ((frame & 0x3FFF) << 1) | channel);
    }
    // The code the ADC converts on input c.
    static uint16_t adcCode(unsigned channel) {
        return static_cast<uint16_t>(0x1010 * (channel + 1));
    }

    const RigConfig& config() const { return config_; }
    uint32_t audioFrames() const { return config_.audioFrames; }
    uint32_t analogFrames() const { return analogFrames_; } // A, word 2
    unsigned channels() const { return channels_; }         // the program's C

    // Starts the program with the communication block and buffers as the runtime leaves them.
    void start();
    // Runs to the end of the next buffer switch; returns the new word 1.
    uint32_t runToSwitch();
    // Runs until the core halts or `cycles` pass; true when it halted.
    bool runToHalt(uint64_t cycles);
    void runFor(uint64_t cycles);
    uint64_t cycle() { return board.cycles(); }

    uint32_t& word(unsigned n);
    uint32_t* audioOut(unsigned half);
    uint32_t* audioIn(unsigned half);
    uint32_t* analogOut(unsigned half);
    uint32_t* analogIn(unsigned half);
    uint32_t* digital(unsigned half);

    sim::PruCore& core() { return board.core(); }
    // System-bus accesses in [base, base + size), optionally writes only.
    std::vector<TracedAccess> accesses(uint32_t base, uint32_t size, bool writesOnly) const;

    sim::PruBoard board;
    std::vector<TracedAccess> trace;
    std::vector<unsigned> events;
    std::vector<uint32_t> outputs; // every new value of R30
    std::vector<size_t> outputsAt; // the length of the trace when each of them appeared
    // Every store to word 1, with what the ARM side would find next to it at that moment.
    struct ActiveHalfStore {
        uint32_t half;
        uint32_t muxPosition; // word 14
        size_t events;        // events raised before it
    };
    std::vector<ActiveHalfStore> activeHalfStores;
    bool hasHalted = false;

private:
    void eventRaised(unsigned event) override;
    void outputsChanged(uint32_t r30) override {
        outputs.push_back(r30);
        outputsAt.push_back(trace.size());
    }
    void halted() override { hasHalted = true; }
    void watchedStore(uint32_t address, uint32_t value) override;

    RigConfig config_;
    uint32_t analogFrames_;
    unsigned channels_;
    bool switchPending_ = false;
};

} // namespace fwtest

#endif
