// OSC packets through oscpack. Every oscpack call that can throw is made inside a
// try block in this file.

#include "OSCPacket.h"

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <exception>

namespace tarn::osc {
namespace {

// Copies one received message's arguments; false when a type is unknown. Throws what
// oscpack throws for malformed arguments.
bool convertArguments(const ::osc::ReceivedMessage& in, OSCMessage& out) {
    // Arguments are appended in wire order to a message that walkMessage has already initialised.
    // The As... accessors check the type tag and throw on a mismatch; the handler in walkPacket
    // catches that.
    for (auto arg = in.ArgumentsBegin(); arg != in.ArgumentsEnd(); ++arg) {
        char tag = arg->TypeTag();
        switch (tag) {
        case 'i':
            out.addInt32(arg->AsInt32());
            break;
        case 'f':
            out.addFloat(arg->AsFloat());
            break;
        case 's':
            out.addString(arg->AsString());
            break;
        case 'S':
            out.addSymbol(arg->AsSymbol());
            break;
        case 'b': {
            const void* data = nullptr;
            ::osc::osc_bundle_element_size_t size = 0;
            // AsBlob hands back a pointer into the packet itself, so the bytes must be added while
            // the packet is still there.
            arg->AsBlob(data, size);
            out.addBlob(data, static_cast<int>(size));
            break;
        }
        // These tags carry no argument data in OSC; the tag is the whole value. Array brackets are
        // kept as flat markers, so nesting survives without a tree.
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            out.addTag(tag);
            break;
        case 'h':
            // 'h' and 't' share one unsigned 64-bit store; the writer casts 'h' back to signed, so
            // negative values keep their bits.
            out.addInt64('h', static_cast<uint64_t>(arg->AsInt64()));
            break;
        case 't':
            out.addInt64('t', arg->AsTimeTag());
            break;
        case 'd':
            out.addDouble(arg->AsDouble());
            break;
        case 'c':
            // Going through unsigned char stops sign extension where char is signed: byte 0xE9
            // becomes 0x000000E9, not 0xFFFFFFE9.
            out.addWord('c', static_cast<uint32_t>(static_cast<unsigned char>(arg->AsChar())));
            break;
        case 'r':
            out.addWord('r', arg->AsRgbaColor());
            break;
        case 'm':
            out.addWord('m', arg->AsMidiMessage());
            break;
        default:
            // Without knowing the type, the argument's length is unknown too, so the whole packet
            // is refused rather than one argument skipped.
            return false;
        }
    }
    return true;
}

// State carried through the recursion of one packet. With emit false the walk only checks; with
// emit true it also calls the sink and counts. The scratch message is reused for each message, so
// its content lasts only until the next one is converted.
struct Walk {
    bool emit;
    MessageSink sink;
    void* user;
    DecodeResult result;
    OSCMessage scratch;
};

// Returns false only for a malformed message, which makes the whole packet invalid. A well-formed
// message that does not fit is no fault: it is counted as oversized and the walk goes on.
bool walkMessage(const ::osc::ReceivedMessage& message, uint64_t timeTag, Walk& walk) {
    if (message.AddressPattern()[0] != '/')
        return false;
    walk.scratch.init(message.AddressPattern());
    walk.scratch.setTimeTag(timeTag);
    if (!convertArguments(message, walk.scratch))
        return false;
    // The checking pass leaves before the counters, so the result counts each message once
    // although it is walked twice.
    if (!walk.emit)
        return true;
    if (walk.scratch.overflowed()) {
        ++walk.result.oversized;
        return true;
    }
    walk.sink(walk.scratch, walk.user);
    ++walk.result.delivered;
    return true;
}

// The outermost bundle has depth 1, so kMaxBundleDepth levels pass and one more fails. The limit
// bounds the recursion, whose depth the packet's content decides. A message gets the time tag of
// the bundle directly around it.
bool walkBundle(const ::osc::ReceivedBundle& bundle, int depth, Walk& walk) {
    if (depth > kMaxBundleDepth)
        return false;
    uint64_t timeTag = bundle.TimeTag();
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        bool ok = element->IsBundle()
                      ? walkBundle(::osc::ReceivedBundle(*element), depth + 1, walk)
                      : walkMessage(::osc::ReceivedMessage(*element), timeTag, walk);
        if (!ok)
            return false;
    }
    return true;
}

// The oscpack constructors and iterators validate as they go and throw, so both the wrapping and
// the walk sit inside the try; a throw at any depth ends the pass as false.
bool walkPacket(const char* data, int size, Walk& walk) {
    try {
        ::osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle())
            return walkBundle(::osc::ReceivedBundle(packet), 1, walk);
        // A message outside a bundle has no time tag of its own and is marked immediate.
        return walkMessage(::osc::ReceivedMessage(packet), OSCMessage::kImmediate, walk);
    } catch (...) {
        return false;
    }
}

} // namespace

