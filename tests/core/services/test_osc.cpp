// The OSC server and client against liblo-tools: oscsend as the sender the server hears,
// oscdump as the receiver the client talks to.

#include "OSCClient.h"
#include "OSCServer.h"

#include "LoopbackPeer.h"
#include "OscBytes.h"
#include "OscTools.h"
#include "Tarn.h"
#include "TestWait.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace oscbytes;

// Exchanges UDP packets over loopback with the OSC server and client. On the server side a receive
// task queues what arrives, and take() polls that queue. On the client side sendMessageNow sends
// at once, while queueMessage stores messages until queueSend or the send task packs them into
// bundles. Where the exact bytes matter, the expected packet is built by hand with the oscbytes
// helpers. The tasks share gShouldStop with the tests: it is cleared before each test and raised
// before the tasks are stopped.
class OSCTest : public testing::Test {
protected:
    void SetUp() override { __atomic_store_n(&gShouldStop, 0, __ATOMIC_RELEASE); }
    void TearDown() override {
        __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
    }
    // Waits until `count` messages are queued on the server.
    std::vector<OSCMessage> take(size_t count) {
        std::vector<OSCMessage> messages;
        // Messages are collected over several polls, so late ones add to the earlier ones. A
        // timeout is not reported here: the result is just shorter than asked, so callers check
        // its size before they index it. It can also be longer if more was queued.
        eventually([&] {
            while (server.messageWaiting())
                messages.push_back(server.popMessage());
            return messages.size() >= count;
        });
        return messages;
    }

    // Members, so that they outlive the tasks that TearDown stops.
    OSCServer server;
    OSCClient client;
};

TEST_F(OSCTest, TheServerQueuesWhatOscsendSends) {
    int port = LoopbackPeer::freePort();
    server.setup(port);
    ASSERT_EQ(oscSend(port, {"/scope-settings/triggerLevel", "f", "0.25"}), 0);
    ASSERT_EQ(oscSend(port, {"/scope-sliders/value", "if", "1", "0.75"}), 0);
    // The tag T carries its value by itself, so two tags need just one value on the command line.
    ASSERT_EQ(oscSend(port, {"/named", "sT", "gain"}), 0);
    std::vector<OSCMessage> got = take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].address(), "/scope-settings/triggerLevel");
    EXPECT_STREQ(got[0].typeTags(), "f");
    // Exact comparison works because 0.25 and 0.75 have exact binary representations.
    EXPECT_EQ(got[0].floatArg(0), 0.25f);
    EXPECT_STREQ(got[1].typeTags(), "if");
    EXPECT_EQ(got[1].int32Arg(0), 1);
    EXPECT_EQ(got[1].floatArg(1), 0.75f);
    EXPECT_STREQ(got[2].stringArg(0), "gain");
    EXPECT_TRUE(got[2].boolArg(1));
}

TEST_F(OSCTest, BundlesArriveInOrderAndAMalformedOneContributesNothing) {
    int port = LoopbackPeer::freePort();
    server.setup(port);
    LoopbackPeer peer;
    std::string one = str("/first") + str(",i") + i32(1);
    std::string two = str("/second") + str(",i") + i32(2);
    // The middle element announces an int32 but ends before its four bytes. The well-formed
    // messages around it must be lost with it; if /first got through, it would show up twice
    // below.
    peer.sendTo(port, bundle({one, str("/bad") + str(",i"), two}));
    // Ten slashes have no terminator and a length that is not a multiple of 4, so they are no OSC
    // packet either.
    peer.sendTo(port, std::string(10, '/'));
    peer.sendTo(port, bundle({one, two, str("/third") + str(",i") + i32(3)}));
    std::vector<OSCMessage> got = take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].address(), "/first");
    EXPECT_STREQ(got[1].address(), "/second");
    EXPECT_STREQ(got[2].address(), "/third");
    EXPECT_FALSE(server.messageWaiting());
}

TEST_F(OSCTest, PoppingAnEmptyQueueGivesError) {
    EXPECT_FALSE(server.messageWaiting());
    // An empty queue answers with a message addressed /error instead of failing, so a caller has
    // to ask messageWaiting first to tell the two apart.
    OSCMessage m = server.popMessage();
    EXPECT_STREQ(m.address(), "/error");
    EXPECT_EQ(m.argumentCount(), 0);
    EXPECT_EQ(m.timeTag(), OSCMessage::kImmediate);
    EXPECT_FALSE(server.messageWaiting());
}

