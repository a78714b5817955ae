/* The fast engine of PruCore: the instruction RAM decoded once into specialised handlers, a
 * threaded dispatch, and the skipping of status polls. It gives the same results as the
 * reference interpreter (PruReference.cpp), which a differential test checks over random
 * programs and over the firmware on the whole board; the state, the control registers and the
 * memory, bus and transfer paths it shares with that interpreter are in PruCore.cpp. Only this
 * file gets the compiler flags its speed depends on (sim/pru/CMakeLists.txt). */
#include "pru/PruCore.h"

#include "pru/PruCoreInternals.h"
#include "pru/PruFastEngine.h"
#include "pru/PruIcss.h"
#include "pru_isa/Isa.h"
#include "soc/SimPart.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sim {

using namespace pructrl;
using namespace prucore;
using pru::Op;

namespace {

// Operations the interpreter adds to the table's: a word no entry matches, and a program
// counter past the instruction RAM.
constexpr uint8_t kIllegal = static_cast<uint8_t>(Op::Count);
constexpr uint8_t kPcOutOfRange = kIllegal + 1;
// Instructions that write the multiplier's operands (r28, r29) go through one of these first,
// which keeps the hot paths free of the check: a one-cycle write notes the operands' values
// before it, a load that may reach them takes the out-of-line path that notes them.
constexpr uint8_t kOperandWrite = kPcOutOfRange + 1; // the instruction's op is in `target`
constexpr uint8_t kLbboNoting = kOperandWrite + 1;
constexpr uint8_t kLbcoNoting = kLbboNoting + 1;

// Specialised forms of the commonest operations, chosen at predecode when every operand is a
// whole register (the destination below r30) and op2 a register (Reg) or an immediate (Imm):
// they skip the field shifts and masks, and each has its own dispatch. Each entry is the
// operation, its result from `a` (rs1) and `b` (op2), and how it sets carry.
#define PRU_FAST_ALU(X)                                                                            \
    X(Add, uint64_t{a} + b, carry = (result >> 32) & 1u)                                           \
    X(Sub, uint64_t{a} - b, carry = !((result >> 32) & 1u))                                        \
    X(Lsl, a << (b & 31), (void)0)                                                                 \
    X(Lsr, a >> (b & 31), (void)0)                                                                 \
    X(And, (a & b), (void)0)                                                                       \
    X(Or, a | b, (void)0)                                                                          \
    X(Xor, a ^ b, (void)0)                                                                         \
    X(Clr, a & ~(1u << (b & 31)), (void)0)                                                         \
    X(Set, a | (1u << (b & 31)), (void)0)
// Branches: the operation and its condition on `a` (rs1) and `b` (op2).
#define PRU_FAST_BRANCH(X)                                                                         \
    X(Qbgt, b > a)                                                                                 \
    X(Qbge, b >= a)                                                                                \
    X(Qblt, b < a)                                                                                 \
    X(Qble, b <= a)                                                                                \
    X(Qbeq, b == a)                                                                                \
    X(Qbne, b != a)                                                                                \
    X(Qbbc, !((a >> (b & 31)) & 1u))                                                               \
    X(Qbbs, (a >> (b & 31)) & 1u)

// A bit test (QBBC, QBBS with an immediate bit) whose fall-through is a SET or CLR of an
// immediate bit on whole registers, and optionally then a QBA: the shape of the digital lines'
// direction and sampling code. Each entry: the name, the test's condition for the branch to
// be taken on `a` (rs1) and `b` (the bit), the operation on `a` and `b`, whether a QBA
// follows. Their order is the one PruCore::fuse computes.
#define PRU_FUSED_BIT_TESTS(X)                                                                     \
    X(QbbcSet, !((a >> (b & 31)) & 1u), a | (1u << (b & 31)), false)                               \
    X(QbbcClr, !((a >> (b & 31)) & 1u), a & ~(1u << (b & 31)), false)                              \
    X(QbbsSet, (a >> (b & 31)) & 1u, a | (1u << (b & 31)), false)                                  \
    X(QbbsClr, (a >> (b & 31)) & 1u, a & ~(1u << (b & 31)), false)                                 \
    X(QbbcSetQba, !((a >> (b & 31)) & 1u), a | (1u << (b & 31)), true)                             \
    X(QbbcClrQba, !((a >> (b & 31)) & 1u), a & ~(1u << (b & 31)), true)                            \
    X(QbbsSetQba, (a >> (b & 31)) & 1u, a | (1u << (b & 31)), true)                                \
    X(QbbsClrQba, (a >> (b & 31)) & 1u, a & ~(1u << (b & 31)), true)

enum FastOp : uint8_t {
    kFastBefore = kLbcoNoting,
#define PRU_FAST_ENUM(name, ...) kFast##name##Reg, kFast##name##Imm,
    PRU_FAST_ALU(PRU_FAST_ENUM) PRU_FAST_BRANCH(PRU_FAST_ENUM)
#undef PRU_FAST_ENUM
        kFastLdi,
    kFastLdiField, // LDI into a byte or word field below r30
    kFastSbco,     // the bursts, one handler each
    kFastLbco,
    kFastSbbo,
    kFastLbbo,
    kFastSbcoWord, // and one each for a fixed 4 bytes below r30
    kFastLbcoWord,
    kFastSbboWord,
    kFastLbboWord,
    kFastSbcoWordImm, // the same with an immediate offset
    kFastLbcoWordImm,
    kFastSbboWordImm,
    kFastLbboWordImm,
    kFastMovField, // OR of a field with 0 into a whole register: the move from a field
    // Fused forms (see PruCore::fuse): a pair or triple of the forms above in one handler.
    kFusedLdiFields, // two LDIs into fields (the ldi32 macro)
#define PRU_FUSED_ENUM(name, ...) kFused##name,
    PRU_FUSED_BIT_TESTS(PRU_FUSED_ENUM)
#undef PRU_FUSED_ENUM
        kOpLimit
};

} // namespace

