/* Reader of a capacitive touch strip on I2C that reports up to five touches, each with a
 * position along the strip and a contact size (layout 0 adds a second axis).
 *
 * After initI2C_RW binds the sensor, initSkrim configures centroid reporting; each readI2C
 * then reads one frame and decodes it into the public fields. readI2C blocks in the I2C
 * driver: call it from an auxiliary task or another non-real-time thread. */
#ifndef QUELL_API_I2C_SKRIM_H
#define QUELL_API_I2C_SKRIM_H

#include "I2c.h"

#include <cstdint>

/* Bytes per frame of layouts 0, 1 and 2. */
extern const int kSensorBytes[3];

class I2c_Skrim : public I2c {
public:
    static constexpr int kMaxTouches = 5;
    static constexpr int kMaxFrameBytes = 20;

    I2c_Skrim();
    ~I2c_Skrim() override = default;

    /* Layouts above 2 (negative ones too) are taken as 2. 0 on success, 1 when the mode or
     * minimum-size command fails, 2 when setting the read offset fails. */
    int initSkrim(int layout);
    /* 0 on success; 2 for a read of another length, which keeps the previous values. */
    int readI2C() override;

    bool ready;
    int layout;
    int frameLength;
    uint8_t frame[kMaxFrameBytes];
    int lastReadLength;
    int rawPositions[kMaxTouches];
    int rawSecondAxisPosition;
    int touchCount;
    float touchSizes[kMaxTouches];
    float touchPositions[kMaxTouches]; // 0 to 1; -1.0 for an empty slot
    float secondAxisPosition;          // raw / 256; -1.0 when absent

private:
    void extractRawValues(int rawSizes[kMaxTouches]);
};

#endif
