// MIDI byte parser: channel messages into a ring, system exclusive echoed.

#include "MidiParser.h"

#include <rtdk.h>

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
constexpr int kMaxDataBytes = 2;

int nextSlot(int position) TARN_NONBLOCKING {
    return position + 1 == MidiParser::kMessageRingSize ? 0 : position + 1;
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
    : messages(kMessageRingSize), writePosition(0), readPosition(0), receivedDataBytes(0),
      waitingForStatus(true), receivingSysex(false), callback(nullptr), callbackEnabled(false),
      callbackArgument(nullptr) {
    // A default-constructed message has no type: marking every slot empty makes a pop of a
    // slot that never held a message yield a cleared one.
    for (MidiChannelMessage& slot : messages)
        slot.clear();
}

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
    MidiChannelMessage& slot = messages[writePosition.load(std::memory_order_relaxed)];
    slot.type = static_cast<midiMessageType>(type);
    slot.statusByte = midiMessageStatusBytes[type];
    slot.channel = byte & kChannelMask;
    receivedDataBytes = 0;
    waitingForStatus = false;
}

void MidiParser::storeDataByte(unsigned char byte, int& completed) {
    int position = writePosition.load(std::memory_order_relaxed);
    MidiChannelMessage& slot = messages[position];
    // A reader that pops the slot being filled marks it midiNone, which has no data bytes:
    // the bound keeps the stores inside the slot and ends that message at its next byte.
    if (receivedDataBytes < kMaxDataBytes)
        slot.dataBytes[receivedDataBytes] = byte;
    ++receivedDataBytes;
    if (receivedDataBytes < midiMessageNumDataBytes[slot.type])
        return;
    ++completed;
    waitingForStatus = true;
    writePosition.store(nextSlot(position), std::memory_order_release);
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
    int position = readPosition.load(std::memory_order_relaxed);
    MidiChannelMessage& slot = messages[position];
    MidiChannelMessage message = slot;
    if (message.type == midiNone)
        message.clear();
    slot.type = midiNone;
    slot.statusByte = 0;
    readPosition.store(nextSlot(position), std::memory_order_release);
    return message;
}

int MidiParser::numAvailableMessages() const {
    int waiting = writePosition.load(std::memory_order_acquire) -
                  readPosition.load(std::memory_order_relaxed);
    return waiting < 0 ? waiting + kMessageRingSize : waiting;
}

void MidiParser::setCallback(MidiMessageCallback newCallback, void* argument) {
    callback = newCallback;
    callbackArgument = argument;
    callbackEnabled = newCallback != nullptr;
}
