// Drives the effect's callbacks over blocks of 16-bit stereo frames the way the runtime's
// block loop does: the runtime's context layout (default settings at the chosen block size),
// its conversions, knobs on analog inputs 0 to 5, digital inputs low.
#ifndef QUELL_TOOLS_QUELL_RENDER_OFFLINE_RUNNER_H
#define QUELL_TOOLS_QUELL_RENDER_OFFLINE_RUNNER_H

#include "EffectHarness.h"
#include "RenderOptions.h"

#include <array>
#include <cstdint>

namespace quell {

constexpr uint32_t kAnalogChannels = 8;
constexpr float kAudioRate = 44100.0f;

class OfflineRunner {
public:
    explicit OfflineRunner(const RenderOptions& options);
    OfflineRunner(const OfflineRunner&) = delete;
    OfflineRunner& operator=(const OfflineRunner&) = delete;

    // The effect's setup; false when it refuses to run.
    bool start() { return effect_.setup(); }
    // One block: blockFrames() interleaved stereo frames in, the same number out.
    void processBlock(const int16_t* in, int16_t* out);
    // Releases the context buffers, then the effect's cleanup.
    void finish() { effect_.cleanup(); }

    uint32_t blockFrames() const { return effect_.frames(); }
    uint64_t blocksProcessed() const {
        return effect_.context().elapsedAudioFrames / blockFrames();
    }

private:
    static TarnInitSettings settingsFor(const RenderOptions& options);
    void convertKnobReadings();
    void setKnobInputs();
    static uint64_t moveFrame(const KnobSetting& knob);

    tarn::EffectHarness effect_;
    std::array<KnobSetting, kKnobs> knobs_;
    std::array<float, kAnalogChannels> restingReadings_{}, movedReadings_{};
    std::array<uint64_t, kKnobs> moveFrames_{};
};

} // namespace quell

#endif
