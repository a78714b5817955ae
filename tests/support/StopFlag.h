// The tests set and clear the runtime's stop flag as the runtime does: an atomic store with
// release ordering, matching the acquire load in Tarn_shouldStop.
#ifndef QUELL_TESTS_SUPPORT_STOP_FLAG_H
#define QUELL_TESTS_SUPPORT_STOP_FLAG_H

#include "Tarn.h"

inline void setStopFlag(int value) {
    __atomic_store_n(&gShouldStop, value, __ATOMIC_RELEASE);
}

#endif
