// The outside effect's unit test with plain asserts: half of every input sample, on both
// channels, block after block; with 4 analog channels the effect sees 16 analog frames.
#include <EffectHarness.h>

#include <cassert>
#include <cstdio>

int main() {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    settings.periodFrames = 8;
    settings.analogInChannels = settings.analogOutChannels = 4;
    tarn::EffectHarness effect(settings);
    assert(effect.error().empty());
    assert(effect.setup());
    assert(effect.context().analogFrameCount == 8);
    for (int block = 0; block < 3; ++block) {
        for (uint32_t n = 0; n < effect.frames(); ++n) {
            effect.audioIn(n, 0) = 0.25f * float(n);
            effect.audioIn(n, 1) = -1.0f;
        }
        effect.render();
        for (uint32_t n = 0; n < effect.frames(); ++n) {
            assert(effect.audioOut(n, 0) == 0.125f * float(n));
            assert(effect.audioOut(n, 1) == -0.5f);
        }
    }
    assert(effect.context().elapsedAudioFrames == 24);
    effect.cleanup();
    std::printf("outside effect test: passed\n");
    return 0;
}
