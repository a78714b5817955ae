// Analog and digital: the control side of the board, block by block in render.
//   - analog output 0 carries a 2 Hz sine between 0 and 1 (an LFO, e.g. for a lamp or a
//     control voltage);
//   - digital channel 0 is an output that blinks: high for an eighth of a second, low for
//     the next;
//   - digital channel 1 is an input: PulseIn measures every high pulse on it and render
//     reports each length, in frames, with rt_printf (printf may block; rt_printf never
//     does).
// Audio passes through unchanged.
//
// The digital channels are one 32-bit word per digital frame: bits 0-15 say which channels
// are inputs (1) or outputs (0), bits 16-31 carry their levels. Analog buffers are
// interleaved like the audio ones, with analogFrameCount frames per block (half as many as
// audio frames with 8 analog channels).
#include <PulseIn.h>
#include <Tarn.h>
#include <rtdk.h>

#include <cmath>

namespace {

constexpr unsigned kBlinkChannel = 0;
constexpr unsigned kPulseChannel = 1;
constexpr double kLfoHz = 2.0;
constexpr double kBlinkSeconds = 0.125;

PulseIn* gPulses = nullptr;
float gLfoPhase = 0; // in turns, 0 to 1
float gLfoStep = 0;  // turns per analog frame
uint64_t gBlinkFrames = 0;

} // namespace

bool setup(TarnContext* context, void*) {
    if (context->analogFrameCount == 0 || context->analogOutChannelCount == 0 ||
        context->digitalFrameCount == 0)
        return false; // needs the analog and digital channels
    gLfoStep = float(kLfoHz / context->analogRate);
    gBlinkFrames = uint64_t(kBlinkSeconds * context->digitalRate);
    // PulseIn allocates: make it here, never in render. init makes channel 1 an input.
    gPulses = new PulseIn();
    gPulses->init(context, kPulseChannel, 1);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    const uint32_t samples = context->audioFrameCount * context->audioInChannelCount;
    if (context->audioInChannelCount == context->audioOutChannelCount)
        for (uint32_t i = 0; i < samples; ++i)
            context->audioOutBuffer[i] = context->audioInBuffer[i];

    // The LFO, one value per analog frame, on output 0 (the others keep 0).
    for (uint32_t n = 0; n < context->analogFrameCount; ++n) {
        context->analogOutBuffer[n * context->analogOutChannelCount] =
            0.5f + 0.5f * std::sin(2.0f * float(M_PI) * gLfoPhase);
        gLfoPhase += gLfoStep;
        if (gLfoPhase >= 1.0f)
            gLfoPhase -= 1.0f;
    }

    // The blink: channel 0 an output (direction bit clear), its level from the frame's time.
    for (uint32_t n = 0; n < context->digitalFrameCount; ++n) {
        const uint64_t frame = context->elapsedAudioFrames + n;
        const bool high = (frame / gBlinkFrames) % 2 == 1;
        uint32_t word =
            context->digitalWords[n] & ~(1u << kBlinkChannel) & ~(1u << (16 + kBlinkChannel));
        context->digitalWords[n] = word | (high ? 1u << (16 + kBlinkChannel) : 0u);
    }

    // The pulses that ended in this block: their lengths at the frames where they ended.
    // (check throws only when called before init, which setup did; that throw is why it is
    // not declared non-blocking, so this one call is unchecked at compile time.)
    TARN_UNCHECKED_BEGIN
    gPulses->check(context);
    TARN_UNCHECKED_END
    for (uint32_t n = 0; n < context->digitalFrameCount; ++n)
        if (gPulses->pulseLengths[n] > 0)
            rt_printf("pulse of %d frames on digital input %u\n", int(gPulses->pulseLengths[n]),
                      kPulseChannel);
}

void cleanup(TarnContext*, void*) {
    delete gPulses;
    gPulses = nullptr;
}
