/* Driver of the board's stereo audio codec (TLV320AIC3x family, page-0 registers), the clock
 * master of the digital audio link: its PLL turns the 12 MHz MCLK into the frame rate.
 *
 * Main thread at start-up and clean-up; stopAudio() also from the audio task as it ends.
 * Every call that writes blocks in the I2C driver; nothing here is real-time safe. Results:
 * 0 for success, 1 for a failed write or a refused argument, other codes where stated. */
#ifndef QUELL_CORE_DRIVERS_I2C_CODEC_H
#define QUELL_CORE_DRIVERS_I2C_CODEC_H

#include "I2c.h"

#include <cstdint>

class I2c_Codec : public I2c {
public:
    I2c_Codec() = default;
    ~I2c_Codec() override;

    int readI2C() override { return 0; }

    /* Software reset, then a 5 ms pause. */
    int initCodec();
    int writeRegister(unsigned reg, unsigned value);
    /* Powers the codec up as clock master at 44.1 kHz (88.2 kHz when dualRate is non-zero). */
    int startAudio(int dualRate);
    /* Mutes, powers down and resets the codec. */
    int stopAudio();

    int setPllP(uint16_t p);
    int setPllR(unsigned r);
    int setPllJ(uint16_t j);
    int setPllD(unsigned d);
    /* Sets J and D from the multiplier K = J + D / 10000; 2 when only the D part failed. */
    int setPllK(float k);
    uint16_t getPllJ() const { return pllJ; }
    uint16_t getPllD() const { return pllD; }
    uint16_t getPllP() const { return pllP; }
    uint16_t getPllR() const { return pllR; }
    float getPllK() const;
    /* Changes J and D so that the frame rate becomes `rate` Hz; P and R stay. */
    int setAudioSamplingRate(float rate);
    float getAudioSamplingRate() const;

    /* ADC PGA of channel 0 (left) or 1 (right), 0 to 59.5 dB; a negative gain mutes it.
     * Written at once; 1 for another channel, 2 for a gain above 59.5. */
    int setPga(float gain, uint16_t channel);
    /* Levels in half-dB steps (0 = 0 dB, -1 = -0.5 dB; positive counts act as 0 dB). While
     * audio runs they are written at once and the write's status returned; else stored. */
    int setDACVolume(int halfDbSteps);
    int setADCVolume(int halfDbSteps);
    int setHPVolume(int halfDbSteps);
    int writeDACVolumeRegisters(bool mute);
    int writeADCVolumeRegisters(bool mute);
    int writeHPVolumeRegisters();

    uint16_t pllJ = 0;
    uint16_t pllD = 0;
    uint16_t pllP = 0;
    uint16_t pllR = 0;
    bool audioRunning = false;
    int dacVolume = 0;
    int adcVolume = 0;
    int hpVolume = 0;

private:
    int writePair(uint8_t reg, uint8_t value);
    float multiplierForRate(float rate) const;
};

#endif
