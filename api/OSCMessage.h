/* One OSC message as a value: its address, time tag and typed arguments, kept inline.
 *
 * Everything lives inside the object (no heap), so messages are copied into and out of
 * the OSC queues on the audio task without allocating. The address and the argument data
 * share kCapacity bytes, as many as the largest datagram the OSC classes send or read: the
 * inline form of a message is never longer than its encoded form, so every message of such
 * a packet fits. At most kMaxArguments arguments are held. An address or argument that
 * does not fit is refused and marks the message `overflowed`; such a message is never
 * encoded. Copies move only the bytes in use, so a small message copies as fast as it did
 * in a small value. Arguments keep their OSC type tag; typed reads of an argument of
 * another type (or of an index outside the message) return 0, false or null.
 */
#ifndef QUELL_API_OSC_MESSAGE_H
#define QUELL_API_OSC_MESSAGE_H

#include "RealtimeSafe.h"

#include <cstdint>

class OSCMessage {
public:
    static constexpr int kCapacity = 16384;
    static constexpr int kMaxArguments = 32;
    /* The OSC time tag that means "now". */
    static constexpr uint64_t kImmediate = 1;

    /* Address "", no arguments, immediate time tag. */
    OSCMessage() TARN_NONBLOCKING;
    explicit OSCMessage(const char* address) TARN_NONBLOCKING;
    OSCMessage(const OSCMessage& other) noexcept TARN_NONBLOCKING;
    OSCMessage& operator=(const OSCMessage& other) noexcept TARN_NONBLOCKING;

    /* Starts over with `address`, no arguments and the immediate time tag. */
    OSCMessage& init(const char* address) TARN_NONBLOCKING;

    const char* address() const TARN_NONBLOCKING { return data_; }
    /* The type tags of the arguments in order, without the leading ',' (e.g. "iif"). */
    const char* typeTags() const TARN_NONBLOCKING { return tags_; }
    int argumentCount() const TARN_NONBLOCKING { return count_; }
    /* True when the type tags are exactly `tags`. */
    bool hasTypes(const char* tags) const TARN_NONBLOCKING;
    uint64_t timeTag() const TARN_NONBLOCKING { return timeTag_; }
    void setTimeTag(uint64_t tag) TARN_NONBLOCKING { timeTag_ = tag; }
    /* An address or argument did not fit. */
    bool overflowed() const TARN_NONBLOCKING { return overflowed_; }
    /* The bytes of the message in an OSC packet: the padded address, the padded type tags
     * (",", even without arguments) and each argument's padded data. */
    int encodedSize() const TARN_NONBLOCKING;

    /* Appenders; each returns the message so calls chain. */
    OSCMessage& addInt32(int32_t value) TARN_NONBLOCKING;
    OSCMessage& addFloat(float value) TARN_NONBLOCKING;
    OSCMessage& addString(const char* value) TARN_NONBLOCKING;
    /* Tag 'T' or 'F', no data. */
    OSCMessage& addBool(bool value) TARN_NONBLOCKING;
    OSCMessage& addBlob(const void* data, int size) TARN_NONBLOCKING;
    /* The other OSC types, as they arrive from peers: 'h' int64, 't' time tag, 'd' double,
     * 'c' char, 'r' colour and 'm' MIDI (32 bits), 'S' symbol, and the data-less 'N', 'I',
     * '[' and ']'. */
    OSCMessage& addInt64(char tag, uint64_t value) TARN_NONBLOCKING;
    OSCMessage& addDouble(double value) TARN_NONBLOCKING;
    OSCMessage& addWord(char tag, uint32_t value) TARN_NONBLOCKING;
    OSCMessage& addSymbol(const char* value) TARN_NONBLOCKING;
    OSCMessage& addTag(char tag) TARN_NONBLOCKING;

    char type(int index) const TARN_NONBLOCKING;
    int32_t int32Arg(int index) const TARN_NONBLOCKING;
    float floatArg(int index) const TARN_NONBLOCKING;
    /* 's' or 'S'. */
    const char* stringArg(int index) const TARN_NONBLOCKING;
    /* 'T' true, anything else false. */
    bool boolArg(int index) const TARN_NONBLOCKING;
    /* Data of a 'b' argument and its size, or null. */
    const void* blobArg(int index, int* size) const TARN_NONBLOCKING;
    /* 'h' or 't'. */
    uint64_t int64Arg(int index) const TARN_NONBLOCKING;
    double doubleArg(int index) const TARN_NONBLOCKING;
    /* 'c', 'r' or 'm'. */
    uint32_t wordArg(int index) const TARN_NONBLOCKING;

private:
    bool append(char tag, const void* bytes, int size) TARN_NONBLOCKING;
    const char* argData(int index, char a, char b = 0) const TARN_NONBLOCKING;
    int argumentBytes(int index) const TARN_NONBLOCKING;

    uint64_t timeTag_;
    uint16_t used_;
    uint16_t offsets_[kMaxArguments];
    uint8_t count_;
    bool overflowed_;
    char tags_[kMaxArguments + 1];
    char data_[kCapacity];
};

#endif
