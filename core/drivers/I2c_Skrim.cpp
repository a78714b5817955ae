/*
 * Sets up a touch sensor over I2C and turns its packed frames into scaled touches. initSkrim must
 * succeed first, because it picks the layout that fixes the frame length and the decoding, and
 * points the sensor at its data. Each readI2C then fetches one frame, has extractRawValues unpack
 * it, and scales the result.
 */
#include "I2c_Skrim.h"

#include "DeviceAccess.h"

#include <algorithm>
#include <cstdio>

// Indexed by layout: 9 is six position bytes and three sizes, 13 is eight and five, 20 is five
// two-byte positions and five two-byte sizes.
const int kSensorBytes[3] = {9, 13, 20};

namespace {
// Commands start at register 0: a command byte, then its argument.
constexpr uint8_t kCentroidModeCommand[] = {0x00, 0x01, 0x00};
constexpr uint8_t kMinimumSizeCommand[] = {0x00, 0x07, 0x00, 0x64}; // minimum size 100
// The data offset each later read starts from, so that every read returns one frame.
constexpr uint8_t kDataOffsetLayout2 = 0x04;
constexpr uint8_t kDataOffset = 0x06;
constexpr unsigned kCommandPauseUs = 5000;

constexpr int kLastLayout = 2;
constexpr int kNoTouch = 4095;
constexpr float kLayout0PositionScale = 2432.0f;
constexpr float kPositionScale = 3200.0f;
constexpr float kByteSizeScale = 255.0f;
constexpr float kWordSizeScale = 5000.0f;
constexpr float kSecondAxisScale = 0.00390625f; // 1 / 256

int hi(uint8_t b) {
    return b >> 4;
}
int lo(uint8_t b) {
    return b & 0x0F;
}
int raw12(int nibble, uint8_t low) {
    return nibble * 256 + low;
}

// N comes from the array itself, and a short write counts as failure.
template <size_t N> bool sendCommand(int fd, const uint8_t (&bytes)[N]) {
    return tarn::device::write(fd, bytes, N) == static_cast<ssize_t>(N);
}
} // namespace

I2c_Skrim::I2c_Skrim()
    : ready(false), layout(0), frameLength(kSensorBytes[0]), touchCount(0),
      secondAxisPosition(-1.0f) {
    std::fill_n(touchSizes, 3, -1.0f);
    std::fill_n(touchPositions, 3, -1.0f);
}

int I2c_Skrim::initSkrim(int requestedLayout) {
    // The unsigned cast turns a negative request into a huge number, so -1 and 7 both end up as
    // layout 2.
    layout = static_cast<unsigned>(requestedLayout) > kLastLayout ? kLastLayout : requestedLayout;
    frameLength = kSensorBytes[layout];

    if (!sendCommand(i2cFile, kCentroidModeCommand)) {
        printf("Failed to set Skrim in \"Centroid Mode\" \n");
        return 1;
    }
    tarn::device::usleep(kCommandPauseUs);
    if (!sendCommand(i2cFile, kMinimumSizeCommand)) {
        printf("Failed to set Skrim minimum touch size\n");
        return 1;
    }
    tarn::device::usleep(kCommandPauseUs);
    const uint8_t offset[] = {layout == kLastLayout ? kDataOffsetLayout2 : kDataOffset};
    if (!sendCommand(i2cFile, offset)) {
        printf("Failed to prepare data collection \n");
        return 2;
    }
    tarn::device::usleep(kCommandPauseUs);
    ready = true;
    return 0;
}

void I2c_Skrim::extractRawValues(int rawSizes[kMaxTouches]) {
    const uint8_t* b = frame;
    rawSecondAxisPosition = kNoTouch;
    if (layout == 2) {
        for (int i = 0; i < kMaxTouches; ++i) {
            rawPositions[i] = raw12(lo(b[2 * i]), b[2 * i + 1]);
            rawSizes[i] = b[10 + 2 * i] * 256 + b[11 + 2 * i];
        }
        return;
    }
    // Two 12-bit positions share one byte for their top nibbles: 0x12 0x34 0x56 gives 0x134 (308)
    // and 0x256 (598).
    rawPositions[0] = raw12(hi(b[0]), b[1]);
    rawPositions[1] = raw12(lo(b[0]), b[2]);
    rawPositions[2] = raw12(hi(b[3]), b[4]);
    if (layout == 0) {
        // These slots have no bytes in this layout; the marker makes readI2C treat them as empty.
        rawPositions[3] = kNoTouch;
        rawPositions[4] = kNoTouch;
        rawSecondAxisPosition = raw12(lo(b[3]), b[5]);
        for (int i = 0; i < kMaxTouches; ++i)
            rawSizes[i] = i < 3 ? b[6 + i] : 0;
        return;
    }
    rawPositions[3] = raw12(hi(b[5]), b[6]);
    rawPositions[4] = raw12(lo(b[5]), b[7]);
    for (int i = 0; i < kMaxTouches; ++i)
        rawSizes[i] = b[8 + i];
}

int I2c_Skrim::readI2C() {
    lastReadLength = static_cast<int>(tarn::device::read(i2cFile, frame, frameLength));
    // An error or short read returns before the touch fields change, so they keep the previous
    // frame's values.
    if (lastReadLength != frameLength) {
        printf("Failure to read Byte Stream\n");
        return 2;
    }
    touchCount = 0;
    int rawSizes[kMaxTouches];
    extractRawValues(rawSizes);

    const float positionScale = layout == 0 ? kLayout0PositionScale : kPositionScale;
    for (int i = 0; i < kMaxTouches; ++i) {
        if (rawPositions[i] == kNoTouch) {
            touchPositions[i] = -1.0f;
            touchSizes[i] = 0.0f;
            continue;
        }
        touchPositions[i] = std::min(rawPositions[i] / positionScale, 1.0f);
        // Word sizes can exceed the scale and need the clamp; a byte divided by 255 cannot pass 1.
        touchSizes[i] = layout == 2 ? std::min(rawSizes[i] / kWordSizeScale, 1.0f)
                                    : rawSizes[i] / kByteSizeScale;
        ++touchCount;
    }
    secondAxisPosition =
        rawSecondAxisPosition == kNoTouch ? -1.0f : rawSecondAxisPosition * kSecondAxisScale;
    return 0;
}
