#include "WavHeader.h"

#include <cstring>
#include <fstream>

namespace wav {

namespace {

constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
// The part of a "ds64" or "fmt " chunk read: ds64's data size at 8, fmt's block align at 12.
constexpr size_t kChunkBodyBytes = 16;
constexpr uint32_t kRf64SizeInDs64 = 0xFFFFFFFF;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

} // namespace

// RIFF (or RF64) header, then chunks of an id, a 32-bit size and the data padded to an even
// length. RF64 keeps the real data size in its "ds64" chunk, which comes first.
int64_t claimedFrames(const ReadAt& readAt) {
    uint8_t header[kRiffHeaderBytes];
    if (!readAt(0, header, sizeof header))
        return -1;
    const bool rf64 = !std::memcmp(header, "RF64", 4);
    if ((!rf64 && std::memcmp(header, "RIFF", 4)) || std::memcmp(header + 8, "WAVE", 4))
        return -1;
    uint64_t ds64DataSize = 0;
    unsigned blockAlign = 0;
    uint8_t chunk[kChunkHeaderBytes];
    for (uint64_t at = kRiffHeaderBytes; readAt(at, chunk, sizeof chunk);) {
        const uint32_t size = le32(chunk + 4);
        if (!std::memcmp(chunk, "ds64", 4) || !std::memcmp(chunk, "fmt ", 4)) {
            uint8_t body[kChunkBodyBytes];
            if (size < sizeof body || !readAt(at + kChunkHeaderBytes, body, sizeof body))
                return -1;
            if (chunk[0] == 'd')
                ds64DataSize = le64(body + 8);
            else
                blockAlign = unsigned(body[12]) | unsigned(body[13]) << 8;
        } else if (!std::memcmp(chunk, "data", 4)) {
            const uint64_t bytes = rf64 && size == kRf64SizeInDs64 ? ds64DataSize : size;
            return blockAlign ? int64_t(bytes / blockAlign) : -1;
        }
        at += kChunkHeaderBytes + uint64_t(size) + (size & 1);
    }
    return -1;
}

int64_t claimedFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return claimedFrames([&in](uint64_t offset, uint8_t* to, size_t count) {
        in.clear();
        in.seekg(std::streamoff(offset));
        return bool(in.read(reinterpret_cast<char*>(to), std::streamsize(count)));
    });
}

int64_t claimedFrames(const uint8_t* bytes, size_t size) {
    return claimedFrames([bytes, size](uint64_t offset, uint8_t* to, size_t count) {
        if (offset > size || count > size - offset)
            return false;
        std::memcpy(to, bytes + offset, count);
        return true;
    });
}

} // namespace wav
