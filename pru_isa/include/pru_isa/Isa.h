// The one description of the PRU instruction set: instruction formats, their fields as
// shift/width pairs, every opcode with its match/mask and its operand syntax (OpList.h). The
// assembler, the disassembler and the PRU simulator all encode, decode and dispatch through
// this table, so they cannot disagree about an encoding.
//
// Instruction memory is word-addressed (the PC, jump targets and branch offsets count 32-bit
// words), but source text writes code addresses in bytes: a label is the byte address of its
// instruction, and %pmem(x) = x / 4 is the word address a register must hold for `jmp rN`.
//
// Word layouts (bit 31 on the left):
//   ALU         000 aluop:4 io:1 op2:8            rs1:8             rd:8
//   JMP/JAL     001 000x    io:1 op2:8 | imm16:16                   rd:8 (JAL)
//   LDI         001 0010    0    imm16:16                           rd:8
//   LMBD        001 0011    io:1 op2:8            rs1:8             rd:8
//   HALT        001 0101    0    0
//   XIN/XOUT/XCHG 001 0111 sub:2 device:8 0 length:7 startByte:2 startReg:5
//               (ZERO is XIN from device 255, FILL XIN from device 254)
//   LOOP        001 1000    io:1 op2:8 (count-1 when io)  0         end offset:8
//   NOT         ALU form with io = 1 and op2 = 0
//   SLP         001 1111    0    wake:1 0
//   QBxx        01 gt:1 eq:1 lt:1 off[9:8]:2 io:1 op2:8  rs1:8      off[7:0]:8
//               (compares op2 against rs1: GT is op2 > rs1; QBA has all three and ignores io)
//   QBBC/QBBS   110 bs:1 bc:1 off[9:8]:2 io:1 op2:8      rs1:8      off[7:0]:8
//   LBCO/SBCO   100 load:1 len[6:4]:3 io:1 op2:8 len[3:1]:3 entry:5 len[0]:1 startByte:2 startReg:5
//   LBBO/SBBO   111 load:1 len[6:4]:3 io:1 op2:8 len[3:1]:3 base:5  len[0]:1 startByte:2 startReg:5
// A register field (rd, rs1, op2 as a register) is sel:3 reg:5 with sel 0-3 = .b0-.b3,
// 4-6 = .w0-.w2, 7 = the whole register.
#ifndef QUELL_PRU_ISA_INCLUDE_PRU_ISA_ISA_H
#define QUELL_PRU_ISA_INCLUDE_PRU_ISA_ISA_H

#include "pru_isa/OpList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace pru {

constexpr unsigned kRegisterCount = 32;
constexpr unsigned kInstructionMemoryBytes = 8192;
constexpr unsigned kBytesPerInstruction = 4;
constexpr unsigned kMaxInstructions = kInstructionMemoryBytes / kBytesPerInstruction;

// One bit field of an instruction word.
struct Field {
    unsigned shift;
    unsigned width;
    constexpr uint32_t mask() const { return (width >= 32 ? ~0u : ((1u << width) - 1)) << shift; }
    constexpr uint32_t get(uint32_t word) const { return (word & mask()) >> shift; }
    constexpr uint32_t set(uint32_t word, uint32_t value) const {
        return (word & ~mask()) | ((value << shift) & mask());
    }
};

namespace field {
constexpr Field kFormat{29, 3};
constexpr Field kOpcode{25, 4}; // ALU operation, or format-2 sub-operation
constexpr Field kImmediate{24, 1};
constexpr Field kOp2{16, 8};   // op2 register field or 8-bit immediate
constexpr Field kImm16{8, 16}; // JMP/JAL/LDI 16-bit immediate
constexpr Field kRs1{8, 8};
constexpr Field kRd{0, 8};
constexpr Field kBranchHigh{25, 2}; // bits 9:8 of a quick-branch word offset
constexpr Field kBranchLow{0, 8};   // bits 7:0
constexpr Field kLengthHigh{25, 3}; // burst length code bits 6:4
constexpr Field kLengthMid{13, 3};  // bits 3:1
constexpr Field kLengthLow{7, 1};   // bit 0
constexpr Field kBase{8, 5};        // LBBO/SBBO base register, LBCO/SBCO constant-table entry
constexpr Field kStartByte{5, 2};
constexpr Field kStartReg{0, 5};
constexpr Field kDevice{15, 8};    // XIN/XOUT/XCHG device id
constexpr Field kXferLength{7, 7}; // XIN/XOUT/XCHG length code
constexpr Field kWake{23, 1};      // SLP wake-on-status
constexpr Field kLoopEnd{0, 8};    // LOOP: end address minus the LOOP's address
} // namespace field

// Register field selectors, in encoding order.
enum class Sel : uint8_t { B0, B1, B2, B3, W0, W1, W2, Full };

struct RegField {
    uint8_t reg = 0; // 0..31
    Sel sel = Sel::Full;
    bool operator==(const RegField&) const = default;
};