DecodeResult decodePacket(const char* data, int size, MessageSink sink, void* user) {
    DecodeResult invalid{false, 0, 0};
    // OSC packets are a multiple of four bytes long. A null pointer is accepted only with size 0,
    // which is a valid packet with nothing in it.
    if (size < 0 || size % 4 != 0 || (size > 0 && data == nullptr))
        return invalid;
    if (size == 0)
        return DecodeResult{true, 0, 0};
    // One pass to check the whole packet, then one to deliver: a fault late in a bundle
    // must not leave its earlier messages delivered.
    Walk walk{false, sink, user, {true, 0, 0}, OSCMessage()};
    if (!walkPacket(data, size, walk))
        return invalid;
    walk.emit = true;
    if (!walkPacket(data, size, walk))
        return invalid;
    return walk.result;
}

// Holds the oscpack stream behind an incomplete type, so users of PacketWriter need no oscpack
// headers.
struct PacketWriter::Stream {
    Stream(char* buffer, size_t capacity) : stream(buffer, capacity) {}
    ::osc::OutboundPacketStream stream;
};

// The stream writes into buffer_, so buffer_ has to be declared ahead of stream_: members are
// initialised in declaration order, and the stream takes the pointer here.
PacketWriter::PacketWriter(size_t capacity)
    : buffer_(std::make_unique<char[]>(capacity)),
      stream_(std::make_unique<Stream>(buffer_.get(), capacity)), failed_(false) {}

// Defaulted here because destroying the unique_ptr needs the complete Stream type.
PacketWriter::~PacketWriter() = default;

// The only way out of the failed state; it also drops whatever a failed call left half written.
void PacketWriter::reset() {
    stream_->stream.Clear();
    failed_ = false;
}

// After a failure the writing calls do nothing until reset, so a caller can write a whole packet
// and check data() once at the end.
void PacketWriter::beginBundle(uint64_t timeTag) {
    if (failed_)
        return;
    try {
        stream_->stream << ::osc::BeginBundle(timeTag);
    } catch (...) {
        failed_ = true;
    }
}

// Closing a bundle that was never opened makes oscpack throw, which fails the packet like a full
// buffer does.
void PacketWriter::endBundle() {
    if (failed_)
        return;
    try {
        stream_->stream << ::osc::EndBundle;
    } catch (...) {
        failed_ = true;
    }
}

void PacketWriter::addMessage(const OSCMessage& message) {
    if (failed_)
        return;
    // An overflowed message is incomplete, so it fails the whole packet instead of being sent
    // short.
    if (message.overflowed()) {
        failed_ = true;
        return;
    }
    try {
        ::osc::OutboundPacketStream& out = stream_->stream;
        out << ::osc::BeginMessage(message.address());
        for (int i = 0; i < message.argumentCount(); ++i) {
            char tag = message.type(i);
            switch (tag) {
            case 'i':
                out << static_cast<::osc::int32>(message.int32Arg(i));
                break;
            case 'f':
                out << message.floatArg(i);
                break;
            case 's':
                out << message.stringArg(i);
                break;
            case 'S':
                out << ::osc::Symbol(message.stringArg(i));
                break;
            case 'b': {
                int size = 0;
                const void* data = message.blobArg(i, &size);
                out << ::osc::Blob(data, static_cast<::osc::osc_bundle_element_size_t>(size));
                break;
            }
            case 'T':
            case 'F':
                // oscpack writes a bool as the bare tag T or F, with no data.
                out << (tag == 'T');
                break;
            case 'N':
                out << ::osc::OscNil;
                break;
            case 'I':
                out << ::osc::Infinitum;
                break;
            case '[':
                out << ::osc::BeginArray;
                break;
            case ']':
                out << ::osc::EndArray;
                break;
            case 'h':
                out << static_cast<::osc::int64>(message.int64Arg(i));
                break;
            case 't':
                out << ::osc::TimeTag(message.int64Arg(i));
                break;
            case 'd':
                out << message.doubleArg(i);
                break;
            case 'c':
                out << static_cast<char>(message.wordArg(i));
                break;
            case 'r':
                out << ::osc::RgbaColor(message.wordArg(i));
                break;
            case 'm':
                out << ::osc::MidiMessage(message.wordArg(i));
                break;
            }
        }
        out << ::osc::EndMessage;
    } catch (...) {
        // The message may be cut off in the middle here; failed_ keeps data() and size() from
        // exposing it.
        failed_ = true;
    }
}

// Null until every opened bundle has been closed, and after any failure. The pointer leads into
// the writer's own buffer, so reset and further writes change what it shows.
const char* PacketWriter::data() const {
    return failed_ || !stream_->stream.IsReady() ? nullptr : stream_->stream.Data();
}

int PacketWriter::size() const {
    return failed_ || !stream_->stream.IsReady() ? 0 : static_cast<int>(stream_->stream.Size());
}

} // namespace tarn::osc
