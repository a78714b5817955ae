/* OSC client: sends OSC messages to one UDP destination, at once or queued.
 *
 * `sendMessageNow` encodes and sends one message from the calling task. `queueMessage`
 * only copies the message into a bounded queue (never waiting, so the audio task may call
 * it); the send task, scheduled after every block, sends everything queued in bundles with
 * the immediate time tag about once a millisecond: one bundle, unless the queued messages
 * together would make a packet longer than kPacketCapacity, in which case they go out in
 * order in as many bundles as that limit needs. A message queued while the queue is full
 * is dropped and counted (`droppedMessages`). No packet is longer than kPacketCapacity: a
 * message that cannot be encoded within it (or overflowed while it was built) is refused,
 * by `sendMessageNow` with kEncodingFailed and by `queueMessage` with false.
 *
 * Compose a message with the factory: client.messageFactory.to("/a").add(1).add(0.5f).end().
 */
#ifndef QUELL_API_OSC_CLIENT_H
#define QUELL_API_OSC_CLIENT_H

#include "AuxiliaryTask.h"
#include "OSCMessage.h"
#include "OSCPacket.h"
#include "OSCQueue.h"
#include "RealtimeSafe.h"
#include "UdpClient.h"

#include <string>

/* Builds one message in a chain of calls; each adder returns the factory. */
class OSCMessageFactory {
public:
    /* Starts a new message at `address` with the immediate time tag. */
    OSCMessageFactory& to(const char* address) TARN_NONBLOCKING;
    OSCMessageFactory& to(const std::string& address) { return to(address.c_str()); }
    OSCMessageFactory& add(const char* value) TARN_NONBLOCKING;
    OSCMessageFactory& add(const std::string& value) { return add(value.c_str()); }
    OSCMessageFactory& add(int value) TARN_NONBLOCKING;
    OSCMessageFactory& add(float value) TARN_NONBLOCKING;
    /* Tag 'T' or 'F', no data bytes. */
    OSCMessageFactory& add(bool value) TARN_NONBLOCKING;
    /* A blob of `size` bytes copied from `data`. */
    OSCMessageFactory& add(void* data, int size) TARN_NONBLOCKING;
    /* A copy of the message as built. */
    OSCMessage end() TARN_NONBLOCKING { return message; }

private:
    OSCMessage message;
};

class OSCClient {
public:
    static constexpr int kQueueCapacity = 64;
    static constexpr int kPacketCapacity = tarn::osc::kMaxPacketBytes;
    /* sendMessageNow: the message was not encoded, and nothing was sent. */
    static constexpr int kEncodingFailed = -2;
    static constexpr int kTaskPriority = 90;

    OSCClient();
    ~OSCClient();
    OSCClient(const OSCClient&) = delete;
    OSCClient& operator=(const OSCClient&) = delete;

    /* Main thread: sets the destination (`address` is kept as a pointer, not copied) and,
     * with scheduleTask, creates the send task "OSCSendTask <port>". */
    void setup(int port, const char* address = "127.0.0.1", bool scheduleTask = true);
    /* Main thread: creates the send task. */
    void createAuxTasks();

    /* Send task body: queueSend, then 1 ms pause, until the stop flag is set. */
    static void sendQueue(void* client);
    /* Any one task at a time, never waits: copies the message into the queue. False when
     * the queue is full (counted) or the message cannot go out in a bundle (not queued). */
    bool queueMessage(const OSCMessage& message) TARN_NONBLOCKING;
    /* Send task: sends every queued message in bundles of at most kPacketCapacity bytes,
     * in queue order; nothing when none is queued. */
    void queueSend();
    /* Caller's task (not the audio task): encodes and sends one message. 1 sent, -1 no
     * destination, the negative sendto result on failure, kEncodingFailed (nothing sent)
     * when the message overflowed or its packet would be longer than kPacketCapacity. */
    int sendMessageNow(const OSCMessage& message);

    unsigned long droppedMessages() const TARN_NONBLOCKING { return outQueue.dropped(); }

    OSCMessageFactory messageFactory;

private:
    int sendWriterPacket();
    void sendBundleFrom(bool& holding);

    const char* address;
    int port;
    UdpClient udpClient;
    AuxiliaryTask sendTask;
    OSCQueue<OSCMessage> outQueue;
    tarn::osc::PacketWriter writer;
    const char* outBuffer;
    OSCMessage sending;
};

#endif
