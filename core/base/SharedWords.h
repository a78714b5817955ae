/* Memory this side shares with a processor that runs beside it: the PRU's RAMs while its
 * program runs, a GPIO bank's registers. Every access is a relaxed atomic access of one aligned
 * word (or half word): on the ARM the same single load or store a volatile access makes, and on
 * the host, where a simulator thread is the other processor, an access that is never a data
 * race even when a late block overlaps the program's own accesses. Ordering between the two
 * sides comes from the acquire and release accesses of the words that say who owns what. */
#ifndef QUELL_CORE_BASE_SHARED_WORDS_H
#define QUELL_CORE_BASE_SHARED_WORDS_H

#include "RealtimeSafe.h"

#include <cstddef>
#include <cstdint>

namespace tarn {

inline uint32_t loadSharedWord(const volatile uint32_t* word) TARN_NONBLOCKING {
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}

inline void storeSharedWord(volatile uint32_t* word, uint32_t value) TARN_NONBLOCKING {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

/* Copies `count` 16-bit samples out of shared memory; `from` is 16-bit aligned. Whole aligned
 * words go one access each. */
template <typename Sample>
void copyFromShared(const volatile Sample* from, Sample* to, size_t count) TARN_NONBLOCKING {
    static_assert(sizeof(Sample) == 2, "samples of 16 bits");
    size_t n = 0;
    if (reinterpret_cast<uintptr_t>(from) % 4 == 0) {
        const auto* words = reinterpret_cast<const volatile uint32_t*>(from);
        for (; n + 2 <= count; n += 2) {
            const uint32_t word = loadSharedWord(words + n / 2);
            __builtin_memcpy(to + n, &word, 4);
        }
    }
    for (; n < count; ++n)
        to[n] = __atomic_load_n(from + n, __ATOMIC_RELAXED);
}

/* Copies `count` 16-bit samples into shared memory; `to` is 16-bit aligned. */
template <typename Sample>
void copyToShared(const Sample* from, volatile Sample* to, size_t count) TARN_NONBLOCKING {
    static_assert(sizeof(Sample) == 2, "samples of 16 bits");
    size_t n = 0;
    if (reinterpret_cast<uintptr_t>(to) % 4 == 0) {
        auto* words = reinterpret_cast<volatile uint32_t*>(to);
        for (; n + 2 <= count; n += 2) {
            uint32_t word;
            __builtin_memcpy(&word, from + n, 4);
            storeSharedWord(words + n / 2, word);
        }
    }
    for (; n < count; ++n)
        __atomic_store_n(to + n, from[n], __ATOMIC_RELAXED);
}

/* Copies `count` words out of, or into, shared memory. */
inline void copyWordsFromShared(const volatile uint32_t* from, uint32_t* to,
                                size_t count) TARN_NONBLOCKING {
    for (size_t n = 0; n < count; ++n)
        to[n] = loadSharedWord(from + n);
}

inline void copyWordsToShared(const uint32_t* from, volatile uint32_t* to,
                              size_t count) TARN_NONBLOCKING {
    for (size_t n = 0; n < count; ++n)
        storeSharedWord(to + n, from[n]);
}

} // namespace tarn

#endif
