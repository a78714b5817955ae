/* MIDI byte parser: turns the raw byte stream of a MIDI input into channel messages.
 *
 * A port's input task feeds every received byte to `parse`; completed channel messages
 * land in a ring of 100 messages that user code (usually `render`) empties with
 * `popChannelMessage` (a message that finds the ring full is dropped), and, when a callback
 * is installed, each completion also calls it on the input task. System-exclusive bytes are echoed
 * with the real-time print and not stored. There is no running status: every message needs its own
 * status byte.
 */
#ifndef QUELL_API_MIDI_PARSER_H
#define QUELL_API_MIDI_PARSER_H

#include "RealtimeSafe.h"
#include "SpscRing.h"

enum midiMessageType {
    midiNoteOff = 0,
    midiNoteOn,
    midiPolyphonicKeyPressure,
    midiControlChange,
    midiProgramChange,
    midiChannelPressure,
    midiPitchBend,
    midiNone,
    midiAny,
};

constexpr int kMidiMessageTypeCount = midiAny + 1;

/* Status byte (high nibble) and number of data bytes of each message type. */
extern const unsigned char midiMessageStatusBytes[kMidiMessageTypeCount];
extern const int midiMessageNumDataBytes[kMidiMessageTypeCount];

class MidiChannelMessage {
public:
    /* Leaves every field unset. */
    MidiChannelMessage() {}
    /* Sets `type` and its status byte; data bytes and channel stay unset. */
    explicit MidiChannelMessage(midiMessageType type);
    virtual ~MidiChannelMessage() TARN_NONBLOCKING {}

    midiMessageType getType() const TARN_NONBLOCKING { return type; }
    unsigned char getChannel() const TARN_NONBLOCKING { return channel; }
    unsigned char getStatusByte() const TARN_NONBLOCKING { return statusByte; }
    /* index 0 or 1; only the first midiMessageNumDataBytes[getType()] are meaningful. */
    unsigned char getDataByte(unsigned index) const TARN_NONBLOCKING { return dataBytes[index]; }
    int getNumDataBytes() const TARN_NONBLOCKING { return midiMessageNumDataBytes[type]; }

    /* Status byte 0, both data bytes 0, type midiNone. */
    void clear() TARN_NONBLOCKING;

    unsigned char statusByte;
    unsigned char dataBytes[2];
    midiMessageType type;
    unsigned char channel;
};

/* Runs on the port's input task, a real-time task: it must not block either. */
typedef void (*MidiMessageCallback)(MidiChannelMessage message, void* argument) TARN_NONBLOCKING;

class MidiParser {
public:
    static constexpr int kMessageRingSize = 100;

    /* Allocates the ring; starts empty, waiting for a status byte. */
    MidiParser();

    /* Input task: feeds `length` bytes in order. Returns the number of channel messages
     * completed by these bytes. Never waits. */
    int parse(const unsigned char* input, unsigned length) TARN_NONBLOCKING;

    /* Reader (any one thread): takes the oldest waiting message and frees its slot; a
     * cleared message when none waits. Never waits. */
    MidiChannelMessage popChannelMessage() TARN_NONBLOCKING;

    /* Reader or input task: messages waiting in the ring (0 to 99). Never waits. */
    int numAvailableMessages() const TARN_NONBLOCKING;

    /* Before parsing starts: installs the callback and its argument and enables it; a null
     * callback disables it. The callback runs on the input task. */
    void setCallback(MidiMessageCallback newCallback, void* argument);

private:
    void parseByte(unsigned char byte, int& completed) TARN_NONBLOCKING;
    void startMessage(unsigned char byte) TARN_NONBLOCKING;
    void storeDataByte(unsigned char byte, int& completed) TARN_NONBLOCKING;
    void receiveSysexByte(unsigned char byte) TARN_NONBLOCKING;

    // Producer: the input task, which fills the next free slot in place and publishes it
    // when the message is complete. Consumer: the reader (or the callback's delivery). It
    // holds kMessageRingSize - 1 = 99 waiting messages, as many as a ring of 100 slots that
    // tells full from empty by one free slot.
    tarn::SpscRing<MidiChannelMessage> messages;
    // The message being filled: the ring's next free slot, or `overflow` when the ring was
    // full as the message started.
    MidiChannelMessage* filling;
    MidiChannelMessage overflow;
    int receivedDataBytes;
    bool waitingForStatus;
    bool receivingSysex;
    MidiMessageCallback callback;
    bool callbackEnabled;
    void* callbackArgument;
};

#endif