// The operation the interpreter dispatches on: the instruction's own, or one of the
// interpreter's that first take care of the multiplier's operands (see kOperandWrite).
static uint8_t interpreterOp(const pru::Instruction& insn, unsigned regByte) {
    const pru::OpInfo& info = pru::opInfo(insn.op);
    bool writesRd = info.form == pru::Form::Alu || insn.op == Op::Ldi || insn.op == Op::Jal;
    if (writesRd && (insn.rd.reg == kMpyOperandA || insn.rd.reg == kMpyOperandB))
        return kOperandWrite;
    bool load = insn.op == Op::Lbbo || insn.op == Op::Lbco;
    if (load && (pru::lengthFromR0(insn.length) ||
                 regByte + pru::lengthBytes(insn.length) > kMpyOperandA * 4))
        return insn.op == Op::Lbbo ? kLbboNoting : kLbcoNoting;
    return static_cast<uint8_t>(insn.op);
}

// The specialised form of a plain operation whose operands are all whole registers (see
// PRU_FAST_ALU), or `op` itself.
static uint8_t fastOp(const pru::Instruction& insn, uint8_t op) {
    if (op != static_cast<uint8_t>(insn.op))
        return op; // the multiplier's operand forms keep their own path
    bool rdFull = insn.rd.sel == pru::Sel::Full && insn.rd.reg < kR30;
    bool rs1Full = insn.rs1.sel == pru::Sel::Full;
    bool op2Full = insn.immediate || insn.rs2.sel == pru::Sel::Full;
    unsigned form = insn.immediate ? 1 : 0;
    bool word = !pru::lengthFromR0(insn.length) && pru::lengthBytes(insn.length) == 4 &&
                insn.startReg * 4u + insn.startByte + 4 <= kR30 * 4;
    unsigned wordImm = insn.immediate ? kFastSbcoWordImm - kFastSbcoWord : 0;
    if (insn.op == Op::Or && rdFull && !rs1Full && insn.immediate && insn.imm == 0)
        return kFastMovField;
    switch (insn.op) {
#define PRU_FAST_ALU_CASE(name, ...)                                                               \
    case Op::name:                                                                                 \
        return rdFull && rs1Full && op2Full ? static_cast<uint8_t>(kFast##name##Reg + form) : op;
        PRU_FAST_ALU(PRU_FAST_ALU_CASE)
#undef PRU_FAST_ALU_CASE
#define PRU_FAST_BRANCH_CASE(name, ...)                                                            \
    case Op::name:                                                                                 \
        return rs1Full && op2Full ? static_cast<uint8_t>(kFast##name##Reg + form) : op;
        PRU_FAST_BRANCH(PRU_FAST_BRANCH_CASE)
#undef PRU_FAST_BRANCH_CASE
    case Op::Ldi:
        if (rdFull)
            return kFastLdi;
        return insn.rd.reg < kR30 ? static_cast<uint8_t>(kFastLdiField) : op;
    case Op::Sbco:
        return word ? static_cast<uint8_t>(kFastSbcoWord + wordImm)
                    : static_cast<uint8_t>(kFastSbco);
    case Op::Lbco:
        return word ? static_cast<uint8_t>(kFastLbcoWord + wordImm)
                    : static_cast<uint8_t>(kFastLbco);
    case Op::Sbbo:
        return word ? static_cast<uint8_t>(kFastSbboWord + wordImm)
                    : static_cast<uint8_t>(kFastSbbo);
    case Op::Lbbo:
        return word ? static_cast<uint8_t>(kFastLbboWord + wordImm)
                    : static_cast<uint8_t>(kFastLbbo);
    default:
        return op;
    }
}

// The form of `fast` that tests for the hardware loop's end when it falls through (see
// PruCore::loopTails_): the general operation, or the burst handler of the same kind that is
// not the fixed-word one.
static uint8_t loopTailOp(uint8_t fast, uint8_t op) {
    if (fast >= kFastSbcoWord && fast <= kFastLbboWordImm)
        return static_cast<uint8_t>(kFastSbco + (fast - kFastSbcoWord) % 4);
    return fast > kFastBefore && (fast < kFastSbco || fast > kFastLbbo) ? op : fast;
}

void PruCore::predecode() {
    static_assert(decltype(loopTails_){}.size() == kProgramWords);
    loopTails_.reset();
    for (unsigned pc = 0; pc <= kProgramWords; ++pc)
        decodeAt(pc);
    findPolls(); // on the specialised forms, before the loop tails lose theirs
    for (unsigned pc = 0; pc < kProgramWords; ++pc)
        if (loopTails_[pc])
            decodeAt(pc);
    for (unsigned pc = 0; pc + 1 < kProgramWords; ++pc)
        fuse(pc);
}

// Pairs and triples the firmware runs often become one handler at their first instruction
// (the kFused forms), which reads the others' decoded fields from the entries after it; those
// keep their own forms, for jumps into the middle and for a run that must stop inside. Only
// where no instruction but the last can fall through into a loop's end.
void PruCore::fuse(unsigned pc) {
    Decoded& head = program_[pc];
    const Decoded& next = program_[pc + 1];
    if (loopTails_[pc] || loopTails_[pc + 1])
        return;
    if (head.op == kFastLdiField && next.op == kFastLdiField) {
        head.op = kFusedLdiFields;
        return;
    }
    bool test = head.op == kFastQbbcImm || head.op == kFastQbbsImm;
    bool bitOp = next.op == kFastSetImm || next.op == kFastClrImm;
    if (!test || !bitOp)
        return;
    unsigned kind = (head.op == kFastQbbsImm ? 2 : 0) + (next.op == kFastClrImm ? 1 : 0);
    bool thenQba = pc + 2 < kProgramWords && program_[pc + 2].op == static_cast<uint8_t>(Op::Qba);
    head.op = static_cast<uint8_t>((thenQba ? kFusedQbbcSetQba : kFusedQbbcSet) + kind);
}

// A LOOP's end address is fixed by the instruction, so the instructions that can fall through
// into some loop's end are known here: `loopTails_` marks them, and only their handlers test
// for the loop's end (every other handler just steps on).
void PruCore::markLoopTail(uint32_t end) {
    if (end >= 1 && end <= kProgramWords)
        loopTails_.set(end - 1);
}

void PruCore::decodeAt(unsigned pc) {
    const uint8_t* iram = icss_.instructionRam(index_);
    Decoded& d = program_[pc];
    d = Decoded{};
    if (pc == kProgramWords) {
        d.op = kPcOutOfRange;
        return;
    }
    uint32_t word;
    std::memcpy(&word, iram + 4 * pc, 4);
    std::optional<pru::Instruction> insn = pru::decode(word);
    if (!insn) {
        d.op = kIllegal;
        d.imm = word;
        return;
    }
    d.op = static_cast<uint8_t>(insn->op);
    d.rd = insn->rd.reg;
    d.rdShift = static_cast<uint8_t>(pru::selShift(insn->rd.sel));
    d.rdMask = pru::selMask(insn->rd.sel);
    d.rdBits = static_cast<uint8_t>(pru::selBits(insn->rd.sel));
    d.rs1 = insn->rs1.reg;
    d.rs1Shift = static_cast<uint8_t>(pru::selShift(insn->rs1.sel));
    d.rs1Mask = pru::selMask(insn->rs1.sel);
    d.rs1Bits = static_cast<uint8_t>(pru::selBits(insn->rs1.sel));
    if (insn->immediate) {
        d.imm = insn->imm;
    } else {
        d.op2 = insn->rs2.reg;
        d.op2Shift = static_cast<uint8_t>(pru::selShift(insn->rs2.sel));
        d.op2Mask = pru::selMask(insn->rs2.sel);
    }
    switch (insn->op) {
    case Op::Ldi:
    case Op::Xin:
    case Op::Xout:
    case Op::Xchg:
    case Op::Slp:
        d.imm = insn->imm;
        break;
    case Op::Loop:
        d.target = pc + static_cast<uint32_t>(insn->offset);
        markLoopTail(d.target);
        break;
    case Op::Qbgt:
    case Op::Qbge:
    case Op::Qblt:
    case Op::Qble:
    case Op::Qbeq:
    case Op::Qbne:
    case Op::Qba:
    case Op::Qbbc:
    case Op::Qbbs: {
        uint32_t target = pc + static_cast<uint32_t>(insn->offset);
        d.target = target < kProgramWords ? target : kProgramWords;
        break;
    }
    default:
        break;
    }
    d.regByte = static_cast<uint8_t>(insn->startReg * 4 + insn->startByte);
    d.base = insn->base;
    d.length = insn->length;
    uint8_t op = interpreterOp(*insn, d.regByte);
    d.op = fastOp(*insn, op);
    if (loopTails_[pc])
        d.op = loopTailOp(d.op, op);
    if (d.op == kOperandWrite) // ALU, LDI and JAL leave `target` unused
        d.target = static_cast<uint8_t>(insn->op);
    if (d.op == kFastLdiField) { // the value in place and the bits it leaves
        d.imm = (d.imm & d.rdMask) << d.rdShift;
        d.target = ~(d.rdMask << d.rdShift);
    }
}

// A status poll: `L: lbbo/lbco &rX, ..., 4` followed only by QBBC/QBBS on the whole of rX
// with immediate bits, the last of them back to L (the others leave the loop), and rX in
// neither the base nor the offset. A pass changes nothing but rX and the cycle count, and it
// goes round again exactly when the value read has the bits that make every branch but the
// last fall through and the last one taken.
void PruCore::findPolls() {
    constexpr unsigned kMaxPollBranches = 8;
    for (unsigned pc = 0; pc <= kProgramWords; ++pc)
        sites_[pc] = BusSite{};
    for (unsigned pc = 0; pc < kProgramWords; ++pc) {
        const Decoded& load = program_[pc];
        bool lbbo = load.op == kFastLbboWord || load.op == kFastLbboWordImm;
        bool lbco = load.op == kFastLbcoWord || load.op == kFastLbcoWordImm;
        if ((!lbbo && !lbco) || load.regByte % 4 != 0)
            continue;
        unsigned reg = load.regByte / 4;
        if ((lbbo && load.base == reg) || (load.op2Mask && load.op2 == reg))
            continue;
        uint32_t mask = 0, want = 0;
        for (unsigned k = 1; k <= kMaxPollBranches && pc + k < kProgramWords; ++k) {
            const Decoded& branch = program_[pc + k];
            bool qbbc = branch.op == kFastQbbcImm;
            if ((!qbbc && branch.op != kFastQbbsImm) || branch.rs1 != reg)
                break;
            uint32_t bit = 1u << (branch.imm & 31);
            bool last = branch.target == pc;
            bool set = qbbc != last; // the bit's value that keeps the pass in the loop
            if ((mask & bit) && ((want & bit) != 0) != set)
                break; // no value goes round
            mask |= bit;
            want |= set ? bit : 0;
            if (last) {
                sites_[pc] = {
                    {}, mask, want, static_cast<uint32_t>(1 + prutiming::kBusReadCycles + k)};
                break;
            }
        }
    }
}

// One aligned word from the system bus into a load that ends below r28 (predecode sends the
// others through the noting form): nothing to note but the poll.
bool PruCore::loadSystemWord(uint32_t address, unsigned regByte) {
    ++accessSerial_;
    if (syscfg_ & prusscfg::kStandbyInit) [[unlikely]]
        return fail("load from 0x%08X while SYSCFG STANDBY_INIT holds the master port", address);
    SystemBus& bus = systemBus_;
    BusSite& site = sites_[state_.pc];
    for (;;) {
        clock_.cycle = state_.cycles;
        uint32_t word;
        if (!bus.read32(address, word, site.window)) [[unlikely]]
            return fail("%s", bus.faultMessage());
        std::memcpy(reinterpret_cast<uint8_t*>(state_.regs) + regByte, &word, 4);
        uint64_t issued = state_.cycles;
        state_.cycles += prutiming::kBusReadCycles;
        if (!site.pollPeriod || state_.loopEnd != kNoLoop || bus.tracing()) {
            skipIdlePolls(bus, address, issued);
            return true;
        }
        if (!skipPoll(site, address, word, issued))
            return true;
    }
}

// The read of a status poll (see findPolls) issued at `issued`: when its value sends the loop
// round again, every further pass whose read would come before the register can change (the
// model's stableUntil, and the clock's horizon) reads the same value and ends in the same
// state, so the core goes on from the last of them. True when the core is then to make the
// next pass's read at once: its branches change nothing, and the interpreter would not stop
// before the read (mustReturn after the access, the cycle limit before each instruction).
[[gnu::always_inline]] inline bool PruCore::skipPoll(const BusSite& site, uint32_t address,
                                                     uint32_t value, uint64_t issued) {
    poll_.valid = false;
    if ((value & site.pollMask) != site.pollWant)
        return false;
    uint64_t period = site.pollPeriod;
    uint64_t stable = std::min(systemBus_.stableUntil(address, site.window), clock_.horizon);
    if (stable != kNever && stable > issued + period)
        state_.cycles += (stable - 1 - issued) / period * period;
    uint64_t next = state_.cycles - prutiming::kBusReadCycles + period; // the next read's cycle
    if (mustReturn(state_.cycles) || next - 1 >= limit_)
        return false;
    state_.cycles = next;
    ++accessSerial_;
    return true;
}

// One aligned word from r0..r30 to the system bus: inline in the handlers of the word bursts
// (the firmware's stores to the peripherals), out of line for the others.
bool PruCore::storeSystemWord(uint32_t address, unsigned regByte) {
    return storeSystemWordInline(address, regByte);
}

[[gnu::always_inline]] inline bool PruCore::storeSystemWordInline(uint32_t address,
                                                                  unsigned regByte) {
    ++accessSerial_;
    if (syscfg_ & prusscfg::kStandbyInit) [[unlikely]]
        return fail("store to 0x%08X while SYSCFG STANDBY_INIT holds the master port", address);
    clock_.cycle = state_.cycles;
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(state_.regs) + regByte, 4);
    SystemBus& bus = systemBus_;
    if (!bus.write32(address, word, sites_[state_.pc].window)) [[unlikely]]
        return fail("%s", bus.faultMessage());
    state_.cycles += 1 + prutiming::kBusWriteCycles;
    return true;
}

// A program waiting for a status bit reads the register in a loop that changes nothing
// else. When a read repeats the previous one exactly (same instruction, address and value,
// the same registers and hardware-loop state afterwards, no other access since) the loop between
// them is deterministic, so every further pass that would start before the register can
// change (the model's stableUntil) is skipped at once: the same state, its cycles added. A
// traced bus keeps every access, so skipping is off while a trace hook is set. Most reads are
// no poll: the state after a read is kept only once the same instruction has read the same
// address twice in a row, and compared from the third read on.
[[gnu::always_inline]] inline void PruCore::skipIdlePolls(SystemBus& bus, uint32_t address,
                                                          uint64_t issued) {
    bool again = poll_.valid && poll_.pc == state_.pc && poll_.address == address &&
                 poll_.serial + 1 == accessSerial_;
    poll_.valid = true;
    poll_.serial = accessSerial_;
    if (!again) {
        poll_.pc = state_.pc;
        poll_.address = address;
        poll_.snapshot = false;
        return;
    }
    bool repeat = poll_.snapshot && poll_.carry == state_.carry &&
                  poll_.loopEnd == state_.loopEnd && poll_.loopRemaining == state_.loopRemaining &&
                  !bus.tracing() && std::memcmp(poll_.regs, state_.regs, sizeof poll_.regs) == 0;
    if (repeat) {
        uint64_t period = issued - poll_.issued;
        uint64_t stable = std::min(bus.stableUntil(address), clock_.horizon);
        if (period > 0 && stable != kNever && stable > issued + period) {
            uint64_t passes = (stable - 1 - issued) / period;
            state_.cycles += passes * period;
            issued += passes * period;
        }
        poll_.issued = issued; // the state is the one kept
        return;
    }
    poll_.snapshot = true;
    poll_.carry = state_.carry;
    poll_.loopEnd = state_.loopEnd;
    poll_.loopRemaining = state_.loopRemaining;
    poll_.issued = issued;
    std::memcpy(poll_.regs, state_.regs, sizeof poll_.regs);
}

// load(), then the skip of a read that repeats exactly (see skipIdlePolls) after a single
// word from the system bus.
bool PruCore::loadSkippingRepeats(uint32_t address, unsigned regByte, unsigned length) {
    uint64_t issued = state_.cycles;
    if (!load(address, regByte, length))
        return false;
    if (length == 4 && address >= icss::kSystemBusStart)
        skipIdlePolls(systemBus_, address, issued);
    return true;
}

// The interpreter loop, threaded: each operation ends by jumping straight to the next one's
// code through a table indexed by the pre-decoded operation, which keeps the dispatch branch
// per operation (predictable) instead of one shared switch. The program counter is the
// pointer to the pre-decoded instruction (`d`); it, the cycle count, carry and the loop's end
// live in locals (the register file is part of the state, so the compiler could not keep them
// in registers otherwise); every exit writes them back. Fast operations (ALU, branches, RAM
// bursts) stay inline; anything else saves the state and is done out of line.
CoreStop PruCore::execute(uint64_t limit) {
    return countingEngine_ ? executeFast<true>(limit) : executeFast<false>(limit);
}

// kCounting: the loop that also counts for benchmarks (see PruCore::counts).
template <bool kCounting> CoreStop PruCore::executeFast(uint64_t limit) {
    limit_ = limit;
    uint64_t executed = 0; // instructions since the last SAVE(), when counting
    auto flushCount = [&] {
        if constexpr (kCounting) {
            counts_.instructions += executed;
            executed = 0;
        }
    };
    uint32_t* regs = state_.regs;
    const Decoded* program = program_.get();
    const Decoded* d = program + std::min(state_.pc, kProgramWords);
    uint64_t cycles = state_.cycles;
    bool carry = state_.carry;
    // The hardware loop's end (state_.loopEnd) as an instruction, or null: an end past the
    // instruction RAM is never reached by falling through.
    auto loopEndOf = [&](uint32_t end) { return end <= kProgramWords ? program + end : nullptr; };
    // A loop set up from outside (the state is public) may end where no LOOP of the program
    // does: its tail then gets the checking form too.
    if (state_.loopEnd != kNoLoop && state_.loopEnd - 1 < kProgramWords &&
        !loopTails_[state_.loopEnd - 1]) [[unlikely]] {
        markLoopTail(state_.loopEnd);
        decodeAt(state_.loopEnd - 1);
        if (state_.loopEnd >= 2) // a fused form there would run through the new tail
            decodeAt(state_.loopEnd - 2);
    }
    const Decoded* loopEnd = loopEndOf(state_.loopEnd);
    uint64_t result;
    // The next instruction, from a handler that no loop's end can follow (see loopTails_).
    auto step = [&] { ++d; };
    // The hardware loop: falling through to its end address goes back to its start.
    auto advance = [&] {
        ++d;
        if (d == loopEnd) [[unlikely]] {
            if (state_.loopRemaining > 1) {
                --state_.loopRemaining;
                d = program + state_.loopStart;
            } else {
                loopEnd = nullptr;
                state_.loopEnd = kNoLoop;
            }
        }
    };
    auto jumpTo = [&](uint32_t target) { d = program + std::min(target, kProgramWords); };

    // Each operation's handler, in pru::Op order (from the one operation list), then the
    // interpreter's own operations and specialised forms, in their enum order.
#define PRU_DISPATCH_ENTRY(name, mnemonic, match, mask, form, operands, exec) &&op##exec,
    static const void* const kDispatch[] = {
        PRU_OPERATIONS(PRU_DISPATCH_ENTRY) && opIllegal,
        &&opPastEnd,
        &&opOperandWrite,
        &&opBurstNoting,
        &&opBurstNoting,
#define PRU_FAST_ENTRY(name, ...) &&fast##name##Reg, &&fast##name##Imm,
        PRU_FAST_ALU(PRU_FAST_ENTRY) PRU_FAST_BRANCH(PRU_FAST_ENTRY) && fastLdi,
        &&fastLdiField,
        &&fastSbco,
        &&fastLbco,
        &&fastSbbo,
        &&fastLbbo,
        &&fastSbcoWord,
        &&fastLbcoWord,
        &&fastSbboWord,
        &&fastLbboWord,
        &&fastSbcoWordImm,
        &&fastLbcoWordImm,
        &&fastSbboWordImm,
        &&fastLbboWordImm,
        &&fastMovField,
        &&fusedLdiFields,
#define PRU_FUSED_ENTRY(name, ...) &&fused##name,
        PRU_FUSED_BIT_TESTS(PRU_FUSED_ENTRY)};
#undef PRU_FUSED_ENTRY
#undef PRU_FAST_ENTRY
#undef PRU_DISPATCH_ENTRY
    static_assert(sizeof kDispatch / sizeof kDispatch[0] == kOpLimit);

#define OP2() (d->imm | ((regs[d->op2] >> d->op2Shift) & d->op2Mask))
#define RS1() ((regs[d->rs1] >> d->rs1Shift) & d->rs1Mask)
#define SAVE()                                                                                     \
    (state_.pc = static_cast<uint32_t>(d - program), state_.cycles = cycles, state_.carry = carry, \
     flushCount())
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        if (cycles >= limit) [[unlikely]]                                                          \
            goto done;                                                                             \
        if constexpr (kCounting)                                                                   \
            ++executed;                                                                            \
        goto* kDispatch[d->op];                                                                    \
    } while (0)
#define BRANCH_IF(condition)                                                                       \
    do {                                                                                           \
        cycles += 1;                                                                               \
        if (condition) {                                                                           \
            d = program + d->target;                                                               \
            DISPATCH();                                                                            \
        }                                                                                          \
        goto next;                                                                                 \
    } while (0)

// A burst: RAM within reach goes inline, anything else out of line. The word forms are
// 4 bytes below r30, known at predecode, with a register or an immediate offset.
#define BURST(loadOp, constOp, wordOp, immOp)                                                      \
    do {                                                                                           \
        uint32_t address =                                                                         \
            ((constOp) ? constants_[d->base] : regs[d->base]) + ((immOp) ? d->imm : OP2());        \
        unsigned length = (wordOp) ? 4 : byteCount(d->length, regs[0]);                            \
        uint8_t* mem = icss_.localMemory(index_, address, length);                                 \
        bool fast =                                                                                \
            mem && ((wordOp) || d->regByte + length <= kR30 * 4) && watch_ - address >= length;    \
        if (fast) [[likely]] {                                                                     \
            uint8_t* reg = reinterpret_cast<uint8_t*>(regs) + d->regByte;                          \
            if (length == 4 && address % 4 == 0) { /* the common case, inline */                   \
                uint32_t word;                                                                     \
                if (loadOp) {                                                                      \
                    word = loadRamWord(mem);                                                       \
                    std::memcpy(reg, &word, 4);                                                    \
                } else {                                                                           \
                    std::memcpy(&word, reg, 4);                                                    \
                    storeRamWord(mem, word);                                                       \
                }                                                                                  \
            } else if (loadOp) {                                                                   \
                copyFromRam(reg, mem, length);                                                     \
            } else {                                                                               \
                copyToRam(mem, reg, length);                                                       \
            }                                                                                      \
            cycles += 1 + localBurstCycles(length);                                                \
            (wordOp) ? step() : advance();                                                         \
            DISPATCH();                                                                            \
        }                                                                                          \
        cycles += 1;                                                                               \
        SAVE();                                                                                    \
        if constexpr (kCounting)                                                                   \
            enterSimPart(SimPart::bus);                                                            \
        bool word = length == 4 && address % 4 == 0 && address >= icss::kSystemBusStart;           \
        bool ok = (loadOp)             ? (word ? loadSystemWord(address, d->regByte)               \
                                               : loadSkippingRepeats(address, d->regByte, length)) \
                  : (word && (wordOp)) ? storeSystemWordInline(address, d->regByte)                \
                  : (word && d->regByte <= kRegisterFileBytes - 4)                                 \
                      ? storeSystemWord(address, d->regByte)                                       \
                      : store(address, d->regByte, length);                                        \
        if constexpr (kCounting) {                                                                 \
            enterSimPart(SimPart::interpreter);                                                    \
            ++counts_.accesses;                                                                    \
        }                                                                                          \
        if (!ok)                                                                                   \
            return CoreStop::fault;                                                                \
        cycles = state_.cycles;                                                                    \
        goto nextAfterAccess;                                                                      \
    } while (0)

    DISPATCH();

    // The specialised forms: each finishes and dispatches on its own.
#define PRU_FAST_ALU_HANDLERS(name, expression, setCarry)                                          \
    fast##name##Reg : {                                                                            \
        uint32_t a = regs[d->rs1], b = regs[d->op2];                                               \
        result = expression;                                                                       \
        setCarry;                                                                                  \
        regs[d->rd] = static_cast<uint32_t>(result);                                               \
        cycles += 1;                                                                               \
        step();                                                                                    \
        DISPATCH();                                                                                \
    }                                                                                              \
    fast##name##Imm : {                                                                            \
        uint32_t a = regs[d->rs1], b = d->imm;                                                     \
        result = expression;                                                                       \
        setCarry;                                                                                  \
        regs[d->rd] = static_cast<uint32_t>(result);                                               \
        cycles += 1;                                                                               \
        step();                                                                                    \
        DISPATCH();                                                                                \
    }
    PRU_FAST_ALU(PRU_FAST_ALU_HANDLERS)
