/* Marks functions that run on the audio task or another real-time task.
 *
 * A function declared TARN_NONBLOCKING allocates nothing, takes no lock and makes no
 * blocking call. Under clang the marker is the compiler's `nonblocking` effect, which
 * RealtimeSanitizer (-fsanitize=realtime) checks at run time; elsewhere it is empty.
 * Place it after the parameter list: `void render(TarnContext* c, void* u) TARN_NONBLOCKING;`
 */
#ifndef QUELL_CORE_BASE_REALTIME_SAFE_H
#define QUELL_CORE_BASE_REALTIME_SAFE_H

#if defined(__clang__) && __clang_major__ >= 20
#define TARN_NONBLOCKING __attribute__((nonblocking))
#else
#define TARN_NONBLOCKING
#endif

/* clang also checks TARN_NONBLOCKING at compile time (-Wfunction-effects): such a function
 * may call only functions declared TARN_NONBLOCKING. Code it cannot prove goes between
 * TARN_UNCHECKED_BEGIN and TARN_UNCHECKED_END, with the reason at the declaration of the
 * function it belongs to:
 *   - the few places where the real-time path blocks by design (the audio task's sleep
 *     between polls, the semaphore post that wakes a task, the thread a first schedule
 *     starts);
 *   - calls into the C library or a dependency that do not block but carry no annotation.
 * RealtimeSanitizer still checks all of it at run time. */
#if defined(__clang__) && __clang_major__ >= 20
#define TARN_UNCHECKED_BEGIN                                                                       \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wfunction-effects\"")
#define TARN_UNCHECKED_END _Pragma("clang diagnostic pop")
#else
#define TARN_UNCHECKED_BEGIN
#define TARN_UNCHECKED_END
#endif

#endif
