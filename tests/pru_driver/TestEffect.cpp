/*
 * Exports setup, render and cleanup with C linkage and forwards each to a hook in one
 * function-local static EffectHooks object, which a test fills through effectHooks(). With no hook
 * set, setup reports success and the other two do nothing.
 */
#include "TestEffect.h"

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define TEST_EFFECT_RTSAN 1
#endif
#endif

namespace quelltest {

EffectHooks& effectHooks() {
    static EffectHooks hooks;
    return hooks;
}

} // namespace quelltest

extern "C" bool setup(TarnContext* context, void* userData) {
    auto& hook = quelltest::effectHooks().setup;
    return hook ? hook(context, userData) : true;
}

extern "C" void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
#ifdef TEST_EFFECT_RTSAN
    __rtsan::ScopedDisabler bookkeeping;
#endif
    // The test's own hook, run under RealtimeSanitizer's bookkeeping above.
    TARN_UNCHECKED_BEGIN
    auto& hook = quelltest::effectHooks().render;
    if (hook)
        hook(context, userData);
    TARN_UNCHECKED_END
}

extern "C" void cleanup(TarnContext* context, void* userData) {
    auto& hook = quelltest::effectHooks().cleanup;
    if (hook)
        hook(context, userData);
}