#undef PRU_FAST_ALU_HANDLERS
#define PRU_FAST_BRANCH_HANDLERS(name, condition)                                                  \
    fast##name##Reg : {                                                                            \
        uint32_t a = regs[d->rs1], b = regs[d->op2];                                               \
        cycles += 1;                                                                               \
        if (condition)                                                                             \
            d = program + d->target;                                                               \
        else                                                                                       \
            step();                                                                                \
        DISPATCH();                                                                                \
    }                                                                                              \
    fast##name##Imm : {                                                                            \
        uint32_t a = regs[d->rs1], b = d->imm;                                                     \
        cycles += 1;                                                                               \
        if (condition)                                                                             \
            d = program + d->target;                                                               \
        else                                                                                       \
            step();                                                                                \
        DISPATCH();                                                                                \
    }
    PRU_FAST_BRANCH(PRU_FAST_BRANCH_HANDLERS)
#undef PRU_FAST_BRANCH_HANDLERS
fastLdi:
    regs[d->rd] = d->imm;
    cycles += 1;
    step();
    DISPATCH();
fastMovField:
    regs[d->rd] = (regs[d->rs1] >> d->rs1Shift) & d->rs1Mask;
    cycles += 1;
    step();
    DISPATCH();
fastLdiField:
    regs[d->rd] = (regs[d->rd] & d->target) | d->imm;
    cycles += 1;
    step();
    DISPATCH();

    // The fused forms: when the limit falls before the last of their instructions, the first
    // runs alone.
