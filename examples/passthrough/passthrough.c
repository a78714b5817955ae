/* Pass-through: every audio input channel goes to the audio output of the same number,
 * unchanged. With the codec's gains at 0 dB the line outputs carry the line inputs bit for
 * bit, two blocks and one frame later.
 *
 * An effect is three functions that the runtime calls:
 *   setup   once, on the main thread, before audio starts: check the context, allocate;
 *   render  once per block, on the real-time audio task: read the inputs, write the outputs;
 *   cleanup once, on the main thread, after audio has stopped: free what setup made.
 * Buffers are interleaved: sample c of frame n is buffer[n * channelCount + c], as floats
 * in -1 to 1. */
#include <Tarn.h>

bool setup(TarnContext* context, void* userData) {
    (void)userData;
    /* Returning false stops the program before audio starts. */
    return context->audioInChannelCount == context->audioOutChannelCount;
}

/* TARN_NONBLOCKING: render allocates nothing, locks nothing and makes no blocking call. */
void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    (void)userData;
    const uint32_t samples = context->audioFrameCount * context->audioInChannelCount;
    for (uint32_t i = 0; i < samples; ++i)
        context->audioOutBuffer[i] = context->audioInBuffer[i];
}

void cleanup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
}
