/*
 * Runs an effect's global setup, render and cleanup callbacks over buffers held in vectors here.
 * The constructor checks the settings, lays out context_, sizes the vectors from its counts and
 * points the context at them; if the settings do not fit, error_ is filled and setup refuses to
 * run. After that the expected order is setup, any number of render calls, then cleanup, with
 * setUp_ recording whether a cleanup is still owed. The accessors read and write the vectors
 * directly, while the effect reaches the same memory through the context's pointers.
 */
#include "EffectHarness.h"

#include "ContextLayout.h"

#include <algorithm>

namespace tarn {

namespace {
constexpr uint32_t kLevelShift = 16; // a digital word's levels sit above its directions

TarnInitSettings defaultSettings() {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    return settings;
}

// Why the runtime could not lay out a context for `settings`, or empty. Periods longer than
// the PRU's buffers are laid out all the same: the offline renderer runs them.
std::string settingsError(const TarnInitSettings& settings) {
    if (settings.periodFrames < 1)
        return "period size of " + std::to_string(settings.periodFrames) + " not supported";
    if (settings.analogInChannels != settings.analogOutChannels ||
        !validAnalogChannelCount(settings.analogInChannels))
        return "analog channels must be 2, 4 or 8, as many outputs as inputs";
    if (settings.digitalChannels < 0 || settings.digitalChannels > 16)
        return "digital channels must be 0 to 16";
    if (settings.interleavedBuffers == 0)
        return "de-interleaved buffers not supported";
    return "";
}
} // namespace

EffectHarness::EffectHarness() : EffectHarness(defaultSettings()) {}

EffectHarness::EffectHarness(const TarnInitSettings& settings, void* userData)
    : userData_(userData), error_(settingsError(settings)) {
    // Stopping here leaves the context zeroed and the buffers empty; setup then returns false
    // because error_ is set.
    if (!error_.empty())
        return;
    layOutContext(settings, context_);
    // This check needs the frame counts that layOutContext derives, so it cannot be part of
    // settingsError.
    if (tooFewAnalogFrames(context_)) {
        error_ = std::to_string(settings.analogInChannels) +
                 " analog channels and period size of " + std::to_string(settings.periodFrames) +
                 " not supported";
        return;
    }
    const InternalTarnContext& c = context_;
    // The vectors take their sizes from the counts as laid out, before the analog counts may be
    // zeroed below.
    audioIn_.assign(c.audioFrameCount * c.audioInChannelCount, 0.0f);
    audioOut_.assign(c.audioFrameCount * c.audioOutChannelCount, 0.0f);
    analogIn_.assign(c.analogFrameCount * c.analogInChannelCount, 0.0f);
    analogOut_.assign(c.analogFrameCount * c.analogOutChannelCount, 0.0f);
    heldAnalogOut_.assign(c.analogOutChannelCount, 0.0f);
    digital_.assign(c.audioFrameCount, 0u);
    // An effect not offered analog sees none, in setup and in every render.
    if (!settings.analogEnabled)
        context_.analogFrameCount = context_.analogInChannelCount = context_.analogOutChannelCount =
            0;
    attachBuffers();
}

EffectHarness::~EffectHarness() {
    if (setUp_)
        cleanup();
}

void EffectHarness::attachBuffers() {
    context_.audioInBuffer = audioIn_.data();
    context_.audioOutBuffer = audioOut_.data();
    context_.analogInBuffer = analogIn_.data();
    context_.analogOutBuffer = analogOut_.data();
    context_.digitalWords = context_.digitalFrameCount ? digital_.data() : nullptr;
}

// A second call is refused until cleanup has run. When the effect's own setup returns false,
// setUp_ stays false, so the destructor does not call cleanup for it.
bool EffectHarness::setup() {
    if (!error_.empty() || setUp_)
        return false;
    setUp_ = ::setup(effectView(), userData_);
    return setUp_;
}

void EffectHarness::render() {
    // Both counts are 0 when analog is off, which turns the analog copies below into no-ops.
    const uint32_t frames = context_.analogFrameCount, outputs = context_.analogOutChannelCount;
    if (context_.contextFlags & TARN_FLAG_ANALOG_OUTPUTS_PERSIST) {
        for (uint32_t n = 0; n < frames; ++n)
            std::copy(heldAnalogOut_.begin(), heldAnalogOut_.begin() + outputs,
                      analogOut_.begin() + n * outputs);
    } else {
        std::fill(analogOut_.begin(), analogOut_.end(), 0.0f);
    }
    ::render(effectView(), userData_);
    // Keeps the last frame's values for the next block: with 8 frames of 8 outputs they start at
    // index 56. The test for 0 matters because frames - 1 is unsigned and would wrap.
    if (frames != 0)
        std::copy_n(analogOut_.begin() + (frames - 1) * outputs, outputs, heldAnalogOut_.begin());
    context_.elapsedAudioFrames += context_.audioFrameCount;
}

void EffectHarness::cleanup() {
    context_.audioInBuffer = context_.audioOutBuffer = nullptr;
    context_.analogInBuffer = context_.analogOutBuffer = nullptr;
    context_.digitalWords = nullptr;
    ::cleanup(effectView(), userData_);
    // Cleared so that the destructor does not run cleanup again and setup may be called once more.
    setUp_ = false;
    attachBuffers();
}

const TarnContext& EffectHarness::context() const {
    // The effect's view of the same record, as the runtime hands it to the callbacks.
    const void* record = &context_;
    // The record's bytes are read as a TarnContext, so the two structures must agree in layout.
    return *static_cast<const TarnContext*>(record);
}

float& EffectHarness::audioIn(uint32_t frame, uint32_t channel) {
    // The bounds check covers the flat index only: with 2 channels, frame 0 channel 2 is the same
    // sample as frame 1 channel 0.
    return audioIn_.at(frame * context_.audioInChannelCount + channel);
}

float EffectHarness::audioOut(uint32_t frame, uint32_t channel) const {
    return audioOut_.at(frame * context_.audioOutChannelCount + channel);
}

void EffectHarness::setAnalogIn(uint32_t channel, float value) {
    const uint32_t channels = context_.analogInChannelCount;
    for (uint32_t n = 0; n < context_.analogFrameCount; ++n)
        analogIn_.at(n * channels + channel) = value;
}

float EffectHarness::analogOut(uint32_t frame, uint32_t channel) const {
    return analogOut_.at(frame * context_.analogOutChannelCount + channel);
}

void EffectHarness::setDigitalIn(uint32_t channel, bool high) {
    const uint32_t direction = 1u << channel, level = direction << kLevelShift;
    // The OR sets both bits and the XOR then clears the level for a low input. For channel 3 the
    // word gains 0x80008 when high; when low, 0x80000 is taken out again and 0x8 stays.
    for (uint32_t& word : digital_)
        word = (word | direction | level) ^ (high ? 0u : level);
}

bool EffectHarness::digitalLevel(uint32_t frame, uint32_t channel) const {
    return (digital_.at(frame) >> (channel + kLevelShift)) & 1u;
}

std::vector<float> EffectHarness::process(const std::vector<float>& stereo) {
    // The block is counted in samples, not frames: 16 stereo frames make 32. An input of 100
    // samples takes four renders, the last with 4 samples and 28 zeros.
    const size_t block = audioIn_.size(), samples = stereo.size();
    std::vector<float> out(samples);
    for (size_t start = 0; start < samples; start += block) {
        // The same count is used to read the output, which relies on the context having as many
        // audio outputs as inputs.
        const size_t count = std::min(block, samples - start);
        std::fill(std::copy_n(stereo.begin() + std::ptrdiff_t(start), count, audioIn_.begin()),
                  audioIn_.end(), 0.0f);
        render();
        std::copy_n(audioOut_.begin(), count, out.begin() + std::ptrdiff_t(start));
    }
    return out;
}

} // namespace tarn
