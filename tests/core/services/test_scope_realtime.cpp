// The audio task's side of the scope under the real-time checks: log, prelog applying queued
// control messages and taking over rebuilt captures, postlog waking the trigger task, the
// custom trigger, a request for the set-up. Then the whole scope while an audio thread logs and the
// client changes settings.

#include "ScopeFixture.h"

#include "TestWait.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

void logFrames(Scope& scope, int count, int start) TARN_NONBLOCKING {
    for (int i = start; i < start + count; ++i) {
        float values[2] = {std::sin(0.05f * float(i)), i % 100 < 50 ? 0.5f : -0.5f};
        scope.log(values);
        scope.log(double(values[0]), double(values[1]));
    }
}

bool markFromAudio(Scope& scope) TARN_NONBLOCKING {
    return scope.trigger();
}

TEST_F(ScopeTest, LoggingAndApplyingQueuedSettingsNeitherAllocatesNorWaits) {
    setUpConnected(2, {setting("/scope-settings/frameWidth", 64)}, 1000.0f, 1);
    UdpClient sender(controlPort, "127.0.0.1");
    OSCMessage slider("/scope-sliders/value");
    slider.addInt32(0).addFloat(0.5f);
    std::string datagram = bundleOf(
        {setting("/scope-settings/triggerLevel", 0.1f), setting("/scope-settings/frameWidth", 128),
         setting("/scope-settings/holdOff", 2.0f), setting("/scope-settings/triggerMode", 2),
         setting("/scope-settings/connected", 0), setting("/scope-settings/connected", 1), slider,
         OSCMessage("/scope-setup-request")});
    ASSERT_EQ(sender.send(datagram.data(), int(datagram.size())), 1);
    // The receive task queues them; logging applies them, and the rebuild asked for arrives.
    int n = 0;
    EXPECT_TRUE(eventually([&] {
        logFrames(*scope, 1, n++);
        return scope->getSliderValue(0) == 0.5f;
    }));
    EXPECT_TRUE(eventually([&] {
        logFrames(*scope, 1, n++);
        return markFromAudio(*scope);
    }));
    EXPECT_TRUE(scope->isStarted());
    // The request, only marked on the audio task, is answered from the rebuild task.
    bool answered = false;
    std::string answer = client.receive(&answered, 10000);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.compare(0, 8, std::string("#bundle\0", 8)), 0);
}

TEST_F(ScopeTest, FramesKeepTheirSizeWhileSettingsRebuildTheBuffers) {
    setUpConnected(2, {setting("/scope-settings/frameWidth", 256)}, 44100.0f);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        for (int i = 0; running.load(); i += 16) {
            logFrames(*scope, 16, i);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    UdpClient sender(controlPort, "127.0.0.1");
    std::set<size_t> sizes;
    auto sendSetting = [&](const OSCMessage& m) {
        std::string bytes = bundleOf({m});
        sender.send(bytes.data(), int(bytes.size()));
    };
    // Frame widths 256, 512 and 128 on two channels, then spectra.
    for (int width : {512, 128, 256, 128}) {
        sendSetting(setting("/scope-settings/frameWidth", width));
        size_t expected = size_t(width) * 2 * sizeof(float);
        bool arrived = eventually([&] {
            std::string frame = frames.receive(nullptr, 100);
            if (!frame.empty())
                sizes.insert(frame.size());
            return frame.size() == expected;
        });
        EXPECT_TRUE(arrived) << width;
    }
    // Two rebuilds asked for at once: the second must not be lost while the first runs.
    sendSetting(setting("/scope-settings/frameWidth", 512));
    sendSetting(setting("/scope-settings/frameWidth", 256));
    EXPECT_TRUE(eventually([&] {
        std::string frame = frames.receive(nullptr, 100);
        if (!frame.empty())
            sizes.insert(frame.size());
        return frame.size() == 2048u;
    }));
    // Spectra: 256 magnitudes per channel, none below 0 (the time-domain sine has some).
    sendSetting(setting("/scope-settings/plotMode", 1));
    EXPECT_TRUE(eventually([&] {
        std::string frame = frames.receive(nullptr, 100);
        if (frame.size() != 2048u)
            return false;
        std::vector<float> values(512);
        std::memcpy(values.data(), frame.data(), frame.size());
        for (float v : values) {
            if (!(v >= 0.0f))
                return false;
        }
        return true;
    }));
    running.store(false);
    audio.join();
    for (size_t size : sizes)
        EXPECT_TRUE(size == 2048u || size == 4096u || size == 1024u) << size;
}

} // namespace
