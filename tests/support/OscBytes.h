// OSC wire bytes spelled out by hand, so that the codec is checked against the format and
// not against itself.
#ifndef QUELL_TESTS_SUPPORT_OSC_BYTES_H
#define QUELL_TESTS_SUPPORT_OSC_BYTES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace oscbytes {

// The text, its terminating zero and zeros up to a multiple of four.
inline std::string str(const std::string& text) {
    std::string out = text;
    out.push_back('\0');
    while (out.size() % 4)
        out.push_back('\0');
    return out;
}

inline std::string i32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(value >> (24 - 8 * i));
    return out;
}

inline std::string f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return i32(bits);
}

inline std::string u64(uint64_t value) {
    return i32(uint32_t(value >> 32)) + i32(uint32_t(value));
}

// One bundle: "#bundle", the time tag, then each element with its length.
inline std::string bundle(std::initializer_list<std::string> elements, uint64_t timeTag = 1) {
    std::string out = str("#bundle") + u64(timeTag);
    for (const std::string& element : elements)
        out += i32(static_cast<uint32_t>(element.size())) + element;
    return out;
}

} // namespace oscbytes

#endif
