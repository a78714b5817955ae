// quell-scope-demo: the runtime with an effect that shows its two line inputs on the scope
// (channel 0 left, channel 1 right) and passes them through to the line outputs. It takes
// quell's command line; on the host it runs on the simulated board.

#include "Scope.h"
#include "Tarn.h"

namespace {
Scope* gScope = nullptr;
}

bool setup(TarnContext* context, void*) {
    if (context->audioInChannelCount < 2)
        return false;
    gScope = new Scope();
    gScope->setup(2, context->audioRate, 0);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    const uint32_t ins = context->audioInChannelCount;
    const uint32_t outs = context->audioOutChannelCount;
    for (uint32_t n = 0; n < context->audioFrameCount; ++n) {
        const float* frame = context->audioInBuffer + n * ins;
        gScope->log(frame);
        for (uint32_t c = 0; c < outs && c < ins; ++c)
            context->audioOutBuffer[n * outs + c] = frame[c];
    }
}

void cleanup(TarnContext*, void*) {
    delete gScope;
    gScope = nullptr;
}
