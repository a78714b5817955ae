// OSC packets through oscpack. Every oscpack call that can throw is made inside a
// try block in this file.

#include "OSCPacket.h"

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <exception>

namespace tarn::osc {
namespace {

// The bytes one message occupies in the datagram.
struct Extent {
    const char* begin;
    const char* end;
    bool holdsString(const char* p) const {
        return p >= begin && p < end && std::memchr(p, '\0', size_t(end - p)) != nullptr;
    }
    bool holdsBytes(const void* p, long size) const {
        const char* c = static_cast<const char*>(p);
        return size >= 0 && c >= begin && c <= end && size <= end - c;
    }
};

// Copies one received message's arguments; false when a type is unknown or an argument
// reaches outside the message (oscpack does not check every blob length against it).
// Throws what oscpack throws for malformed arguments.
bool convertArguments(const ::osc::ReceivedMessage& in, const Extent& extent, OSCMessage& out) {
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
        case 'S': {
            const char* text = tag == 's' ? arg->AsString() : arg->AsSymbol();
            if (!extent.holdsString(text))
                return false;
            if (tag == 's')
                out.addString(text);
            else
                out.addSymbol(text);
            break;
        }
        case 'b': {
            const void* data = nullptr;
            ::osc::osc_bundle_element_size_t size = 0;
            arg->AsBlob(data, size);
            if (!extent.holdsBytes(data, static_cast<long>(size)))
                return false;
            out.addBlob(data, static_cast<int>(size));
            break;
        }
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            out.addTag(tag);
            break;
        case 'h':
            out.addInt64('h', static_cast<uint64_t>(arg->AsInt64()));
            break;
        case 't':
            out.addInt64('t', arg->AsTimeTag());
            break;
        case 'd':
            out.addDouble(arg->AsDouble());
            break;
        case 'c':
            out.addWord('c', static_cast<uint32_t>(static_cast<unsigned char>(arg->AsChar())));
            break;
        case 'r':
            out.addWord('r', arg->AsRgbaColor());
            break;
        case 'm':
            out.addWord('m', arg->AsMidiMessage());
            break;
        default:
            return false;
        }
    }
    return true;
}

// The structure of a packet checked before oscpack reads it: oscpack trusts the lengths it
// finds (a blob's, a string's padding) and can read past the end of a crafted datagram.
uint32_t bigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

// An OSC string at p: its bytes up to a terminating zero, padded with zeros to four, inside
// end.
const char* skipString(const char* p, const char* end) {
    const void* zero = std::memchr(p, '\0', size_t(end - p));
    if (!zero)
        return nullptr;
    size_t length = size_t(static_cast<const char*>(zero) - p) + 1;
    size_t padded = (length + 3) & ~size_t(3);
    if (padded > size_t(end - p))
        return nullptr;
    // The padding is zeros, as the format has it; oscpack looks for the end of a string by
    // its padding, so anything else would make the two disagree on where the string ends.
    for (size_t i = length; i < padded; ++i) {
        if (p[i] != '\0')
            return nullptr;
    }
    return p + padded;
}

bool messageWellFormed(const char* p, const char* end) {
    const char* tags = skipString(p, end);
    if (!tags || *p != '/')
        return false;
    if (tags == end)
        return true; // no type tags: no arguments
    const char* args = skipString(tags, end);
    if (!args || *tags != ',')
        return false;
    for (const char* tag = tags + 1; *tag; ++tag) {
        size_t left = size_t(end - args);
        switch (*tag) {
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm':
            if (left < 4)
                return false;
            args += 4;
            break;
        case 'h':
        case 't':
        case 'd':
            if (left < 8)
                return false;
            args += 8;
            break;
        case 's':
        case 'S':
            args = skipString(args, end);
            if (!args)
                return false;
            break;
        case 'b': {
            if (left < 4)
                return false;
            uint32_t size = bigEndian32(args);
            uint64_t padded = (uint64_t(size) + 3) & ~uint64_t(3);
            if (size > 0x7fffffffu || padded > left - 4)
                return false;
            args += 4 + padded;
            break;
        }
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            break;
        default:
            return false;
        }
    }
    return true;
}

