/* Marks functions that run on the audio task or another real-time task.
 *
 * A function declared TARN_NONBLOCKING allocates nothing, takes no lock and makes no
 * blocking call. Under clang the marker is the compiler's `nonblocking` effect, which
 * RealtimeSanitizer (-fsanitize=realtime) checks at run time; elsewhere it is empty.
 * Place it after the parameter list: `void render(TarnContext* c, void* u) TARN_NONBLOCKING;`
 */
#ifndef TARN_REALTIME_SAFE_H
#define TARN_REALTIME_SAFE_H

#if defined(__clang__) && __clang_major__ >= 20
#define TARN_NONBLOCKING __attribute__((nonblocking))
#else
#define TARN_NONBLOCKING
#endif

#endif