fusedLdiFields:
    if (cycles + 1 >= limit) [[unlikely]]
        goto fastLdiField;
    regs[d->rd] = (regs[d->rd] & d->target) | d->imm;
    regs[d[1].rd] = (regs[d[1].rd] & d[1].target) | d[1].imm;
    cycles += 2;
    d += 2;
    if constexpr (kCounting)
        executed += 1;
    DISPATCH();
#define PRU_FUSED_BIT_TEST_HANDLERS(name, taken, operation, thenQba)                               \
    fused##name : {                                                                                \
        uint32_t a = regs[d->rs1], b = d->imm;                                                     \
        cycles += 1;                                                                               \
        if (taken) {                                                                               \
            d = program + d->target;                                                               \
            DISPATCH();                                                                            \
        }                                                                                          \
        if (cycles + ((thenQba) ? 1 : 0) >= limit) [[unlikely]] {                                  \
            step();                                                                                \
            DISPATCH();                                                                            \
        }                                                                                          \
        a = regs[d[1].rs1], b = d[1].imm;                                                          \
        regs[d[1].rd] = operation;                                                                 \
        if constexpr (kCounting)                                                                   \
            executed += (thenQba) ? 2 : 1;                                                         \
        if (thenQba) {                                                                             \
            cycles += 2;                                                                           \
            d = program + d[2].target;                                                             \
        } else {                                                                                   \
            cycles += 1;                                                                           \
            d += 2;                                                                                \
        }                                                                                          \
        DISPATCH();                                                                                \
    }
    PRU_FUSED_BIT_TESTS(PRU_FUSED_BIT_TEST_HANDLERS)
