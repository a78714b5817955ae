// The fast engine against the reference interpreter: the same random programs, and the firmware
// on the whole board, run on a core of each; everything they leave behind must be the same
// (registers, carry, PC, hardware loop, cycle count, fault, the memories and scratch pads, the
// events and outputs, and every bus access with its cycle).

#include "FirmwareRig.h"
#include "PruTestSystem.h"
#include "RandomInstruction.h"
#include "pru/PruReference.h"

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace prutest;
using sim::CoreStop;
using sim::PruEngine;

namespace {

struct Access {
    uint64_t cycle;
    uint32_t address;
    uint32_t value;
    bool write;
    bool operator==(const Access&) const = default;
};

std::string describe(const Access& a) {
    std::ostringstream text;
    text << (a.write ? "write" : "read") << " 0x" << std::hex << a.address << " = 0x" << a.value
         << std::dec << " at cycle " << a.cycle;
    return text.str();
}

// The first difference between two access lists, or empty text.
std::string compareTraces(const std::vector<Access>& fast, const std::vector<Access>& reference) {
    for (size_t n = 0; n < std::min(fast.size(), reference.size()); ++n)
        if (!(fast[n] == reference[n]))
            return "access " + std::to_string(n) + ": fast " + describe(fast[n]) + ", reference " +
                   describe(reference[n]);
    if (fast.size() != reference.size())
        return "fast made " + std::to_string(fast.size()) + " accesses, reference " +
               std::to_string(reference.size());
    return {};
}

// What a core leaves behind that an observer sees.
struct Recorder : sim::PruObserver {
    std::vector<uint64_t> log; // kind << 56 | value, in order
    void watchedStore(uint32_t, uint32_t value) override { log.push_back(1ull << 56 | value); }
    void eventRaised(unsigned event) override { log.push_back(2ull << 56 | event); }
    void outputsChanged(uint32_t r30) override { log.push_back(3ull << 56 | r30); }
    void halted() override { log.push_back(4ull << 56); }
};

// Every difference between the two cores' states and memories, as text.
std::string compareCores(sim::PruIcss& fastIcss, sim::PruCore& fast, sim::PruIcss& refIcss,
                         sim::PruCore& reference) {
    std::ostringstream diff;
    const sim::PruState& f = fast.state();
    const sim::PruState& r = reference.state();
    for (unsigned n = 0; n < 32; ++n)
        if (f.regs[n] != r.regs[n])
            diff << " r" << n << " 0x" << std::hex << f.regs[n] << "/0x" << r.regs[n] << std::dec;
    if (f.pc != r.pc)
        diff << " pc " << f.pc << "/" << r.pc;
    if (f.carry != r.carry)
        diff << " carry " << f.carry << "/" << r.carry;
    if (f.cycles != r.cycles)
        diff << " cycles " << f.cycles << "/" << r.cycles;
    if (f.loopEnd != r.loopEnd)
        diff << " loopEnd " << f.loopEnd << "/" << r.loopEnd;
    if (f.loopEnd != sim::kNoLoop &&
        (f.loopStart != r.loopStart || f.loopRemaining != r.loopRemaining))
        diff << " loop " << f.loopStart << "," << f.loopRemaining << "/" << r.loopStart << ","
             << r.loopRemaining;
    if (std::string(fast.faultMessage()) != reference.faultMessage())
        diff << " fault \"" << fast.faultMessage() << "\"/\"" << reference.faultMessage() << "\"";
    if (fast.enabled() != reference.enabled())
        diff << " enabled " << fast.enabled() << "/" << reference.enabled();
    for (unsigned c = 0; c < sim::icss::kCoreCount; ++c)
        if (std::memcmp(fastIcss.dataRam(c), refIcss.dataRam(c), sim::icss::kDataRamBytes))
            diff << " data RAM " << c;
    if (std::memcmp(fastIcss.sharedRam(), refIcss.sharedRam(), sim::icss::kSharedRamBytes))
        diff << " shared RAM";
    for (unsigned bank = 0; bank < 3; ++bank)
        if (std::memcmp(fast.scratchPad(bank), reference.scratchPad(bank), 30 * 4))
            diff << " scratch pad " << bank;
    return diff.str();
}

// --- Random programs -----------------------------------------------------------------------

constexpr unsigned kProgramLength = 160;
constexpr unsigned kPrograms = 2000;
constexpr uint64_t kCyclesPerProgram = 20000;
// Registers that start as addresses the program can reach (the data RAMs, the shared RAM, a
// GPIO bank); random instructions overwrite them only now and then.
constexpr unsigned kAddressRegs[] = {20, 21, 22, 23};
constexpr uint32_t kAddressStarts[] = {0x00000100, 0x00002200, 0x00010400, 0x4804C100};
// Constant-table entries that reach memory or a local model: own and other data RAM, the
// shared RAM (C28 pointed there), the INTC and the CFG block.
constexpr uint8_t kReachableEntries[] = {24, 25, 28, 0, 4};
constexpr uint32_t kWatch = 0x40; // a data RAM word the bursts reach often

// Random words from every operation of the table, steered so that most of them do something
// other than fault: jumps, branches and loops mostly stay in the program, bursts mostly reach
// memory, transfers mostly reach the multiplier or a scratch-pad bank. HALT and SLP are rare.
pru::Instruction randomInstruction(std::mt19937& rng, unsigned pc) {
    std::span<const pru::OpInfo> table = pru::opTable();
    const pru::OpInfo* info = &table[rng() % table.size()];
    while ((info->op == Op::Halt || info->op == Op::Slp) && rng() % 16)
        info = &table[rng() % table.size()];
    pru::Instruction insn = pru::test_support::randomInstruction(*info, rng);
    bool steer = rng() % 8 != 0;
    bool steerFlow = rng() % 32 != 0; // a branch out of the program ends it
    switch (info->form) {
    case pru::Form::Jump:
        if (steerFlow && insn.immediate)
            insn.imm = rng() % kProgramLength;
        break;
    case pru::Form::Branch:
        if (steerFlow)
            insn.offset = static_cast<int32_t>(rng() % kProgramLength) - static_cast<int32_t>(pc);
        break;
    case pru::Form::Loop:
        if (steer)
            insn.offset = 1 + static_cast<int32_t>(rng() % 8);
        if (steer && !insn.immediate)
            insn.rs2 = {static_cast<uint8_t>(rng() % 4), pru::Sel::B0}; // counts up to 255
        break;
    case pru::Form::Burst:
        if (steer) {
            bool constant = info->op == Op::Lbco || info->op == Op::Sbco;
            insn.base = constant ? kReachableEntries[rng() % std::size(kReachableEntries)]
                                 : static_cast<uint8_t>(kAddressRegs[rng() % 4]);
            insn.immediate = true;
            insn.imm = rng() % 64 * 4;
            insn.length = rng() % 2 ? 3 : static_cast<uint8_t>(rng() % 32);
            insn.startReg = static_cast<uint8_t>(rng() % 24);
        }
        break;
    case pru::Form::Transfer:
        if (steer) {
            insn.startReg = static_cast<uint8_t>(rng() % 24);
            insn.length = static_cast<uint8_t>(rng() % 16);
        }
        if (steer && info->op != Op::Zero && info->op != Op::Fill) {
            constexpr uint32_t kDevices[] = {0, 10, 11, 12};
            // XCHG has no multiplier form.
            insn.imm = info->op == Op::Xchg ? kDevices[1 + rng() % 3] : kDevices[rng() % 4];
            if (insn.imm == 0 && info->op == Op::Xout)
                insn.startReg = 25, insn.startByte = 0, insn.length = rng() % 4;
            if (insn.imm == 0 && info->op == Op::Xin)
                insn.startReg = 26 + rng() % 2, insn.startByte = 0, insn.length = rng() % 8;
        }
        break;
    default:
        break;
    }
    return insn;
}

// The sequences the fast engine fuses, with random registers, bits and targets: a 32-bit
// LDI (two LDIs into the halves), and a bit test whose fall-through sets or clears a bit,
// then maybe a QBA.
std::vector<uint32_t> randomFusable(std::mt19937& rng, unsigned pc) {
    auto reg = [&rng] { return static_cast<unsigned>(rng() % 32); };
    auto target = [&rng, pc] { return static_cast<int>(rng() % kProgramLength) - int(pc); };
    if (rng() % 2) {
        unsigned rd = reg();
        return {ldi(r(rd, Sel::W2), rng() % 65536), ldi(r(rd, Sel::W0), rng() % 65536)};
    }
    std::vector<uint32_t> words = {
        branch(rng() % 2 ? Op::Qbbc : Op::Qbbs, target(), r(reg()), rng() % 32),
        alu(rng() % 2 ? Op::Set : Op::Clr, r(reg()), r(reg()), rng() % 32)};
    if (rng() % 2)
        words.push_back(branch(Op::Qba, target() - 2, r(0), 0u));
    return words;
}

std::vector<uint32_t> randomProgram(std::mt19937& rng) {
    std::vector<uint32_t> words;
    while (words.size() < kProgramLength) {
        auto pc = static_cast<unsigned>(words.size());
        if (rng() % 6 == 0) {
            std::vector<uint32_t> sequence = randomFusable(rng, pc);
            words.insert(words.end(), sequence.begin(), sequence.end());
        } else {
            words.push_back(pru::encode(randomInstruction(rng, pc)));
        }
    }
    words.push_back(halt());
    return words;
}

// One system per engine, each with the same program, registers and memories.
struct EnginePair {
    FixedFrameClock frameClock;
    sim::PruSystem fastSystem{frameClock}, refSystem{frameClock};
    sim::PruCore& fast = fastSystem.core(0);
    sim::PruCore& reference = refSystem.core(0);
    Recorder fastSeen, refSeen;
    std::vector<Access> fastTrace, refTrace;

