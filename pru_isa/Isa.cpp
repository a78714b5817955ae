/*
 * Converts between 32-bit instruction words and Instruction records, driven by one constant table
 * expanded from the operation list. Decoding takes the first entry whose fixed bits match, and
 * that entry's form decides which fields are read. Encoding looks the entry up by operation, fills
 * in the fields of the same form and finally stamps the fixed bits over them. The table's order
 * therefore matters twice: it ranks overlapping patterns for decoding and serves as the index for
 * lookup by Op.
 */
#include "pru_isa/Isa.h"

#include <algorithm>
#include <array>

namespace pru {
namespace {

using O = Operand;
constexpr uint32_t kOpcodeMask = 0xfe000000; // format and opcode; io left free
constexpr uint32_t kByteMask = 0xff000000;
constexpr uint32_t kTransferMask = 0xff800000 | (1u << 14); // bit 14 is always 0
// Adds the eight device bits, for entries that stand for one particular device id.
constexpr uint32_t kTransferDeviceMask = kTransferMask | (0xffu << 15);
constexpr uint32_t kBranchMask = 0xf8000000; // QBA: the io bit and the operands are ignored
constexpr uint32_t kBurstMask = 0xf0000000;

// Quick-branch condition bits (op2 compared against rs1) and bit-test bits.
constexpr unsigned kGt = 1u << 29, kEq = 1u << 28, kLt = 1u << 27;
// These share bit positions with kEq and kLt; the format bits at the top of the word tell the two
// branch families apart.
constexpr unsigned kBs = 1u << 28, kBc = 1u << 27;
constexpr bool kConstEntry = true, kBaseRegister = false;
constexpr bool kLoad = true, kStore = false;

constexpr uint32_t alu(unsigned aluOp) {
    return aluOp << 25;
}
constexpr uint32_t format2(unsigned subOp) {
    return (1u << 29) | (subOp << 25);
}
// The sub-operation sits just below the opcode: transfer(1) is 0x2e000000 | 0x00800000 =
// 0x2e800000.
constexpr uint32_t transfer(unsigned sub) {
    return format2(0x7) | (sub << 23);
}
constexpr uint32_t device(uint8_t id) {
    return uint32_t{id} << 15;
}
// With all three conditions set the result is 0x78000000, the branch that is always taken.
constexpr uint32_t quickBranch(unsigned conditions) {
    return (1u << 30) | conditions;
}
constexpr uint32_t bitBranch(unsigned bits) {
    return (6u << 29) | bits;
}
// A load through the constant table gives 0x90000000, a store through a base register 0xe0000000.
constexpr uint32_t burst(bool constEntry, bool load) {
    return ((constEntry ? 4u : 7u) << 29) | ((load ? 1u : 0u) << 28);
}

// Slots not given become None, which hasOp2() and the formatter rely on to see where the operands
// end.
constexpr std::array<Operand, 4> ops(O a = O::None, O b = O::None, O c = O::None, O d = O::None) {
    return {a, b, c, d};
}

// The exec argument is dropped here, so the table carries only encoding and syntax.
#define PRU_TABLE_ENTRY(name, mnemonic, match, mask, form, operands, exec)                         \
    {Op::name, mnemonic, match, mask, Form::form, operands},
constexpr OpInfo kTable[] = {PRU_OPERATIONS(PRU_TABLE_ENTRY)};
#undef PRU_TABLE_ENTRY

// opInfo() indexes the table by Op without searching, so a misplaced entry would silently give
// another operation's encoding. Checking at compile time turns that into a build error.
constexpr bool tableInOpOrder() {
    for (unsigned i = 0; i < kOpCount; ++i) {
        if (static_cast<unsigned>(kTable[i].op) != i)
            return false;
    }
    return std::size(kTable) == kOpCount;
}
static_assert(tableInOpOrder(), "opTable() must list every Op once, in enumeration order");

// Joins the three pieces of the 7-bit length code. Pieces 5, 5 and 1 give 80 + 10 + 1 = 91, which
// means 92 bytes.
uint8_t burstLength(uint32_t w) {
    return static_cast<uint8_t>((field::kLengthHigh.get(w) << 4) | (field::kLengthMid.get(w) << 1) |
                                field::kLengthLow.get(w));
}

uint32_t setBurstLength(uint32_t w, uint8_t code) {
    w = field::kLengthHigh.set(w, code >> 4);
    w = field::kLengthMid.set(w, (code >> 1) & 7);
    return field::kLengthLow.set(w, code & 1);
}

// Bit 9 is the sign of the 10-bit offset: raw 0x3fe is 1022, and 1022 - 1024 gives -2.
int32_t branchOffset(uint32_t w) {
    uint32_t raw = (field::kBranchHigh.get(w) << 8) | field::kBranchLow.get(w);
    return raw & 0x200 ? static_cast<int32_t>(raw) - 0x400 : static_cast<int32_t>(raw);
}

// Keeps the low ten bits in two's complement: -2 becomes 0x3fe, stored as 3 and 0xfe. An offset of
// 512 would read back as -512, so callers must stay within kBranchMin and kBranchMax.
uint32_t setBranchOffset(uint32_t w, int32_t offset) {
    uint32_t raw = static_cast<uint32_t>(offset) & 0x3ff;
    return field::kBranchLow.set(field::kBranchHigh.set(w, raw >> 8), raw & 0xff);
}

// op2 of the ALU, branch and loop forms: a register field or an 8-bit immediate.
void decodeOp2(uint32_t w, Instruction& insn) {
    // Whichever of imm and rs2 is not used keeps its default. Instruction's equality compares
    // every member, so stray values there would make equal instructions differ.
    insn.immediate = field::kImmediate.get(w);
    if (insn.immediate)
        insn.imm = field::kOp2.get(w);
    else
        insn.rs2 = regFieldFromCode(field::kOp2.get(w));
}

uint32_t encodeOp2(uint32_t w, const Instruction& insn) {
    w = field::kImmediate.set(w, insn.immediate);
    return field::kOp2.set(w, insn.immediate ? insn.imm : regFieldCode(insn.rs2));
}

// In the ALU form op2 is the third operand; NOT has only two, which is how it is told apart.
bool hasOp2(const OpInfo& info) {
    return info.operands[2] != Operand::None;
}

} // namespace

std::span<const OpInfo> opTable() {
    return kTable;
}

// The operation must be a real one, not Op::Count, since it is used directly as an index.
const OpInfo& opInfo(Op op) {
    return kTable[static_cast<unsigned>(op)];
}

// The comparison is exact, so upper-case names find nothing. The pointer refers to the static
// table and stays valid.
const OpInfo* findMnemonic(const std::string& name) {
    for (const OpInfo& info : kTable) {
        if (name == info.mnemonic)
            return &info;
    }
    return nullptr;
}

std::optional<Instruction> decode(uint32_t w) {
    // The first match wins, so an entry for one device must come before the general one that also
    // matches its words.
    auto entry = std::find_if(std::begin(kTable), std::end(kTable),
                              [w](const OpInfo& info) { return (w & info.mask) == info.match; });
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
        insn.immediate = field::kImmediate.get(w);
        // The 16-bit immediate overlaps the op2 bits, so only one of the two can be read.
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
        // Unlike a branch offset this is unsigned, 0 to 255, so a loop end cannot lie before the
        // LOOP.
        insn.offset = static_cast<int32_t>(field::kLoopEnd.get(w));
        break;
    case Form::Branch:
        // These bits are read for QBA as well, although encode() leaves them zero, so a QBA word
        // with stray operand bits does not encode back to itself.
        insn.rs1 = regFieldFromCode(field::kRs1.get(w));
        decodeOp2(w, insn);
        insn.offset = branchOffset(w);
        break;
    case Form::Burst:
        decodeOp2(w, insn);
        insn.base = static_cast<uint8_t>(field::kBase.get(w));
        insn.length = burstLength(w);
        insn.startByte = static_cast<uint8_t>(field::kStartByte.get(w));
        insn.startReg = static_cast<uint8_t>(field::kStartReg.get(w));
        break;
    }
    return insn;
}

