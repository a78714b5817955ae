/* The effect callbacks for runtime tests: each forwards to a hook the test sets (null: setup
 * succeeds, render and cleanup do nothing). render's hook is test bookkeeping, kept out of
 * the real-time checks; the runtime's own per-block path around it is checked. */
#ifndef QUELL_TESTS_SUPPORT_TEST_EFFECT_H
#define QUELL_TESTS_SUPPORT_TEST_EFFECT_H

#include "Tarn.h"

#include <functional>

namespace quelltest {

struct EffectHooks {
    std::function<bool(TarnContext*, void*)> setup;
    std::function<void(TarnContext*, void*)> render;
    std::function<void(TarnContext*, void*)> cleanup;
};

/* The hooks in use; tests reset them in their fixtures. */
EffectHooks& effectHooks();

} // namespace quelltest

#endif
