#include "board/MidiFramer.h"

namespace sim {

namespace {

constexpr uint8_t kExclusive = 0xF0, kEndOfExclusive = 0xF7, kFirstRealTime = 0xF8;

// Bytes of the message a status byte starts, itself included (0: none it can start).
size_t messageBytes(uint8_t status) {
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3; // program change, channel pressure: one data byte
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF6: // tune request
        return 1;
    default:
        return 0;
    }
}

} // namespace

void MidiFramer::feed(const uint8_t* bytes, size_t size,
                      const std::function<void(const MidiMessage&)>& complete) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= kFirstRealTime) {
            MidiMessage single;
            single.size = 1;
            single.bytes[0] = b;
            complete(single);
            continue;
        }
        if (exclusive_ && b < 0x80) {
            overflow_ = overflow_ || message_.size == kMaxMessageBytes;
            if (!overflow_)
                message_.bytes[message_.size++] = b;
            continue;
        }
        if (b == kEndOfExclusive) {
            if (exclusive_ && !overflow_ && message_.size < kMaxMessageBytes) {
                message_.bytes[message_.size++] = b;
                complete(message_);
            }
            exclusive_ = false;
            message_.size = 0;
            continue;
        }
        if (b & 0x80) { // any other status ends what was being formed
            exclusive_ = b == kExclusive;
            overflow_ = false;
            running_ = b < 0xF0 ? b : 0;
            expected_ = messageBytes(b);
            message_.bytes[0] = b;
            message_.size = exclusive_ || expected_ > 0 ? 1 : 0;
        } else if (message_.size > 0) {
            message_.bytes[message_.size++] = b;
        } else if (running_) {
            expected_ = messageBytes(running_);
            message_.bytes[0] = running_;
            message_.bytes[1] = b;
            message_.size = 2;
        } else {
            continue; // no status for it
        }
        if (!exclusive_ && message_.size > 0 && message_.size == expected_) {
            complete(message_);
            message_.size = 0;
        }
    }
}

} // namespace sim
