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

bool OSCClient::queueMessage(const OSCMessage& message) TARN_NONBLOCKING {
    return outQueue.tryPush(message);
}

void OSCClient::queueSend() {
    if (outQueue.empty())
        return;
    writer.reset();
    writer.beginBundle(OSCMessage::kImmediate);
    while (outQueue.tryPop(sending))
        writer.addMessage(sending);
    writer.endBundle();
    sendWriterPacket();
}

int OSCClient::sendMessageNow(const OSCMessage& message) {
    writer.reset();
    writer.addMessage(message);
    return sendWriterPacket();
}

int OSCClient::sendWriterPacket() {
    outBuffer = writer.data();
    return udpClient.send(const_cast<char*>(outBuffer), writer.size());
}
