/*
 * Converts between 32-bit PRU instruction words and the Instruction structure, driven by one
 * constant table that gives each operation its mnemonic, fixed bits, mask, form and operand order.
 * Decoding finds the first row whose masked bits equal the word, and the row's form then selects
 * the fields to read. Encoding looks the row up by Op, writes the fields of the same form and
 * stamps the fixed bits over them last. The field helpers come in reading and writing pairs, so a
 * change to one side needs the same change to the other. No state is kept between calls.
 */
#include "pru_isa/Isa.h"

#include <algorithm>
#include <array>

namespace pru {
namespace {

using O = Operand;
constexpr uint32_t kOpcodeMask = 0xfe000000; // format and opcode; io left free
// Also pins bit 24, which the match values of LDI, HALT and SLP leave at 0; with that bit set,
// their words match no row.
constexpr uint32_t kByteMask = 0xff000000;
constexpr uint32_t kTransferMask = 0xff800000;
// Adds the eight device bits 15..22 to the transfer mask, so that ZERO and FILL can be told from
// an XIN with another device.
constexpr uint32_t kTransferDeviceMask = kTransferMask | (0xffu << 15);
constexpr uint32_t kBranchMask = 0xf8000000;
constexpr uint32_t kBurstMask = 0xf0000000;

// The operation number lands in bits 28..25 and the top three bits stay 0: alu(2), SUB, gives
// 0x04000000.
constexpr uint32_t alu(unsigned aluOp) {
    return aluOp << 25;
}
// Bit 29 separates this group from the ALU operations, which use the same sub-opcode bits:
// format2(2), LDI, gives 0x24000000.
constexpr uint32_t format2(unsigned subOp) {
    return (1u << 29) | (subOp << 25);
}
// Two more bits, 24 and 23, choose the kind of transfer: transfer(1) is 0x2e800000 and transfer(3)
// is 0x2f800000. A sub value of 0 has no row in the table.
constexpr uint32_t transfer(unsigned sub) {
    return format2(0x7) | (sub << 23);
}
// One bit per comparison outcome that takes the branch. QBGE sets eq and gt, giving 0x58000000;
// QBNE sets lt and gt; QBA sets the three together.
constexpr uint32_t quickBranch(unsigned lt, unsigned eq, unsigned gt) {
    return (1u << 30) | (lt << 29) | (eq << 28) | (gt << 27);
}
// Exactly one of bits 28 and 27 is set, 0xd0000000 for QBBS and 0xc8000000 for QBBC. Words with
// both or neither of them match no row.
constexpr uint32_t bitBranch(unsigned bs) {
    return (6u << 29) | ((bs ? 2u : 1u) << 27);
}
// The top three bits say where the base comes from, bit 28 whether it is a load: LBCO is
// 0x90000000 and LBBO 0xf0000000.
constexpr uint32_t burst(bool constEntry, bool load) {
    return ((constEntry ? 4u : 7u) << 29) | ((load ? 1u : 0u) << 28);
}

constexpr std::array<Operand, 4> ops3(O a, O b, O c) {
    return {a, b, c, O::None};
}

// clang-format off
constexpr OpInfo kTable[] = {
    {Op::Add,  "add",  alu(0),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Adc,  "adc",  alu(1),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Sub,  "sub",  alu(2),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Suc,  "suc",  alu(3),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Lsl,  "lsl",  alu(4),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Lsr,  "lsr",  alu(5),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Rsb,  "rsb",  alu(6),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Rsc,  "rsc",  alu(7),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::And,  "and",  alu(8),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Or,   "or",   alu(9),  kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Xor,  "xor",  alu(10), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Not,  "not",  alu(11), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::None)},
    {Op::Min,  "min",  alu(12), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Max,  "max",  alu(13), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Clr,  "clr",  alu(14), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::BitNumber)},
    {Op::Set,  "set",  alu(15), kOpcodeMask, Form::Alu, ops3(O::Rd, O::Rs1, O::BitNumber)},
    {Op::Jmp,  "jmp",  format2(0x0), kOpcodeMask, Form::Jump, ops3(O::Op2Wide, O::None, O::None)},
    {Op::Jal,  "jal",  format2(0x1), kOpcodeMask, Form::Jump, ops3(O::Rd, O::Op2Wide, O::None)},
    {Op::Ldi,  "ldi",  format2(0x2), kByteMask,   Form::Ldi,  ops3(O::Rd, O::Imm16, O::None)},
    {Op::Lmbd, "lmbd", format2(0x3), kOpcodeMask, Form::Alu,  ops3(O::Rd, O::Rs1, O::Op2)},
    {Op::Halt, "halt", format2(0x5), kByteMask,   Form::Halt, ops3(O::None, O::None, O::None)},
    {Op::Zero, "zero", transfer(1) | (uint32_t{kDeviceZero} << 15), kTransferDeviceMask,
     Form::Transfer, ops3(O::Start, O::Length, O::None)},
    {Op::Fill, "fill", transfer(1) | (uint32_t{kDeviceFill} << 15), kTransferDeviceMask,
     Form::Transfer, ops3(O::Start, O::Length, O::None)},
    {Op::Xin,  "xin",  transfer(1), kTransferMask, Form::Transfer, ops3(O::Device, O::Start, O::Length)},
    {Op::Xout, "xout", transfer(2), kTransferMask, Form::Transfer, ops3(O::Device, O::Start, O::Length)},
    {Op::Xchg, "xchg", transfer(3), kTransferMask, Form::Transfer, ops3(O::Device, O::Start, O::Length)},
    {Op::Slp,  "slp",  format2(0xf), kByteMask,   Form::Sleep, ops3(O::Wake, O::None, O::None)},
    {Op::Loop, "loop", format2(0x8), kOpcodeMask, Form::Loop,  ops3(O::LoopEnd, O::LoopCount, O::None)},
    {Op::Qbgt, "qbgt", quickBranch(0, 0, 1), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qbge, "qbge", quickBranch(0, 1, 1), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qblt, "qblt", quickBranch(1, 0, 0), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qble, "qble", quickBranch(1, 1, 0), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qbeq, "qbeq", quickBranch(0, 1, 0), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qbne, "qbne", quickBranch(1, 0, 1), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::Op2)},
    {Op::Qba,  "qba",  quickBranch(1, 1, 1) | (1u << 24), kBranchMask | (1u << 24) | 0x00ffff00u,
     Form::Branch, ops3(O::Target, O::None, O::None)},
    {Op::Qbbc, "qbbc", bitBranch(0), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::BitNumber)},
    {Op::Qbbs, "qbbs", bitBranch(1), kBranchMask, Form::Branch, ops3(O::Target, O::Rs1, O::BitNumber)},
    {Op::Sbco, "sbco", burst(true, false),  kBurstMask, Form::Burst, {O::Start, O::ConstEntry, O::Op2, O::Length}},
    {Op::Lbco, "lbco", burst(true, true),   kBurstMask, Form::Burst, {O::Start, O::ConstEntry, O::Op2, O::Length}},
    {Op::Sbbo, "sbbo", burst(false, false), kBurstMask, Form::Burst, {O::Start, O::BaseReg, O::Op2, O::Length}},
    {Op::Lbbo, "lbbo", burst(false, true),  kBurstMask, Form::Burst, {O::Start, O::BaseReg, O::Op2, O::Length}},
};
// clang-format on