#undef PRU_FUSED_BIT_TEST_HANDLERS
fastSbco:
    BURST(false, true, false, false);
fastLbco:
    BURST(true, true, false, false);
fastSbbo:
    BURST(false, false, false, false);
fastLbbo:
    BURST(true, false, false, false);
fastSbcoWord:
    BURST(false, true, true, false);
fastLbcoWord:
    BURST(true, true, true, false);
fastSbboWord:
    BURST(false, false, true, false);
fastLbboWord:
    BURST(true, false, true, false);
fastSbcoWordImm:
    BURST(false, true, true, true);
fastLbcoWordImm:
    BURST(true, true, true, true);
fastSbboWordImm:
    BURST(false, false, true, true);
fastLbboWordImm:
    BURST(true, false, true, true);

opAdd:
    result = uint64_t{RS1()} + OP2();
    goto writeCarry;
opAdc:
    result = uint64_t{RS1()} + OP2() + carry;
    goto writeCarry;
// Subtractions set carry when there is no borrow, and SUC/RSC subtract the borrow (1 - carry).
opSub:
    result = uint64_t{RS1()} - OP2();
    goto writeNotBorrow;
opSuc:
    result = uint64_t{RS1()} - OP2() - !carry;
    goto writeNotBorrow;
opRsb:
    result = uint64_t{OP2()} - RS1();
    goto writeNotBorrow;