TEST_F(OSCTest, AFullQueueDropsTheNewestAndCountsThem) {
    int port = LoopbackPeer::freePort();
    LoopbackPeer peer;
    server.setup(port);
    // The receive task ends here: the test receives, so that nothing is taken meanwhile.
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    Tarn_stopAllAuxiliaryTasks();
    Tarn_deleteAllAuxiliaryTasks();
    int total = OSCServer::kQueueCapacity + 3;
    // The server's socket is still bound, so the datagrams wait there until the loop below takes
    // them one by one.
    for (int i = 0; i < total; ++i)
        peer.sendTo(port, str("/n") + str(",i") + i32(uint32_t(i)));
    for (int i = 0; i < total; ++i)
        ASSERT_NE(server.receiveMessageNow(2000), 0);
    // Three more messages than the queue holds were received, so three are counted. The pops below
    // return 0, 1, 2 and so on, which shows that the oldest were kept.
    EXPECT_EQ(server.droppedMessages(), 3u);
    for (int i = 0; i < OSCServer::kQueueCapacity; ++i)
        EXPECT_EQ(server.popMessage().int32Arg(0), i);
    EXPECT_FALSE(server.messageWaiting());
}

TEST_F(OSCTest, ReceivingOnAnUnboundPortSaysSoAndQueuesNothing) {
    int port = LoopbackPeer::freePort();
    // Occupies the port first, so that the server cannot bind it.
    UdpServer holder(port);
    ASSERT_TRUE(holder.isEnabled());
    testing::internal::CaptureStdout();
    server.setup(port);
    // The result is not 0 although nothing was received, so it does not prove that a message is
    // queued.
    EXPECT_NE(server.receiveMessageNow(0), 0);
    EXPECT_FALSE(server.messageWaiting());
    // The text goes through the buffered real-time print and has to be flushed before the capture
    // ends.
    rt_print_flush_all();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "socket not initialised\n");
}

TEST_F(OSCTest, OscdumpReceivesMessagesSentAtOnce) {
    int port = LoopbackPeer::freePort();
    OscDump dump(port);
    // Before setup there is no destination, and sending answers -1.
    EXPECT_EQ(client.sendMessageNow(client.messageFactory.to("/x").end()), -1);
    client.setup(port, "127.0.0.1", false);
    char blob[] = {'a', 'b'};
    EXPECT_EQ(client.sendMessageNow(
                  client.messageFactory.to("/scope-setup").add(2).add(44100.0f).add(3).end()),
              1);
    EXPECT_EQ(dump.next(), "/scope-setup ifi 2 44100.000000 3");
    EXPECT_EQ(client.sendMessageNow(client.messageFactory.to("/typed")
                                        .add("name")
                                        .add(true)
                                        .add(false)
                                        .add(static_cast<void*>(blob), 2)
                                        .end()),
              1);
    // true and false are carried by their tags T and F alone, and the blob counts its own two
    // bytes without the padding that follows them in the packet.
    EXPECT_EQ(dump.next(), "/typed sTFb \"name\" #T #F [2b 0x61 0x62]");
}

TEST_F(OSCTest, TheSendTaskSendsTheQueueAsOneBundle) {
    int port = LoopbackPeer::freePort();
    OscDump dump(port);
    client.setup(port, "127.0.0.1", true);
    // Queued before the task is started, so that its first run can find all three messages.
    EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/one").add(1).end()));
    EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/two").add(2.5f).end()));
    EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/three").add("3").end()));
    ASSERT_EQ(Tarn_startAllAuxiliaryTasks(), 0);
    Tarn_autoScheduleAuxiliaryTasks();
    // oscdump prints one line for each message, so this checks order and content. The form of the
    // bundle is checked byte by byte in the next test.
    EXPECT_EQ(dump.next(), "/one i 1");
    EXPECT_EQ(dump.next(), "/two f 2.500000");
    EXPECT_EQ(dump.next(), "/three s \"3\"");
}

