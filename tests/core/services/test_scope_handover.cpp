// The hand-over of new captures: while the rebuild side publishes capture after capture, the
// audio, trigger and send tasks (one thread each) each come to the newest in order, never meet
// a freed one, and every capture but the one still in use is freed. Run under ThreadSanitizer
// by scripts/check.

#include "ScopeHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace tarn::scope;

constexpr unsigned kCaptures = 3000;

std::unique_ptr<ScopeCapture> tagged(unsigned request) {
    auto capture = std::make_unique<ScopeCapture>(CaptureShape{1, 16, 0, 1024, request});
    capture->write(0, float(request)); // read back by every task that adopts it
    return capture;
}

// Adopts until the last capture arrives; whether every capture came in order, intact.
template <typename Adopt> bool follow(Adopt adopt) {
    unsigned last = 0;
    bool intact = true;
    while (last != kCaptures) {
        if (ScopeCapture* capture = adopt()) {
            unsigned request = capture->shape().request;
            intact = intact && request >= last && capture->sample(0, 0) == float(request);
            last = request;
        }
        std::this_thread::yield();
    }
    return intact;
}

TEST(ScopeHandOver, EveryTaskComesToTheNewestCaptureAndOnlyLeftOnesAreFreed) {
    CaptureHandOver handOver;
    std::atomic<int> arrived{0};
    std::atomic<bool> audio{false}, trigger{false}, send{false};
    auto task = [&](std::atomic<bool>& intact, auto adopt) {
        return std::thread([&intact, &arrived, adopt] {
            intact = follow(adopt);
            ++arrived;
        });
    };
    std::thread audioTask = task(audio, [&] { return handOver.adoptOnAudio(); });
    std::thread triggerTask = task(trigger, [&] { return handOver.adoptOnTrigger(); });
    std::thread sendTask = task(send, [&] { return handOver.adoptOnSend(); });
    for (unsigned request = 1; request <= kCaptures; ++request) {
        handOver.publish(tagged(request));
        handOver.collect();
        if (request % 7 == 0)
            std::this_thread::yield();
    }
    // The tasks move on only while the rebuild side keeps freeing what they leave.
    while (arrived.load() < 3) {
        handOver.collect();
        std::this_thread::yield();
    }
    audioTask.join();
    triggerTask.join();
    sendTask.join();
    handOver.collect();
    EXPECT_TRUE(audio);
    EXPECT_TRUE(trigger);
    EXPECT_TRUE(send);
    EXPECT_EQ(handOver.captureCount(), 1u);
}

TEST(ScopeHandOver, ACaptureWaitingForRoomIsSupersededAndTasksMoveOnlyWithRoomAhead) {
    CaptureHandOver handOver;
    // Nobody adopts: the audio task's ring fills, and later captures supersede each other.
    for (unsigned request = 1; request <= 20; ++request)
        handOver.publish(tagged(request));
    EXPECT_EQ(handOver.captureCount(), 9u); // eight in the ring, the newest waiting
    EXPECT_EQ(handOver.adoptOnAudio()->shape().request, 8u);
    handOver.collect(); // the waiting one into the emptied ring
    EXPECT_EQ(handOver.adoptOnAudio()->shape().request, 8u); // no room ahead of it yet
    EXPECT_EQ(handOver.adoptOnTrigger()->shape().request, 8u);
    EXPECT_EQ(handOver.adoptOnAudio()->shape().request, 20u);
    EXPECT_EQ(handOver.adoptOnTrigger()->shape().request, 8u); // the send task's ring is full
    EXPECT_EQ(handOver.adoptOnSend()->shape().request, 8u);
    EXPECT_EQ(handOver.adoptOnTrigger()->shape().request, 20u);
    EXPECT_EQ(handOver.adoptOnSend()->shape().request, 20u);
    handOver.collect();
    EXPECT_EQ(handOver.captureCount(), 1u);
}

} // namespace
