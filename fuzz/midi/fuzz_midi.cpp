// The MIDI byte parser: a byte stream fed in chunks whose size the first byte chooses,
// with the reader taking messages between chunks or a callback taking each one. Every
// message that comes out must be a well-formed channel message.
#include "FuzzSupport.h"
#include "MidiParser.h"

namespace {

void checkMessage(const MidiChannelMessage& m) {
    fuzz::require(m.getType() >= midiNoteOff && m.getType() <= midiPitchBend,
                  "a channel message type");
    fuzz::require(m.getStatusByte() == midiMessageStatusBytes[m.getType()],
                  "status byte of its type");
    fuzz::require(m.getChannel() < 16, "channel 0 to 15");
}

int delivered = 0;

void onMessage(MidiChannelMessage message, void*) TARN_NONBLOCKING {
    // The checks only abort.
    TARN_UNCHECKED_BEGIN
    checkMessage(message);
    TARN_UNCHECKED_END
    ++delivered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned chunk = 1 + (data[0] & 0x3F);
    const bool useCallback = data[0] & 0x40;
    const bool popBetweenChunks = data[0] & 0x80;
    ++data;
    --size;

    MidiParser parser;
    if (useCallback)
        parser.setCallback(onMessage, nullptr);
    delivered = 0;
    int completed = 0;
    for (size_t at = 0; at < size; at += chunk) {
        unsigned length = unsigned(size - at < chunk ? size - at : chunk);
        completed += parser.parse(data + at, length);
        int waiting = parser.numAvailableMessages();
        fuzz::require(waiting >= 0 && waiting < MidiParser::kMessageRingSize, "0 to 99 waiting");
        if (popBetweenChunks || useCallback) {
            while (parser.numAvailableMessages() > 0)
                checkMessage(parser.popChannelMessage());
        }
    }
    fuzz::require(parser.parse(data, 0) == 0, "an empty feed completes nothing");
    if (useCallback)
        fuzz::require(delivered == completed, "the callback sees every completed message");
    while (parser.numAvailableMessages() > 0)
        checkMessage(parser.popChannelMessage());
    return 0;
}