opRsc:
    result = uint64_t{OP2()} - RS1() - !carry;
    goto writeNotBorrow;
opLsl:
    result = RS1() << (OP2() & 31);
    goto write;
opLsr:
    result = RS1() >> (OP2() & 31);
    goto write;
opAnd:
    result = RS1() & OP2();
    goto write;
opOr:
    result = RS1() | OP2();
    goto write;
opXor:
    result = RS1() ^ OP2();
    goto write;
opNot:
    result = ~RS1();
    goto write;
opMin: {
    uint32_t a = RS1(), b = OP2();
    result = a < b ? a : b;
    goto write;
}
opMax: {
    uint32_t a = RS1(), b = OP2();
    result = a > b ? a : b;
    goto write;
}
opClr:
    result = RS1() & ~(1u << (OP2() & 31));
    goto write;
opSet:
    result = RS1() | (1u << (OP2() & 31));
    goto write;
opLdi:
    result = d->imm;
    goto write;
opLmbd: {
    uint32_t a = RS1();
    uint32_t want = OP2() & 1u;
    result = 32;
    for (int bit = d->rs1Bits - 1; bit >= 0; --bit)
        if (((a >> bit) & 1u) == want) {
            result = static_cast<uint32_t>(bit);
            break;
        }
    goto write;
}
opJmp: {
    jumpTo(OP2());
    cycles += 1;
    DISPATCH();
}
opJal: {
    uint32_t target = OP2();
    uint32_t previous = regs[d->rd];
    uint32_t fieldMask = d->rdMask << d->rdShift;
    uint32_t pc = static_cast<uint32_t>(d - program);
    regs[d->rd] = (previous & ~fieldMask) | (((pc + 1) & d->rdMask) << d->rdShift);
    unsigned rd = d->rd;
    jumpTo(target);
    cycles += 1;
    if (rd >= kR30) [[unlikely]] {
        SAVE();
        writeSpecial(rd, previous, fieldMask);
        if (mustReturn(cycles))
            return CoreStop::access;
    }
    DISPATCH();
}
opQbgt:
    BRANCH_IF(OP2() > RS1());
