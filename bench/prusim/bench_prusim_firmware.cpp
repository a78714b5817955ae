// How much faster than real time the simulated board runs the embedded PRU program: 8
// analog channels and digital on, paced and fast McASP slots. The figure is audio time
// (slots at 44100 frames of two slots per second) per second of wall time.
//
// FirmwareSplit (paced slots, as the whole board runs them) shows where the time goes, per
// simulated second: PRU instructions executed (dispatched by the fast engine, each of a fused
// form's counted), bus accesses that reach a model, and host ns per instruction in all and by
// part: the interpreter (everything but the out-of-line accesses), the core's access paths
// and the bus (the out-of-line loads and stores without the models), and the peripheral
// models. The total comes from an ordinary run; the counts and the parts' shares from a
// second run with the engine's counting loop and the bus's profiling on, sampled by a
// CPU-time profiling timer (soc/SimPart.h).

#include "FirmwareRig.h"
#include "soc/SimPart.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>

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

// Samples of the part the core thread is in, taken by a CPU-time profiling timer.
std::atomic<uint64_t> gSamples[sim::kSimPartCount];

void takeSample(int) {
    gSamples[static_cast<unsigned>(sim::gSimPart.load(std::memory_order_relaxed))].fetch_add(
        1, std::memory_order_relaxed);
}

// Samples the core thread's part every 20 us while it lives. The timer runs on the monotonic
// clock (CPU-time timers only fire at the scheduler's tick); the core thread is the only one
// and never sleeps, so its samples are its CPU time.
class PartSampler {
public:
    PartSampler() {
        struct sigaction action{};
        action.sa_handler = takeSample;
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, &previous_);
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGPROF;
        timer_create(CLOCK_MONOTONIC, &event, &timer_);
        itimerspec every{{0, kPeriodNs}, {0, kPeriodNs}};
        timer_settime(timer_, 0, &every, nullptr);
    }
    ~PartSampler() {
        timer_delete(timer_);
        sigaction(SIGPROF, &previous_, nullptr);
    }

private:
    static constexpr long kPeriodNs = 20000;
    struct sigaction previous_{};
    timer_t timer_{};
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void FirmwareSplit(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double wall = 0, simulated = 0;
    uint64_t instructions = 0, accesses = 0;
    for (auto& samples : gSamples)
        samples.store(0);
    for (auto _ : state) {
        for (bool profiled : {false, true}) {
            fwtest::RigConfig config;
            config.pacing = sim::SlotPacing::paced;
            fwtest::FirmwareRig rig(config);
            rig.board.system.bus().setTraceHook({});
            rig.core().setCounting(profiled);
            rig.board.system.bus().setProfiling(profiled);
            rig.start();
            uint64_t fromCycle = rig.cycle();
            if (!profiled) {
                Clock::time_point start = Clock::now();
                rig.runFor(kCyclesPerRun);
                wall += seconds(Clock::now() - start);
                simulated += double(rig.cycle() - fromCycle) / sim::kCoreClockHz;
                continue;
            }
            {
                PartSampler sampler;
                rig.runFor(kCyclesPerRun);
            }
            instructions += rig.core().counts().instructions;
            accesses += rig.board.system.bus().profile().accesses;
        }
    }
    double samples[sim::kSimPartCount], all = 0;
    for (unsigned part = 0; part < sim::kSimPartCount; ++part)
        all += samples[part] = double(gSamples[part].load());
    const double nsPerInstruction = wall * 1e9 / double(instructions);
    auto share = [&](sim::SimPart part) {
        return all > 0 ? nsPerInstruction * samples[static_cast<unsigned>(part)] / all : 0;
    };
    state.counters["instructions_per_sim_s"] = double(instructions) / simulated;
    state.counters["bus_accesses_per_sim_s"] = double(accesses) / simulated;
    state.counters["ns_per_instruction"] = nsPerInstruction;
    state.counters["interpreter_ns"] = share(sim::SimPart::interpreter);
    state.counters["bus_ns"] = share(sim::SimPart::bus);
    state.counters["models_ns"] = share(sim::SimPart::models);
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
BENCHMARK(FirmwareSplit)->Unit(benchmark::kMillisecond)->Iterations(10);
