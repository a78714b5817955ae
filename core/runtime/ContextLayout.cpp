/*
 * Derives a block's frame counts, rates and flags from the settings by arithmetic alone. The
 * channel count has to be checked first, because the layout divides by it. The frame check reads
 * the finished layout, so it comes last.
 */
#include "ContextLayout.h"

namespace tarn {

namespace {
// Two channels get 88200 Hz each, four get 44100 and eight get 22050.
constexpr float kAnalogSampleRateTotal = 176400.0f; // shared by the analog channels
}

bool validAnalogChannelCount(int channels) {
    return channels == 2 || channels == 4 || channels == 8;
}

void layOutContext(const TarnInitSettings& settings, InternalTarnContext& context) {
    context = InternalTarnContext{};
    const uint32_t channels = static_cast<uint32_t>(settings.analogInChannels);
    const uint32_t period = static_cast<uint32_t>(settings.periodFrames);
    context.audioFrameCount = period;
    context.audioInChannelCount = kContextAudioChannels;
    context.audioOutChannelCount = kContextAudioChannels;
    context.audioRate = kContextAudioRate;
    // Multiplying first keeps short blocks from rounding to zero: 2 frames with 8 channels give 8
    // / 8 = 1.
    context.analogFrameCount = 4 * period / channels;
    context.analogInChannelCount = channels;
    context.analogOutChannelCount = channels;
    context.analogRate = kAnalogSampleRateTotal / static_cast<float>(channels);
    // Masking the inputs keeps a wider value out of the outputs' upper half.
    context.expanderChannelMask = (static_cast<uint32_t>(settings.expanderOutputMask) << 16) |
                                  (static_cast<uint32_t>(settings.expanderInputMask) & 0xFFFF);
    // With digital off, these fields keep the zeros from the clear above.
    if (settings.digitalEnabled) {
        context.digitalFrameCount = period;
        context.digitalRate = kContextAudioRate;
        context.digitalChannelCount = static_cast<uint32_t>(settings.digitalChannels);
    }
    context.contextFlags = TARN_FLAG_INTERLEAVED;
    if (settings.analogOutputsHold)
        context.contextFlags |= TARN_FLAG_ANALOG_OUTPUTS_PERSIST;
}

bool tooFewAnalogFrames(const InternalTarnContext& context) {
    const uint32_t channels = context.analogInChannelCount, frames = context.analogFrameCount;
    return (channels <= 4 && frames < 2) || (channels <= 2 && frames < 4);
}

} // namespace tarn
