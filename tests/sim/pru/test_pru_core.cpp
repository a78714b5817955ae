// The PRU core interpreter: small programs with a known end state for every instruction
// group, hand-encoded through the shared instruction-set table.

#include "PruTestSystem.h"
#include "RegisterAccess.h"

#include <cstring>

using namespace prutest;
using sim::CoreStop;

namespace {

struct AluCase {
    const char* what;
    uint32_t word;
    uint32_t r1, r2;
    bool carryIn;
    uint32_t r3; // expected, r3 starts as 0xA5A5A5A5
    bool carry;  // expected
};

class AluTest : public PruFixture, public ::testing::WithParamInterface<AluCase> {};

constexpr uint32_t kR3Start = 0xA5A5A5A5;
const Sel B0 = Sel::B0, B1 = Sel::B1, B2 = Sel::B2, W0 = Sel::W0, W1 = Sel::W1, W2 = Sel::W2;

} // namespace

TEST_P(AluTest, EndState) {
    const AluCase& c = GetParam();
    load({c.word, halt()});
    regs[1] = c.r1, regs[2] = c.r2, regs[3] = kR3Start;
    core.state().carry = c.carryIn;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[3], c.r3) << std::hex << regs[3];
    EXPECT_EQ(core.state().carry, c.carry);
    EXPECT_EQ(regs[1], c.r1);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, AluTest,
    ::testing::Values(
        AluCase{"add32", alu(Op::Add, r(3), r(1), r(2)), 5, 7, false, 12, false},
        AluCase{"add32 carry out", alu(Op::Add, r(3), r(1), r(2)), 0xFFFFFFFF, 2, false, 1, true},
        AluCase{"add byte field carries at bit 8, rest of r3 kept",
                alu(Op::Add, r(3, B1), r(1, B0), 0x10), 0xF8, 0, false, 0xA5A508A5, true},
        AluCase{"add zero-extends word fields", alu(Op::Add, r(3), r(1, W2), r(2, B2)), 0xFFFF0000,
                0x00800000, false, 0x1007F, false},
        AluCase{"w1 is bits 8 to 23", alu(Op::Add, r(3), r(1, W1), 0), 0xFFFF0000, 0, false, 0xFF00,
                false},
        AluCase{"adc adds the carry", alu(Op::Adc, r(3), r(1), r(2)), 1, 1, true, 3, false},
        AluCase{"adc chains a 64-bit add", alu(Op::Adc, r(3), r(1), 0), 0xFFFFFFFF, 0, true, 0,
                true},
        // Subtractions: carry is NOT borrow, and SUC/RSC subtract (1 - carry).
        AluCase{"sub with a borrow clears carry", alu(Op::Sub, r(3), r(1), r(2)), 1, 2, true,
                0xFFFFFFFF, false},
        AluCase{"sub without a borrow sets carry", alu(Op::Sub, r(3), r(1), r(2)), 9, 2, false, 7,
                true},
        AluCase{"suc with carry set subtracts nothing more", alu(Op::Suc, r(3), r(1), r(2)), 9, 2,
                true, 7, true},
        AluCase{"suc with carry clear subtracts one more", alu(Op::Suc, r(3), r(1), r(2)), 9, 2,
                false, 6, true},
        AluCase{"sub into a byte borrows at bit 8", alu(Op::Sub, r(3, B0), r(1, B0), 1), 0, 0, true,
                0xA5A5A5FF, false},
        AluCase{"rsb is op2 minus rs1", alu(Op::Rsb, r(3), r(1), 10), 3, 0, false, 7, true},
        AluCase{"rsc with carry clear borrows", alu(Op::Rsc, r(3), r(1), 3), 3, 0, false,
                0xFFFFFFFF, false},
        AluCase{"rsc with carry set", alu(Op::Rsc, r(3), r(1), 3), 3, 0, true, 0, true},
        AluCase{"lsl", alu(Op::Lsl, r(3), r(1), 4), 0x0F00000F, 0, false, 0xF00000F0, false},
        AluCase{"lsl uses five bits of the count", alu(Op::Lsl, r(3), r(1), r(2)), 1, 33, false, 2,
                false},
        AluCase{"lsr", alu(Op::Lsr, r(3), r(1), r(2, B0)), 0x80000000, 31, false, 1, false},
        AluCase{"and", alu(Op::And, r(3), r(1), r(2)), 0xFF00FF00, 0x0FF00FF0, false, 0x0F000F00,
                false},
        AluCase{"or", alu(Op::Or, r(3, W0), r(1, W0), r(2, W0)), 0x00F0, 0x000F, false, 0xA5A500FF,
                false},
        AluCase{"xor", alu(Op::Xor, r(3), r(1), 0xFF), 0x0F, 0, false, 0xF0, false},
        AluCase{"not of a byte field stays in the field", alu(Op::Not, r(3, B0), r(1, B0), 0), 0x0F,
                0, false, 0xA5A5A5F0, false},
        AluCase{"min is unsigned", alu(Op::Min, r(3), r(1), r(2)), 0xFFFFFFFF, 5, false, 5, false},
        AluCase{"max", alu(Op::Max, r(3), r(1), r(2)), 0xFFFFFFFF, 5, false, 0xFFFFFFFF, false},
        AluCase{"clr", alu(Op::Clr, r(3), r(1), 31), 0xFFFFFFFF, 0, false, 0x7FFFFFFF, false},
        AluCase{"set", alu(Op::Set, r(3), r(1), r(2)), 0, 4, false, 0x10, false},
        AluCase{"ldi into a word field", ldi(r(3, W2), 0x1234), 0, 0, false, 0x1234A5A5, false},
        AluCase{"ldi into a whole register", ldi(r(3), 0xBEEF), 0, 0, false, 0xBEEF, false},
        AluCase{"lmbd finds the leftmost 1", alu(Op::Lmbd, r(3), r(1), 1), 0x00010010, 0, false, 16,
                false},
        AluCase{"lmbd finds the leftmost 0 within the field", alu(Op::Lmbd, r(3), r(1, B0), 0),
                0x000000BF, 0, false, 6, false},
        AluCase{"lmbd not found gives 32", alu(Op::Lmbd, r(3), r(1), 1), 0, 0, false, 32, false}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

namespace {
struct BranchCase {
    Op op;
    uint32_t rs1;
    uint32_t op2;
    bool taken;
};
class BranchTest : public PruFixture, public ::testing::WithParamInterface<BranchCase> {};
} // namespace

// The quick branches compare op2 with rs1: QBGT is taken when op2 > rs1.
TEST_P(BranchTest, DirectionOfTheComparison) {
    const BranchCase& c = GetParam();
    load({branch(c.op, 3, r(1), c.op2), ldi(r(5), 1), halt(), ldi(r(5), 2), halt()});
    regs[1] = c.rs1;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[5], c.taken ? 2u : 1u);
}

