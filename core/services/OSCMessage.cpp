// The inline OSC message value: address first, then each argument's bytes in host order.

#include "OSCMessage.h"

#include <cstring>

// Builds and reads one OSC message held in fixed inline arrays. init puts the address at the start
// of data_; the add methods then go through append, which stores an argument's bytes at used_,
// their start in offsets_ and the type in tags_. The typed getters go back through argData, which
// checks index and type first. used_, count_ and the zero that ends tags_ have to move together,
// because an argument's length is worked out from the offset after it. An argument that does not
// fit sets overflowed_, and append then refuses further ones until init starts the message over.
OSCMessage::OSCMessage() TARN_NONBLOCKING {
    init("");
}

OSCMessage::OSCMessage(const char* address) TARN_NONBLOCKING {
    init(address);
}

OSCMessage::OSCMessage(const OSCMessage& other) noexcept TARN_NONBLOCKING {
    *this = other;
}

// Copies only the parts in use: count_ offsets, count_ tags with their closing zero, and used_
// bytes. Whatever the target held beyond those limits stays there unread.
OSCMessage& OSCMessage::operator=(const OSCMessage& other) noexcept TARN_NONBLOCKING {
    if (this == &other)
        return *this;
    timeTag_ = other.timeTag_;
    used_ = other.used_;
    count_ = other.count_;
    overflowed_ = other.overflowed_;
    std::memcpy(offsets_, other.offsets_, sizeof(offsets_[0]) * count_);
    std::memcpy(tags_, other.tags_, size_t(count_) + 1);
    std::memcpy(data_, other.data_, used_);
    return *this;
}

// A null address counts as empty. An address of kCapacity characters or more leaves no room for
// its zero, so the message is marked overflowed and gets an empty address; used_ is therefore at
// least 1 afterwards.
OSCMessage& OSCMessage::init(const char* address) TARN_NONBLOCKING {
    timeTag_ = kImmediate;
    count_ = 0;
    tags_[0] = '\0';
    overflowed_ = false;
    size_t length = address ? std::strlen(address) : 0;
    if (length >= static_cast<size_t>(kCapacity)) {
        overflowed_ = true;
        length = 0;
    }
    if (length)
        std::memcpy(data_, address, length);
    data_[length] = '\0';
    used_ = static_cast<uint16_t>(length + 1);
    return *this;
}

namespace {
int padded(int bytes) TARN_NONBLOCKING {
    return (bytes + 3) & ~3;
}
} // namespace

// The index must lie in 0 to count_ - 1. The last argument has no following offset and ends at
// used_ instead.
int OSCMessage::argumentBytes(int index) const TARN_NONBLOCKING {
    int end = index + 1 < count_ ? offsets_[index + 1] : used_;
    return end - offsets_[index];
}

int OSCMessage::encodedSize() const TARN_NONBLOCKING {
    int addressBytes = (count_ ? offsets_[0] : used_);
    // The tag string travels as a comma, count_ tags and a zero, hence count_ + 2. Address "/a"
    // with one int gives padded(3) + padded(3) + 4 = 12 bytes.
    int size = padded(addressBytes) + padded(count_ + 2);
    for (int i = 0; i < count_; ++i) {
        // Inline, a string keeps its zero and a blob its length word, unpadded.
        int bytes = argumentBytes(i);
        size += tags_[i] == 'b' ? 4 + padded(bytes - 4) : padded(bytes);
    }
    return size;
}

bool OSCMessage::hasTypes(const char* tags) const TARN_NONBLOCKING {
    return std::strcmp(tags_, tags) == 0;
}

// Adds one whole argument or changes nothing but overflowed_. The flag is sticky, so a small
// argument after a refused large one is refused too and the message cannot end up with a gap in
// the middle. `bytes` may be null when size is 0.
bool OSCMessage::append(char tag, const void* bytes, int size) TARN_NONBLOCKING {
    if (overflowed_ || count_ >= kMaxArguments || size < 0 || size > kCapacity - used_) {
        overflowed_ = true;
        return false;
    }
    offsets_[count_] = used_;
    if (size)
        std::memcpy(data_ + used_, bytes, static_cast<size_t>(size));
    used_ = static_cast<uint16_t>(used_ + size);
    tags_[count_++] = tag;
    tags_[count_] = '\0';
    return true;
}

OSCMessage& OSCMessage::addInt32(int32_t value) TARN_NONBLOCKING {
    append('i', &value, sizeof(value));
    return *this;
}

OSCMessage& OSCMessage::addFloat(float value) TARN_NONBLOCKING {
    append('f', &value, sizeof(value));
    return *this;
}

