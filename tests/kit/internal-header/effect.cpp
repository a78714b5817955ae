// An effect that reaches for the runtime's internals (the lifecycle's globals): the kit does
// not give their headers, so this does not compile.
#include <Tarn.h>

#include "RTAudio.h"

bool setup(TarnContext*, void*) {
    return gPRU == nullptr;
}

void render(TarnContext*, void*) TARN_NONBLOCKING {}

void cleanup(TarnContext*, void*) {}
