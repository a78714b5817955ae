// A whole scope on loopback ports of its own, its tasks running, with a client that answers
// its set-up at once and a peer that receives its frames. The test's thread is the audio
// task: it logs, and settings take effect when it does.
#ifndef QUELL_TESTS_SUPPORT_SCOPE_FIXTURE_H
#define QUELL_TESTS_SUPPORT_SCOPE_FIXTURE_H

#include "Scope.h"

#include "AuxiliaryTask.h"
#include "LoopbackPeer.h"
#include "OSCPacket.h"
#include "Tarn.h"
#include "UdpClient.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

inline OSCMessage setting(const char* address, int value) {
    OSCMessage m(address);
    m.addInt32(value);
    return m;
}

inline OSCMessage setting(const char* address, float value) {
    OSCMessage m(address);
    m.addFloat(value);
    return m;
}

// One OSC bundle holding `messages`.
inline std::string bundleOf(const std::vector<OSCMessage>& messages) {
    tarn::osc::PacketWriter writer(65536);
    writer.beginBundle();
    for (const OSCMessage& m : messages)
        writer.addMessage(m);
    writer.endBundle();
    return std::string(writer.data(), static_cast<size_t>(writer.size()));
}

class ScopeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { tarn_host_use_private_registry(); }
    void SetUp() override { __atomic_store_n(&gShouldStop, 0, __ATOMIC_RELEASE); }
    void TearDown() override {
        if (answering.joinable())
            answering.join();
        __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
    }

    // Ends this scope's tasks and starts over with a new scope on a new control port.
    void replaceScope(int clientPort) {
        TearDown();
        SetUp();
        scope = std::make_unique<Scope>();
        scope->setPorts(controlPort = LoopbackPeer::freePort(), clientPort, frames.port());
    }

    // The client's answer: one datagram of `reply` (nothing when empty), sent once the
    // scope's "/scope-setup" has arrived; that message is kept in `setupMessage`.
    void answerWith(std::vector<OSCMessage> reply) {
        answering = std::thread([this, reply] {
            std::string datagram = client.receive(nullptr, 5000);
            tarn::osc::decodePacket(
                datagram.data(), int(datagram.size()),
                [](const OSCMessage& m, void* user) { *static_cast<OSCMessage*>(user) = m; },
                &setupMessage);
            if (!reply.empty())
                client.sendTo(controlPort, bundleOf(reply));
        });
    }

    // Sets the scope up with a client that answers "/scope-setup-reply", these settings and
    // "/scope-settings/connected" 1.
    void setUpConnected(unsigned channels, std::vector<OSCMessage> settings, float rate = 1000.0f,
                        int sliders = 0) {
        std::vector<OSCMessage> reply{OSCMessage("/scope-setup-reply")};
        reply.insert(reply.end(), settings.begin(), settings.end());
        reply.push_back(setting("/scope-settings/connected", 1));
        answerWith(reply);
        scope->setup(channels, rate, sliders);
        answering.join();
        channelCount = channels;
        ASSERT_TRUE(scope->isStarted());
    }

    // Logs one frame of the test signal: channel c holds n + 100000 c for the n-th frame.
    void logOne() {
        std::vector<float> values(channelCount);
        for (unsigned c = 0; c < channelCount; ++c)
            values[c] = float(logged) + 100000.0f * float(c);
        ++logged;
        scope->log(values.data());
    }

    // Logs blocks of the test signal, as the audio task would, until a frame of `floats`
    // values arrives (frames of other sizes, left from earlier settings, are passed over);
    // the frame, or an empty one after a minute.
    std::vector<float> logUntilFrameOf(size_t floats) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            for (int i = 0; i < 44; ++i)
                logOne();
            bool received = false;
            std::string datagram = frames.receive(&received, 1);
            if (received && datagram.size() == floats * sizeof(float)) {
                std::vector<float> values(floats);
                std::memcpy(values.data(), datagram.data(), datagram.size());
                return values;
            }
        }
        return {};
    }

    // Logs for `ms` milliseconds; the sizes, in floats, of the frames that arrived meanwhile.
    std::set<size_t> framesWhileLogging(int ms) {
        std::set<size_t> sizes;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 44; ++i)
                logOne();
            bool received = false;
            std::string datagram = frames.receive(&received, 1);
            if (received)
                sizes.insert(datagram.size() / sizeof(float));
        }
        return sizes;
    }

    int controlPort = LoopbackPeer::freePort();
    LoopbackPeer client;
    LoopbackPeer frames;
    std::unique_ptr<Scope> scope = [this] {
        auto s = std::make_unique<Scope>();
        s->setPorts(controlPort, client.port(), frames.port());
        return s;
    }();
    std::thread answering;
    OSCMessage setupMessage;
    unsigned channelCount = 1;
    long logged = 0;
};

#endif
