/* A bounded single-producer single-consumer ring: the one way data crosses between two tasks
 * without a lock (real-time printing, message pipes, MIDI input, the file logger, OSC).
 *
 * One thread at a time is the producer and one the consumer; each call below says which side
 * may make it. Every call is wait-free: it finishes in a bounded number of steps whatever the
 * other side does, takes no lock, allocates nothing and makes no system call. The constructor
 * is the only allocation. A full ring refuses what does not fit and an empty ring hands out
 * nothing; what to do then (drop and count, report an error, try later) is the caller's
 * policy. A side may move to another thread when something else orders the hand-over (a
 * release store and acquire load of a flag, a lock, a thread join).
 *
 * The element type must be default-constructible (the slots are made once, up front) and
 * copy-assignable without throwing. Elements leave by copy or in place (`front`, `peek`,
 * `readableRun`), and a consumer that reads in place releases them with `pop`. The producer
 * may likewise fill free slots in place (a contiguous run, or slot by slot) and then
 * `publish` them.
 *
 * Positions count from 0 to twice the capacity, so every slot is usable (a ring of N holds
 * N elements) and no call divides. The two positions sit on cache lines of their own, next
 * to each side's cached copy of the other's, so that the sides share a line only when one
 * has to look at the other's progress.
 */
#ifndef QUELL_CORE_BASE_SPSC_RING_H
#define QUELL_CORE_BASE_SPSC_RING_H

#include "RealtimeSafe.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace tarn {

inline constexpr std::size_t kCacheLineBytes = 64;

