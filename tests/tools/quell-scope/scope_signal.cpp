// A program that runs a scope with a sine on channel 0 and a square on channel 1, logging at
// 44100 frames a second in real time, for the viewer's tests. Prints "setting <name> <value>"
// whenever one of the watched settings changes. Ends on SIGTERM or SIGINT.
//
// scope_signal CONTROL_PORT CLIENT_PORT FRAME_PORT

#include "Scope.h"

#include "ScopeProbe.h"
#include "Tarn.h"

#include <tarn_host/registry.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kPeriod = 200; // samples per cycle of both signals
constexpr float kSineAmplitude = 0.8f;
constexpr float kSquareAmplitude = 0.5f;
constexpr int kBlock = 44; // frames per millisecond

std::atomic<bool> gEnd{false};

void onSignal(int) {
    gEnd.store(true);
}

void logBlock(Scope& scope, long& n) TARN_NONBLOCKING {
    for (int i = 0; i < kBlock; ++i, ++n) {
        float phase = float(n % kPeriod) / float(kPeriod);
        float values[2] = {kSineAmplitude * std::sin(2.0f * 3.14159265f * phase),
                           phase < 0.5f ? kSquareAmplitude : -kSquareAmplitude};
        scope.log(values);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scope_signal CONTROL_PORT CLIENT_PORT FRAME_PORT\n");
        return 2;
    }
    tarn_host_use_private_registry();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    auto scope = std::make_unique<Scope>();
    ScopeProbe probe{scope};
    scope->setPorts(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    scope->setup(2, kRate, 1);
    scope->setSlider(0, 0.0f, 1.0f, 0.01f, 0.5f, "gain");
    std::printf("ready %s\n", scope->isStarted() ? "started" : "stopped");
    std::fflush(stdout);

    float lastHoldOff = -1, lastLevel = -100;
    int lastWidth = -1, lastMode = -1;
    long n = 0;
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0; !gEnd.load(); ++tick) {
        logBlock(*scope, n);
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        if (tick % 20 != 0)
            continue;
        auto report = [](const char* name, double value) {
            std::printf("setting %s %g\n", name, value);
            std::fflush(stdout);
        };
        if (probe.holdOffSetting() != lastHoldOff)
            report("holdOff", lastHoldOff = probe.holdOffSetting());
        if (probe.triggerLevel() != lastLevel)
            report("triggerLevel", lastLevel = probe.triggerLevel());
        if (probe.frameWidth() != lastWidth)
            report("frameWidth", lastWidth = probe.frameWidth());
        if (probe.plotMode() != lastMode)
            report("plotMode", lastMode = probe.plotMode());
    }
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    Tarn_stopAllAuxiliaryTasks();
    scope.reset();
    Tarn_deleteAllAuxiliaryTasks();
    return 0;
}
