#include "pru/PruReference.h"

#include "pru/PruCoreInternals.h"
#include "pru/PruIcss.h"
#include "pru_isa/Isa.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sim {

using namespace prucore;
using pru::Op;

namespace {

// Every instruction takes one cycle; a burst adds its memory's latency (prutiming), which the
// core's load and store paths count.
constexpr uint64_t kInstructionCycles = 1;

// LMBD: the index of the highest bit of the `bits`-wide value equal to `want`, or 32.
uint32_t leftmostBit(uint32_t value, unsigned bits, uint32_t want) {
    for (int bit = static_cast<int>(bits) - 1; bit >= 0; --bit)
        if (((value >> bit) & 1u) == want)
            return static_cast<uint32_t>(bit);
    return 32;
}

} // namespace

CoreStop PruReference::execute(uint64_t limit) {
    const PruState& s = core_.state_;
    while (s.cycles < limit) {
        switch (step()) {
        case Outcome::next:
            break;
        case Outcome::reachedOut:
            if (core_.mustReturn(s.cycles))
                return CoreStop::access;
            break;
        case Outcome::halted:
            return CoreStop::halted;
        case Outcome::fault:
            return CoreStop::fault;
        case Outcome::sleeping:
            return CoreStop::sleeping;
        }
    }
    return CoreStop::limit;
}

// One instruction: fetched at the PC, decoded, executed, the PC moved on.
PruReference::Outcome PruReference::step() {
    PruState& s = core_.state_;
    if (s.pc >= kProgramWords) {
        s.pc = kProgramWords; // a PC past the instruction RAM shows as its end
        core_.fail("program counter past the end of instruction RAM");
        return Outcome::fault;
    }
    uint32_t word;
    std::memcpy(&word, core_.icss_.instructionRam(core_.index_) + 4 * s.pc, 4);
    std::optional<pru::Instruction> decoded = pru::decode(word);
    if (!decoded) {
        core_.fail("illegal instruction 0x%08X", word);
        return Outcome::fault;
    }
    const pru::Instruction& i = *decoded;
    s.cycles += kInstructionCycles;
    // The operands as every operation reads them: fields zero-extended, op2 a field or the
    // immediate.
    uint32_t a = pru::readRegField(s.regs, i.rs1);
    uint32_t b = i.immediate ? i.imm : pru::readRegField(s.regs, i.rs2);
    uint32_t borrow = s.carry ? 0 : 1; // SUC and RSC subtract 1 - carry
    switch (i.op) {
    case Op::Add:
        return writeSum(i, uint64_t{a} + b);
    case Op::Adc:
        return writeSum(i, uint64_t{a} + b + (s.carry ? 1 : 0));
    case Op::Sub:
        return writeDifference(i, uint64_t{a} - b);
    case Op::Suc:
        return writeDifference(i, uint64_t{a} - b - borrow);
    case Op::Rsb:
        return writeDifference(i, uint64_t{b} - a);
    case Op::Rsc:
        return writeDifference(i, uint64_t{b} - a - borrow);
    case Op::Lsl:
        return writeResult(i, a << (b & 31));
    case Op::Lsr:
        return writeResult(i, a >> (b & 31));
    case Op::And:
        return writeResult(i, a & b);
    case Op::Or:
        return writeResult(i, a | b);
    case Op::Xor:
        return writeResult(i, a ^ b);
    case Op::Not:
        return writeResult(i, ~a);
    case Op::Min:
        return writeResult(i, std::min(a, b));
    case Op::Max:
        return writeResult(i, std::max(a, b));
    case Op::Clr:
        return writeResult(i, a & ~(1u << (b & 31)));
    case Op::Set:
        return writeResult(i, a | (1u << (b & 31)));
    case Op::Lmbd:
        return writeResult(i, leftmostBit(a, pru::selBits(i.rs1.sel), b & 1u));
    case Op::Ldi:
        return writeResult(i, i.imm);
    case Op::Jmp:
        jumpTo(b);
        return Outcome::next;
    case Op::Jal:
        return jumpAndLink(i, b);
    case Op::Qbgt:
        return branchIf(i, b > a);
    case Op::Qbge:
        return branchIf(i, b >= a);
    case Op::Qblt:
        return branchIf(i, b < a);
    case Op::Qble:
        return branchIf(i, b <= a);
    case Op::Qbeq:
        return branchIf(i, b == a);
    case Op::Qbne:
        return branchIf(i, b != a);
    case Op::Qba:
        return branchIf(i, true);
    case Op::Qbbc:
        return branchIf(i, !((a >> (b & 31)) & 1u));
    case Op::Qbbs:
        return branchIf(i, (a >> (b & 31)) & 1u);
    case Op::Loop:
        return loop(i, b);
    case Op::Sbco:
    case Op::Lbco:
    case Op::Sbbo:
    case Op::Lbbo:
        return burst(i, b);
    case Op::Zero:
    case Op::Fill:
    case Op::Xin:
    case Op::Xout:
    case Op::Xchg:
        return transfer(i);
    case Op::Halt:
        core_.halt();
        return Outcome::halted;
    case Op::Slp:
        // SLP 1 wakes on an enabled R31 status bit; SLP 0 sleeps until the ARM resets the core
        // or writes CONTROL with SLEEPING clear. The core wakes at the next instruction.
        fallThrough();
        core_.sleep(i.imm != 0);
        return Outcome::sleeping;
    case Op::Count:
        break;
    }
    core_.fail("illegal instruction 0x%08X", word);
    return Outcome::fault;
}

