// OSC client: immediate sends and a bounded queue flushed in bundles by the send task.

#include "OSCClient.h"

#include "Tarn.h"

#include <cstdio>
#include <unistd.h>

namespace {
constexpr unsigned kPassPauseUs = 1000;
} // namespace

OSCMessageFactory& OSCMessageFactory::to(const char* address) TARN_NONBLOCKING {
    message.init(address);
    return *this;
}

OSCMessageFactory& OSCMessageFactory::add(const char* value) TARN_NONBLOCKING {
    message.addString(value);
    return *this;
}

OSCMessageFactory& OSCMessageFactory::add(int value) TARN_NONBLOCKING {
    message.addInt32(value);
    return *this;
}

OSCMessageFactory& OSCMessageFactory::add(float value) TARN_NONBLOCKING {
    message.addFloat(value);
    return *this;
}

OSCMessageFactory& OSCMessageFactory::add(bool value) TARN_NONBLOCKING {
    message.addBool(value);
    return *this;
}

OSCMessageFactory& OSCMessageFactory::add(void* data, int size) TARN_NONBLOCKING {
    message.addBlob(data, size);
    return *this;
}

OSCClient::OSCClient()
    : address(nullptr), port(0), sendTask(nullptr), outQueue(kQueueCapacity),
      writer(kPacketCapacity), outBuffer(nullptr) {}

OSCClient::~OSCClient() = default;

void OSCClient::setup(int newPort, const char* newAddress, bool scheduleTask) {
    address = newAddress;
    port = newPort;
    udpClient.setServer(newAddress);
    udpClient.setPort(newPort);
    if (scheduleTask)
        createAuxTasks();
}

void OSCClient::createAuxTasks() {
    char name[64];
    std::snprintf(name, sizeof(name), "OSCSendTask %i", port);
    sendTask = Tarn_createAuxiliaryTask(&OSCClient::sendQueue, kTaskPriority, name, this, true);
}

void OSCClient::sendQueue(void* client) {
    auto* self = static_cast<OSCClient*>(client);
    while (!Tarn_shouldStop()) {
        self->queueSend();
        usleep(kPassPauseUs);
    }
}

namespace {
// The bytes a message adds to a bundle.
int bundleElementBytes(const OSCMessage& message) TARN_NONBLOCKING {
    return tarn::osc::kBundleElementHeaderBytes + message.encodedSize();
}
} // namespace

bool OSCClient::queueMessage(const OSCMessage& message) TARN_NONBLOCKING {
    if (message.overflowed() ||
        tarn::osc::kBundleHeaderBytes + bundleElementBytes(message) > kPacketCapacity)
        return false;
    return outQueue.tryPush(message);
}

void OSCClient::queueSend() {
    bool holding = outQueue.tryPop(sending);
    while (holding)
        sendBundleFrom(holding);
}

// Sends `sending` and the queued messages after it in one bundle, as many as fit; on return
// `holding` says whether `sending` holds the first message that did not.
void OSCClient::sendBundleFrom(bool& holding) {
    writer.reset();
    writer.beginBundle(OSCMessage::kImmediate);
    int room = kPacketCapacity - tarn::osc::kBundleHeaderBytes;
    // queueMessage let in only messages that fit a bundle alone, so the first one fits.
    do {
        writer.addMessage(sending);
        room -= bundleElementBytes(sending);
        holding = outQueue.tryPop(sending);
    } while (holding && bundleElementBytes(sending) <= room);
    writer.endBundle();
    sendWriterPacket();
}

int OSCClient::sendMessageNow(const OSCMessage& message) {
    writer.reset();
    writer.addMessage(message);
    if (writer.failed()) {
        outBuffer = nullptr;
        return kEncodingFailed;
    }
    return sendWriterPacket();
}

int OSCClient::sendWriterPacket() {
    outBuffer = writer.data();
    return udpClient.send(const_cast<char*>(outBuffer), writer.size());
}