constexpr bool tableInOpOrder() {
    // opInfo() uses the enumeration value as an index, so a row out of place would give an Op the
    // bits and operands of another one.
    for (unsigned i = 0; i < kOpCount; ++i) {
        if (static_cast<unsigned>(kTable[i].op) != i)
            return false;
    }
    // Catches surplus rows. With too few rows the loop above would read past the array, which a
    // constant expression does not allow, so the build fails there already.
    return std::size(kTable) == kOpCount;
}
static_assert(tableInOpOrder(), "opTable() must list every Op once, in enumeration order");

// Joins the length code from its three separate fields. With high 2, mid 5 and low 1 the result is
// 32 + 10 + 1 = 43.
uint8_t burstLength(uint32_t w) {
    return static_cast<uint8_t>((field::kLengthHigh.get(w) << 4) | (field::kLengthMid.get(w) << 1) |
                                field::kLengthLow.get(w));
}

// The inverse of burstLength(): code 43 splits into 43 >> 4 = 2, (43 >> 1) & 7 = 5 and 43 & 1 = 1.
// What goes in is the encoded value, not a byte count.
uint32_t setBurstLength(uint32_t w, uint8_t code) {
    w = field::kLengthHigh.set(w, code >> 4);
    w = field::kLengthMid.set(w, (code >> 1) & 7);
    return field::kLengthLow.set(w, code & 1);
}

