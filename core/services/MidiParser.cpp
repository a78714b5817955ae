// MIDI byte parser: channel messages into a ring, system exclusive echoed.

#include "MidiParser.h"

#include <rtdk.h>

#include <span>

const unsigned char midiMessageStatusBytes[kMidiMessageTypeCount] = {
    0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0x00, 0x00,
};
const int midiMessageNumDataBytes[kMidiMessageTypeCount] = {2, 2, 2, 2, 1, 1, 2, 0, 0};

namespace {
constexpr unsigned char kStatusMask = 0xF0;
constexpr unsigned char kChannelMask = 0x0F;
constexpr unsigned char kFirstChannelStatus = 0x80;
constexpr unsigned char kLastChannelStatus = 0xEF;
constexpr unsigned char kSysexStart = 0xF0;
constexpr unsigned char kSysexEnd = 0xF7;

// A message that sets only one data byte keeps the slot's other one: the slots start
// cleared, so that it reads 0 until a two-byte message has used the slot.
MidiChannelMessage clearedMessage() TARN_NONBLOCKING {
    MidiChannelMessage message;
    message.clear();
    return message;
}
} // namespace

MidiChannelMessage::MidiChannelMessage(midiMessageType messageType)
    : statusByte(midiMessageStatusBytes[messageType]), type(messageType) {}

void MidiChannelMessage::clear() {
    statusByte = 0;
    dataBytes[0] = 0;
    dataBytes[1] = 0;
    type = midiNone;
}

MidiParser::MidiParser()
    : messages(kMessageRingSize - 1, clearedMessage()), filling(&overflow),
      overflow(clearedMessage()), receivedDataBytes(0), waitingForStatus(true),
      receivingSysex(false), callback(nullptr), callbackEnabled(false), callbackArgument(nullptr) {}

int MidiParser::parse(const unsigned char* input, unsigned length) {
    int completed = 0;
    for (unsigned i = 0; i < length; ++i)
        parseByte(input[i], completed);
    return completed;
}

void MidiParser::parseByte(unsigned char byte, int& completed) {
    if (waitingForStatus) {
        if (byte >= kFirstChannelStatus && byte <= kLastChannelStatus) {
            startMessage(byte);
        } else if (byte == kSysexStart) {
            waitingForStatus = false;
            receivingSysex = true;
            rt_printf("Receiving sysex\n");
        }
        // Data bytes without a status, and system common and real-time bytes, are dropped.
    } else if (receivingSysex) {
        receiveSysexByte(byte);
    } else {
        storeDataByte(byte, completed);
    }
}

void MidiParser::startMessage(unsigned char byte) {
    int type = midiNoteOff;
    while (midiMessageStatusBytes[type] != (byte & kStatusMask))
        ++type;
    // Full-ring policy: a message that starts while the ring is full is formed aside and
    // dropped unless the reader has made room by the time it is complete.
    std::span<MidiChannelMessage> free = messages.writableRun();
    filling = free.empty() ? &overflow : &free[0];
    filling->type = static_cast<midiMessageType>(type);
    filling->statusByte = midiMessageStatusBytes[type];
    filling->channel = byte & kChannelMask;
    receivedDataBytes = 0;
    waitingForStatus = false;
}

void MidiParser::storeDataByte(unsigned char byte, int& completed) {
    filling->dataBytes[receivedDataBytes] = byte;
    ++receivedDataBytes;
    if (receivedDataBytes < midiMessageNumDataBytes[filling->type])
        return;
    ++completed;
    waitingForStatus = true;
    if (filling != &overflow)
        messages.publish(1);
    else
        (void)messages.tryPush(overflow);
    // Delivering the oldest waiting message keeps callbacks in arrival order even when
    // messages were already waiting in the ring.
    if (callbackEnabled)
        callback(popChannelMessage(), callbackArgument);
}

void MidiParser::receiveSysexByte(unsigned char byte) {
    rt_printf("%c", byte);
    if (byte == kSysexEnd) {
        waitingForStatus = true;
        receivingSysex = false;
        rt_printf("\nCompleted receiving sysex\n");
    }
}

MidiChannelMessage MidiParser::popChannelMessage() {
    MidiChannelMessage message = clearedMessage();
    (void)messages.tryPop(message);
    return message;
}

int MidiParser::numAvailableMessages() const {
    return static_cast<int>(messages.size());
}

void MidiParser::setCallback(MidiMessageCallback newCallback, void* argument) {
    callback = newCallback;
    callbackArgument = argument;
    callbackEnabled = newCallback != nullptr;
}