bool elementWellFormed(const char* p, const char* end, int depth) {
    size_t size = size_t(end - p);
    if (size == 0 || size % 4 != 0)
        return false;
    if (*p != '#')
        return messageWellFormed(p, end);
    if (depth > kMaxBundleDepth || size < 16 || std::memcmp(p, "#bundle\0", 8) != 0)
        return false;
    for (const char* at = p + 16; at < end;) {
        if (size_t(end - at) < 4)
            return false;
        uint32_t length = bigEndian32(at);
        at += 4;
        if (length == 0 || length % 4 != 0 || length > size_t(end - at))
            return false;
        if (!elementWellFormed(at, at + length, depth + 1))
            return false;
        at += length;
    }
    return true;
}

struct Walk {
    bool emit;
    MessageSink sink;
    void* user;
    DecodeResult result;
    OSCMessage scratch;
};

bool walkMessage(const ::osc::ReceivedMessage& message, const Extent& extent, uint64_t timeTag,
                 Walk& walk) {
    if (!extent.holdsString(message.AddressPattern()) || message.AddressPattern()[0] != '/')
        return false;
    walk.scratch.init(message.AddressPattern());
    walk.scratch.setTimeTag(timeTag);
    if (!convertArguments(message, extent, walk.scratch))
        return false;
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

bool walkBundle(const ::osc::ReceivedBundle& bundle, int depth, Walk& walk) {
    if (depth > kMaxBundleDepth)
        return false;
    uint64_t timeTag = bundle.TimeTag();
    for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element) {
        Extent extent{element->Contents(), element->Contents() + element->Size()};
        bool ok = element->IsBundle()
                      ? walkBundle(::osc::ReceivedBundle(*element), depth + 1, walk)
                      : walkMessage(::osc::ReceivedMessage(*element), extent, timeTag, walk);
        if (!ok)
            return false;
    }
    return true;
}

bool walkPacket(const char* data, int size, Walk& walk) {
    try {
        ::osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle())
            return walkBundle(::osc::ReceivedBundle(packet), 1, walk);
        return walkMessage(::osc::ReceivedMessage(packet), Extent{data, data + size},
                           OSCMessage::kImmediate, walk);
    } catch (...) {
        return false;
    }
}

} // namespace

DecodeResult decodePacket(const char* data, int size, MessageSink sink, void* user) {
    DecodeResult invalid{false, 0, 0};
    if (size < 0 || size % 4 != 0 || (size > 0 && data == nullptr))
        return invalid;
    if (size == 0)
        return DecodeResult{true, 0, 0};
    // One pass to check the whole packet, then one to deliver: a fault late in a bundle
    // must not leave its earlier messages delivered.
    if (!elementWellFormed(data, data + size, 1))
        return invalid;
    Walk walk{false, sink, user, {true, 0, 0}, OSCMessage()};
    if (!walkPacket(data, size, walk))
        return invalid;
    walk.emit = true;
    if (!walkPacket(data, size, walk))
        return invalid;
    return walk.result;
}

struct PacketWriter::Stream {
    Stream(char* buffer, size_t capacity) : stream(buffer, capacity) {}
    ::osc::OutboundPacketStream stream;
};

PacketWriter::PacketWriter(size_t capacity)
    : buffer_(std::make_unique<char[]>(capacity)),
      stream_(std::make_unique<Stream>(buffer_.get(), capacity)), failed_(false) {}

PacketWriter::~PacketWriter() = default;

void PacketWriter::reset() {
    stream_->stream.Clear();
    failed_ = false;
}

void PacketWriter::beginBundle(uint64_t timeTag) {
    if (failed_)
        return;
    try {
        stream_->stream << ::osc::BeginBundle(timeTag);
    } catch (...) {
        failed_ = true;
    }
}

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
        failed_ = true;
    }
}

const char* PacketWriter::data() const {
    return failed_ || !stream_->stream.IsReady() ? nullptr : stream_->stream.Data();
}

int PacketWriter::size() const {
    return failed_ || !stream_->stream.IsReady() ? 0 : static_cast<int>(stream_->stream.Size());
}

} // namespace tarn::osc
