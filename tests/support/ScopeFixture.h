// A scope on loopback ports of its own with a client that answers its set-up at once, for
// tests that drive capture by hand: the stop flag stays set, so the scope's tasks never run
// their callbacks and the test calls the search, rebuild and send itself.
#ifndef TESTS_SCOPE_SCOPE_FIXTURE_H
#define TESTS_SCOPE_SCOPE_FIXTURE_H

#include "Scope.h"

#include "LoopbackPeer.h"
#include "OSCPacket.h"
#include "ScopeProbe.h"
#include "Tarn.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <memory>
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
    void SetUp() override { __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE); }
    void TearDown() override {
        if (answering.joinable())
            answering.join();
        __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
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
        ASSERT_TRUE(scope->isStarted());
        ASSERT_FALSE(probe.resizing());
    }

    // Applies a setting as the audio task would, and the rebuild it asks for.
    void apply(const OSCMessage& message) {
        scope->parseMessage(message);
        if (probe.resizing())
            scope->setPlotMode();
    }

    // Logs one frame and lets the trigger task examine it.
    void logAndSearch(const std::vector<float>& values) {
        scope->log(values.data());
        scope->triggerTimeDomain();
    }

    int controlPort = LoopbackPeer::freePort();
    LoopbackPeer client;
    LoopbackPeer frames;
    std::unique_ptr<Scope> scope = [this] {
        auto s = std::make_unique<Scope>();
        s->setPorts(controlPort, client.port(), frames.port());
        return s;
    }();
    ScopeProbe probe{scope};
    std::thread answering;
    OSCMessage setupMessage;
};

#endif
