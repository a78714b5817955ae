/*
 * Supplies the effect's setup, render and cleanup callbacks, each of which looks up its hook in
 * one shared set at every call, so a hook swapped between calls applies from the next one.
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
    // Built on first use, so it is ready even for a caller running during static initialisation.
    static EffectHooks hooks;
    return hooks;
}

} // namespace quelltest

extern "C" bool setup(TarnContext* context, void* userData) {
    auto& hook = quelltest::effectHooks().setup;
    return hook ? hook(context, userData) : true;
}

extern "C" void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    // The test's own hook, which RealtimeSanitizer is told to let through as well.
    TARN_UNCHECKED_BEGIN
#ifdef TEST_EFFECT_RTSAN
    __rtsan::ScopedDisabler bookkeeping;
#endif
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
