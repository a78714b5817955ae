/* OSC server: receives OSC packets on a UDP port and queues their messages.
 *
 * A receive task reads one datagram at a time (waiting up to 20 ms, pausing 1 ms between
 * passes) and queues every message of a well-formed packet, in packet order; a malformed
 * packet contributes nothing. Messages are decoded straight into the queue's free slots
 * and appear to the taking side together, once the packet is known good. The program
 * takes messages from another task with `messageWaiting` and `popMessage`, which never
 * wait, so the audio task may take them.
 *
 * The queue holds kQueueCapacity messages; a message arriving when it is full is dropped
 * and counted (`droppedMessages`), as is a message too large for an OSCMessage
 * (`oversizedMessages`). The server must outlive its task, which ends with the stop flag.
 */
#ifndef QUELL_API_OSC_SERVER_H
#define QUELL_API_OSC_SERVER_H

#include "AuxiliaryTask.h"
#include "OSCMessage.h"
#include "OSCPacket.h"
#include "OSCQueue.h"
#include "RealtimeSafe.h"
#include "UdpServer.h"

#include <atomic>

class OSCServer {
public:
    static constexpr int kQueueCapacity = 64;
    static constexpr int kInBufferSize = 65536;
    static constexpr int kMaxDatagram = tarn::osc::kMaxPacketBytes;
    static constexpr int kTaskPriority = 90;

    OSCServer();
    ~OSCServer();
    OSCServer(const OSCServer&) = delete;
    OSCServer& operator=(const OSCServer&) = delete;

    /* Main thread: binds `port` on all interfaces, or on `localAddress` when given ("socket
     * not initialised\n" through the real-time print when that fails), then creates and
     * schedules the receive task "OSCReceiveTask <port>". */
    void setup(int port);
    void setup(int port, const char* localAddress);
    /* Main thread: the first half of setup, binding without creating the task, for a
     * caller that receives with receiveMessageNow before the task runs (so that the queue
     * keeps one producer at a time). 1 bound, 0 not (with the message). */
    int bind(int port, const char* localAddress);
    /* Main thread: creates and schedules the receive task without touching the socket. */
    void createAuxTasks();

    /* Receive task body: messageCheck, then 1 ms pause, until the stop flag is set. */
    static void checkMessages(void* server);
    /* Receiving side: waits up to 20 ms for a datagram and queues its messages. 0 when the
     * wait ended without one, else non-zero. */
    int messageCheck();
    /* As messageCheck with the caller's time-out (negative: no limit). May block. */
    int receiveMessageNow(int timeoutMs);

    /* Taking side, never waits. */
    bool messageWaiting() TARN_NONBLOCKING;
    /* The oldest queued message, removed from the queue; "/error" without arguments when
     * the queue is empty. */
    OSCMessage popMessage() TARN_NONBLOCKING;
    /* As above into `into` (false, `into` untouched, when the queue is empty): a message
     * may take 16 KB, which a caller on a task with a small stack keeps off it this way. */
    bool popMessage(OSCMessage& into) TARN_NONBLOCKING;

    /* Any thread. */
    unsigned long droppedMessages() const TARN_NONBLOCKING { return inQueue.dropped(); }
    unsigned long oversizedMessages() const TARN_NONBLOCKING {
        return oversized.load(std::memory_order_relaxed);
    }
    int getPort() const { return port; }

private:
    int receive(int timeoutMs);

    int port;
    UdpServer udpServer;
    AuxiliaryTask receiveTask;
    char* inBuffer;
    OSCQueue<OSCMessage> inQueue;
    OSCMessage poppedMessage;
    std::atomic<unsigned long> oversized;
};

#endif
