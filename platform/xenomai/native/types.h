/* Time values shared by the native task, timer and pipe calls.
 * Host stand-in with the names of the board's real-time library: times are nanoseconds. */
#ifndef QUELL_PLATFORM_XENOMAI_NATIVE_TYPES_H
#define QUELL_PLATFORM_XENOMAI_NATIVE_TYPES_H

typedef unsigned long long RTIME;
typedef long long SRTIME;

/* Time-outs of the calls that can wait: wait for ever, or do not wait at all. */
#define TM_INFINITE ((RTIME)0)
#define TM_NONBLOCK ((RTIME) - 1)

#endif
