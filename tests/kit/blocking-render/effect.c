/* A render that allocates: marked TARN_NONBLOCKING, it calls malloc, which clang reports
 * while it compiles the effect. */
#include <Tarn.h>

#include <stdlib.h>

static float* gScratch;

bool setup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
    return true;
}

void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    (void)userData;
    free(gScratch);
    gScratch = malloc(context->audioFrameCount * sizeof(float));
}

void cleanup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
    free(gScratch);
}