std::string branchName(const ::testing::TestParamInfo<BranchCase>& info) {
    const BranchCase& c = info.param;
    return std::string(pru::opInfo(c.op).mnemonic) + "_" + std::to_string(c.rs1) + "_" +
           std::to_string(c.op2) + (c.taken ? "_taken" : "_not_taken");
}

INSTANTIATE_TEST_SUITE_P(
    Quick, BranchTest,
    ::testing::Values(BranchCase{Op::Qbgt, 5, 6, true}, BranchCase{Op::Qbgt, 5, 5, false},
                      BranchCase{Op::Qbgt, 6, 5, false}, BranchCase{Op::Qbge, 5, 5, true},
                      BranchCase{Op::Qbge, 6, 5, false}, BranchCase{Op::Qblt, 6, 5, true},
                      BranchCase{Op::Qblt, 5, 5, false}, BranchCase{Op::Qble, 5, 5, true},
                      BranchCase{Op::Qble, 5, 6, false}, BranchCase{Op::Qbeq, 7, 7, true},
                      BranchCase{Op::Qbeq, 7, 8, false}, BranchCase{Op::Qbne, 7, 8, true},
                      BranchCase{Op::Qbne, 7, 7, false}, BranchCase{Op::Qba, 0, 0, true},
                      BranchCase{Op::Qbbs, 0x10, 4, true}, BranchCase{Op::Qbbs, 0x10, 3, false},
                      BranchCase{Op::Qbbc, 0x10, 3, true}, BranchCase{Op::Qbbc, 0x10, 4, false},
                      // unsigned: 0xFFFFFFFF is the largest
                      BranchCase{Op::Qblt, 0xFFFFFFFF, 1, true}),
    branchName);