// The result into the destination field; the rest of the register keeps its bits. A write of
// r28 or r29 is noted for the multiplier, which sees it only from the next cycle on; a write
// of R30 or R31 has its side effects (the outputs, an event).
PruReference::Outcome PruReference::writeResult(const pru::Instruction& insn, uint32_t value) {
    PruState& s = core_.state_;
    unsigned reg = insn.rd.reg;
    uint32_t previous = s.regs[reg];
    pru::writeRegField(s.regs, insn.rd, value);
    if (reg == kMpyOperandA || reg == kMpyOperandB)
        core_.noteOperandWrite(reg, previous, s.cycles);
    Outcome outcome = Outcome::next;
    if (reg >= kR30) {
        core_.writeSpecial(reg, previous, pru::selMask(insn.rd.sel) << pru::selShift(insn.rd.sel));
        outcome = Outcome::reachedOut;
    }
    fallThrough();
    return outcome;
}

// ADD and ADC: carry is the bit just above the destination field of the whole sum.
PruReference::Outcome PruReference::writeSum(const pru::Instruction& insn, uint64_t sum) {
    core_.state_.carry = (sum >> pru::selBits(insn.rd.sel)) & 1u;
    return writeResult(insn, static_cast<uint32_t>(sum));
}

// SUB, SUC, RSB and RSC: carry is set when there is no borrow out of the destination field.
PruReference::Outcome PruReference::writeDifference(const pru::Instruction& insn,
                                                    uint64_t difference) {
    core_.state_.carry = !((difference >> pru::selBits(insn.rd.sel)) & 1u);
    return writeResult(insn, static_cast<uint32_t>(difference));
}

// JAL: the address of the next instruction into the destination field, then the jump; an
// R30/R31 destination has its side effects once the PC is at the target.
PruReference::Outcome PruReference::jumpAndLink(const pru::Instruction& insn, uint32_t target) {
    PruState& s = core_.state_;
    unsigned reg = insn.rd.reg;
    uint32_t previous = s.regs[reg];
    pru::writeRegField(s.regs, insn.rd, s.pc + 1);
    if (reg == kMpyOperandA || reg == kMpyOperandB)
        core_.noteOperandWrite(reg, previous, s.cycles);
    jumpTo(target);
    if (reg < kR30)
        return Outcome::next;
    core_.writeSpecial(reg, previous, pru::selMask(insn.rd.sel) << pru::selShift(insn.rd.sel));
    return Outcome::reachedOut;
}

// A taken branch goes to the instruction `offset` words from itself; one not taken falls
// through (and may so reach the hardware loop's end).
PruReference::Outcome PruReference::branchIf(const pru::Instruction& insn, bool taken) {
    if (taken)
        jumpTo(core_.state_.pc + static_cast<uint32_t>(insn.offset));
    else
        fallThrough();
    return Outcome::next;
}

// LOOP: the body runs `count` times (an immediate 1..256, encoded minus one, or a register
// field). A count of zero, or a body of no instructions, goes straight to the loop's end.
PruReference::Outcome PruReference::loop(const pru::Instruction& insn, uint32_t op2) {
    PruState& s = core_.state_;
    uint32_t count = insn.immediate ? op2 + 1 : op2;
    uint32_t end = s.pc + static_cast<uint32_t>(insn.offset);
    if (count == 0 || end == s.pc + 1) {
        jumpTo(end);
        return Outcome::next;
    }
    s.loopStart = s.pc + 1;
    s.loopRemaining = count;
    s.loopEnd = end;
    fallThrough();
    return Outcome::next;
}

// LBCO/SBCO (address from the constant table) and LBBO/SBBO (from a whole register), plus the
// offset; the byte count is fixed or taken from r0. The core's load and store paths reach
// the RAMs, the local bus or the system bus and add the access's cycles.
PruReference::Outcome PruReference::burst(const pru::Instruction& insn, uint32_t offset) {
    PruState& s = core_.state_;
    bool constant = insn.op == Op::Lbco || insn.op == Op::Sbco;
    bool load = insn.op == Op::Lbco || insn.op == Op::Lbbo;
    uint32_t address = (constant ? core_.constant(insn.base) : s.regs[insn.base]) + offset;
    unsigned regByte = insn.startReg * 4u + insn.startByte;
    unsigned length = byteCount(insn.length, s.regs[0]);
    bool ok = load ? core_.load(address, regByte, length) : core_.store(address, regByte, length);
    if (!ok)
        return Outcome::fault;
    fallThrough();
    return Outcome::reachedOut;
}

// XIN, XOUT and XCHG with a device, and ZERO and FILL, through the core's transfer path.
PruReference::Outcome PruReference::transfer(const pru::Instruction& insn) {
    PruState& s = core_.state_;
    unsigned regByte = insn.startReg * 4u + insn.startByte;
    unsigned length = byteCount(insn.length, s.regs[0]);
    if (!core_.transfer(static_cast<uint8_t>(insn.op), insn.imm, regByte, length))
        return Outcome::fault;
    fallThrough();
    return Outcome::reachedOut;
}

// The next instruction in order. Arriving so at the hardware loop's end address starts the
// next pass from the loop's first instruction while passes remain, and ends the loop after
// the last.
void PruReference::fallThrough() {
    PruState& s = core_.state_;
    s.pc += 1;
    if (s.loopEnd == kNoLoop || s.pc != s.loopEnd)
        return;
    if (s.loopRemaining > 1) {
        --s.loopRemaining;
        s.pc = s.loopStart;
    } else {
        s.loopEnd = kNoLoop;
    }
}

// A jump or taken branch; a target past the instruction RAM leaves the PC at its end, where
// the next fetch faults.
void PruReference::jumpTo(uint32_t target) {
    core_.state_.pc = std::min(target, kProgramWords);
}

} // namespace sim
