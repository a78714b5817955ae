/* Real-time printing: printf-like calls that are safe on a real-time task.
 * Host stand-in with the names and signatures of the board's real-time print library. */
#ifndef QUELL_PLATFORM_XENOMAI_RTDK_H
#define QUELL_PLATFORM_XENOMAI_RTDK_H

#include "RealtimeSafe.h"

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Any thread, never waits: formats the text into the thread's print buffer, which a printer
 * thread writes out in order of printing. Returns the text's length, or -ENOSPC when the
 * buffer had no room: the text is dropped and counted, and the number of texts dropped is
 * reported once on standard error as the process ends. A thread's first print sets up its
 * buffer (the one allocation); formatting is vsnprintf. Neither is checked at compile time
 * (include/RealtimeSafe.h). */
int rt_printf(const char* format, ...) TARN_NONBLOCKING __attribute__((format(printf, 1, 2)));
int rt_fprintf(FILE* stream, const char* format, ...) TARN_NONBLOCKING
    __attribute__((format(printf, 2, 3)));
void rt_print_auto_init(int enable);

/* Host only, for tests: while a sink is set, every text that would reach a stream is
 * handed to it instead (in order per thread). NULL restores the streams. */
typedef void (*rt_print_sink_fn)(FILE* stream, const char* text, size_t length, void* user);
void rt_print_set_sink(rt_print_sink_fn sink, void* user);

/* Host only: returns once every text printed so far has reached its stream or sink. */
void rt_print_flush_all(void);

/* Host only: how many texts were dropped so far because their thread's buffer was full. */
unsigned long rt_print_dropped_count(void);

#ifdef __cplusplus
}
#endif

#endif