template <typename T> class SpscRing {
    static_assert(std::is_default_constructible_v<T>, "the slots are made up front");
    static_assert(std::is_nothrow_copy_assignable_v<T>, "elements move by copy");

public:
    /* Makes `capacity` slots. If they cannot be allocated the ring has capacity 0: every
     * push fails and every pop finds it empty. */
    explicit SpscRing(std::size_t capacity)
        : slots(capacity > 0 && capacity <= kMaxCapacity ? new (std::nothrow) T[capacity]
                                                         : nullptr),
          slotCount(slots ? capacity : 0) {}
    /* As above, with every slot set to `initial`. */
    SpscRing(std::size_t capacity, const T& initial) : SpscRing(capacity) {
        std::fill_n(slots, slotCount, initial);
    }
    ~SpscRing() { delete[] slots; }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const noexcept TARN_NONBLOCKING { return slotCount; }

    /* Producer: stores a copy of `value`; false (nothing stored) when the ring is full. */
    [[nodiscard]] bool tryPush(const T& value) noexcept TARN_NONBLOCKING {
        std::size_t write = writePosition.load(std::memory_order_relaxed);
        if (!hasRoom(write, 1))
            return false;
        slots[slotOf(write)] = value;
        writePosition.store(advance(write, 1), std::memory_order_release);
        return true;
    }

    /* Producer: stores all `count` values, in order, or none of them (false) when fewer
     * slots are free. */
    [[nodiscard]] bool tryPushAll(const T* values, std::size_t count) noexcept TARN_NONBLOCKING {
        std::size_t write = writePosition.load(std::memory_order_relaxed);
        if (!hasRoom(write, count))
            return false;
        std::size_t slot = slotOf(write);
        std::size_t first = std::min(count, slotCount - slot);
        std::copy_n(values, first, slots + slot);
        std::copy_n(values + first, count - first, slots);
        writePosition.store(advance(write, count), std::memory_order_release);
        return true;
    }

    /* Producer: free slots just now (the consumer may free more at any time). */
    std::size_t writeAvailable() noexcept TARN_NONBLOCKING {
        std::size_t write = writePosition.load(std::memory_order_relaxed);
        cachedRead = readPosition.load(std::memory_order_acquire);
        return slotCount - distance(cachedRead, write);
    }

    /* Producer: the free slots that follow the write position without wrapping (empty when
     * the ring is full). Fill a prefix of it and `publish` that many. */
    [[nodiscard]] std::span<T> writableRun() noexcept TARN_NONBLOCKING {
        std::size_t free = writeAvailable();
        std::size_t slot = slotOf(writePosition.load(std::memory_order_relaxed));
        return {slots + slot, std::min(free, slotCount - slot)};
    }

    /* Producer: the free slot `offset` places after the write position, to fill in place
     * and then `publish` (unlike `writableRun`, across the end of the slots); null when no
     * more than `offset` slots are free. */
    [[nodiscard]] T* freeSlot(std::size_t offset) noexcept TARN_NONBLOCKING {
        std::size_t write = writePosition.load(std::memory_order_relaxed);
        if (offset >= slotCount || !hasRoom(write, offset + 1))
            return nullptr;
        return slots + slotOf(advance(write, offset));
    }

    /* Producer: hands the consumer the next `count` slots, filled in place through
     * `writableRun` or `freeSlot`; `count` must not exceed the slots filled. */
    void publish(std::size_t count) noexcept TARN_NONBLOCKING {
        std::size_t write = writePosition.load(std::memory_order_relaxed);
        writePosition.store(advance(write, count), std::memory_order_release);
    }

    /* Consumer: the oldest element, or null when the ring is empty. It stays in the ring
     * until `pop`. */
    [[nodiscard]] T* front() noexcept TARN_NONBLOCKING {
        std::size_t read = readPosition.load(std::memory_order_relaxed);
        if (read == cachedWrite) {
            cachedWrite = writePosition.load(std::memory_order_acquire);
            if (read == cachedWrite)
                return nullptr;
        }
        return slots + slotOf(read);
    }

    /* Consumer: copies the oldest element into `out` and releases it; false (out untouched)
     * when the ring is empty. */
    [[nodiscard]] bool tryPop(T& out) noexcept TARN_NONBLOCKING {
        T* oldest = front();
        if (!oldest)
            return false;
        out = *oldest;
        pop(1);
        return true;
    }

    /* Consumer: elements waiting just now (the producer may add more at any time). */
    std::size_t readAvailable() noexcept TARN_NONBLOCKING {
        cachedWrite = writePosition.load(std::memory_order_acquire);
        return distance(readPosition.load(std::memory_order_relaxed), cachedWrite);
    }

    /* Consumer: the element `offset` places after the oldest; `offset` must be below what
     * `readAvailable` last returned. */
    [[nodiscard]] T& peek(std::size_t offset) noexcept TARN_NONBLOCKING {
        return slots[slotOf(advance(readPosition.load(std::memory_order_relaxed), offset))];
    }

    /* Consumer: the waiting elements that follow the read position without wrapping. */
    [[nodiscard]] std::span<T> readableRun() noexcept TARN_NONBLOCKING {
        std::size_t waiting = readAvailable();
        std::size_t slot = slotOf(readPosition.load(std::memory_order_relaxed));
        return {slots + slot, std::min(waiting, slotCount - slot)};
    }

    /* Consumer: releases the `count` oldest elements, which must be waiting. */
    void pop(std::size_t count = 1) noexcept TARN_NONBLOCKING {
        std::size_t read = readPosition.load(std::memory_order_relaxed);
        readPosition.store(advance(read, count), std::memory_order_release);
    }

    /* Producer or consumer: elements waiting just now, from 0 to capacity(). */
    std::size_t size() const noexcept TARN_NONBLOCKING {
        std::size_t read = readPosition.load(std::memory_order_acquire);
        std::size_t write = writePosition.load(std::memory_order_acquire);
        return std::min(distance(read, write), slotCount);
    }
    bool empty() const noexcept TARN_NONBLOCKING { return size() == 0; }

    /* Any thread: the slot (0 to capacity() - 1) that the next push fills and the one that
     * the next pop releases; for callers that report positions. */
    std::size_t writeSlot() const noexcept TARN_NONBLOCKING {
        return slotOf(writePosition.load(std::memory_order_acquire));
    }
    std::size_t readSlot() const noexcept TARN_NONBLOCKING {
        return slotOf(readPosition.load(std::memory_order_acquire));
    }

private:
    static constexpr std::size_t kMaxCapacity = static_cast<std::size_t>(-1) / 4;

    // Positions run from 0 to 2 x slotCount - 1: a full ring and an empty one differ.
    std::size_t advance(std::size_t position, std::size_t count) const noexcept TARN_NONBLOCKING {
        position += count;
        return position >= 2 * slotCount ? position - 2 * slotCount : position;
    }
    std::size_t distance(std::size_t from, std::size_t to) const noexcept TARN_NONBLOCKING {
        return to >= from ? to - from : to + 2 * slotCount - from;
    }
    std::size_t slotOf(std::size_t position) const noexcept TARN_NONBLOCKING {
        return position >= slotCount ? position - slotCount : position;
    }
    // Producer: whether `count` slots are free, looking at the consumer only when the cached
    // copy of its position says no.
    bool hasRoom(std::size_t write, std::size_t count) noexcept TARN_NONBLOCKING {
        if (slotCount - distance(cachedRead, write) >= count)
            return true;
        cachedRead = readPosition.load(std::memory_order_acquire);
        return slotCount - distance(cachedRead, write) >= count;
    }

    T* const slots;
    const std::size_t slotCount;
    alignas(kCacheLineBytes) std::atomic<std::size_t> writePosition{0};
    alignas(kCacheLineBytes) std::size_t cachedRead = 0; // the producer's copy
    alignas(kCacheLineBytes) std::atomic<std::size_t> readPosition{0};
    alignas(kCacheLineBytes) std::size_t cachedWrite = 0; // the consumer's copy
};

} // namespace tarn

#endif