OSCMessage& OSCMessage::addString(const char* value) TARN_NONBLOCKING {
    if (!value)
        value = "";
    append('s', value, static_cast<int>(std::strlen(value)) + 1);
    return *this;
}

OSCMessage& OSCMessage::addSymbol(const char* value) TARN_NONBLOCKING {
    if (!value)
        value = "";
    append('S', value, static_cast<int>(std::strlen(value)) + 1);
    return *this;
}

// The value lives in the tag alone, with no data bytes, so the next argument shares this one's
// offset.
OSCMessage& OSCMessage::addBool(bool value) TARN_NONBLOCKING {
    append(value ? 'T' : 'F', nullptr, 0);
    return *this;
}

OSCMessage& OSCMessage::addBlob(const void* data, int size) TARN_NONBLOCKING {
    if (size < 0 || size > kCapacity) {
        overflowed_ = true;
        return *this;
    }
    int32_t length = size;
    // The length and the bytes go in as one argument, or not at all.
    if (static_cast<int>(sizeof(length)) + size > kCapacity - used_) {
        overflowed_ = true;
        return *this;
    }
    // append stores only the length word under the tag; the blob's bytes follow below and used_ is
    // moved on by hand, so that they count as part of the same argument.
    if (!append('b', &length, sizeof(length)))
        return *this;
    if (size)
        std::memcpy(data_ + used_, data, static_cast<size_t>(size));
    used_ = static_cast<uint16_t>(used_ + size);
    return *this;
}

OSCMessage& OSCMessage::addInt64(char tag, uint64_t value) TARN_NONBLOCKING {
    append(tag, &value, sizeof(value));
    return *this;
}

OSCMessage& OSCMessage::addDouble(double value) TARN_NONBLOCKING {
    append('d', &value, sizeof(value));
    return *this;
}

OSCMessage& OSCMessage::addWord(char tag, uint32_t value) TARN_NONBLOCKING {
    append(tag, &value, sizeof(value));
    return *this;
}

OSCMessage& OSCMessage::addTag(char tag) TARN_NONBLOCKING {
    append(tag, nullptr, 0);
    return *this;
}

char OSCMessage::type(int index) const TARN_NONBLOCKING {
    return index >= 0 && index < count_ ? tags_[index] : '\0';
}

// Null for an index out of range or a type other than `a` or `b`; a zero `b` means that only `a`
// is accepted. The arguments are packed without alignment, which is why the numeric getters copy
// the bytes out instead of casting the pointer.
const char* OSCMessage::argData(int index, char a, char b) const TARN_NONBLOCKING {
    char tag = type(index);
    if (tag == '\0' || (tag != a && (b == 0 || tag != b)))
        return nullptr;
    return data_ + offsets_[index];
}

int32_t OSCMessage::int32Arg(int index) const TARN_NONBLOCKING {
    int32_t value = 0;
    if (const char* p = argData(index, 'i'))
        std::memcpy(&value, p, sizeof(value));
    return value;
}

float OSCMessage::floatArg(int index) const TARN_NONBLOCKING {
    float value = 0;
    if (const char* p = argData(index, 'f'))
        std::memcpy(&value, p, sizeof(value));
    return value;
}

// The pointer leads into this message's own storage, so it holds only until the message is changed
// or destroyed.
const char* OSCMessage::stringArg(int index) const TARN_NONBLOCKING {
    return argData(index, 's', 'S');
}

bool OSCMessage::boolArg(int index) const TARN_NONBLOCKING {
    return type(index) == 'T';
}

// Skips the stored length word. An empty blob gives a non-null pointer and size 0, a missing one
// gives null and size 0.
const void* OSCMessage::blobArg(int index, int* size) const TARN_NONBLOCKING {
    const char* p = argData(index, 'b');
    int32_t length = 0;
    if (p)
        std::memcpy(&length, p, sizeof(length));
    if (size)
        *size = length;
    return p ? p + sizeof(length) : nullptr;
}

uint64_t OSCMessage::int64Arg(int index) const TARN_NONBLOCKING {
    uint64_t value = 0;
    if (const char* p = argData(index, 'h', 't'))
        std::memcpy(&value, p, sizeof(value));
    return value;
}

double OSCMessage::doubleArg(int index) const TARN_NONBLOCKING {
    double value = 0;
    if (const char* p = argData(index, 'd'))
        std::memcpy(&value, p, sizeof(value));
    return value;
}

// Serves three tags while argData takes two, hence the second lookup.
uint32_t OSCMessage::wordArg(int index) const TARN_NONBLOCKING {
    uint32_t value = 0;
    const char* p = argData(index, 'c', 'r');
    if (!p)
        p = argData(index, 'm');
    if (p)
        std::memcpy(&value, p, sizeof(value));
    return value;
}