// Sign-extends a 10-bit two's complement offset. Bit 9 is the sign: 0x1ff stays 511, 0x200 becomes
// -512 and 0x3ff becomes -1.
int32_t branchOffset(uint32_t w) {
    uint32_t raw = (field::kBranchHigh.get(w) << 8) | field::kBranchLow.get(w);
    return raw & 0x200 ? static_cast<int32_t>(raw) - 0x400 : static_cast<int32_t>(raw);
}

// An offset outside -512..511 would lose its upper bits here without notice, so callers check the
// range first. For -1 the raw value is 0x3ff, stored as 3 in the high field and 0xff in the low
// one.
uint32_t setBranchOffset(uint32_t w, int32_t offset) {
    uint32_t raw = static_cast<uint32_t>(offset) & 0x3ff;
    return field::kBranchLow.set(field::kBranchHigh.set(w, raw >> 8), raw & 0xff);
}

// op2 of the ALU, branch and loop forms: a register field or an 8-bit immediate.
void decodeOp2(uint32_t w, Instruction& insn) {
    // One of imm and rs2 is filled and the other keeps its default, so readers of the Instruction
    // must look at immediate before using either.
    insn.immediate = field::kImmediate.get(w);
    if (insn.immediate)
        insn.imm = field::kOp2.get(w);
    else
        insn.rs2 = regFieldFromCode(field::kOp2.get(w));
}

uint32_t encodeOp2(uint32_t w, const Instruction& insn) {
    w = field::kImmediate.set(w, insn.immediate);
    // Register and immediate share the same bits, told apart by the immediate flag set above. The
    // width of imm is not checked here.
    return field::kOp2.set(w, insn.immediate ? insn.imm : regFieldCode(insn.rs2));
}

// Meant for the ALU form, where the third operand slot is op2 or a bit number. NOT is the one ALU
// row that leaves it empty.
bool hasOp2(const OpInfo& info) {
    return info.operands[2] != Operand::None;
}

} // namespace

std::span<const OpInfo> opTable() {
    return kTable;
}

const OpInfo& opInfo(Op op) {
    // No bounds check: op must be a real enumerator. The static_assert on the table order is what
    // makes the plain index correct.
    return kTable[static_cast<unsigned>(op)];
}

// Matches the exact, lower-case spelling, so callers convert first. The pointer refers to the
// constant table and stays valid; null means the name has no row, as with the pseudo instruction
// "mov".
const OpInfo* findMnemonic(const std::string& name) {
    for (const OpInfo& info : kTable) {
        if (name == info.mnemonic)
            return &info;
    }
    return nullptr;
}

