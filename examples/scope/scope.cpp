// The scope: render logs two signals, one value of each per audio frame, and the scope's
// own tasks send frames of them to a viewer. Run the viewer first, then the example:
//
//     quell-scope &                       # then open http://127.0.0.1:8680/
//     example-scope --sim-seconds 30
//
// Channel 0 is a sine of 0.8 and channel 1 a square of 0.5, both at 441 Hz (a period of 100
// frames), in phase: the square is high while the sine is positive. The line outputs carry
// the sine too.
#include <Scope.h>
#include <Tarn.h>

#include <cmath>

namespace {

constexpr float kPeriodFrames = 100;
Scope* gScope = nullptr;
float gPhase = 0; // in turns

} // namespace

bool setup(TarnContext* context, void*) {
    // Waits (up to a second) for a viewer's settings; without one the scope waits for one.
    gScope = new Scope();
    gScope->setup(2, context->audioRate);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    for (uint32_t n = 0; n < context->audioFrameCount; ++n) {
        const float sine = 0.8f * std::sin(2.0f * float(M_PI) * gPhase);
        const float square = gPhase < 0.5f ? 0.5f : -0.5f;
        const float values[2] = {sine, square};
        gScope->log(values); // never waits: a frame the viewer is not ready for is dropped
        for (uint32_t c = 0; c < context->audioOutChannelCount; ++c)
            context->audioOutBuffer[n * context->audioOutChannelCount + c] = sine;
        gPhase += 1.0f / kPeriodFrames;
        if (gPhase >= 1.0f)
            gPhase -= 1.0f;
    }
}

void cleanup(TarnContext*, void*) {
    delete gScope;
    gScope = nullptr;
}