opQbge:
    BRANCH_IF(OP2() >= RS1());
opQblt:
    BRANCH_IF(OP2() < RS1());
opQble:
    BRANCH_IF(OP2() <= RS1());
opQbeq:
    BRANCH_IF(OP2() == RS1());
opQbne:
    BRANCH_IF(OP2() != RS1());
opQba:
    BRANCH_IF(true);
opQbbc:
    BRANCH_IF(!((RS1() >> (OP2() & 31)) & 1u));
opQbbs:
    BRANCH_IF((RS1() >> (OP2() & 31)) & 1u);
opLoop: {
    // The count is an immediate 1..256 (encoded minus one) or a register field; a count of
    // zero skips the body.
    uint32_t count = d->op2Mask ? ((regs[d->op2] >> d->op2Shift) & d->op2Mask) : d->imm + 1;
    cycles += 1;
    uint32_t pc = static_cast<uint32_t>(d - program);
    if (count == 0 || d->target == pc + 1) {
        jumpTo(d->target);
        DISPATCH();
    }
    state_.loopStart = pc + 1;
    state_.loopRemaining = count;
    state_.loopEnd = d->target;
    loopEnd = loopEndOf(d->target);
    goto next;
}
// Predecode gives every burst its own handler (fastSbco..fastLbboWord); this general form only
// keeps the operation table whole.
opBurst: {
    if (d->op == uint8_t(Op::Lbbo) || d->op == uint8_t(Op::Lbco))
        goto opBurstNoting; // the general load
    BURST(false, d->op == uint8_t(Op::Sbco), false, false);
}
opBurstNoting: {
    bool constOp = d->op == kLbcoNoting || d->op == uint8_t(Op::Lbco);
    uint32_t address = (constOp ? constants_[d->base] : regs[d->base]) + OP2();
    cycles += 1;
    SAVE();
    if (!loadSkippingRepeats(address, d->regByte, byteCount(d->length, regs[0])))
        return CoreStop::fault;
    cycles = state_.cycles;
    goto nextAfterAccess;
}
opOperandWrite:
    // A one-cycle write: what the operands were before it is what the multiplier sees in the
    // cycle it completes.
    mpyReplaced_[0] = regs[kMpyOperandA];
    mpyReplaced_[1] = regs[kMpyOperandB];
    mpyWrittenAt_[0] = mpyWrittenAt_[1] = cycles + 1;
    // A switch rather than the dispatch table: a second computed goto on another index
    // costs the whole interpreter loop some 10% (bench_prusim).
    switch (d->target) {
#define PRU_OPERAND_WRITE_CASE(name, mnemonic, match, mask, form, operands, exec)                  \
    case uint8_t(Op::name):                                                                        \
        goto op##exec;
        PRU_OPERATIONS(PRU_OPERAND_WRITE_CASE)
#undef PRU_OPERAND_WRITE_CASE
    }
    goto opIllegal;