std::optional<Instruction> decode(uint32_t w) {
    // The first match wins, so ZERO and FILL must stay ahead of XIN, whose looser mask also
    // accepts their words. As the table follows the enumeration, the same order has to hold in Op.
    auto entry = std::find_if(std::begin(kTable), std::end(kTable),
                              [w](const OpInfo& info) { return (w & info.mask) == info.match; });
    // Some opcodes have no row: 0x28000000, sub-opcode 4 of the second format, ends up here.
    if (entry == std::end(kTable))
        return std::nullopt;
    Instruction insn;
    insn.op = entry->op;
    switch (entry->form) {
    case Form::Alu:
        insn.rd = regFieldFromCode(field::kRd.get(w));
        insn.rs1 = regFieldFromCode(field::kRs1.get(w));
        if (hasOp2(*entry))
            decodeOp2(w, insn);
        break;
    case Form::Jump:
        if (insn.op == Op::Jal)
            insn.rd = regFieldFromCode(field::kRd.get(w));
        // Not decodeOp2(), because a jump's immediate is 16 bits wide instead of 8. The register
        // case reads the same op2 field as the other forms.
        insn.immediate = field::kImmediate.get(w);
        if (insn.immediate)
            insn.imm = field::kImm16.get(w);
        else
            insn.rs2 = regFieldFromCode(field::kOp2.get(w));
        break;
    case Form::Ldi:
        insn.rd = regFieldFromCode(field::kRd.get(w));
        insn.imm = field::kImm16.get(w);
        break;
    case Form::Halt:
        break;
    case Form::Transfer:
        // For ZERO and FILL this is the fixed device number that the mask has already matched, not
        // an operand.
        insn.imm = field::kDevice.get(w);
        insn.length = static_cast<uint8_t>(field::kXferLength.get(w));
        insn.startByte = static_cast<uint8_t>(field::kStartByte.get(w));
        insn.startReg = static_cast<uint8_t>(field::kStartReg.get(w));
        break;
    case Form::Sleep:
        insn.imm = field::kWake.get(w);
        break;
    case Form::Loop:
        decodeOp2(w, insn);
        // The loop end is read as unsigned, without the sign step of a branch: a loop can end only
        // after its own instruction.
        insn.offset = static_cast<int32_t>(field::kLoopEnd.get(w));
        break;
    case Form::Branch:
        // QBA comes this way too. Its mask pins the operand bits, so rs1 and op2 read the same
        // from each QBA word and carry no meaning.
        insn.rs1 = regFieldFromCode(field::kRs1.get(w));
        decodeOp2(w, insn);
        insn.offset = branchOffset(w);
        break;
    case Form::Burst:
        decodeOp2(w, insn);
        // The operation decides how to read base: a register number for LBBO and SBBO, a
        // constant-table index for LBCO and SBCO.
        insn.base = static_cast<uint8_t>(field::kBase.get(w));
        insn.length = burstLength(w);
        insn.startByte = static_cast<uint8_t>(field::kStartByte.get(w));
        insn.startReg = static_cast<uint8_t>(field::kStartReg.get(w));
        break;
    }
    return insn;
}

// Writes the fields that decode() reads for the same form. Ranges are the caller's duty, since
// values go into their fields without an error path.
uint32_t encode(const Instruction& insn) {
    const OpInfo& info = opInfo(insn.op);
    // Starting from zero leaves bits that no field of the form covers clear, unless the table row
    // sets them.
    uint32_t w = 0;
    switch (info.form) {
    case Form::Alu:
        w = field::kRd.set(w, regFieldCode(insn.rd));
        w = field::kRs1.set(w, regFieldCode(insn.rs1));
        if (hasOp2(info)) // NOT leaves op2 clear
            w = encodeOp2(w, insn);
        break;
    case Form::Jump:
        // Only JAL has a destination; JMP leaves those bits clear.
        if (insn.op == Op::Jal)
            w = field::kRd.set(w, regFieldCode(insn.rd));
        w = field::kImmediate.set(w, insn.immediate);
        w = insn.immediate ? field::kImm16.set(w, insn.imm)
                           : field::kOp2.set(w, regFieldCode(insn.rs2));
        break;
    case Form::Ldi:
        w = field::kRd.set(w, regFieldCode(insn.rd));
        w = field::kImm16.set(w, insn.imm);
        break;
    case Form::Halt:
        break;
    case Form::Transfer:
        w = field::kDevice.set(w, insn.imm);
        w = field::kXferLength.set(w, insn.length);
        w = field::kStartByte.set(w, insn.startByte);
        w = field::kStartReg.set(w, insn.startReg);
        break;
    case Form::Sleep:
        w = field::kWake.set(w, insn.imm);
        break;
    case Form::Loop:
        w = encodeOp2(w, insn);
        // The offset must be positive before this cast; the assembler accepts 1..kLoopEndMax.
        w = field::kLoopEnd.set(w, static_cast<uint32_t>(insn.offset));
        break;
    case Form::Branch:
        w = field::kRs1.set(w, regFieldCode(insn.rs1));
        w = encodeOp2(w, insn);
        w = setBranchOffset(w, insn.offset);
        break;
    case Form::Burst:
        w = encodeOp2(w, insn);
        w = field::kBase.set(w, insn.base);
        w = setBurstLength(w, insn.length);
        w = field::kStartByte.set(w, insn.startByte);
        w = field::kStartReg.set(w, insn.startReg);
        break;
    }
    // The entry's fixed bits win over any field (ZERO's device, QBA's operands).
    return (w & ~info.mask) | info.match;
}

} // namespace pru
