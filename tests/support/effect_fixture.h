// A block context as the runtime lays it out, owning its buffers, for driving the effect.
#ifndef QUELL_TESTS_SUPPORT_EFFECT_FIXTURE_H
#define QUELL_TESTS_SUPPORT_EFFECT_FIXTURE_H

#include "Tarn.h"

#include <cstdint>
#include <vector>

// Holds an InternalTarnContext together with the four sample buffers it points into, so a test can
// fill inputs, hand effectView() to the effect and read the outputs from the same object. The
// constructor fixes all sizes and pointers at once.
struct TestContext {
    InternalTarnContext raw{};
    std::vector<float> audioIn, audioOut, analogIn, analogOut;

    // periodFrames audio frames at 44100 Hz; analogChannels 0 means analog disabled.
    TestContext(uint32_t periodFrames, uint32_t analogChannels) {
        raw.audioFrameCount = periodFrames;
        raw.audioInChannelCount = 2;
        raw.audioOutChannelCount = 2;
        raw.audioRate = 44100.0f;
        if (analogChannels != 0) {
            raw.analogInChannelCount = analogChannels;
            raw.analogOutChannelCount = analogChannels;
            // Integer arithmetic: 16 audio frames and 8 channels give 4 * 16 / 8 = 8 analog
            // frames, at 176400 / 8 = 22050 Hz.
            raw.analogFrameCount = 4 * periodFrames / analogChannels;
            raw.analogRate = 176400.0f / float(analogChannels);
        }
        raw.contextFlags = TARN_FLAG_INTERLEAVED;
        audioIn.assign(periodFrames * 2, 0.0f);
        audioOut.assign(periodFrames * 2, 0.0f);
        analogIn.assign(raw.analogFrameCount * analogChannels, 0.0f);
        analogOut.assign(raw.analogFrameCount * analogChannels, 0.0f);
        // The vectors must not be resized after this, or raw would keep stale pointers.
        raw.audioInBuffer = audioIn.data();
        raw.audioOutBuffer = audioOut.data();
        raw.analogInBuffer = analogChannels ? analogIn.data() : nullptr;
        raw.analogOutBuffer = analogChannels ? analogOut.data() : nullptr;
    }
    // A copy's raw would still point into the first object's vectors.
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    TarnContext* effectView() { return reinterpret_cast<TarnContext*>(&raw); }

    void setAnalog(uint32_t channel, float value) {
        // Does nothing while analog is disabled, as the frame count is then 0.
        for (uint32_t f = 0; f < raw.analogFrameCount; ++f)
            analogIn[f * raw.analogInChannelCount + channel] = value;
    }
};

#endif
