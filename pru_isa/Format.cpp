/*
 * Turns one decoded instruction into the source text the assembler reads. Formatting first tries
 * the special spellings (nop, mov and the two wait forms), then falls back to the mnemonic and
 * operand list of the opcode table, rendering the operands one at a time by kind. Code addresses
 * are handled as words internally and multiplied by four only when printed as numbers. No state is
 * kept between calls, so the text depends only on the instruction, its address and the optional
 * namer.
 */
#include "pru_isa/Isa.h"

#include <cstdio>

namespace pru {
namespace {

// Below ten, decimal and hex look the same, so the prefix is dropped: 9 gives 9, 10 gives 0xa.
std::string number(uint32_t value) {
    if (value < 10)
        return std::to_string(value);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string registerOrNumber(const Instruction& insn, uint32_t value) {
    return insn.immediate ? number(value) : formatRegField(insn.rs2);
}

// Byte 0 is left implicit: register 5 gives &r5 with start byte 0 and &r5.b2 with start byte 2.
std::string startOperand(const Instruction& insn) {
    std::string text = "&r" + std::to_string(insn.startReg);
    if (insn.startByte != 0)
        text += ".b" + std::to_string(insn.startByte);
    return text;
}

// Code 3 prints as 4 bytes, while code 125 prints as r0.b1.
std::string lengthOperand(uint8_t code) {
    if (lengthFromR0(code))
        return "r0.b" + std::to_string(lengthR0Byte(code));
    return std::to_string(lengthBytes(code));
}

// A target word address as source text: its name, or its byte address.
std::string targetOperand(int64_t target, const TargetNamer& name) {
    // Calling an empty std::function throws, and the default namer is empty, so it is tested
    // first.
    std::string text = name ? name(target) : std::string();
    if (!text.empty())
        return text;
    // A branch near address 0 can point below it: word address 2 with offset -5 gives word -3,
    // byte -12, printed as -0xc. The sign is added by hand because number() takes an unsigned
    // value.
    int64_t byteAddress = target * kBytesPerInstruction;
    return byteAddress < 0 ? "-" + number(static_cast<uint32_t>(-byteAddress))
                           : number(static_cast<uint32_t>(byteAddress));
}

std::string formatOperand(Operand kind, const Instruction& insn, uint32_t address,
                          const TargetNamer& name) {
    switch (kind) {
    case Operand::None:
        return {};
    case Operand::Rd:
        return formatRegField(insn.rd);
    case Operand::Rs1:
        return formatRegField(insn.rs1);
    case Operand::Op2:
        return registerOrNumber(insn, insn.imm);
    case Operand::Op2Wide:
        // An immediate jump holds an absolute word address, so the instruction's own address is
        // not added.
        return insn.immediate ? targetOperand(insn.imm, name) : formatRegField(insn.rs2);
    case Operand::BitNumber: // bit numbers and counts read best in decimal
        return insn.immediate ? std::to_string(insn.imm) : formatRegField(insn.rs2);
    case Operand::LoopCount:
        // The field holds the count minus one, so 0 prints as 1 and 255 as 256.
        return insn.immediate ? std::to_string(insn.imm + 1) : formatRegField(insn.rs2);
    case Operand::Imm16:
        return number(insn.imm);
    case Operand::Device:
    case Operand::Wake:
        return std::to_string(insn.imm);
    case Operand::Target:
    case Operand::LoopEnd:
        // Widening before the addition keeps a negative result negative instead of wrapping at 32
        // bits.
        return targetOperand(static_cast<int64_t>(address) + insn.offset, name);
    case Operand::Start:
        return startOperand(insn);
    case Operand::BaseReg:
        return "r" + std::to_string(insn.base);
    case Operand::ConstEntry:
        return std::to_string(insn.base);
    case Operand::Length:
        return lengthOperand(insn.length);
    }
    return {};
}

// `mov rd, rs` is `or rd, rs, 0`.
bool isMove(const Instruction& insn) {
    return insn.op == Op::Or && insn.immediate && insn.imm == 0;
}

// `wbs rs, bit` waits in a QBBC to itself, `wbc` in a QBBS.
const char* waitMnemonic(const Instruction& insn) {
    // Only a branch to itself is a wait. QBBC repeats while the bit is clear, so it waits for the
    // bit to be set.
    if (insn.offset != 0)
        return nullptr;
    return insn.op == Op::Qbbc ? "wbs" : insn.op == Op::Qbbs ? "wbc" : nullptr;
}

// Only the register form counts: `or r0, r0, 0` has an immediate and prints as a mov.
bool isNop(const Instruction& insn) {
    constexpr RegField kR0{0, Sel::Full};
    return insn.op == Op::Or && !insn.immediate && insn.rd == kR0 && insn.rs1 == kR0 &&
           insn.rs2 == kR0;
}

} // namespace

std::string formatRegField(RegField f) {
    // Indexed by Sel, so the order must follow that enumeration.
    static constexpr const char* kSuffix[] = {".b0", ".b1", ".b2", ".b3", ".w0", ".w1", ".w2", ""};
    return "r" + std::to_string(f.reg) + kSuffix[static_cast<unsigned>(f.sel)];
}

std::optional<int64_t> targetAddress(const Instruction& insn, uint32_t address) {
    const OpInfo& info = opInfo(insn.op);
    for (Operand kind : info.operands) {
        if (kind == Operand::Target || kind == Operand::LoopEnd)
            return static_cast<int64_t>(address) + insn.offset;
        if (kind == Operand::Op2Wide && insn.immediate)
            return insn.imm;
    }
    // Reached for a jump through a register too, whose destination is known only at run time.
    return std::nullopt;
}

std::string formatInstruction(const Instruction& insn, uint32_t address, const TargetNamer& name) {
    if (isNop(insn))
        return "nop";
    if (isMove(insn))
        return "mov " + formatRegField(insn.rd) + ", " + formatRegField(insn.rs1);
    if (const char* wait = waitMnemonic(insn))
        return std::string(wait) + " " + formatRegField(insn.rs1) + ", " +
               formatOperand(Operand::BitNumber, insn, address, name);
    const OpInfo& info = opInfo(insn.op);
    std::string text = info.mnemonic;
    const char* separator = " ";
    for (Operand kind : info.operands) {
        // Unused operand slots sit at the end, so the first None ends the list.
        if (kind == Operand::None)
            break;
        text += separator + formatOperand(kind, insn, address, name);
        separator = ", ";
    }
    return text;
}

} // namespace pru