TEST_F(PruFixture, BackwardBranchCountsDown) {
    // r1 = 5; do r2 += 3; r1 -= 1; while (0 < r1)
    load({ldi(r(1), 5), alu(Op::Add, r(2), r(2), 3), alu(Op::Sub, r(1), r(1), 1),
          branch(Op::Qblt, -2, r(1), 0), halt()});
    ASSERT_EQ(run(), CoreStop::halted);
    EXPECT_EQ(regs[2], 15u);
    EXPECT_EQ(core.state().cycles, 1u + 5 * 3 + 1);
}

TEST_F(PruFixture, LoopWithImmediateRegisterAndZeroCounts) {
    // LOOP 3x (imm) over r2 += 1; LOOP r1.w0 over r3 += 2, r4 += 1; LOOP r5 (= 0) over r6 = 9
    load({loop(1, 3), alu(Op::Add, r(2), r(2), 1), loop(2, r(1, W0)), alu(Op::Add, r(3), r(3), 2),
          alu(Op::Add, r(4), r(4), 1), loop(1, r(5)), ldi(r(6), 9), halt()});
    regs[1] = 0xFFFF0004; // only the word field counts
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[2], 3u);
    EXPECT_EQ(regs[3], 8u);
    EXPECT_EQ(regs[4], 4u);
    EXPECT_EQ(regs[6], 0u);
    // The hardware loop costs one cycle for the LOOP and none per pass.
    EXPECT_EQ(core.state().cycles, 1u + 3 + 1 + 8 + 1 + 1);
}

// A hardware loop goes round when its last instruction falls through to the end address,
// whatever that instruction is; a branch that leaves the body or reaches the end address
// itself ends the pass without going round.
struct LoopBodyCase {
    const char* what;
    std::vector<uint32_t> body; // after `add r2, r2, 1`; r20 points at data RAM 0x100
    uint32_t r2, r3;            // expected
};

class LoopBodyTest : public PruFixture, public ::testing::WithParamInterface<LoopBodyCase> {};

TEST_P(LoopBodyTest, EndsEveryPass) {
    const LoopBodyCase& c = GetParam();
    int bodyLength = 1 + static_cast<int>(c.body.size());
    std::vector<uint32_t> program = {ldi(r(20), 0x100), loop(bodyLength, 5),
                                     alu(Op::Add, r(2), r(2), 1)};
    program.insert(program.end(), c.body.begin(), c.body.end());
    program.insert(program.end(), {halt(), halt()}); // a branch past the end reaches the second
    load(program);
    regs[1] = 0x00070009;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[2], c.r2);
    EXPECT_EQ(regs[3], c.r3);
}

INSTANTIATE_TEST_SUITE_P(
    LastInstruction, LoopBodyTest,
    ::testing::Values(
        LoopBodyCase{"add immediate", {alu(Op::Add, r(3), r(3), 2)}, 5, 10},
        LoopBodyCase{"add register", {alu(Op::Add, r(3), r(3), r(2))}, 5, 15},
        LoopBodyCase{"ldi", {ldi(r(3), 7)}, 5, 7},
        LoopBodyCase{"ldi into a field", {ldi(r(3, W2), 7)}, 5, 0x00070000},
        LoopBodyCase{"move from a field", {alu(Op::Or, r(3), r(1, W2), 0)}, 5, 7},
        LoopBodyCase{"branch not taken", {branch(Op::Qbeq, 2, r(2), 0xFF)}, 5, 0},
        LoopBodyCase{
            "word store, then load",
            {burst(Op::Sbbo, 2, 0, 20, 0, bytes(4)), burst(Op::Lbbo, 3, 0, 20, 0, bytes(4))},
            5,
            5},
        LoopBodyCase{
            "word store through a constant", {burst(Op::Sbco, 2, 0, 24, 0x100, bytes(4))}, 5, 0},
        LoopBodyCase{
            "word load with a register offset",
            {burst(Op::Sbbo, 2, 0, 20, 0, bytes(4)), burst(Op::Lbbo, 3, 20, r(0), bytes(4))},
            5,
            5},
        LoopBodyCase{"two-word load", {burst(Op::Lbbo, 3, 0, 20, 0, bytes(8))}, 5, 0},
        LoopBodyCase{"left by a branch on the third pass",
                     {branch(Op::Qbeq, 3, r(2), 3), alu(Op::Add, r(3), r(3), 1)},
                     3,
                     2},
        LoopBodyCase{
            "a branch to the end address", {branch(Op::Qba, 2, r(0), 0u), ldi(r(3), 1)}, 1, 0}));

