// The single-producer single-consumer ring: capacity and refusals on one thread, then a
// producer and a consumer thread moving a long numbered stream through a small ring, every
// way in and out, checked value by value and by checksum. Run under ThreadSanitizer, the
// threaded case is what proves the ring's ordering.

#include "SpscRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using tarn::SpscRing;

TEST(SpscRing, HoldsExactlyItsCapacityAndRefusesTheRest) {
    SpscRing<int> ring(3);
    EXPECT_EQ(ring.capacity(), 3u);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.front(), nullptr);
    int out = -1;
    EXPECT_FALSE(ring.tryPop(out));
    EXPECT_EQ(out, -1);

    EXPECT_TRUE(ring.tryPush(1));
    const int two[] = {2, 3};
    EXPECT_TRUE(ring.tryPushAll(two, 2));
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_FALSE(ring.tryPush(4));
    EXPECT_EQ(ring.writeAvailable(), 0u);
    EXPECT_TRUE(ring.writableRun().empty());

    ASSERT_TRUE(ring.tryPop(out));
    EXPECT_EQ(out, 1);
    // All or nothing: two values do not fit in the one free slot.
    EXPECT_FALSE(ring.tryPushAll(two, 2));
    EXPECT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring.peek(0), 2);
    EXPECT_EQ(ring.peek(1), 3);
}

TEST(SpscRing, RunsStopAtTheEndOfTheSlotsAndPositionsWrap) {
    SpscRing<int> ring(5);
    const int first[] = {10, 11, 12, 13};
    ASSERT_TRUE(ring.tryPushAll(first, 4));
    ring.pop(3);
    EXPECT_EQ(ring.readSlot(), 3u);
    EXPECT_EQ(ring.writeSlot(), 4u);

    // Four slots are free, one before the end and three from the start.
    EXPECT_EQ(ring.writeAvailable(), 4u);
    std::span<int> run = ring.writableRun();
    ASSERT_EQ(run.size(), 1u);
    run[0] = 14;
    ring.publish(1);
    EXPECT_EQ(ring.writeSlot(), 0u);
    run = ring.writableRun();
    ASSERT_EQ(run.size(), 3u);
    run[0] = 15;
    run[1] = 16;
    ring.publish(2);

    EXPECT_EQ(ring.readAvailable(), 4u);
    std::span<int> waiting = ring.readableRun();
    EXPECT_EQ(std::vector<int>(waiting.begin(), waiting.end()), (std::vector<int>{13, 14}));
    ring.pop(waiting.size());
    waiting = ring.readableRun();
    EXPECT_EQ(std::vector<int>(waiting.begin(), waiting.end()), (std::vector<int>{15, 16}));
    ring.pop(2);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.readSlot(), 2u);
}

TEST(SpscRing, FreeSlotsFillAcrossTheEndAndAppearOnlyWhenPublished) {
    SpscRing<int> ring(4);
    const int first[] = {1, 2, 3};
    ASSERT_TRUE(ring.tryPushAll(first, 3));
    int out = 0;
    ASSERT_TRUE(ring.tryPop(out) && ring.tryPop(out));
    // Three slots are free: the last one and the first two.
    for (int i = 0; i < 3; ++i) {
        int* slot = ring.freeSlot(size_t(i));
        ASSERT_NE(slot, nullptr);
        *slot = 10 + i;
    }
    EXPECT_EQ(ring.freeSlot(3), nullptr);
    EXPECT_EQ(ring.size(), 1u);
    ring.publish(2);
    std::vector<int> taken;
    while (ring.tryPop(out))
        taken.push_back(out);
    EXPECT_EQ(taken, (std::vector<int>{3, 10, 11}));
}

TEST(SpscRing, NoSlotsMeansNothingFits) {
    SpscRing<int> ring(0);
    EXPECT_EQ(ring.capacity(), 0u);
    EXPECT_FALSE(ring.tryPush(1));
    EXPECT_EQ(ring.front(), nullptr);
    EXPECT_TRUE(ring.readableRun().empty());
}

// A producer thread sends 0, 1, 2, ... one way and a consumer thread takes them one way, for
// every pairing of the ways in and out. A capacity of 7 makes the stream wrap and meet a
// full and an empty ring many times.
enum class WayIn { Single, Batch, Run, Slots };
enum class WayOut { Copy, InPlace, Run };

constexpr uint32_t kValues = 100000;
constexpr uint32_t kBatch = 3;

// A side that finds the ring full (or empty) yields, so that on a machine with fewer cores
// than busy threads the other side gets to run.
void produce(SpscRing<uint32_t>& ring, WayIn way) {
    uint32_t next = 0;
    while (next < kValues) {
        const uint32_t before = next;
        if (way == WayIn::Single) {
            next += ring.tryPush(next) ? 1 : 0;
        } else if (way == WayIn::Batch) {
            uint32_t batch[kBatch];
            uint32_t count = std::min(kBatch, kValues - next);
            for (uint32_t i = 0; i < count; ++i)
                batch[i] = next + i;
            next += ring.tryPushAll(batch, count) ? count : 0;
        } else if (way == WayIn::Slots) {
            uint32_t count = 0;
            for (uint32_t* slot; count < std::min(kBatch, kValues - next) &&
                                 (slot = ring.freeSlot(count)) != nullptr;
                 ++count)
                *slot = next + count;
            ring.publish(count);
            next += count;
        } else {
            std::span<uint32_t> run = ring.writableRun();
            uint32_t count = std::min<uint32_t>(run.size(), kValues - next);
            for (uint32_t i = 0; i < count; ++i)
                run[i] = next + i;
            ring.publish(count);
            next += count;
        }
        if (next == before)
            std::this_thread::yield();
    }
}

class SpscRingThreads : public testing::TestWithParam<std::tuple<WayIn, WayOut>> {};

TEST_P(SpscRingThreads, MoveEveryValueOnceInOrder) {
    auto [in, out] = GetParam();
    SpscRing<uint32_t> ring(7);
    std::thread producer(produce, std::ref(ring), in);

    uint64_t checksum = 0;
    uint32_t expected = 0;
    uint32_t outOfOrder = 0;
    auto take = [&](uint32_t value) {
        outOfOrder += value != expected;
        expected = value + 1;
        checksum += static_cast<uint64_t>(value) * value;
    };
    while (expected < kValues) {
        const uint32_t before = expected;
        if (out == WayOut::Copy) {
            uint32_t value;
            if (ring.tryPop(value))
                take(value);
        } else if (out == WayOut::InPlace) {
            size_t waiting = ring.readAvailable();
            for (size_t i = 0; i < waiting; ++i)
                take(ring.peek(i));
            ring.pop(waiting);
        } else {
            std::span<uint32_t> run = ring.readableRun();
            for (uint32_t value : run)
                take(value);
            ring.pop(run.size());
        }
        if (expected == before)
            std::this_thread::yield();
    }
    producer.join();

    uint64_t n = kValues - 1;
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(checksum, n * (n + 1) * (2 * n + 1) / 6);
    EXPECT_TRUE(ring.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SpscRing, SpscRingThreads,
    testing::Combine(testing::Values(WayIn::Single, WayIn::Batch, WayIn::Run, WayIn::Slots),
                     testing::Values(WayOut::Copy, WayOut::InPlace, WayOut::Run)));

} // namespace