// Field::set cuts a value to its field's width without reporting it, so ranges must be checked
// before the call. An ALU immediate of 256, for example, would be stored as 0.
uint32_t encode(const Instruction& insn) {
    const OpInfo& info = opInfo(insn.op);
    // Starting from zero leaves the bits that a form does not fill clear.
    uint32_t w = 0;
    switch (info.form) {
    case Form::Alu:
        w = field::kRd.set(w, regFieldCode(insn.rd));
        w = field::kRs1.set(w, regFieldCode(insn.rs1));
        if (hasOp2(info))
            w = encodeOp2(w, insn);
        else // NOT: the immediate form with op2 = 0, as the GNU assembler writes it
            w = field::kImmediate.set(w, 1);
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
        // Only the low eight bits are kept, so the offset must lie between 0 and kLoopEndMax.
        w = field::kLoopEnd.set(w, static_cast<uint32_t>(insn.offset));
        break;
    case Form::Branch:
        // QBA compares nothing: the GNU assembler leaves io, op2 and rs1 zero.
        if (info.operands[1] != Operand::None) {
            w = field::kRs1.set(w, regFieldCode(insn.rs1));
            w = encodeOp2(w, insn);
        }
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
    // The entry's fixed bits win over any field (ZERO's device).
    return (w & ~info.mask) | info.match;
}

} // namespace pru