// A loop in the state handed to the core (no LOOP instruction of the program ends there).
TEST_F(PruFixture, LoopSetUpInTheStateGoesRound) {
    load({alu(Op::Add, r(2), r(2), 1), alu(Op::Add, r(3), r(3), 2), halt()});
    core.state().loopStart = 0;
    core.state().loopEnd = 2;
    core.state().loopRemaining = 4;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[2], 4u);
    EXPECT_EQ(regs[3], 8u);
}

TEST_F(PruFixture, JalAndJmpThroughARegister) {
    // 0: JAL r10.w0, 3   1: LDI r2, 7   2: HALT   3: LDI r1, 1   4: JMP r10.w0
    load({jump(Op::Jal, r(10, W0), 3), ldi(r(2), 7), halt(), ldi(r(1), 1),
          jump(Op::Jmp, r(0), r(10, W0))});
    regs[10] = 0xABCD0000;
    ASSERT_EQ(run(), CoreStop::halted);
    EXPECT_EQ(regs[10], 0xABCD0001u);
    EXPECT_EQ(regs[1], 1u);
    EXPECT_EQ(regs[2], 7u);
}

// The ARM side writes the instruction RAM as plain memory and then starts the core.
TEST_F(PruFixture, EnablingRunsWhatTheInstructionRamHoldsNow) {
    load({ldi(r(1), 1), halt()});
    ASSERT_EQ(run(), CoreStop::halted);
    uint32_t words[] = {ldi(r(1), 2), halt()};
    std::memcpy(system.icss().instructionRam(0), words, sizeof words);
    core.start(0);
    ASSERT_EQ(system.runFor(0, 100), CoreStop::halted);
    EXPECT_EQ(regs[1], 2u);
}

TEST_F(PruFixture, HaltStopsWithPcOnHaltAndClearsEnable) {
    load({ldi(r(1), 1), halt()});
    ASSERT_EQ(run(), CoreStop::halted);
    EXPECT_EQ(core.state().pc, 1u);
    EXPECT_EQ(core.state().cycles, 2u);
    uint32_t control = 0, status = 0;
    ASSERT_EQ(core.read32(sim::pructrl::kControl, control), sim::BusStatus::ok);
    ASSERT_EQ(core.read32(sim::pructrl::kStatus, status), sim::BusStatus::ok);
    EXPECT_EQ(control & (sim::pructrl::kEnable | sim::pructrl::kRunstate), 0u);
    EXPECT_EQ(status, 1u);
}

