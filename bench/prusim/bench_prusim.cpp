// Simulated PRU instructions per second, for a register-only loop and for a loop that also
// moves data through the data RAM (the firmware's inner loops are a mix of both).

#include "PruTestSystem.h"

#include <benchmark/benchmark.h>

using namespace prutest;

namespace {

constexpr uint64_t kCyclesPerRun = 20'000'000;

// r1 counts passes; the body is `bodyLength` instructions including the closing branch.
void runLoop(benchmark::State& state, const std::vector<uint32_t>& program, unsigned bodyLength) {
    FixedFrameClock clock;
    sim::PruSystem system(clock);
    sim::PruCore& core = system.core(0);
    system.icss().loadProgram(0, program.data(), static_cast<unsigned>(program.size()));
    uint64_t instructions = 0;
    for (auto _ : state) {
        core.reset();
        core.start(0);
        system.runFor(0, kCyclesPerRun);
        instructions += uint64_t{core.state().regs[1]} * bodyLength;
    }
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void RegisterLoop(benchmark::State& state) {
    runLoop(state,
            {ldi(r(2), 3), /* 1: */ alu(Op::Add, r(1), r(1), 1), alu(Op::Add, r(3), r(3), r(2)),
             alu(Op::Xor, r(4), r(3), r(1)), alu(Op::Lsr, r(5, Sel::W0), r(4), 3),
             alu(Op::And, r(6, Sel::B1), r(5, Sel::B0), 0x7F), branch(Op::Qbbs, 2, r(6), 31),
             branch(Op::Qba, -7, r(0), 0u), halt()},
            7);
}

void MemoryLoop(benchmark::State& state) {
    runLoop(state,
            {ldi(r(2), 0x100), /* 1: */ alu(Op::Add, r(1), r(1), 1),
             burst(Op::Lbbo, 3, 0, 2, 0, bytes(8)), alu(Op::Add, r(3), r(3), r(1)),
             alu(Op::Adc, r(4), r(4), 0), burst(Op::Sbbo, 3, 0, 2, 8, bytes(8)),
             alu(Op::Lsl, r(5), r(1), 2), alu(Op::And, r(5), r(5), 0xFC),
             burst(Op::Sbco, 1, 0, 24, 0x40, bytes(4)), branch(Op::Qba, -8, r(0), 0u), halt()},
            9);
}

} // namespace

BENCHMARK(RegisterLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MemoryLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
