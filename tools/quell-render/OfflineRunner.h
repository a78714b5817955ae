// Drives the effect's callbacks over blocks of 16-bit stereo frames the way the runtime's
// block loop does: same context layout, same conversions, knobs on analog inputs 0 to 5.
#pragma once

#include "RenderOptions.h"
#include "Tarn.h"

#include <cstdint>
#include <vector>

namespace quell {

constexpr uint32_t kAnalogChannels = 8;
constexpr uint32_t kDigitalChannels = 16;
constexpr float kAudioRate = 44100.0f;

class OfflineRunner {
public:
    explicit OfflineRunner(const RenderOptions& options);
    OfflineRunner(const OfflineRunner&) = delete;
    OfflineRunner& operator=(const OfflineRunner&) = delete;

    // The effect's setup; false when it refuses to run.
    bool start();
    // One block: blockFrames() interleaved stereo frames in, the same number out.
    void processBlock(const int16_t* in, int16_t* out);
    // Releases the context buffers, then the effect's cleanup.
    void finish();

    uint32_t blockFrames() const { return context_.audioFrameCount; }
    uint64_t blocksProcessed() const { return context_.elapsedAudioFrames / blockFrames(); }

private:
    void convertKnobReadings();
    void setKnobInputs();
    static uint64_t moveFrame(const KnobSetting& knob);
    void attachBuffers();
    TarnContext* effectView() { return reinterpret_cast<TarnContext*>(&context_); }

    InternalTarnContext context_{};
    std::array<KnobSetting, kKnobs> knobs_;
    std::array<float, kAnalogChannels> restingReadings_{}, movedReadings_{};
    std::array<uint64_t, kKnobs> moveFrames_{};
    std::vector<float> audioIn_, audioOut_, analogIn_, analogOut_;
    std::vector<uint32_t> digital_;
};

} // namespace quell
