/* The runtime's surroundings for a test: the board's device models behind tarn::device, a
 * PRU-ICSS of the test's own behind prussdrv, the effect hooks cleared, a private task
 * registry, and a context laid out as the lifecycle lays it out. */
#ifndef QUELL_TESTS_SUPPORT_RUNTIME_FIXTURE_H
#define QUELL_TESTS_SUPPORT_RUNTIME_FIXTURE_H

#include "FakePruss.h"
#include "TestEffect.h"
#include "cape/BoardDevices.h"

#include "print_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quelltest {

struct Layout {
    uint32_t period = 16;
    uint32_t channels = 8;
    bool digital = true;
    uint32_t digitalChannels = 16;
    bool hold = true;
    uint32_t expanderMask = 0;
};

/* The context Tarn_initAudio makes of a layout. */
inline InternalTarnContext contextFor(const Layout& l) {
    InternalTarnContext c{};
    c.audioFrameCount = l.period;
    c.audioInChannelCount = 2;
    c.audioOutChannelCount = 2;
    c.audioRate = 44100.0f;
    c.analogFrameCount = 4 * l.period / l.channels;
    c.analogInChannelCount = l.channels;
    c.analogOutChannelCount = l.channels;
    c.analogRate = 176400.0f / static_cast<float>(l.channels);
    c.digitalFrameCount = l.digital ? l.period : 0;
    c.digitalChannelCount = l.digital ? l.digitalChannels : 0;
    c.digitalRate = l.digital ? 44100.0f : 0.0f;
    c.expanderChannelMask = l.expanderMask;
    c.contextFlags = TARN_FLAG_INTERLEAVED | (l.hold ? TARN_FLAG_ANALOG_OUTPUTS_PERSIST : 0);
    return c;
}

class RuntimeTest : public testing::Test {
protected:
    RuntimeTest() {
        usePrivateRegistry();
        effectHooks() = EffectHooks{};
        gRTAudioVerbose = 0;
        __atomic_store_n(&gShouldStop, 0, __ATOMIC_RELEASE);
        board.banks[3]->driveInput(kCapeButtonBit, true); // the cape button released
    }

    static constexpr unsigned kCapeButtonBit = 19; // GPIO 115: bank 3, bit 19

    sim::BoardDevices board;
    sim::ScopedDeviceAccess installedDevices{board.access};
    FakePruss pruss;
    ScopedPruss installedPruss{&pruss};
};

} // namespace quelltest

#endif
