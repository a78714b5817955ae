// Random instructions for round-trip tests: every field its form uses gets a valid value.
#ifndef QUELL_TESTS_SUPPORT_RANDOM_INSTRUCTION_H
#define QUELL_TESTS_SUPPORT_RANDOM_INSTRUCTION_H

#include "pru_isa/Isa.h"

#include <random>

namespace pru::test_support {

// Draws a register from 0 to 31 and a selector from 0 to 7; the cast relies on each of those eight
// values being a valid Sel.
inline RegField randomRegField(std::mt19937& rng) {
    return {static_cast<uint8_t>(rng() % 32), static_cast<Sel>(rng() % 8)};
}

// A random instruction with only the fields its form uses set.
inline Instruction randomInstruction(const OpInfo& info, std::mt19937& rng) {
    Instruction insn{.op = info.op};
    // Picks an immediate or a register with equal chance and leaves the unused one at its default.
    // The limit is exclusive: 32 gives bit numbers 0 to 31, and 256 gives 0 to 255.
    auto op2 = [&](uint32_t immLimit) {
        insn.immediate = rng() % 2;
        if (insn.immediate)
            insn.imm = rng() % immLimit;
        else
            insn.rs2 = randomRegField(rng);
    };
    switch (info.form) {
    case Form::Alu:
        insn.rd = randomRegField(rng);
        insn.rs1 = randomRegField(rng);
        if (info.op != Op::Not)
            op2(info.operands[2] == Operand::BitNumber ? 32 : 256);
        break;
    case Form::Jump:
        // Only Jal gets a destination register; for the other jumps rd keeps its default.
        if (info.op == Op::Jal)
            insn.rd = randomRegField(rng);
        op2(65536);
        break;
    case Form::Ldi: // the value fits the destination, as the assembler insists
        insn.rd = randomRegField(rng);
        // % binds tighter than &, so the 16-bit value is drawn first and then cut to the
        // destination: with a mask of 0xFF, 0x1234 becomes 0x34.
        insn.imm = rng() % 65536 & selMask(insn.rd.sel);
        break;
    case Form::Halt:
        break;
    case Form::Transfer:
        insn.imm = rng() % 254;
        // A raw length code from 0 to 127, not a byte count.
        insn.length = static_cast<uint8_t>(rng() % 128);
        insn.startByte = static_cast<uint8_t>(rng() % 4);
        insn.startReg = static_cast<uint8_t>(rng() % 32);
        break;
    case Form::Sleep:
        insn.imm = rng() % 2;
        break;
    case Form::Loop:
        op2(256);
        insn.offset =
            1 + static_cast<int32_t>(rng() % kLoopEndMax); // 0 would end at the LOOP itself
        break;
    case Form::Branch:
        insn.rs1 = randomRegField(rng);
        op2(info.operands[2] == Operand::BitNumber ? 32 : 256);
        // The + 1 makes both ends reachable: bounds of -4 and 3 would give eight offsets, -4 to 3.
        insn.offset = kBranchMin + static_cast<int32_t>(rng() % (kBranchMax - kBranchMin + 1));
        break;
    case Form::Burst:
        op2(256);
        insn.base = static_cast<uint8_t>(rng() % 32);
        insn.length = static_cast<uint8_t>(rng() % 128);
        insn.startByte = static_cast<uint8_t>(rng() % 4);
        insn.startReg = static_cast<uint8_t>(rng() % 32);
        break;
    }
    return insn;
}

} // namespace pru::test_support

#endif
