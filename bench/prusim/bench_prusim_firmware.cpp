// How much faster than real time the simulated board runs the embedded PRU program: 8
// analog channels and digital on, paced and fast McASP slots. The figure is audio time
// (slots at 44100 frames of two slots per second) per second of wall time.

#include "FirmwareRig.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint64_t kCyclesPerRun = 20'000'000; // 0.1 s of a 200 MHz core
constexpr double kSlotsPerSecond = 44100.0 * 2;

void run(benchmark::State& state, sim::SlotPacing pacing) {
    uint64_t slots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fwtest::RigConfig config;
        config.pacing = pacing;
        fwtest::FirmwareRig rig(config);
        rig.board.system.bus().setTraceHook({});
        rig.start();
        uint64_t before = rig.board.system.mcasp().slotCount();
        state.ResumeTiming();
        rig.runFor(kCyclesPerRun);
        slots += rig.board.system.mcasp().slotCount() - before;
    }
    state.counters["audio_realtime_factor"] = benchmark::Counter(
        static_cast<double>(slots) / kSlotsPerSecond, benchmark::Counter::kIsRate);
}

void FirmwarePaced(benchmark::State& state) {
    run(state, sim::SlotPacing::paced);
}
void FirmwareFast(benchmark::State& state) {
    run(state, sim::SlotPacing::fast);
}

} // namespace

BENCHMARK(FirmwarePaced)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(FirmwareFast)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
