// What the audio task calls on the OSC classes, under the real-time checks: queueing a
// message, building one, and taking received ones. Also the queue between two threads.

#include "OSCClient.h"
#include "OSCQueue.h"
#include "OSCServer.h"

#include "LoopbackPeer.h"
#include "Tarn.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Makes the OSC calls of the audio side inside functions marked TARN_NONBLOCKING, with real
// sockets on the loopback address at the other end. The client is filled past its queue and then
// sends what it holds as a bundle, and the server's messages are taken both by value and into an
// existing object. A separate test passes numbers through OSCQueue between two threads.
void queueFromAudio(OSCClient& client, int count) TARN_NONBLOCKING {
    for (int i = 0; i < count; ++i)
        (void)client.queueMessage(client.messageFactory.to("/level").add(i).add(0.5f).end());
}

// Into `into` when given, else by value.
int takeFromAudio(OSCServer& server, OSCMessage* into) TARN_NONBLOCKING {
    int sum = 0;
    if (into) {
        while (server.popMessage(*into))
            sum += into->int32Arg(0);
    } else {
        while (server.messageWaiting())
            sum += server.popMessage().int32Arg(0);
    }
    // Popping from the empty queue must give a message without arguments. If it does not, the 1000
    // spoils the sum the caller expects.
    return sum + (server.popMessage().argumentCount() == 0 ? 0 : 1000);
}

TEST(OSCRealtime, QueueingAndTakingMessagesNeitherAllocatesNorWaits) {
    __atomic_store_n(&gShouldStop, 0, __ATOMIC_RELEASE);
    LoopbackPeer peer;
    OSCClient client;
    client.setup(peer.port(), "127.0.0.1", false);
    // One message more than the queue holds, before queueSend() is called, so exactly one is
    // dropped.
    queueFromAudio(client, OSCClient::kQueueCapacity + 1);
    EXPECT_EQ(client.droppedMessages(), 1u);
    client.queueSend();
    std::string packet = peer.receive();
    EXPECT_EQ(packet.substr(0, 8), std::string("#bundle\0", 8));

    int port = LoopbackPeer::freePort();
    OSCServer server;
    server.setup(port);
    UdpClient sender(port, "127.0.0.1");
    OSCMessage one("/n");
    one.addInt32(5);
    tarn::osc::PacketWriter writer(256);
    writer.addMessage(one);
    OSCMessage taken;
    // Sends the same packet twice: the first is taken by value, the second into `taken`.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(sender.send(const_cast<char*>(writer.data()), writer.size()), 1);
        ASSERT_TRUE(eventually([&] { return server.messageWaiting(); }));
        EXPECT_EQ(takeFromAudio(server, i == 0 ? nullptr : &taken), 5);
    }
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    // The tasks are stopped and deleted while the client and server still exist; both are
    // destroyed only when the test returns.
    Tarn_stopAllAuxiliaryTasks();
    Tarn_deleteAllAuxiliaryTasks();
}

TEST(OSCQueue, OneProducerAndOneConsumerPassEveryValueInOrder) {
    OSCQueue<long> queue(8);
    constexpr long kCount = 200000;
    std::thread producer([&] {
        // The number goes up only after a successful push, so a full queue means another try with
        // the same value.
        for (long i = 1; i <= kCount;) {
            if (queue.tryPush(i))
                ++i;
            else
                std::this_thread::yield(); // lets the consumer run where cores are few
        }
    });
    long expected = 1;
    long long sum = 0; // 2e10 does not fit a 32-bit long
    while (expected <= kCount) {
        long value;
        if (queue.tryPop(value)) {
            ASSERT_EQ(value, expected);
            sum += value;
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    // The cast comes before the multiplication, which is therefore done in long long as well.
    EXPECT_EQ(sum, static_cast<long long>(kCount) * (kCount + 1) / 2);
    EXPECT_TRUE(queue.empty());
}

} // namespace
