/* The OSC classes' message queue: the project's single-producer single-consumer ring with
 * the OSC policy for a full queue, which drops the new value and counts it.
 *
 * Storage for `capacity` values is made by the constructor; pushing and popping copy values
 * in and out and never allocate, lock or wait. One task pushes and one task pops, possibly
 * at the same time.
 */
#ifndef QUELL_API_OSC_QUEUE_H
#define QUELL_API_OSC_QUEUE_H

#include "RealtimeSafe.h"
#include "SpscRing.h"

#include <atomic>
#include <cstddef>

template <typename T> class OSCQueue {
public:
    explicit OSCQueue(size_t capacity) : ring_(capacity) {}
    OSCQueue(const OSCQueue&) = delete;
    OSCQueue& operator=(const OSCQueue&) = delete;

    /* Producer, never waits: false (and one more drop counted) when the queue is full. */
    [[nodiscard]] bool tryPush(const T& value) noexcept TARN_NONBLOCKING {
        if (ring_.tryPush(value))
            return true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }

    /* Producer, never waits: the free slot `offset` places after the last value pushed, to
     * fill in place; null when fewer are free. The consumer sees none until `publish`. */
    [[nodiscard]] T* freeSlot(size_t offset) noexcept TARN_NONBLOCKING {
        return ring_.freeSlot(offset);
    }
    /* Producer, never waits: hands the consumer the first `count` slots filled through
     * freeSlot, and counts `refused` values that found no free slot as dropped. */
    void publish(size_t count, unsigned long refused) noexcept TARN_NONBLOCKING {
        ring_.publish(count);
        if (refused)
            dropped_.fetch_add(refused, std::memory_order_relaxed);
    }

    /* Consumer, never waits: false when the queue is empty. */
    [[nodiscard]] bool tryPop(T& value) noexcept TARN_NONBLOCKING { return ring_.tryPop(value); }

    /* Consumer: nothing waits. (From the producer: a snapshot.) */
    bool empty() const noexcept TARN_NONBLOCKING { return ring_.empty(); }
    /* Any thread: values refused because the queue was full. */
    unsigned long dropped() const noexcept TARN_NONBLOCKING {
        return dropped_.load(std::memory_order_relaxed);
    }
    size_t capacity() const noexcept TARN_NONBLOCKING { return ring_.capacity(); }

private:
    tarn::SpscRing<T> ring_;
    std::atomic<unsigned long> dropped_{0};
};

#endif
