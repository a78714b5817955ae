// OSC packets: decoded here in one checking pass, encoded through oscpack (every oscpack
// call that can throw is made inside a try block).

#include "OSCPacket.h"

#include <oscpack/osc/OscException.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cstring>
#include <exception>

namespace tarn::osc {
namespace {

// Going through unsigned char keeps bytes of 0x80 and above from being sign-extended in the
// shifts. Bytes 00 00 01 02 give 258 on a host of either byte order.
uint32_t bigEndian32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

uint64_t bigEndian64(const char* p) {
    return (uint64_t(bigEndian32(p)) << 32) | bigEndian32(p + 4);
}

// The bytes of one element, read front to back; a read that would pass the end fails.
class Cursor {
public:
    Cursor(const char* begin, const char* end) : at_(begin), end_(end) {}
    bool atEnd() const { return at_ == end_; }
    size_t left() const { return size_t(end_ - at_); }

    // `size` bytes, or null when fewer are left.
    const char* bytes(size_t size) {
        // Comparing with what is left, before moving at_, keeps at_ from passing end_ even for a
        // huge size taken from the packet.
        if (size > left())
            return nullptr;
        const char* start = at_;
        at_ += size;
        return start;
    }

    // An OSC string: its bytes up to a terminating zero, padded with zeros to four. The
    // padding must be zeros, as the format has it, so that every reader ends the string
    // where this one does.
    const char* string() {
        const void* zero = std::memchr(at_, '\0', left());
        if (!zero)
            return nullptr;
        size_t length = size_t(static_cast<const char*>(zero) - at_) + 1;
        // The length includes the zero: "/abc" has length 5 and takes 8 bytes, so three more zeros
        // are checked. The test against left() must come first, since the loop reads up to
        // `padded`.
        size_t padded = (length + 3) & ~size_t(3);
        if (padded > left())
            return nullptr;
        for (size_t i = length; i < padded; ++i) {
            if (at_[i] != '\0')
                return nullptr;
        }
        return bytes(padded);
    }

private:
    const char* at_;
    const char* end_;
};

void appendWord(char tag, uint32_t word, OSCMessage& out) {
    if (tag == 'i') {
        out.addInt32(static_cast<int32_t>(word));
    } else if (tag == 'f') {
        // The word is already in host order, so copying its bits gives the float; a numeric
        // conversion would change the value.
        float value;
        std::memcpy(&value, &word, sizeof(value));
        out.addFloat(value);
    } else {
        // A character travels in a 32-bit word; only its low byte is the character.
        out.addWord(tag, tag == 'c' ? (word & 0xffu) : word);
    }
}

void appendDoubleWord(char tag, uint64_t word, OSCMessage& out) {
    if (tag == 'd') {
        double value;
        std::memcpy(&value, &word, sizeof(value));
        out.addDouble(value);
    } else {
        out.addInt64(tag, word);
    }
}

bool readBlob(Cursor& in, OSCMessage* out) {
    const char* word = in.bytes(4);
    if (!word)
        return false;
    uint32_t size = bigEndian32(word);
    // Rounded in 64 bits because a size near the top of the range would wrap in 32: 0xffffffff + 3
    // would come out as 0 after masking and pass the length test. Sizes above 0x7fffffff are
    // refused since addBlob takes an int.
    uint64_t padded = (uint64_t(size) + 3) & ~uint64_t(3);
    if (size > 0x7fffffffu || padded > in.left())
        return false;
    const char* data = in.bytes(size_t(padded));
    if (out)
        out->addBlob(data, static_cast<int>(size));
    return true;
}

// Reads one argument of type `tag`, appending it to `out` when there is one; false when it
// is malformed or the type unknown.
bool readArgument(char tag, Cursor& in, OSCMessage* out) {
    // The cursor moves on in the same way whether or not `out` is there, so a pass that builds
    // nothing accepts exactly the same packets as one that does.
    switch (tag) {
    case 'i':
    case 'f':
    case 'c':
    case 'r':
    case 'm': {
        const char* p = in.bytes(4);
        if (p && out)
            appendWord(tag, bigEndian32(p), *out);
        return p != nullptr;
    }
    case 'h':
    case 't':
    case 'd': {
        const char* p = in.bytes(8);
        if (p && out)
            appendDoubleWord(tag, bigEndian64(p), *out);
        return p != nullptr;
    }
    case 's':
    case 'S': {
        const char* text = in.string();
        if (text && out) {
            if (tag == 's')
                out->addString(text);
            else
                out->addSymbol(text);
        }
        return text != nullptr;
    }
    case 'b':
        return readBlob(in, out);
    // These types consist of the tag alone and take no bytes from the packet.
    case 'T':
    case 'F':
    case 'N':
    case 'I':
    case '[':
    case ']':
        if (out)
            out->addTag(tag);
        return true;
    // An unknown type has no known length, so the arguments after it could not be found.
    default:
        return false;
    }
}

struct Decoder {
    MessageTarget& target;
    DecodeResult result;
};

// Only a message that fitted whole reaches the target's filled(). One without a slot or too big
// for the inline storage is just counted, and the packet stays valid.
void count(OSCMessage* built, Decoder& decoder) {
    if (!built) {
        ++decoder.result.unplaced;
    } else if (built->overflowed()) {
        ++decoder.result.oversized;
    } else {
        ++decoder.result.delivered;
        decoder.target.filled();
    }
}

// A message: its address, then (when the type tags are there at all) its arguments, in
// which every array that opens closes.
bool readMessage(const char* begin, const char* end, uint64_t timeTag, Decoder& decoder) {
    Cursor in(begin, end);
    const char* address = in.string();
    if (!address || address[0] != '/')
        return false;
    // The slot is taken before the arguments are checked, so a malformed message can leave it
    // partly built with no filled() call after it. A target has to cope with slot() being called
    // again in that case.
    OSCMessage* out = decoder.target.slot();
    if (out) {
        out->init(address);
        out->setTimeTag(timeTag);
    }
    // An address with no type tags after it is accepted as a message without arguments.
    if (!in.atEnd()) {
        const char* tags = in.string();
        if (!tags || tags[0] != ',')
            return false;
        int openArrays = 0;
        for (const char* tag = tags + 1; *tag; ++tag) {
            if (!readArgument(*tag, in, out))
                return false;
            // Tags "[i]" take the count through 1, 1 and 0. A closing bracket that comes first
            // makes it -1 and fails at once, which a check of the final count alone would miss for
            // "][".
            openArrays += *tag == '[' ? 1 : *tag == ']' ? -1 : 0;
            if (openArrays < 0)
                return false;
        }
        if (openArrays != 0)
            return false;
    }
    count(out, decoder);
    return true;
}

bool readElement(const char* begin, const char* end, int depth, uint64_t timeTag, Decoder& decoder);

bool readBundle(const char* begin, const char* end, int depth, Decoder& decoder) {
    // The length is tested before the marker and time tag are read, and the depth limit bounds the
    // recursion through readElement.
    if (depth > kMaxBundleDepth || size_t(end - begin) < size_t(kBundleHeaderBytes) ||
        std::memcmp(begin, "#bundle\0", 8) != 0)
        return false;
    uint64_t timeTag = bigEndian64(begin + 8);
    Cursor in(begin + kBundleHeaderBytes, end);
    while (!in.atEnd()) {
        const char* word = in.bytes(kBundleElementHeaderBytes);
        if (!word)
            return false;
        uint32_t length = bigEndian32(word);
        // A zero length is refused. A length beyond the enclosing bundle makes bytes() return
        // null, so an element cannot reach outside its parent.
        const char* element = length > 0 ? in.bytes(length) : nullptr;
        // The messages directly inside get this bundle's time tag; a nested bundle reads its own
        // and passes that on instead.
        if (!element || !readElement(element, element + length, depth + 1, timeTag, decoder))
            return false;
    }
    return true;
}

bool readElement(const char* begin, const char* end, int depth, uint64_t timeTag,
                 Decoder& decoder) {
    // The empty case must be ruled out before *begin is read to tell a bundle from a message.
    size_t size = size_t(end - begin);
    if (size == 0 || size % 4 != 0)
        return false;
    if (*begin == '#')
        return readBundle(begin, end, depth, decoder);
    return readMessage(begin, end, timeTag, decoder);
}

// Builds nothing: the messages are only checked.
class CheckOnly final : public MessageTarget {
public:
    OSCMessage* slot() override { return nullptr; }
    void filled() override {}
};

// Hands out the same message_ for each slot, so a message goes to the sink before the next one
// overwrites it.
class ToSink final : public MessageTarget {
public:
    ToSink(MessageSink sink, void* user) : sink_(sink), user_(user) {}
    OSCMessage* slot() override { return &message_; }
    void filled() override { sink_(message_, user_); }

private:
    MessageSink sink_;
    void* user_;
    OSCMessage message_;
};

} // namespace

// Size 0 is valid and yields no messages, and only then may data be null. The packet itself counts
// as depth 1, and a message outside a bundle gets the immediate time tag. A fault late in the
// packet returns zero counts, although earlier messages may already have reached the target.
DecodeResult decodePacket(const char* data, int size, MessageTarget& target) {
    DecodeResult invalid{false, 0, 0, 0};
    if (size < 0 || size % 4 != 0 || (size > 0 && data == nullptr))
        return invalid;
    Decoder decoder{target, {true, 0, 0, 0}};
    if (size > 0 && !readElement(data, data + size, 1, OSCMessage::kImmediate, decoder))
        return invalid;
    return decoder.result;
}

// Decodes twice: the first pass only checks, so the sink receives nothing from a packet that turns
// out malformed further on.
DecodeResult decodePacket(const char* data, int size, MessageSink sink, void* user) {
    CheckOnly check;
    if (!decodePacket(data, size, check).valid)
        return DecodeResult{false, 0, 0, 0};
    ToSink toSink(sink, user);
    return decodePacket(data, size, toSink);
}

// Wraps the oscpack stream so that its type is needed only in this source file.
struct PacketWriter::Stream {
    Stream(char* buffer, size_t capacity) : stream(buffer, capacity) {}
    ::osc::OutboundPacketStream stream;
};

// The stream writes into buffer_ without owning it, so buffer_ has to be declared before stream_
// in the class: it is then set up first and destroyed last.
PacketWriter::PacketWriter(size_t capacity)
    : buffer_(std::make_unique<char[]>(capacity)),
      stream_(std::make_unique<Stream>(buffer_.get(), capacity)), failed_(false) {}

// Defined here because destroying stream_ needs the complete Stream type.
PacketWriter::~PacketWriter() = default;

// Starts a new packet in the same buffer, and is the only way to clear a failure. Until then the
// other writing calls return at once, so a caller can write a whole packet and check once at the
// end.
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
    // An overflowed message lacks at least one part that was meant to be in it, so it fails the
    // packet instead of going out incomplete.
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
        // oscpack throws when the buffer is full, for one, possibly halfway through this message.
        // The flag keeps that half-written packet from being added to or handed out.
        failed_ = true;
    }
}

// Null after a failure and also while a message or bundle is still open, so endBundle has to come
// before this. The pointer leads into buffer_, and the next packet overwrites its contents.
const char* PacketWriter::data() const {
    return failed_ || !stream_->stream.IsReady() ? nullptr : stream_->stream.Data();
}

int PacketWriter::size() const {
    return failed_ || !stream_->stream.IsReady() ? 0 : static_cast<int>(stream_->stream.Size());
}

} // namespace tarn::osc
