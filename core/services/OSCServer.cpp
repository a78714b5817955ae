// OSC server: a receive task that decodes datagrams into the bounded message queue.

#include "OSCServer.h"

#include "OSCPacket.h"
#include "Tarn.h"

#include <rtdk.h>

#include <cstdio>
#include <unistd.h>

namespace {
// Bounds the wait for a datagram in each pass, so the receive loop gets back to the stop flag.
constexpr int kTaskWaitMs = 20;
constexpr unsigned kPassPauseUs = 1000;
constexpr char kErrorAddress[] = "/error";
} // namespace

OSCServer::OSCServer()
    : port(0), receiveTask(nullptr), inBuffer(new char[kInBufferSize]), inQueue(kQueueCapacity),
      oversized(0) {}

OSCServer::~OSCServer() {
    delete[] inBuffer;
}

void OSCServer::setup(int newPort) {
    setup(newPort, nullptr);
}

// The socket is bound before the task that reads it is created. A caller that must receive on its
// own thread first can call bind and createAuxTasks separately.
void OSCServer::setup(int newPort, const char* localAddress) {
    bind(newPort, localAddress);
    createAuxTasks();
}

int OSCServer::bind(int newPort, const char* localAddress) {
    port = newPort;
    // Zero from init means failure here, and the caller gets that same value back.
    int bound = udpServer.init(newPort, localAddress);
    if (bound == 0)
        rt_printf("socket not initialised\n");
    return bound;
}

void OSCServer::createAuxTasks() {
    char name[64];
    // The port keeps the task names of servers on different ports apart.
    std::snprintf(name, sizeof(name), "OSCReceiveTask %i", port);
    receiveTask =
        Tarn_createAuxiliaryTask(&OSCServer::checkMessages, kTaskPriority, name, this, false);
    // Started here, off the audio task, so that no later schedule has to create the thread.
    if (receiveTask && Tarn_startAuxiliaryTask(receiveTask) == 0)
        Tarn_scheduleAuxiliaryTask(receiveTask);
}

void OSCServer::checkMessages(void* server) {
    auto* self = static_cast<OSCServer*>(server);
    while (!Tarn_shouldStop()) {
        self->messageCheck();
        usleep(kPassPauseUs);
    }
}

int OSCServer::messageCheck() {
    return receive(kTaskWaitMs);
}

// Receives on the calling thread. It shares inBuffer and the queue's filling side with the receive
// task, so the two must not run at once.
int OSCServer::receiveMessageNow(int timeoutMs) {
    return receive(timeoutMs);
}

namespace {
// Builds each message in the queue's next free slot, unseen by the taking side until the
// whole packet has been decoded.
class QueueSlots final : public tarn::osc::MessageTarget {
public:
    explicit QueueSlots(OSCQueue<OSCMessage>& queue) : queue_(queue) {}
    // filled_ is the offset past the messages already built: a packet of three uses offsets 0, 1
    // and 2, and is then published with a count of 3.
    OSCMessage* slot() override { return queue_.freeSlot(filled_); }
    void filled() override { ++filled_; }
    size_t count() const { return filled_; }

private:
    OSCQueue<OSCMessage>& queue_;
    size_t filled_ = 0;
};
} // namespace

// Returns 0 when the wait reports nothing ready and 1 once a read was made, even if the packet did
// not decode.
int OSCServer::receive(int timeoutMs) {
    if (udpServer.waitUntilReady(true, timeoutMs) == 0)
        return 0;
    int size = udpServer.read(inBuffer, kMaxDatagram, false);
    QueueSlots slots(inQueue);
    tarn::osc::DecodeResult result = tarn::osc::decodePacket(inBuffer, size, slots);
    // Leaving before publish drops the whole packet, including messages already built in free
    // slots.
    if (!result.valid)
        return 1;
    inQueue.publish(slots.count(), static_cast<unsigned long>(result.unplaced));
    if (result.oversized)
        oversized.fetch_add(static_cast<unsigned long>(result.oversized),
                            std::memory_order_relaxed);
    return 1;
}

bool OSCServer::messageWaiting() TARN_NONBLOCKING {
    return !inQueue.empty();
}

// An empty queue yields a message addressed "/error". The result passes through the poppedMessage
// member, so calls must not overlap; the other overload reports emptiness by its return value
// instead.
OSCMessage OSCServer::popMessage() TARN_NONBLOCKING {
    if (!inQueue.tryPop(poppedMessage))
        poppedMessage.init(kErrorAddress);
    return poppedMessage;
}

bool OSCServer::popMessage(OSCMessage& into) TARN_NONBLOCKING {
    return inQueue.tryPop(into);
}
