#include "OfflineRunner.h"

#include "ConvertSamples.h"

#include <cmath>

namespace quell {

TarnInitSettings OfflineRunner::settingsFor(const RenderOptions& options) {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    settings.periodFrames = options.blockFrames;
    return settings;
}

OfflineRunner::OfflineRunner(const RenderOptions& options)
    : effect_(settingsFor(options)), knobs_(options.knobs) {
    convertKnobReadings();
    for (uint32_t k = 0; k < uint32_t(kKnobs); ++k)
        moveFrames_[k] = moveFrame(knobs_[k]);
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
    // No frame count reaches this value, so a knob that stays put keeps its resting reading.
    if (!knob.moves)
        return UINT64_MAX;
    auto movedAt = [&knob](uint64_t frame) {
        return knob.movedAt(double(frame) / double(kAudioRate));
    };
    // The product can round to a neighbour of the right frame, so the loops settle it with
    // movedAt() itself. A move at 0.5 s starts at frame 22050: 22049 / 44100 is still below 0.5,
    // so neither loop steps.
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
    const TarnContext& context = effect_.context();
    uint32_t analogFrames = context.analogFrameCount;
    if (analogFrames == 0)
        return;
    uint32_t step = context.audioFrameCount / analogFrames;
    for (uint32_t f = 0; f < analogFrames; ++f) {
        uint64_t frame = context.elapsedAudioFrames + f * step;
        float* readings = effect_.analogIn() + f * kAnalogChannels;
        for (uint32_t k = 0; k < uint32_t(kKnobs); ++k)
            readings[k] = frame >= moveFrames_[k] ? movedReadings_[k] : restingReadings_[k];
    }
}

void OfflineRunner::processBlock(const int16_t* in, int16_t* out) {
    const size_t samples = size_t(blockFrames()) * effect_.context().audioInChannelCount;
    tarn::convertSamples(int16_to_float_audio, samples, in, effect_.audioIn());
    setKnobInputs();
    effect_.render();
    tarn::convertSamples(float_to_int16_audio, samples, effect_.audioOut(), out);
}

} // namespace quell
