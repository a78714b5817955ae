// Pulse lengths on one digital input, from the level bits of the block's digital words.

#include "PulseIn.h"

#include "PruSharedMemory.h"

#include <cstdio>

namespace {
constexpr uint32_t kNotInitialised = UINT32_MAX;
} // namespace

void PulseIn::init(TarnContext* context, unsigned channel, int level) {
    // A channel past the sixteen lines would shift the direction and level bits into other
    // channels' bits or past the word; the object stays uninitialised instead, so that check
    // throws as it does without init.
    if (channel >= PruSharedMemory::kDigitalChannels) {
        fprintf(stderr, "Error: PulseIn: digital channel %u does not exist (0 to %u)\n", channel,
                PruSharedMemory::kDigitalChannels - 1);
        digitalChannel = kNotInitialised;
        return;
    }
    digitalChannel = channel;
    pulseOn = false;
    activeLevel = level == 1 ? 1 : 0;
    pulseLengths.resize(context->digitalFrameCount);
    lastCheckedFrame = UINT64_MAX;
    for (uint32_t n = 0; n < context->digitalFrameCount; ++n)
        context->digitalWords[n] |= 1u << channel;
}

void PulseIn::check(TarnContext* context) {
    if (digitalChannel == kNotInitialised)
        throw 1;
    scan(context);
}

void PulseIn::scan(TarnContext* context) {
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