TEST_F(PruFixture, BurstsOfEveryLengthForm) {
    uint8_t* dram = system.icss().dataRam(0);
    uint8_t* shared = system.icss().sharedRam();
    for (unsigned i = 0; i < 16; ++i)
        dram[0x100 + i] = static_cast<uint8_t>(0x10 + i);
    // r20 = 0x100: 1 byte into r1.b2; 7 bytes into r2.b1 on (spans r2, r3); r0.b1 (= 6)
    // bytes into r4 (spans r5); then r2, r3 (8 bytes) to shared RAM at r21 + r22.b0.
    load({ldi(r(20), 0x100), burst(Op::Lbbo, 1, 2, 20, 3, bytes(1)),
          burst(Op::Lbbo, 2, 1, 20, 0, bytes(7)), ldi(r(0, B1), 6),
          burst(Op::Lbbo, 4, 0, 20, 8, pru::kLengthFromR0 + 1), ldi(r(21), 0x0001),
          alu(Op::Lsl, r(21), r(21), 16), ldi(r(22), 0x40),
          burst(Op::Sbbo, 2, 21, r(22, B0), bytes(8)), halt()});
    regs[1] = 0xAAAAAAAA, regs[2] = 0xBBBBBBBB, regs[3] = 0xCCCCCCCC;
    regs[4] = 0xDDDDDDDD, regs[5] = 0xEEEEEEEE;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[1], 0xAA13AAAAu);
    EXPECT_EQ(regs[2], 0x121110BBu);
    EXPECT_EQ(regs[3], 0x16151413u);
    EXPECT_EQ(regs[4], 0x1B1A1918u);
    EXPECT_EQ(regs[5], 0xEEEE1D1Cu);
    EXPECT_EQ(word(shared, 0x40), 0x121110BBu);
    EXPECT_EQ(word(shared, 0x44), 0x16151413u);
    EXPECT_EQ(word(shared, 0x48), 0u);
}

// CYCLE counts only while the core runs with COUNTER_ENABLE set, keeps its count when the
// core halts, takes writes only while stopped, and stops at 0xFFFFFFFF clearing COUNTER_ENABLE.
TEST_F(PruFixture, CycleCounterRunsOnlyWithCounterEnable) {
    using namespace sim::pructrl;
    // r1 = PRU 0 control; CONTROL := enabled with COUNTER_ENABLE; two instructions; r4 = CYCLE.
    load({ldi(r(1, W0), 0x2000), ldi(r(1, W2), 0x0002),
          ldi(r(2), kSoftRstN | kEnable | kCounterEnable),
          burst(Op::Sbbo, 2, 0, 1, kControl, bytes(4)), ldi(r(3), 0), ldi(r(3), 0),
          burst(Op::Lbbo, 4, 0, 1, kCycle, bytes(4)), halt()});
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    // From the counter-enabling store's own cycle: its access (2), two LDIs, the load's issue.
    EXPECT_EQ(regs[4], 2u + 2 + 1);
    uint32_t atHalt = readReg(core, kCycle);
    EXPECT_EQ(atHalt, regs[4] + 2 + 1); // the load's access, HALT
    core.state().cycles += 1000;        // time passes while halted
    EXPECT_EQ(readReg(core, kCycle), atHalt);

    load({loop(1, 20), ldi(r(3), 0), halt()});
    ASSERT_EQ(core.write32(kCycle, 0xFFFFFFF0), sim::BusStatus::ok);
    ASSERT_EQ(core.write32(kControl, kSoftRstN | kEnable | kCounterEnable), sim::BusStatus::ok);
    ASSERT_EQ(core.write32(kCycle, 0), sim::BusStatus::ok); // ignored while counting
    ASSERT_EQ(system.runFor(0, 100), CoreStop::halted);
    EXPECT_EQ(readReg(core, kCycle), 0xFFFFFFFFu);
    EXPECT_FALSE(readReg(core, kControl) & kCounterEnable);
}

// A byte count of zero taken from r0 moves nothing and costs what a one-word burst costs.
TEST_F(PruFixture, ZeroByteCountFromR0MovesNothing) {
    uint8_t* dram = system.icss().dataRam(0);
    dram[0x100] = 0x77;
    load({ldi(r(20), 0x100), burst(Op::Lbbo, 1, 0, 20, 0, pru::kLengthFromR0 + 2),
          burst(Op::Sbbo, 2, 0, 20, 4, pru::kLengthFromR0 + 2), halt()});
    regs[0] = 0xFF00FFFF, regs[1] = 0x11111111, regs[2] = 0x22222222;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[1], 0x11111111u);
    EXPECT_EQ(word(dram, 0x104), 0u);
    EXPECT_EQ(core.state().cycles, 1u + 2 * (1 + 2) + 1);
}

