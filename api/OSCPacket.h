/* OSC packets to and from OSCMessage values.
 *
 * Decoding is one pass over the datagram that checks each element as it builds its
 * message, where the caller says (in place in a queue's slot, for the server). The format's
 * lengths are never trusted: every read is checked against the bytes of its element. A
 * packet is decoded whole or not at all: a bundle with any malformed element, at any depth,
 * yields no message, so a caller that builds in place publishes only once the packet is
 * known good. Encoding goes through the OSC library, whose exceptions end here and become
 * results.
 */
#ifndef QUELL_API_OSC_PACKET_H
#define QUELL_API_OSC_PACKET_H

#include "OSCMessage.h"

#include <cstddef>
#include <memory>

namespace tarn::osc {

/* Bundles nested deeper than this are treated as malformed. */
constexpr int kMaxBundleDepth = 8;
/* The largest packet sent or read. The server reads no more of a datagram, so a longer one
 * would arrive cut, malformed; the client sends nothing longer. */
constexpr int kMaxPacketBytes = 16384;
/* A bundle's "#bundle" and time tag, and the length word before each of its elements. */
constexpr int kBundleHeaderBytes = 16;
constexpr int kBundleElementHeaderBytes = 4;
static_assert(OSCMessage::kCapacity >= kMaxPacketBytes, "every message of a packet fits");

struct DecodeResult {
    bool valid;    // the packet was well formed (an empty packet is valid and holds nothing)
    int delivered; // messages handed to the sink, or built whole in the target's slots
    int oversized; // well-formed messages that did not fit an OSCMessage, dropped
    int unplaced;  // well-formed messages for which the target had no slot
};

/* Where decodePacket builds a packet's messages, in packet order. */
class MessageTarget {
public:
    /* The message to build the next one in, or null when there is no room: that message
     * is then only checked, and counted as unplaced. */
    virtual OSCMessage* slot() = 0;
    /* The message last handed out by `slot` now holds a whole decoded message. (One that
     * did not fit is not reported; its slot is asked for again for the next message.) */
    virtual void filled() = 0;

protected:
    ~MessageTarget() = default;
};

/* Decodes one datagram of `size` bytes into `target`. A negative size or one that is not a
 * multiple of 4 is invalid. Bundle elements come in order, and messages in a bundle carry
 * its time tag. When the result is not valid, the slots filled hold nothing of use. */
DecodeResult decodePacket(const char* data, int size, MessageTarget& target);

using MessageSink = void (*)(const OSCMessage& message, void* user);

/* As above, handing each message to `sink`, and only when the whole packet is well formed
 * (which is checked first, since the sink sees each message as soon as it is built). */
DecodeResult decodePacket(const char* data, int size, MessageSink sink, void* user);

/* Encodes one packet into a buffer of its own: one message, or a bundle of messages. After
 * any error (no room, an overflowed message, a call out of order) `data()` is null and
 * `size()` 0 until `reset`. */
class PacketWriter {
public:
    explicit PacketWriter(size_t capacity);
    ~PacketWriter();
    PacketWriter(const PacketWriter&) = delete;
    PacketWriter& operator=(const PacketWriter&) = delete;

    void reset();
    void beginBundle(uint64_t timeTag = OSCMessage::kImmediate);
    void addMessage(const OSCMessage& message);
    void endBundle();

    const char* data() const;
    int size() const;
    bool failed() const { return failed_; }

private:
    struct Stream;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<Stream> stream_;
    bool failed_;
};

} // namespace tarn::osc

#endif
