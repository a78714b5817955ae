#include "OfflineRunner.h"

#include "ConvertSamples.h"

#include <cmath>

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
    convertKnobReadings();
    for (uint32_t k = 0; k < uint32_t(kKnobs); ++k)
        moveFrames_[k] = moveFrame(knobs_[k]);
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

// What the effect reads for each knob at rest and once moved: the 16-bit converter codes of
// the positions, through the runtime's conversions.
void OfflineRunner::convertKnobReadings() {
    float positions[kAnalogChannels] = {}, targets[kAnalogChannels] = {};
    for (uint32_t k = 0; k < uint32_t(kKnobs); ++k) {
        positions[k] = knobs_[k].start;
        targets[k] = knobs_[k].target;
    }
    uint16_t codes[kAnalogChannels];
    tarn::convertSamples(float_to_int16_analog, kAnalogChannels, positions, codes);
    tarn::convertSamples(int16_to_float_analog, kAnalogChannels, codes, restingReadings_.data());
    tarn::convertSamples(float_to_int16_analog, kAnalogChannels, targets, codes);
    tarn::convertSamples(int16_to_float_analog, kAnalogChannels, codes, movedReadings_.data());
}

// The first frame whose time, frame / 44100 s, is at or past the knob's move.
uint64_t OfflineRunner::moveFrame(const KnobSetting& knob) {
    if (!knob.moves)
        return UINT64_MAX;
    auto movedAt = [&knob](uint64_t frame) {
        return knob.movedAt(double(frame) / double(kAudioRate));
    };
    uint64_t frame = uint64_t(std::ceil(knob.moveTime * double(kAudioRate)));
    while (frame > 0 && movedAt(frame - 1))
        --frame;
    while (!movedAt(frame))
        ++frame;
    return frame;
}

// Each analog frame reads the knobs as they are at its first audio frame (the other analog
// channels read 0).
void OfflineRunner::setKnobInputs() {
    uint32_t analogFrames = context_.analogFrameCount;
    if (analogFrames == 0)
        return;
    uint32_t step = context_.audioFrameCount / analogFrames;
    for (uint32_t f = 0; f < analogFrames; ++f) {
        uint64_t frame = context_.elapsedAudioFrames + f * step;
        float* readings = &analogIn_[f * kAnalogChannels];
        for (uint32_t k = 0; k < uint32_t(kKnobs); ++k)
            readings[k] = frame >= moveFrames_[k] ? movedReadings_[k] : restingReadings_[k];
    }
}

void OfflineRunner::processBlock(const int16_t* in, int16_t* out) {
    tarn::convertSamples(int16_to_float_audio, audioIn_.size(), in, audioIn_.data());
    setKnobInputs();
    render(effectView(), nullptr);
    tarn::convertSamples(float_to_int16_audio, audioOut_.size(), audioOut_.data(), out);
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