// C24 follows the block index register (+0x20), C28 programmable pointer 0 (+0x28), of the
// core's own control registers; the firmware points C28 at shared RAM + 0x2000.
TEST_F(PruFixture, ConstantTableEntriesFollowTheControlRegisters) {
    uint8_t* shared = system.icss().sharedRam();
    uint8_t* dram = system.icss().dataRam(0);
    // r1 = 0x22000 (PRU 0 control); CTBIR0 := 1 (C24 = 0x100); CTPPR0 := 0x120.
    load({ldi(r(1), 0x2000), alu(Op::Or, r(1), r(1), r(2)), ldi(r(3), 1),
          burst(Op::Sbbo, 3, 0, 1, 0x20, bytes(4)), ldi(r(3), 0x120),
          burst(Op::Sbbo, 3, 0, 1, 0x28, bytes(4)), ldi(r(4), 0x5678),
          burst(Op::Sbco, 4, 0, 28, 8, bytes(2)), burst(Op::Sbco, 4, 0, 24, 4, bytes(4)),
          burst(Op::Lbco, 5, 0, 4, 4, bytes(4)), halt()});
    regs[2] = 0x20000;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(core.constant(28), 0x00012000u);
    EXPECT_EQ(core.constant(24), 0x00000100u);
    EXPECT_EQ(word(shared, 0x2008) & 0xFFFF, 0x5678u);
    EXPECT_EQ(word(dram, 0x104), 0x5678u);
    EXPECT_EQ(regs[5], 0x1Au); // C4 + 4 is SYSCFG, at its reset value
}

TEST_F(PruFixture, ScratchPadZeroAndFill) {
    // r1..r3 to bank 10; FILL r1..r3; ZERO 2 bytes from r2.b1; r1 back from bank 10; r4 to
    // bank 11, then XCHG r4 (now 0x44) with it.
    load({xfer(Op::Xout, 10, 1, 0, bytes(12)), xfer(Op::Fill, 0, 1, 0, bytes(12)),
          xfer(Op::Zero, 0, 2, 1, bytes(2)), xfer(Op::Xin, 10, 1, 0, bytes(4)),
          xfer(Op::Xout, 11, 4, 0, bytes(4)), ldi(r(4), 0x44), xfer(Op::Xchg, 11, 4, 0, bytes(4)),
          xfer(Op::Xin, 11, 5, 0, bytes(4)), halt()});
    regs[1] = 0x11111111, regs[2] = 0x22222222, regs[3] = 0x33333333, regs[4] = 0x12345678;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[1], 0x11111111u); // restored from the bank
    EXPECT_EQ(regs[2], 0xFF0000FFu);
    EXPECT_EQ(regs[3], 0xFFFFFFFFu);
    EXPECT_EQ(regs[4], 0x12345678u); // exchanged out of bank 11
    EXPECT_EQ(regs[5], 0u);          // bank 11 holds r5's slot, never written
}

// SLP 1 waits until an R31 status bit enabled in WAKEUP_EN is set: here host interrupt 0.
TEST_F(PruFixture, SleepWakesOnAnEnabledHostInterrupt) {
    sim::PruIntc& intc = system.icss().intc();
    ASSERT_EQ(intc.write32(sim::intc::kEisr, 21), sim::BusStatus::ok); // event 21: ch 0, host 0
    ASSERT_EQ(intc.write32(sim::intc::kHieisr, 0), sim::BusStatus::ok);
    ASSERT_EQ(intc.write32(sim::intc::kGer, 1), sim::BusStatus::ok);
    ASSERT_EQ(core.write32(sim::pructrl::kWakeupEn, 1u << 30), sim::BusStatus::ok);
    load({ldi(r(1), 1), pru::encode(pru::Instruction{.op = Op::Slp, .imm = 1}), ldi(r(2), 2),
          halt()});
    core.start(0);
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::limit);
    EXPECT_EQ(regs[2], 0u);
    uint32_t control = 0;
    ASSERT_EQ(core.read32(sim::pructrl::kControl, control), sim::BusStatus::ok);
    EXPECT_TRUE(control & sim::pructrl::kSleeping);
    intc.raiseEvent(21);
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::halted);
    EXPECT_EQ(regs[2], 2u);
}

