// A board of the test's own behind the program entry's host hooks: a few options that show
// how main treats them, the device models and a PRU-ICSS of the tests' own, and an end of
// run by SIGINT after a number of blocks, as the simulated board ends a run.

#include "FakePruss.h"
#include "ProgramHooks.h"
#include "TestEffect.h"
#include "cape/BoardDevices.h"

#include <tarn_host/lockstep.h>
#include <tarn_host/registry.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

enum StubOption { kBlocks = 0x1000, kRefuse, kFailPrepare, kFailFinish };

const option kOptions[] = {
    {"stub-blocks", required_argument, nullptr, kBlocks},
    {"stub-refuse", no_argument, nullptr, kRefuse},
    {"stub-fail-prepare", no_argument, nullptr, kFailPrepare},
    {"stub-fail-finish", no_argument, nullptr, kFailFinish},
    {nullptr, 0, nullptr, 0},
};

uint64_t gBlocks = 8;
bool gFailPrepare = false;
bool gFailFinish = false;

struct Installed {
    sim::BoardDevices devices;
    sim::ScopedDeviceAccess access{devices.access};
    quelltest::FakePruss pruss;
    quelltest::ScopedPruss backend{&pruss};
};
Installed* gInstalled = nullptr;

bool handlerInstalled() {
    struct sigaction current{};
    sigaction(SIGINT, nullptr, &current);
    return current.sa_handler != SIG_DFL;
}

} // namespace

namespace {

const option* boardLongOptions() {
    return kOptions;
}

bool isBoardOption(int value) {
    return value >= kBlocks && value <= kFailFinish;
}

int boardHandleOption(int value, const char* argument) {
    switch (value) {
    case kBlocks:
        gBlocks = std::strtoull(argument, nullptr, 10);
        return 0;
    case kRefuse:
        fprintf(stderr, "stub: refused\n");
        return 1;
    case kFailPrepare:
        gFailPrepare = true;
        return 0;
    default:
        gFailFinish = true;
        return 0;
    }
}

void boardUsage() {
    fprintf(stderr, "Stub board:\n   --stub-blocks N\n");
}

int boardPrepare(const TarnInitSettings&) {
    fprintf(stderr, "prepare\n");
    if (gFailPrepare)
        return 1;
    tarn_host_use_private_registry();
    quelltest::effectHooks() = {}; // the test effect: setup succeeds, render does nothing
    gInstalled = new Installed;
    gInstalled->devices.banks[3]->driveInput(19, true); // the cape button released
    gInstalled->pruss.fillInputs = [](unsigned, uint64_t block) {
        if (block == gBlocks) {
            while (!handlerInstalled())
                usleep(1000);
            kill(getpid(), SIGINT);
        }
    };
    tarn_lockstep_begin("tarn-audio");
    return 0;
}

int boardFinish(bool orderly) {
    const bool ran = gInstalled && gInstalled->pruss.blocksPublished() >= gBlocks;
    fprintf(stderr, "finish orderly=%d ran=%d\n", orderly ? 1 : 0, ran ? 1 : 0);
    tarn_lockstep_end();
    delete gInstalled;
    gInstalled = nullptr;
    return gFailFinish ? 1 : 0;
}

} // namespace

namespace tarn {

const ProgramHooks* programHooks() {
    static const ProgramHooks hooks = {boardLongOptions, isBoardOption, boardHandleOption,
                                       boardUsage,       boardPrepare,  boardFinish};
    return &hooks;
}

} // namespace tarn
