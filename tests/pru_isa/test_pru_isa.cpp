// The shared instruction-set table: words from the published formats decode to the right
// fields, and every opcode survives an encode-decode round trip.
#include "pru_isa/Isa.h"

#include "RandomInstruction.h"

#include <gtest/gtest.h>

using namespace pru;
using pru::test_support::randomInstruction;

namespace {

// The address is counted in instruction words while targets print in bytes, so a QBA with offset 0
// at 0x10 prints 0x10 * 4 = 0x40, and one with offset -2 prints 0x38.
struct KnownWord {
    uint32_t word;
    const char* text; // disassembly at address 0x10
};

// Words as the sheet's field rules give them, worked out by hand; targets print as byte
// addresses.
const KnownWord kKnownWords[] = {
    {0x0101e1e1, "add r1, r1, 1"},
    {0x10e2e1e3, "and r3, r1, r2"},
    {0x1f1fe1e1, "set r1, r1, 31"},
    {0x1ce3c3e5, "clr r5, r3.w2, r3"},
    {0x1700e2e1, "not r1, r2"},
    {0x240000e0, "ldi r0, 0"},
    {0x24123481, "ldi r1.w0, 0x1234"},
    {0x21001000, "jmp 0x40"},
    {0x20c30000, "jmp r3.w2"},
    {0x230010c3, "jal r3.w2, 0x40"},
    {0x2a000000, "halt"},
    {0x3e800000, "slp 1"},
    {0x78000000, "qba 0x40"},
    {0x7e0000fe, "qba 0x38"},
    {0x570502fc, "qbeq 0x30, r2.b0, 5"},
    {0x6ae1e202, "qbne 0x448, r2, r1"},
    {0x6105e102, "qbgt 0x48, r1, 5"},
    {0x4905e102, "qblt 0x48, r1, 5"},
    {0x7105e102, "qbge 0x48, r1, 5"},
    {0x5905e102, "qble 0x48, r1, 5"},
    {0xd11ff101, "qbbs 0x44, r17, 31"},
    {0xcee3e2fe, "qbbc 0x38, r2, r3"},
    {0xc91eff00, "wbs r31, 30"},
    {0xf1002182, "lbbo &r2, r1, 0, 4"},
    {0xece221a4, "sbbo &r4.b1, r1, r2, 100"},
    {0x81003880, "sbco &r0, 24, 0, 4"},
    {0x9f04fb82, "lbco &r2, 27, 4, r0.b3"},
    {0x2e8509e2, "xin 10, &r2.b3, 20"},
    {0x2eff8381, "zero &r1, 8"},
    {0x2eff0381, "fill &r1, 8"},
    {0x3107000a, "loop 0x68, 8"},
    {0x30e10005, "loop 0x54, r1"},
    {0x12e0e0e0, "nop"},
    {0x1300e5e4, "mov r4, r5"},
};

} // namespace

// Takes each word through decode, print and encode. The last step shows that decoding kept every
// bit, which the text alone cannot show.
TEST(PruIsa, KnownWordsDecodeAndPrint) {
    for (const KnownWord& known : kKnownWords) {
        auto insn = decode(known.word);
        // Must be fatal, since the next lines dereference the result.
        ASSERT_TRUE(insn) << std::hex << known.word;
        EXPECT_EQ(formatInstruction(*insn, 0x10), known.text) << std::hex << known.word;
        EXPECT_EQ(encode(*insn), known.word) << known.text;
    }
}

// The words differ in bit 24, and the third also has bits 8 to 23 set. All must give offset 5, so
// decode has to ignore those bits; such words need not encode back to themselves.
TEST(PruIsa, QbaDecodesWithEitherValueOfItsImmediateBit) {
    for (uint32_t word : {0x78000005u, 0x79000005u, 0x79ffff05u}) {
        auto insn = decode(word);
        ASSERT_TRUE(insn) << std::hex << word;
        EXPECT_EQ(insn->op, Op::Qba);
        EXPECT_EQ(insn->offset, 5);
    }
}