opXfer: {
    unsigned length = byteCount(d->length, regs[0]);
    cycles += 1;
    SAVE();
    if (!transfer(d->op, d->imm, d->regByte, length))
        return CoreStop::fault;
    goto nextAfterAccess;
}
opHalt:
    cycles += 1;
    SAVE();
    halt();
    return CoreStop::halted;
opSlp: {
    // SLP 1 wakes on an enabled R31 status bit; SLP 0 sleeps until the ARM resets the core
    // or writes CONTROL with SLEEPING clear.
    bool wakeOnStatus = d->imm != 0;
    cycles += 1;
    advance();
    SAVE();
    sleep(wakeOnStatus);
    return CoreStop::sleeping;
}
opIllegal:
    SAVE();
    fail("illegal instruction 0x%08X", d->imm);
    return CoreStop::fault;
opPastEnd:
    SAVE();
    fail("program counter past the end of instruction RAM");
    return CoreStop::fault;

writeNotBorrow:
    carry = !((result >> d->rdBits) & 1u);
    goto write;
writeCarry:
    carry = (result >> d->rdBits) & 1u;
write: {
    uint32_t previous = regs[d->rd];
    uint32_t fieldMask = d->rdMask << d->rdShift;
    regs[d->rd] =
        (previous & ~fieldMask) | ((static_cast<uint32_t>(result) & d->rdMask) << d->rdShift);
    cycles += 1;
    if (d->rd >= kR30) [[unlikely]] {
        SAVE();
        writeSpecial(d->rd, previous, fieldMask);
        if (mustReturn(cycles))
            goto nextAndReturn;
    }
    goto next;
}

nextAfterAccess:
    if (mustReturn(cycles))
        goto nextAndReturn;
next:
    advance();
    DISPATCH();

nextAndReturn:
    advance();
    SAVE();
    return CoreStop::access;

done:
    SAVE();
    return CoreStop::limit;
#undef OP2
#undef RS1
#undef SAVE
#undef DISPATCH
#undef BRANCH_IF
#undef BURST
}

} // namespace sim
