/* The PRU-ICSS: two cores, their instruction and data RAMs, the shared RAM, the interrupt
 * controller and the CFG block, as each core sees them at its PRU-local addresses:
 *
 *   0x00000000  own data RAM (8 KB)         0x00020000  INTC
 *   0x00002000  other core's data RAM       0x00022000  PRU 0 control registers
 *   0x00010000  shared RAM (12 KB)          0x00024000  PRU 1 control registers
 *   0x00026000  CFG                         0x00080000+ the system bus (OCP master port)
 *
 * The ARM side reaches the RAMs as plain arrays (the PRU driver's memory mapping). */
#ifndef QUELL_SIM_PRU_PRU_ICSS_H
#define QUELL_SIM_PRU_PRU_ICSS_H

#include "pru/PruCore.h"
#include "pru/PruIntc.h"
#include "soc/Clock.h"
#include "soc/PrussCfg.h"
#include "soc/SystemBus.h"

#include <cstdint>
#include <functional>

namespace sim::icss {

constexpr uint32_t kInstructionRamBytes = 0x2000;
constexpr uint32_t kDataRamBytes = 0x2000;
constexpr uint32_t kSharedRamBytes = 0x3000;
constexpr unsigned kCoreCount = 2;

// PRU-local addresses.
constexpr uint32_t kOwnDataRam = 0x00000000;
constexpr uint32_t kOtherDataRam = 0x00002000;
constexpr uint32_t kSharedRam = 0x00010000;
constexpr uint32_t kIntc = 0x00020000;
constexpr uint32_t kControl[kCoreCount] = {0x00022000, 0x00024000};
constexpr uint32_t kCfg = 0x00026000;
constexpr uint32_t kSystemBusStart = 0x00080000;

// Global (ARM) addresses of the blocks the system bus also reaches.
constexpr uint32_t kGlobalBase = 0x4A300000;

} // namespace sim::icss

namespace sim {

class PruIcss {
public:
    PruIcss(SystemBus& systemBus, Clock& clock);

    uint8_t* instructionRam(unsigned core) { return iram_[core]; }
    uint8_t* dataRam(unsigned core) { return dram_[core]; }
    uint8_t* sharedRam() { return shared_; }
    PruCore& core(unsigned index) { return index ? core1_ : core0_; }
    PruIntc& intc() { return intc_; }
    PrussCfg& cfg() { return cfg_; }
    SystemBus& localBus() { return localBus_; }
    SystemBus& systemBus() { return systemBus_; }

    // The memory behind local address range [address, address + length) of `core`, when the
    // whole range lies in one RAM; null otherwise.
    uint8_t* localMemory(unsigned core, uint32_t address, unsigned length);

    // Called with the pending host interrupts whenever they change (hosts 2 to 9 are the
    // ARM's); the cores' R31 bits are kept current before the call.
    void setHostInterruptHook(std::function<void(uint32_t)> hook) { hostHook_ = std::move(hook); }

    // Writes 32-bit little-endian words into a core's instruction RAM from word 0.
    void loadProgram(unsigned core, const uint32_t* words, unsigned count);

private:
    alignas(64) uint8_t iram_[icss::kCoreCount][icss::kInstructionRamBytes] = {};
    alignas(64) uint8_t dram_[icss::kCoreCount][icss::kDataRamBytes] = {};
    alignas(64) uint8_t shared_[icss::kSharedRamBytes] = {};
    SystemBus& systemBus_;
    SystemBus localBus_;
    PruIntc intc_;
    PrussCfg cfg_;
    PruCore core0_;
    PruCore core1_;
    std::function<void(uint32_t)> hostHook_;
};

// Inline: the interpreter asks this for every load and store.
inline uint8_t* PruIcss::localMemory(unsigned core, uint32_t address, unsigned length) {
    if (address < icss::kOtherDataRam) {
        if (address + length <= icss::kOtherDataRam)
            return dram_[core] + address;
    } else if (address < icss::kOtherDataRam + icss::kDataRamBytes) {
        if (address + length <= icss::kOtherDataRam + icss::kDataRamBytes)
            return dram_[core ^ 1] + (address - icss::kOtherDataRam);
    } else if (address - icss::kSharedRam < icss::kSharedRamBytes) {
        if (address - icss::kSharedRam + length <= icss::kSharedRamBytes)
            return shared_ + (address - icss::kSharedRam);
    }
    return nullptr;
}

} // namespace sim

#endif