TEST(PruIsa, UnusedEncodingsDoNotDecode) {
    for (uint32_t word : {0x40000000u, 0xa0000000u, 0x2c000000u, 0x2e000000u, 0x25000000u,
                          0x3c000000u, 0x2e804000u /* XIN with bit 14 set */})
        EXPECT_FALSE(decode(word)) << std::hex << word;
}

TEST(PruIsa, FieldsSplitBurstLengthAndBranchOffset) {
    Instruction burst{.op = Op::Lbbo, .immediate = true, .length = 0x5b};
    // The length is stored as given: 0x5b is 101 101 1 in binary, so the three fields hold 5, 5
    // and 1.
    uint32_t w = encode(burst);
    EXPECT_EQ(field::kLengthHigh.get(w), 5u);
    EXPECT_EQ(field::kLengthMid.get(w), 5u);
    EXPECT_EQ(field::kLengthLow.get(w), 1u);

    // The offset is a 10-bit two's complement number split 2 + 8. The lowest value, -512, is
    // 0x200, hence 2 in the high field and 0 in the low one; decode must extend the sign to get it
    // back.
    Instruction branch{.op = Op::Qbeq, .offset = kBranchMin};
    w = encode(branch);
    EXPECT_EQ(field::kBranchHigh.get(w), 2u);
    EXPECT_EQ(field::kBranchLow.get(w), 0u);
    EXPECT_EQ(decode(w)->offset, kBranchMin);
}

TEST(PruIsa, RegisterFieldsReadZeroExtendedAndWriteInPlace) {
    uint32_t regs[kRegisterCount] = {};
    regs[7] = 0x89abcdef;
    EXPECT_EQ(readRegField(regs, {7, Sel::B2}), 0xabu);
    EXPECT_EQ(readRegField(regs, {7, Sel::W1}), 0xabcdu);
    EXPECT_EQ(readRegField(regs, {7, Sel::W2}), 0x89abu);
    EXPECT_EQ(readRegField(regs, {7, Sel::Full}), 0x89abcdefu);
    // Only the low 16 bits, 0x2345, are written, into bits 8 to 23. The top byte 0x89 and the
    // bottom byte 0xef must survive.
    writeRegField(regs, {7, Sel::W1}, 0x12345);
    EXPECT_EQ(regs[7], 0x892345efu);
    writeRegField(regs, {7, Sel::B3}, 0);
    EXPECT_EQ(regs[7], 0x002345efu);
}

TEST(PruIsa, MnemonicLookupCoversTheTable) {
    // Compares addresses, not contents, so the lookup must return the table's own entry, and two
    // entries sharing a mnemonic would fail.
    for (const OpInfo& info : opTable())
        EXPECT_EQ(findMnemonic(info.mnemonic), &info);
    EXPECT_EQ(findMnemonic("mov"), nullptr); // a pseudo-instruction, not a table entry
}

TEST(PruIsa, EveryOpcodeRoundTripsThroughEncodeAndDecode) {
    // The fixed seed repeats the same instructions on each run, so a failure can be reproduced.
    std::mt19937 rng(4);
    for (const OpInfo& info : opTable()) {
        for (int i = 0; i < 200; ++i) {
            Instruction insn = randomInstruction(info, rng);
            uint32_t w = encode(insn);
            // The opcode's fixed bits must be intact after the operands are packed in; an operand
            // spilling into them could decode as another instruction.
            ASSERT_EQ(w & info.mask, info.match) << info.mnemonic;
            auto back = decode(w);
            ASSERT_TRUE(back) << info.mnemonic;
            ASSERT_EQ(back->op, info.op) << info.mnemonic;
            // Compares words, so it holds for every opcode, including those whose Instruction does
            // not come back equal field by field.
            EXPECT_EQ(encode(*back), w) << info.mnemonic;
            // QBA has no operands but its offset, ZERO and FILL fix their device; the rest compare
            // whole.
            bool fixedFields = info.op == Op::Qba || info.op == Op::Zero || info.op == Op::Fill;
            if (!fixedFields)
                EXPECT_EQ(*back, insn) << info.mnemonic << " " << std::hex << w;
            else
                EXPECT_EQ(back->offset, insn.offset) << info.mnemonic;
        }
    }
}
