/* The fast engine's pre-decoded program (PruFastEngine.cpp): what PruCore holds of it. Internal to
 * sim/pru. */
#ifndef QUELL_SIM_PRU_PRU_FAST_ENGINE_H
#define QUELL_SIM_PRU_PRU_FAST_ENGINE_H

#include "pru/PruCore.h"
#include "soc/SystemBus.h"

#include <cstdint>

namespace sim {

// One pre-decoded instruction. A register operand is (register, shift, mask); an immediate
// op2 has mask 0, so op2 = imm | field reads either form without a branch.
struct PruCore::Decoded {
    uint8_t op;
    uint8_t rd;
    uint8_t rdShift;
    uint8_t rs1;
    uint8_t rs1Shift;
    uint8_t op2;
    uint8_t op2Shift;
    uint8_t rdBits;
    uint32_t rdMask;
    uint32_t rs1Mask;
    uint32_t op2Mask;
    uint32_t imm;    // op2 immediate, LDI value, jump target, device id
    uint32_t target; // branch target, LOOP end address; for kFastLdiField the bits kept
    uint8_t regByte; // first register-file byte of a burst or transfer
    uint8_t base;    // burst base register or constant-table entry
    uint8_t length;  // burst or transfer length code
    uint8_t rs1Bits;
};

// What is known of an instruction's system-bus accesses: the window it reached last (an
// instruction mostly reaches one model), and, for a load that starts a status poll (see
// findPolls), the test on the value read that sends the loop round again, and the cycles of
// one pass.
struct PruCore::BusSite {
    SystemBus::WindowCopy window;
    uint32_t pollMask = 0;
    uint32_t pollWant = 0;
    uint32_t pollPeriod = 0; // 0: not a poll
};
} // namespace sim

#endif
