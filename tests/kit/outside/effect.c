/* An effect of a project of its own: a half-level copy of the inputs, counting its blocks. */
#include <Tarn.h>

#include <stdio.h>

static unsigned long gBlocks;

bool setup(TarnContext* context, void* userData) {
    (void)userData;
    printf("outside effect: %u frames per block at %.0f Hz\n", context->audioFrameCount,
           context->audioRate);
    return true;
}

void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    (void)userData;
    const uint32_t samples = context->audioFrameCount * context->audioOutChannelCount;
    for (uint32_t i = 0; i < samples; ++i)
        context->audioOutBuffer[i] = 0.5f * context->audioInBuffer[i];
    ++gBlocks;
}

void cleanup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
    printf("outside effect: %lu blocks rendered\n", gBlocks);
}