    EnginePair(std::mt19937& rng, const std::vector<uint32_t>& program) {
        reference.setEngine(PruEngine::reference);
        bool masterPort = rng() % 2;
        std::vector<uint8_t> ram(sim::icss::kSharedRamBytes);
        for (uint8_t& byte : ram)
            byte = static_cast<uint8_t>(rng());
        uint32_t regs[32];
        for (uint32_t& reg : regs)
            reg = rng() % 2 ? rng() : rng() % 0x100;
        for (unsigned n = 0; n < 4; ++n)
            regs[kAddressRegs[n]] = kAddressStarts[n];
        bool carry = rng() % 2;
        uint32_t ctbir0 = rng() % 0x20;
        for (auto [system, core, seen, trace] :
             {std::tuple{&fastSystem, &fast, &fastSeen, &fastTrace},
              std::tuple{&refSystem, &reference, &refSeen, &refTrace}}) {
            system->icss().loadProgram(0, program.data(), static_cast<unsigned>(program.size()));
            for (unsigned c = 0; c < sim::icss::kCoreCount; ++c)
                std::memcpy(system->icss().dataRam(c), ram.data() + c * 0x1000, 0x1000);
            std::memcpy(system->icss().sharedRam(), ram.data(), ram.size());
            if (masterPort)
                system->icss().cfg().write32(sim::prusscfg::kSyscfg, 0);
            core->reset();
            core->write32(sim::pructrl::kCtbir0, ctbir0);
            core->write32(sim::pructrl::kCtppr0, 0x0100); // C28: the shared RAM
            core->setObserver(seen);
            core->setWatch(kWatch);
            auto record = [system, trace](const sim::BusAccess& a) {
                trace->push_back({system->clock().cycle, a.address, a.value, a.write});
            };
            system->bus().setTraceHook(record);
            system->icss().localBus().setTraceHook(record);
            core->start(0);
            std::memcpy(core->state().regs, regs, sizeof regs);
            core->state().carry = carry;
        }
    }
    ~EnginePair() {
        fast.setObserver(nullptr);
        reference.setObserver(nullptr);
    }

