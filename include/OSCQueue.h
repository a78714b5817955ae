/* A bounded single-producer single-consumer queue of values, lock-free.
 *
 * Storage for `capacity` values is made by the constructor; pushing and popping copy values
 * in and out and never allocate, lock or wait. A push into a full queue drops the new
 * value and counts it. One task pushes and one task pops, possibly at the same time.
 */
#ifndef TARN_OSC_QUEUE_H
#define TARN_OSC_QUEUE_H

#include "RealtimeSafe.h"

#include <atomic>
#include <cstddef>
#include <memory>

template <typename T> class OSCQueue {
public:
    explicit OSCQueue(size_t capacity)
        : slots_(std::make_unique<T[]>(capacity + 1)), size_(capacity + 1) {}
    OSCQueue(const OSCQueue&) = delete;
    OSCQueue& operator=(const OSCQueue&) = delete;

    /* Producer, never waits: false (and one more drop counted) when the queue is full. */
    [[nodiscard]] bool tryPush(const T& value) noexcept TARN_NONBLOCKING {
        size_t tail = tail_.load(std::memory_order_relaxed);
        size_t next = tail + 1 == size_ ? 0 : tail + 1;
        if (next == head_.load(std::memory_order_acquire)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[tail] = value;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    /* Consumer, never waits: false when the queue is empty. */
    [[nodiscard]] bool tryPop(T& value) noexcept TARN_NONBLOCKING {
        size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head];
        head_.store(head + 1 == size_ ? 0 : head + 1, std::memory_order_release);
        return true;
    }

    /* Consumer: nothing waits. (From the producer: a snapshot.) */
    bool empty() const noexcept TARN_NONBLOCKING {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    /* Any thread: values refused because the queue was full. */
    unsigned long dropped() const noexcept TARN_NONBLOCKING {
        return dropped_.load(std::memory_order_relaxed);
    }
    size_t capacity() const noexcept { return size_ - 1; }

private:
    std::unique_ptr<T[]> slots_;
    size_t size_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::atomic<unsigned long> dropped_{0};
};

#endif