// SLP 0 ignores events; a CONTROL write with SLEEPING clear (here the ARM disabling the core
// and enabling it again) wakes it at the next instruction.
TEST_F(PruFixture, SleepWithoutWakeEndsWhenControlClearsSleeping) {
    ASSERT_EQ(core.write32(sim::pructrl::kWakeupEn, ~0u), sim::BusStatus::ok);
    load({pru::encode(pru::Instruction{.op = Op::Slp, .imm = 0}), ldi(r(2), 2), halt()});
    core.start(0);
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::limit);
    core.setDirectInputs(1);
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::limit);
    EXPECT_EQ(regs[2], 0u);
    uint32_t control = readReg(core, sim::pructrl::kControl);
    ASSERT_EQ(core.write32(sim::pructrl::kControl, control), sim::BusStatus::ok); // 1: no effect
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::limit);
    ASSERT_EQ(core.write32(sim::pructrl::kControl, sim::pructrl::kSoftRstN), sim::BusStatus::ok);
    EXPECT_FALSE(readReg(core, sim::pructrl::kControl) & sim::pructrl::kSleeping);
    ASSERT_EQ(core.write32(sim::pructrl::kControl, sim::pructrl::kSoftRstN | sim::pructrl::kEnable),
              sim::BusStatus::ok);
    EXPECT_EQ(system.runFor(0, 5000), CoreStop::halted);
    EXPECT_EQ(regs[2], 2u);
}

TEST_F(PruFixture, MultiplierProductThroughXin) {
    load({xfer(Op::Xin, 0, 26, 0, bytes(8)), halt()});
    regs[28] = 0x10000, regs[29] = 0x30001;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[26], 0x00010000u);
    EXPECT_EQ(regs[27], 0x3u);
}

namespace {
struct Recorder : sim::PruObserver {
    std::vector<unsigned> events;
    std::vector<uint32_t> outputs;
    unsigned halts = 0;
    void eventRaised(unsigned e) override { events.push_back(e); }
    void outputsChanged(uint32_t r30) override { outputs.push_back(r30); }
    void halted() override { ++halts; }
};
} // namespace

// A write to R31 with bit 5 set raises system event 16 + bits 3..0; the event reaches a host
// through the interrupt controller, and hosts 0 and 1 show on R31 bits 30 and 31.
TEST_F(PruFixture, R31EventsReachTheInterruptController) {
    Recorder recorder;
    core.setObserver(&recorder);
    sim::PruIntc& intc = system.icss().intc();
    ASSERT_EQ(intc.write32(sim::intc::kCmr0 + 20, 1), sim::BusStatus::ok); // event 20 -> ch 1
    ASSERT_EQ(intc.write32(sim::intc::kHmr0, 0x0100), sim::BusStatus::ok); // ch 1 -> host 1
    ASSERT_EQ(intc.write32(sim::intc::kEisr, 20), sim::BusStatus::ok);
    ASSERT_EQ(intc.write32(sim::intc::kHieisr, 1), sim::BusStatus::ok);
    ASSERT_EQ(intc.write32(sim::intc::kGer, 1), sim::BusStatus::ok);
    // r31.b0 = 0x24: event 20. r31.b0 = 0x13: no strobe. r30.w0 = 0x3F. r31 -> r7.
    load({ldi(r(31, B0), 0x24), ldi(r(31, B0), 0x13), ldi(r(30, W0), 0x3F),
          alu(Op::Or, r(7), r(31), 0), halt()});
    regs[31] = 0;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(recorder.events, std::vector<unsigned>{20});
    EXPECT_TRUE(intc.eventPending(20));
    EXPECT_EQ(intc.pendingHosts(), 0x2u);
    EXPECT_EQ(regs[7], 1u << 31);
    EXPECT_EQ(recorder.outputs, std::vector<uint32_t>{0x3F});
    EXPECT_EQ(recorder.halts, 1u);
}