    std::string differences() {
        std::string diff = compareCores(fastSystem.icss(), fast, refSystem.icss(), reference);
        if (fastSeen.log != refSeen.log)
            diff += " observer calls";
        std::string trace = compareTraces(fastTrace, refTrace);
        return trace.empty() ? diff : diff + " " + trace;
    }
};

bool stopped(CoreStop stop) {
    return stop != CoreStop::limit && stop != CoreStop::access;
}

TEST(PruEngines, AgreeOnRandomPrograms) {
    std::mt19937 rng(20270103);
    unsigned ranLong = 0;
    for (unsigned program = 0; program < kPrograms; ++program) {
        std::vector<uint32_t> words = randomProgram(rng);
        EnginePair pair(rng, words);
        // Runs of random lengths, from single instructions up, each ending at the same cycle
        // limit on both.
        for (uint64_t limit = 0; limit < kCyclesPerProgram;) {
            limit = pair.fast.state().cycles + (rng() % 4 ? 1 + rng() % 300 : 1);
            CoreStop fastStop = pair.fast.run(limit);
            CoreStop refStop = pair.reference.run(limit);
            std::string diff = pair.differences();
            ASSERT_EQ(diff, "") << "program " << program << " up to cycle " << limit;
            ASSERT_EQ(static_cast<int>(fastStop), static_cast<int>(refStop))
                << "program " << program << " up to cycle " << limit;
            if (stopped(fastStop))
                break;
        }
        ranLong += pair.fast.state().cycles >= kCyclesPerProgram;
    }
    // The steering keeps a good share of the programs running to the end of their cycles.
    EXPECT_GT(ranLong, kPrograms / 10);
}

// --- The firmware on the whole board ------------------------------------------------------

struct BoardCase {
    const char* name;
    sim::SlotPacing pacing;
    bool traced; // an untraced bus lets the fast engine skip polls
    unsigned switches;
    bool counting = false; // the fast engine's loop that counts for benchmarks
};

class FirmwareOnBothEngines : public ::testing::TestWithParam<BoardCase> {};

std::vector<Access> accesses(const fwtest::FirmwareRig& rig) {
    std::vector<Access> list;
    for (const fwtest::TracedAccess& a : rig.trace)
        list.push_back({a.cycle, a.address, a.value, a.write});
    return list;
}

TEST_P(FirmwareOnBothEngines, AgreeAtEveryBufferSwitch) {
    const BoardCase& c = GetParam();
    fwtest::RigConfig config;
    config.pacing = c.pacing;
    fwtest::FirmwareRig fast(config), reference(config);
    reference.core().setEngine(PruEngine::reference);
    fast.core().setCounting(c.counting);
    for (fwtest::FirmwareRig* rig : {&fast, &reference}) {
        if (!c.traced)
            rig->board.system.bus().setTraceHook(nullptr);
        rig->start();
    }
    for (unsigned n = 0; n < c.switches; ++n) {
        uint32_t fastHalf = fast.runToSwitch();
        uint32_t refHalf = reference.runToSwitch();
        ASSERT_EQ(fastHalf, refHalf) << "switch " << n;
        ASSERT_EQ(compareCores(fast.board.system.icss(), fast.core(), reference.board.system.icss(),
                               reference.core()),
                  "")
            << "switch " << n;
        ASSERT_EQ(compareTraces(accesses(fast), accesses(reference)), "") << "switch " << n;
        ASSERT_EQ(fast.events, reference.events) << "switch " << n;
        ASSERT_EQ(fast.outputs, reference.outputs) << "switch " << n;
        ASSERT_EQ(fast.board.audio.transmitted(), reference.board.audio.transmitted());
    }
    if (c.traced)
        EXPECT_GT(fast.trace.size(), c.switches * 100u); // the comparison had accesses to see
}

INSTANTIATE_TEST_SUITE_P(
    Board, FirmwareOnBothEngines,
    ::testing::Values(BoardCase{"FastSlotsTraced", sim::SlotPacing::fast, true, 40},
                      BoardCase{"PacedSlotsTraced", sim::SlotPacing::paced, true, 40},
                      BoardCase{"PacedSlotsPollsSkipped", sim::SlotPacing::paced, false, 40},
                      BoardCase{"PacedSlotsCounting", sim::SlotPacing::paced, false, 40, true}),
    [](const ::testing::TestParamInfo<BoardCase>& info) { return info.param.name; });

} // namespace