TEST_F(OSCTest, QueueSendSendsOneBundleAndNothingWhenEmpty) {
    LoopbackPeer peer;
    client.setup(peer.port(), "127.0.0.1", false);
    // An empty queue must send no packet at all, not an empty bundle. The flag below starts as
    // true so that a false can only come from receive.
    client.queueSend();
    bool received = true;
    peer.receive(&received, 100);
    EXPECT_FALSE(received);

    EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/a").end()));
    EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/b").add(1).end()));
    client.queueSend();
    // A message without arguments still carries its type tag string, a lone comma.
    EXPECT_EQ(peer.receive(), bundle({str("/a") + str(","), str("/b") + str(",i") + i32(1)}));
    peer.receive(&received, 100);
    EXPECT_FALSE(received);
}

TEST_F(OSCTest, WithoutASendTaskQueuedMessagesStayAndAFullQueueDropsTheNewest) {
    LoopbackPeer peer;
    client.setup(peer.port(), "127.0.0.1", false);
    EXPECT_TRUE(getAuxTasks().empty());
    for (int i = 0; i < OSCClient::kQueueCapacity; ++i)
        EXPECT_TRUE(client.queueMessage(client.messageFactory.to("/q").add(i).end()));
    EXPECT_FALSE(client.queueMessage(client.messageFactory.to("/q").add(-1).end()));
    EXPECT_EQ(client.droppedMessages(), 1u);
    // Without a send task there is nothing to schedule, so the queue stays as it is until
    // queueSend is called by hand.
    Tarn_autoScheduleAuxiliaryTasks();
    bool received = true;
    peer.receive(&received, 100);
    EXPECT_FALSE(received);
    client.queueSend();
    std::string packet = peer.receive();
    std::vector<std::string> expected;
    for (int i = 0; i < OSCClient::kQueueCapacity; ++i)
        expected.push_back(str("/q") + str(",i") + i32(uint32_t(i)));
    // Time tag 1 is OSC's value for "immediately". Each element follows its own size, in the order
    // of queueing.
    std::string bundled = str("#bundle") + u64(1);
    for (const std::string& e : expected)
        bundled += i32(uint32_t(e.size())) + e;
    EXPECT_EQ(packet, bundled);
}

// A message of `packetBytes` in all (a multiple of 4, at least 16): an address and one blob
// that fills the rest.
std::string blobMessage(int packetBytes) {
    // The fixed part is 16 bytes: "/max" with its terminator padded to 8, ",b" padded to 4, and 4
    // for the blob's size. A total that is a multiple of 4 leaves a blob that needs no padding.
    std::string data(size_t(packetBytes - 16), '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 1);
    return str("/max") + str(",b") + i32(uint32_t(data.size())) + data;
}

TEST_F(OSCTest, OscsendsMessageLargerThan1024BytesArrivesWhole) {
    int port = LoopbackPeer::freePort();
    server.setup(port);
    std::string text(1500, 'x'); // a 1516-byte message
    ASSERT_EQ(oscSend(port, {"/big", "si", text, "7"}), 0);
    std::vector<OSCMessage> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].address(), "/big");
    EXPECT_STREQ(got[0].stringArg(0), text.c_str());
    EXPECT_EQ(got[0].int32Arg(1), 7);
}

TEST_F(OSCTest, OscdumpReceivesALargeBlobWhole) {
    int port = LoopbackPeer::freePort();
    OscDump dump(port);
    client.setup(port, "127.0.0.1", false);
    std::string blob(1500, 'b');
    EXPECT_EQ(client.sendMessageNow(
                  client.messageFactory.to("/blob").add(blob.data(), int(blob.size())).end()),
              1);
    // oscdump prints the size of a blob this long, not its bytes.
    EXPECT_EQ(dump.next(), "/blob b [1500 byte blob]");
}