TEST_F(PruFixture, FaultMessages) {
    struct Case {
        std::vector<uint32_t> program;
        const char* message;
    };
    // A LOOP in the last word whose count of zero skips a body past the instruction RAM.
    std::vector<uint32_t> loopAtTheEnd(sim::icss::kInstructionRamBytes / 4 - 1, ldi(r(1), 1));
    loopAtTheEnd.push_back(loop(10, r(0)));
    const Case cases[] = {
        {{ldi(r(1), 1), 0x2C000000}, "PRU0 at 0x0001: illegal instruction 0x2C000000"},
        {{ldi(r(1), 0x4000), burst(Op::Lbbo, 2, 0, 1, 0, bytes(4))},
         "PRU0 at 0x0001: bus read at 0x00004000: no device there"},
        {{burst(Op::Lbco, 2, 0, 6, 0, bytes(4))},
         "PRU0 at 0x0000: load from 0x48030000 while SYSCFG STANDBY_INIT holds the master port"},
        {{burst(Op::Sbco, 2, 0, 4, 0x44, bytes(4))},
         "PRU0 at 0x0000: bus write at 0x00026044 (PRUSS_CFG + 0x044): no register at that "
         "offset"},
        {{burst(Op::Lbbo, 30, 0, 1, 0, bytes(12))},
         "PRU0 at 0x0000: burst of 12 bytes from &r30.b0 runs past r31"},
        {{jump(Op::Jmp, r(0), 0x3000)},
         "PRU0 at 0x0800: program counter past the end of instruction RAM"},
        {loopAtTheEnd, "PRU0 at 0x0800: program counter past the end of instruction RAM"},
        {{xfer(Op::Xin, 20, 1, 0, bytes(4))}, "PRU0 at 0x0000: transfer device 20 is not modelled"},
    };
    for (const Case& c : cases) {
        system.icss().loadProgram(0, c.program.data(), static_cast<unsigned>(c.program.size()));
        core.reset();
        EXPECT_EQ(run(), CoreStop::fault) << c.message;
        EXPECT_STREQ(core.faultMessage(), c.message);
        EXPECT_FALSE(core.enabled());
    }
}

TEST_F(PruFixture, SystemBusReachedOnceSyscfgReleasesTheMasterPort) {
    // SYSCFG &= ~STANDBY_INIT; then set GPIO1 bit 24 through SETDATAOUT.
    load({burst(Op::Lbco, 1, 0, 4, 4, bytes(4)), alu(Op::Clr, r(1), r(1), 4),
          burst(Op::Sbco, 1, 0, 4, 4, bytes(4)), ldi(r(2), 0xC194), ldi(r(3), 0x4804),
          alu(Op::Lsl, r(3), r(3), 16), alu(Op::Or, r(2), r(2), r(3)), ldi(r(4), 0x0100),
          alu(Op::Lsl, r(4), r(4), 16), burst(Op::Sbbo, 4, 0, 2, 0, bytes(4)), halt()});
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(system.gpio(1).dataOut(), 1u << 24);
}

namespace {
// Stops the run at the first store to the watched word, and checks that the rest of the
// burst is already in memory then.
struct StopAtWatch : sim::PruObserver {
    sim::PruCore* core;
    uint8_t* shared;
    std::vector<uint32_t> seen;
    void watchedStore(uint32_t address, uint32_t value) override {
        EXPECT_EQ(address, 0x10004u);
        uint32_t before, after;
        std::memcpy(&before, shared, 4);
        std::memcpy(&after, shared + 8, 4);
        seen.insert(seen.end(), {before, value, after});
        core->requestStop();
    }
};
} // namespace

TEST_F(PruFixture, WatchedWordStoreReachesTheObserverAfterItsBurst) {
    StopAtWatch watch;
    watch.core = &core;
    watch.shared = system.icss().sharedRam();
    core.setObserver(&watch);
    core.setWatch(0x10004);
    // r1 = 0x10000; store r2..r4 (12 bytes) at r1, then 4 bytes at r1 + 8 (no watch there).
    load({ldi(r(1), 1), alu(Op::Lsl, r(1), r(1), 16), burst(Op::Sbbo, 2, 0, 1, 0, bytes(12)),
          burst(Op::Sbbo, 2, 0, 1, 8, bytes(4)), halt()});
    regs[2] = 0x11, regs[3] = 0x22, regs[4] = 0x33;
    EXPECT_EQ(run(), CoreStop::requested);
    EXPECT_EQ(watch.seen, (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(core.state().pc, 3u);
    EXPECT_EQ(system.runFor(0, 1000), CoreStop::halted); // resumes where it stopped
    EXPECT_EQ(watch.seen.size(), 3u);
}
