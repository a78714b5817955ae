// The block loop's sample conversions: 16-bit audio in by 2^-15, out by truncation with
// saturation (NaN gives 0), and the 16-bit analog converter's code for a knob position.
#pragma once

#include <cstdint>

namespace quell {

constexpr float kAudioScale = 32768.0f;
constexpr float kAnalogScale = 65536.0f;

inline float audioToFloat(int16_t x) {
    return float(x) / kAudioScale;
}

inline int16_t floatToAudio(float x) {
    if (x != x)
        return 0;
    float scaled = x * kAudioScale;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return int16_t(scaled);
}

// What the effect reads for a potentiometer at `position` (0 to 1): the converter's
// truncated, saturated 16-bit code divided by 65536.
inline float analogReading(float position) {
    float scaled = position * kAnalogScale;
    float code = scaled >= 65535.0f ? 65535.0f : (scaled > 0.0f ? float(uint32_t(scaled)) : 0.0f);
    return code / kAnalogScale;
}

} // namespace quell
