/* What the core's sources share and nothing outside sim/pru uses: the register file's special
 * registers, the transfer devices, and the core's way of reaching its RAMs. PruCore.cpp (state,
 * control registers, memory, bus and transfer paths), PruFastEngine.cpp (the pre-decoded
 * engine) and PruReference.cpp (the reference interpreter) include it. */
#ifndef QUELL_SIM_PRU_PRU_CORE_INTERNALS_H
#define QUELL_SIM_PRU_PRU_CORE_INTERNALS_H

#include "pru/PruCore.h"
#include "pru_isa/Isa.h"

#include <atomic>
#include <cstdint>

namespace sim::prucore {

constexpr unsigned kR30 = 30;
constexpr unsigned kR31 = 31;
constexpr uint32_t kR31EventStrobe = 1u << 5;
constexpr uint32_t kR31EventMask = 0xF;
constexpr unsigned kR31EventBase = 16;
constexpr uint32_t kDirectInputMask = (1u << 30) - 1;
constexpr unsigned kRegisterFileBytes = 32 * 4;
constexpr unsigned kProgramWords = pru::kMaxInstructions;

// Transfer devices: the multiplier and the three scratch-pad banks.
constexpr unsigned kDeviceMultiplier = 0;
constexpr unsigned kDeviceScratchFirst = 10;
constexpr unsigned kDeviceScratchLast = 12;
constexpr unsigned kScratchRegisters = 30;
constexpr unsigned kMpyModeReg = 25;    // XOUT to r25: multiplier mode
constexpr unsigned kMpyProductReg = 26; // r26, r27: product (low, high)
constexpr unsigned kMpyOperandA = 28;
constexpr unsigned kMpyOperandB = 29;
constexpr uint32_t kMpyModeMac = 1u << 0;
constexpr uint32_t kMpyClearAccumulator = 1u << 1;

// The byte count of a burst or transfer: fixed, or taken from a byte of r0 at run time.
inline unsigned byteCount(uint8_t lengthCode, uint32_t r0) {
    constexpr uint32_t kByteMask = 0xFF;
    return pru::lengthFromR0(lengthCode) ? (r0 >> (8 * pru::lengthR0Byte(lengthCode))) & kByteMask
                                         : pru::lengthBytes(lengthCode);
}

// Cycles of a burst of `length` bytes to or from a PRU-ICSS memory or register. A count of
// zero bytes taken from r0 moves nothing but still costs one access.
inline uint64_t localBurstCycles(unsigned length) {
    unsigned words = (length + 3) / 4;
    return prutiming::kLocalAccessCycles +
           (words > 1 ? words - 1 : 0) * prutiming::kLocalWordCycles;
}

// The data RAMs and the shared RAM are the ARM side's memory too, read and written there while
// the core runs, so the core's own accesses to them are relaxed atomic: a whole aligned word
// at a time where it can (a plain move), byte by byte elsewhere.
inline uint32_t loadRamWord(const uint8_t* mem) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(mem)))
        .load(std::memory_order_relaxed);
}

inline void storeRamWord(uint8_t* mem, uint32_t value) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(mem))
        .store(value, std::memory_order_relaxed);
}

// Out of line, as memcpy would be: inline they cost the interpreter loop registers.
void copyFromRam(uint8_t* to, const uint8_t* mem, unsigned length);
void copyToRam(uint8_t* mem, const uint8_t* from, unsigned length);

} // namespace sim::prucore

#endif
