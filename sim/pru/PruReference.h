/* The reference PRU interpreter: the plain statement of what each instruction does, which the
 * core's fast engine (PruFastEngine.cpp) must agree with. It executes one instruction at a
 * time from the raw word in instruction RAM, decoded through the shared pru_isa table, with one
 * switch over the operation and the cycles counted per instruction; it has no pre-decoded or
 * fused forms and skips no poll. Memory, the buses, the transfer devices (multiplier, scratch
 * pad, ZERO and FILL) and the R30/R31 side effects go through the core's own paths in
 * PruCore.cpp, which both engines share.
 *
 * A core executes on it after PruCore::setEngine(PruEngine::reference); the differential test
 * runs a core on each engine side by side, over random programs and over the firmware on the
 * whole board, and compares everything they leave behind. */
#ifndef QUELL_SIM_PRU_PRU_REFERENCE_H
#define QUELL_SIM_PRU_PRU_REFERENCE_H

#include "pru/PruCore.h"

#include <cstdint>

namespace pru {
struct Instruction;
}

namespace sim {

class PruReference {
public:
    explicit PruReference(PruCore& core) : core_(core) {}

    // Core thread, called by PruCore::run with the core enabled and awake: executes
    // instructions while the cycle count is below `limit`. After an instruction that went
    // through the core's memory, bus or transfer paths or wrote R30 or R31, it returns
    // CoreStop::access when a model moved its next event closer (Clock::horizon), a stop was
    // requested or the core was disabled; halted, fault and sleeping come after the instruction
    // that caused them, limit once the count gets there.
    CoreStop execute(uint64_t limit);

private:
    // How an instruction ended.
    enum class Outcome : uint8_t {
        next,       // on to the next instruction
        reachedOut, // the same, after an access or an R30/R31 write (see execute)
        halted,
        fault,
        sleeping,
    };
    Outcome step();
    Outcome writeResult(const pru::Instruction& insn, uint32_t value);
    Outcome writeSum(const pru::Instruction& insn, uint64_t sum);
    Outcome writeDifference(const pru::Instruction& insn, uint64_t difference);
    Outcome jumpAndLink(const pru::Instruction& insn, uint32_t target);
    Outcome branchIf(const pru::Instruction& insn, bool taken);
    Outcome loop(const pru::Instruction& insn, uint32_t op2);
    Outcome burst(const pru::Instruction& insn, uint32_t offset);
    Outcome transfer(const pru::Instruction& insn);
    void fallThrough();
    void jumpTo(uint32_t target);

    PruCore& core_;
};

} // namespace sim

#endif
