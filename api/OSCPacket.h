/* OSC packets to and from OSCMessage values.
 *
 * The OSC library behind these calls reports malformed input by throwing; its exceptions
 * end here and become results. A packet is decoded whole or not at all: a bundle with any
 * malformed element, at any depth, yields no message.
 */
#ifndef TARN_OSC_PACKET_H
#define TARN_OSC_PACKET_H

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
    int delivered; // messages handed to the sink
    int oversized; // well-formed messages that did not fit an OSCMessage, dropped
};

using MessageSink = void (*)(const OSCMessage& message, void* user);

/* Decodes one datagram of `size` bytes. A negative size or one that is not a multiple of 4
 * is invalid. When the whole packet is well formed, hands each message to `sink` in packet
 * order (bundle elements in order, messages in a bundle carrying its time tag). */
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
