// The Tarn effect around a Faust DSP class: setup makes the instance (tarn_faust_new_dsp) and
// maps its controls to the board, render sets the controls from the block's inputs, runs the
// DSP over the block's two audio channels and writes its bargraphs to the analog outputs,
// cleanup deletes it.
#include "ControlMap.h"

#include <Tarn.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBoardChannels = 2;
constexpr unsigned kDigitalLevelShift = 16;

struct FaustEffect {
    std::unique_ptr<dsp> instance;
    tarn::faust::ControlMap controls;
    int inputs = 0, outputs = 0;
    std::vector<FAUSTFLOAT> in[kBoardChannels], out[kBoardChannels];
    FAUSTFLOAT* inputPointers[kBoardChannels] = {};
    FAUSTFLOAT* outputPointers[kBoardChannels] = {};
};

FaustEffect* gEffect = nullptr;

// Each control that follows an input takes it from the block's first frame: a slider or entry
// min + input x (max - min), a button or checkbox the line's level (an input from then on).
void readControls(const FaustEffect& effect, const TarnContext* context) TARN_NONBLOCKING {
    for (const tarn::faust::Control& c : effect.controls.controls()) {
        if (c.channel < 0)
            continue;
        if (c.kind == tarn::faust::Control::kAnalogIn) {
            const float input = context->analogInBuffer[c.channel];
            *c.zone = c.min + input * (c.max - c.min);
        } else if (c.kind == tarn::faust::Control::kDigitalIn) {
            const uint32_t word = context->digitalWords[0];
            *c.zone = FAUSTFLOAT((word >> (kDigitalLevelShift + unsigned(c.channel))) & 1u);
            for (uint32_t n = 0; n < context->digitalFrameCount; ++n)
                context->digitalWords[n] |= 1u << c.channel;
        }
    }
}

// Each bargraph that drives an analog output sets it for the whole block, 0 to 1 over its range.
void writeMeters(const FaustEffect& effect, const TarnContext* context) TARN_NONBLOCKING {
    const uint32_t channels = context->analogOutChannelCount;
    for (const tarn::faust::Control& c : effect.controls.controls()) {
        if (c.kind != tarn::faust::Control::kAnalogOut || c.channel < 0)
            continue;
        const float level = (*c.zone - c.min) / (c.max - c.min);
        for (uint32_t n = 0; n < context->analogFrameCount; ++n)
            context->analogOutBuffer[n * channels + unsigned(c.channel)] = level;
    }
}

} // namespace

bool setup(TarnContext* context, void* userData) {
    (void)userData;
    auto effect = std::make_unique<FaustEffect>();
    effect->instance.reset(tarn_faust_new_dsp());
    effect->inputs = effect->instance->getNumInputs();
    effect->outputs = effect->instance->getNumOutputs();
    if (effect->inputs > kBoardChannels || effect->outputs > kBoardChannels) {
        fprintf(stderr, "Faust DSP: %d inputs and %d outputs; the board has 2 of each\n",
                effect->inputs, effect->outputs);
        return false;
    }
    effect->instance->init(int(context->audioRate));
    effect->instance->buildUserInterface(&effect->controls);
    const std::string error =
        effect->controls.assign(context->analogInChannelCount, context->analogOutChannelCount,
                                context->digitalChannelCount);
    if (!error.empty()) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (int ch = 0; ch < kBoardChannels; ++ch) {
        effect->in[ch].assign(context->audioFrameCount, 0.0f);
        effect->out[ch].assign(context->audioFrameCount, 0.0f);
        effect->inputPointers[ch] = effect->in[ch].data();
        effect->outputPointers[ch] = effect->out[ch].data();
    }
    gEffect = effect.release();
    return true;
}

// The DSP's compute is the code faust generated: it allocates nothing, locks nothing and
// makes no system call, but carries no real-time mark; RealtimeSanitizer checks it at run time.
void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    (void)userData;
    FaustEffect& effect = *gEffect;
    const uint32_t frames = context->audioFrameCount;
    const uint32_t inChannels = context->audioInChannelCount;
    const uint32_t outChannels = context->audioOutChannelCount;
    readControls(effect, context);
    for (int ch = 0; ch < effect.inputs; ++ch) {
        FAUSTFLOAT* in = effect.inputPointers[ch];
        for (uint32_t n = 0; n < frames; ++n)
            in[n] = context->audioInBuffer[n * inChannels + unsigned(ch)];
    }
    TARN_UNCHECKED_BEGIN
    effect.instance->compute(int(frames), effect.inputPointers, effect.outputPointers);
    TARN_UNCHECKED_END
    for (uint32_t ch = 0; ch < outChannels; ++ch) {
        const FAUSTFLOAT* out = int(ch) < effect.outputs ? effect.outputPointers[ch] : nullptr;
        for (uint32_t n = 0; n < frames; ++n)
            context->audioOutBuffer[n * outChannels + ch] = out ? out[n] : 0.0f;
    }
    writeMeters(effect, context);
}

void cleanup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
    delete gEffect;
    gEffect = nullptr;
}
