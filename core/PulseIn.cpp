// Pulse lengths on one digital input, from the level bits of the block's digital words.

#include "PulseIn.h"

#include "PruSharedMemory.h"

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define PULSE_IN_RTSAN 1
#endif
#endif

namespace {

constexpr uint32_t kNotInitialised = UINT32_MAX;

// Called only when check runs before init; kept out of line so that the block scan itself
// stays non-blocking. Throwing allocates: a deliberate exception to the real-time rules on
// this misuse path only, which is why the sanitizer is told to let it pass.
[[noreturn]] void throwNotInitialised() {
#ifdef PULSE_IN_RTSAN
    __rtsan::ScopedDisabler misuse;
#endif
    throw 1;
}
typedef void (*MisuseReport)() TARN_NONBLOCKING;

} // namespace

void PulseIn::init(TarnContext* context, unsigned channel, int level) {
    digitalChannel = channel;
    pulseOn = false;
    activeLevel = level == 1 ? 1 : 0;
    pulseLengths.resize(context->digitalFrameCount);
    lastCheckedFrame = UINT64_MAX;
    // The bit in a word's low half makes the channel an input; OR keeps the other channels'
    // directions.
    for (uint32_t n = 0; n < context->digitalFrameCount; ++n)
        context->digitalWords[n] |= 1u << channel;
}

void PulseIn::check(TarnContext* context) {
    if (digitalChannel == kNotInitialised)
        static_cast<MisuseReport> (&throwNotInitialised)();
    const uint32_t frames = context->digitalFrameCount;
    const uint32_t levelBit = PruSharedMemory::digitalLevelBit(digitalChannel);
    for (uint32_t n = 0; n < frames; ++n)
        pulseLengths[n] = 0;
    for (uint32_t n = 0; n < frames; ++n) {
        const int level = (context->digitalWords[n] & levelBit) ? 1 : 0;
        const uint64_t now = context->elapsedAudioFrames + n;
        if (!pulseOn && level == activeLevel) {
            pulseStart = now;
            pulseOn = true;
        } else if (pulseOn && level != activeLevel) {
            pulseLengths[n] = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                                   static_cast<uint32_t>(pulseStart));
            pulseOn = false;
        }
    }
    lastCheckedFrame = context->elapsedAudioFrames;
}
