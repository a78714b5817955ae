/* The real-time clock: host stand-in with the names of the board's real-time library. */
#ifndef QUELL_PLATFORM_XENOMAI_NATIVE_TIMER_H
#define QUELL_PLATFORM_XENOMAI_NATIVE_TIMER_H

#include "RealtimeSafe.h"
#include <native/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Any thread: the monotonic clock in nanoseconds. Never waits (clock_gettime of the monotonic
 * clock, which the C library does not declare so: unchecked at compile time). */
RTIME rt_timer_read(void) TARN_NONBLOCKING;

#ifdef __cplusplus
}
#endif

#endif