constexpr unsigned selShift(Sel s) {
    constexpr uint8_t kShift[] = {0, 8, 16, 24, 0, 8, 16, 0};
    return kShift[static_cast<unsigned>(s)];
}
constexpr unsigned selBits(Sel s) {
    return s == Sel::Full ? 32 : (static_cast<unsigned>(s) >= 4 ? 16 : 8);
}
constexpr uint32_t selMask(Sel s) {
    return s == Sel::Full ? ~0u : (1u << selBits(s)) - 1;
}
constexpr uint32_t regFieldCode(RegField f) {
    return (static_cast<uint32_t>(f.sel) << 5) | (f.reg & 0x1fu);
}
constexpr RegField regFieldFromCode(uint32_t code) {
    return {static_cast<uint8_t>(code & 0x1f), static_cast<Sel>((code >> 5) & 7)};
}
// The value of a register field, zero-extended, as every ALU operation reads it.
inline uint32_t readRegField(const uint32_t* regs, RegField f) {
    return (regs[f.reg] >> selShift(f.sel)) & selMask(f.sel);
}
// Writes the low bits of `value` into the field; the rest of the register keeps its bits.
inline void writeRegField(uint32_t* regs, RegField f, uint32_t value) {
    uint32_t mask = selMask(f.sel) << selShift(f.sel);
    regs[f.reg] = (regs[f.reg] & ~mask) | ((value << selShift(f.sel)) & mask);
}

// Burst and transfer length codes: 0..123 mean 1..124 bytes, 124..127 take the byte count
// from r0.b0..r0.b3 at run time.
constexpr unsigned kMaxBurstBytes = 124;
constexpr uint8_t kLengthFromR0 = 124;
constexpr bool lengthFromR0(uint8_t code) {
    return code >= kLengthFromR0;
}
constexpr unsigned lengthR0Byte(uint8_t code) {
    return code - kLengthFromR0;
}
constexpr unsigned lengthBytes(uint8_t code) {
    return code + 1u;
}

// Transfer device ids of ZERO and FILL: reading them clears or sets every bit of the register
// range. Real devices are 0..253.
constexpr uint8_t kDeviceZero = 255;
constexpr uint8_t kDeviceFill = 254;
constexpr uint8_t kLastDevice = 253;

// Every operation, in table order (OpList.h); the interpreter dispatches on this.
#define PRU_OP_ENUMERATOR(name, ...) name,
enum class Op : uint8_t { PRU_OPERATIONS(PRU_OP_ENUMERATOR) Count };
#undef PRU_OP_ENUMERATOR
constexpr unsigned kOpCount = static_cast<unsigned>(Op::Count);

// Field layout of a word (see the table at the top).
enum class Form : uint8_t {
    Alu,      // rd, rs1, op2 (register or imm8)
    Jump,     // op2 (register or imm16), rd for JAL
    Ldi,      // rd, imm16
    Halt,     // no fields
    Transfer, // device, start register and byte, length
    Sleep,    // wake bit
    Loop,     // op2 (register or imm8 count-1), end offset
    Branch,   // 10-bit signed word offset, rs1, op2 (register or imm8)
    Burst,    // start register and byte, base (register or constant entry), op2, length
};

// Operand syntax, in source order. The assembler parses and the disassembler prints these.
enum class Operand : uint8_t {
    None,
    Rd,         // register field
    Rs1,        // register field
    Op2,        // register field or immediate 0..255
    Op2Wide,    // register field, or a byte address 0..0x3fffc (JMP/JAL target)
    Imm16,      // immediate 0..65535
    BitNumber,  // register field or immediate 0..31
    Target,     // branch target (byte address), encoded as a signed word offset
    LoopEnd,    // first byte address after the loop body
    LoopCount,  // register field or immediate 1..256
    Start,      // &rN or &rN.bK: first register byte of a burst
    BaseReg,    // full register holding the burst address
    ConstEntry, // constant-table entry: a number 0..31 or cN
    Length,     // 1..124, or b0..b3 / r0.b0..r0.b3
    Device,     // transfer device id 0..253
    Wake,       // 0 or 1
};

struct OpInfo {
    Op op;
    const char* mnemonic;
    uint32_t match;
    uint32_t mask;
    Form form;
    std::array<Operand, 4> operands;
};

// The table, most specific entries first (ZERO and FILL before XIN).
std::span<const OpInfo> opTable();
const OpInfo& opInfo(Op op);
// The table entry whose mnemonic is `name` (lower case), or null.
const OpInfo* findMnemonic(const std::string& name);

// All fields of one instruction. Which are meaningful depends on the form.
struct Instruction {
    Op op = Op::Halt;
    RegField rd{};
    RegField rs1{};
    bool immediate = false; // op2 is an immediate
    RegField rs2{};
    uint32_t imm = 0;     // op2 immediate, LDI value, jump word address, LOOP count-1, SLP wake,
                          // transfer device
    int32_t offset = 0;   // quick-branch word offset (-512..511), LOOP end offset (0..255)
    uint8_t startReg = 0; // burst / transfer first register
    uint8_t startByte = 0;
    uint8_t base = 0;   // LBBO/SBBO base register or LBCO/SBCO constant-table entry
    uint8_t length = 0; // burst / transfer length code (see lengthFromR0)
    bool operator==(const Instruction&) const = default;
};

constexpr int32_t kBranchMin = -512;
constexpr int32_t kBranchMax = 511;
constexpr int32_t kLoopEndMax = 255;

// The instruction a word holds, or nothing for a word no entry matches.
std::optional<Instruction> decode(uint32_t word);
uint32_t encode(const Instruction& insn);

// The instruction (word) address that a branch, LOOP end or immediate JMP/JAL at word address
// `address` names.
std::optional<int64_t> targetAddress(const Instruction& insn, uint32_t address);

// A name for a target (a word address), or empty text to print its byte address.
using TargetNamer = std::function<std::string(int64_t target)>;

// Source text of an instruction at word address `address` (targets are absolute byte
// addresses unless `name` names them), in the syntax the assembler reads back.
std::string formatInstruction(const Instruction& insn, uint32_t address,
                              const TargetNamer& name = {});
std::string formatRegField(RegField f);

} // namespace pru

#endif