TEST_F(OSCTest, PacketsUpToTheDatagramLimitPassWholeInBothDirections) {
    int port = LoopbackPeer::freePort();
    server.setup(port);
    LoopbackPeer peer;
    client.setup(peer.port(), "127.0.0.1", false);
    for (int packetBytes : {2048, OSCServer::kMaxDatagram}) {
        SCOPED_TRACE(packetBytes);
        std::string packet = blobMessage(packetBytes);
        peer.sendTo(port, packet);
        std::vector<OSCMessage> got = take(1);
        ASSERT_EQ(got.size(), 1u);
        int size = 0;
        const void* data = got[0].blobArg(0, &size);
        ASSERT_EQ(size, packetBytes - 16);
        EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), packet.substr(16));
        // Sending the received message back must give the same bytes, so decoding and encoding are
        // checked against each other.
        EXPECT_EQ(client.sendMessageNow(got[0]), 1);
        EXPECT_EQ(peer.receive(), packet);
    }
    // One word more than the limit: the server reads the datagram cut, so malformed.
    peer.sendTo(port, blobMessage(OSCServer::kMaxDatagram + 4));
    // A small message follows as a marker. Its blob has 20 - 16 = 4 bytes, and finding it first in
    // the queue shows that the larger one left nothing there.
    peer.sendTo(port, blobMessage(20));
    std::vector<OSCMessage> got = take(1);
    ASSERT_EQ(got.size(), 1u);
    int size = 0;
    got[0].blobArg(0, &size);
    EXPECT_EQ(size, 4);
}

TEST_F(OSCTest, QueuedMessagesGoOutInAsManyBundlesAsTheDatagramLimitNeeds) {
    LoopbackPeer peer;
    client.setup(peer.port(), "127.0.0.1", false);
    // Two of these make a bundle of 12024 bytes, three would make one of 18036.
    std::string messages[] = {blobMessage(6000), blobMessage(6000), blobMessage(6000)};
    for (const std::string& bytes : messages) {
        OSCMessage m("/max");
        // Skips the 16 bytes in front of the blob's data, so that the message encodes to the very
        // bytes of blobMessage.
        m.addBlob(bytes.data() + 16, int(bytes.size()) - 16);
        EXPECT_TRUE(client.queueMessage(m));
    }
    client.queueSend();
    // A bundle costs 16 bytes plus 4 for each element: 16 + 2 * 6004 = 12024. The third message
    // does not fit beside them and travels in a bundle of its own, after the first.
    EXPECT_EQ(peer.receive(), bundle({messages[0], messages[1]}));
    EXPECT_EQ(peer.receive(), bundle({messages[2]}));
    bool received = true;
    peer.receive(&received, 100);
    EXPECT_FALSE(received);
}

TEST_F(OSCTest, AMessageThatCannotBeEncodedIsRefusedAndNothingIsSent) {
    LoopbackPeer peer;
    client.setup(peer.port(), "127.0.0.1", false);
    OSCMessage overflowed("/x");
    // As many characters as the whole capacity leave no room for the terminator, so the message is
    // marked as overflowed.
    overflowed.addString(std::string(OSCMessage::kCapacity, 'y').c_str());
    EXPECT_TRUE(overflowed.overflowed());
    // Fits the message but not a packet within the limit, alone or in a bundle.
    std::string blob(OSCClient::kPacketCapacity - 12, 'b');
    OSCMessage beyondThePacket("/max");
    // With 16 bytes in front of the data the packet comes to kPacketCapacity - 12 + 16, one word
    // over the capacity.
    beyondThePacket.addBlob(blob.data(), int(blob.size()));
    ASSERT_FALSE(beyondThePacket.overflowed());
    OSCMessage beyondABundle("/max");
    // Eight bytes less gives a packet of kPacketCapacity - 4, which can be sent alone. A bundle
    // adds 16 + 4 bytes and pushes it over, so queueing refuses what sendMessageNow accepts.
    beyondABundle.addBlob(blob.data(), int(blob.size()) - 8);

    EXPECT_EQ(client.sendMessageNow(overflowed), OSCClient::kEncodingFailed);
    EXPECT_EQ(client.sendMessageNow(beyondThePacket), OSCClient::kEncodingFailed);
    EXPECT_FALSE(client.queueMessage(overflowed));
    EXPECT_FALSE(client.queueMessage(beyondThePacket));
    EXPECT_FALSE(client.queueMessage(beyondABundle));
    // A refused message is not counted as dropped; that counter rises when the queue is full.
    EXPECT_EQ(client.droppedMessages(), 0u);
    client.queueSend();
    bool received = true;
    peer.receive(&received, 100);
    EXPECT_FALSE(received);
    EXPECT_EQ(client.sendMessageNow(beyondABundle), 1);
    EXPECT_EQ(peer.receive().size(), size_t(OSCClient::kPacketCapacity) - 4);
}

} // namespace
