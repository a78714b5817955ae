#include "OfflineRunner.h"

#include "SampleConvert.h"

namespace quell {

namespace {
constexpr uint32_t kAudioChannels = 2;
constexpr float kAnalogSampleRate = 176400.0f; // shared by all analog channels
} // namespace

OfflineRunner::OfflineRunner(const RenderOptions& options) : knobs_(options.knobs) {
    uint32_t frames = uint32_t(options.blockFrames);
    context_.audioFrameCount = frames;
    context_.audioInChannelCount = kAudioChannels;
    context_.audioOutChannelCount = kAudioChannels;
    context_.audioRate = kAudioRate;
    context_.analogFrameCount = 4 * frames / kAnalogChannels;
    context_.analogInChannelCount = kAnalogChannels;
    context_.analogOutChannelCount = kAnalogChannels;
    context_.analogRate = kAnalogSampleRate / float(kAnalogChannels);
    context_.digitalFrameCount = frames;
    context_.digitalChannelCount = kDigitalChannels;
    context_.digitalRate = kAudioRate;
    context_.contextFlags = TARN_FLAG_INTERLEAVED | TARN_FLAG_ANALOG_OUTPUTS_PERSIST;
    audioIn_.assign(frames * kAudioChannels, 0.0f);
    audioOut_.assign(frames * kAudioChannels, 0.0f);
    analogIn_.assign(context_.analogFrameCount * kAnalogChannels, 0.0f);
    analogOut_.assign(context_.analogFrameCount * kAnalogChannels, 0.0f);
    digital_.assign(frames, 0u);
    attachBuffers();
}

void OfflineRunner::attachBuffers() {
    context_.audioInBuffer = audioIn_.data();
    context_.audioOutBuffer = audioOut_.data();
    context_.analogInBuffer = analogIn_.data();
    context_.analogOutBuffer = analogOut_.data();
    context_.digitalWords = digital_.data();
}

bool OfflineRunner::start() {
    return setup(effectView(), nullptr);
}

// Each analog frame reads the knob positions at the time of its first audio frame.
void OfflineRunner::setKnobInputs() {
    uint32_t analogFrames = context_.analogFrameCount;
    if (analogFrames == 0)
        return;
    uint32_t step = context_.audioFrameCount / analogFrames;
    for (uint32_t f = 0; f < analogFrames; ++f) {
        double seconds = double(context_.elapsedAudioFrames + f * step) / double(kAudioRate);
        for (uint32_t k = 0; k < uint32_t(kKnobs); ++k)
            analogIn_[f * kAnalogChannels + k] = analogReading(knobs_[k].positionAt(seconds));
    }
}

void OfflineRunner::processBlock(const int16_t* in, int16_t* out) {
    for (size_t n = 0; n < audioIn_.size(); ++n)
        audioIn_[n] = audioToFloat(in[n]);
    setKnobInputs();
    render(effectView(), nullptr);
    for (size_t n = 0; n < audioOut_.size(); ++n)
        out[n] = floatToAudio(audioOut_[n]);
    context_.elapsedAudioFrames += context_.audioFrameCount;
}

void OfflineRunner::finish() {
    context_.audioInBuffer = context_.audioOutBuffer = nullptr;
    context_.analogInBuffer = context_.analogOutBuffer = nullptr;
    context_.digitalWords = nullptr;
    cleanup(effectView(), nullptr);
    attachBuffers();
}

} // namespace quell
