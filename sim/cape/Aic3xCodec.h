/* A TLV320AIC3x-family stereo codec on I2C, page 0: the register file with its power-on
 * values and software reset, the PLL and clock tree from a 12 MHz MCLK, the audio serial
 * interface as clock master, and the gains its registers give the audio.
 *
 * A write sets the register pointer from its first byte and stores each further byte at
 * the pointer, which then moves on (the chip's auto-increment); a read returns registers
 * from the pointer on. Page 1 (selected through register 0) is accepted and not modelled.
 *
 * Audio: the ADC path takes MIC3L/MIC3R through the MIC3 mix levels and the PGA; the DAC
 * path goes through the DAC digital volume, then to the headphone and line outputs through
 * their routing volumes and output levels. With every gain at 0 dB a 16-bit sample passes
 * unchanged. Gains are applied in double precision, rounded to nearest and saturated.
 * Main thread, or the thread that runs the board; no locking. */
#ifndef QUELL_SIM_CAPE_AIC3X_CODEC_H
#define QUELL_SIM_CAPE_AIC3X_CODEC_H

#include "devfiles/I2cBuses.h"

#include <array>
#include <cstdint>
#include <map>

namespace sim {

class Aic3xCodec : public I2cDevice {
public:
    static constexpr int kRegisterCount = 128;
    static constexpr double kMclkHz = 12000000.0;

    struct Outputs {
        int16_t hpLeft, hpRight, lineLeft, lineRight;
    };

    Aic3xCodec() { reset(); }

    bool write(const uint8_t* bytes, size_t count) override;
    ssize_t read(uint8_t* bytes, size_t count) override;

    /* The next `times` writes that reach register `reg` are not acknowledged and change
     * nothing. */
    void failWrites(uint8_t reg, int times = 1) { faults_[reg] += times; }

    uint8_t reg(uint8_t number) const { return registers_.at(number); }
    int page() const { return page_; }
    int resets() const { return resets_; }

    bool pllEnabled() const;
    /* The PLL multiplier K = J + D / 10000 as programmed. */
    double pllK() const;
    /* fsref from MCLK through the PLL: MCLK x K x R / (2048 x P); 0 with the PLL off. */
    double fsref() const;
    bool clockMaster() const;
    bool dspFraming16() const;
    /* Bit and word clocks run while the codec is master, the PLL clocks it and the
     * converters are powered. */
    bool masterClocksRunning() const;
    /* The word-clock rate while the clocks run, 0 otherwise. */
    double frameRate() const;

    /* One frame through the ADCs: MIC3L and MIC3R in, the left and right ADC words out. */
    std::array<int16_t, 2> convertInputs(int16_t mic3Left, int16_t mic3Right) const;
    /* One frame of left and right DAC words to the four outputs. */
    Outputs convertOutputs(int16_t dacLeft, int16_t dacRight) const;

private:
    // What the registers make of the audio, worked out whenever a register changes so that a
    // frame costs only its multiplications (the same factors, in the same order).
    struct AudioPath {
        bool adcOn[2];
        double pgaFactor[2];
        bool mic3Connected[2][2]; // [ADC][MIC3L, MIC3R]
        double mic3Factor[2][2];
        int dacPath[2];
        bool dacOn[2];
        double dacFactor[2];
        bool outputDriven[4]; // HPLOUT, HPROUT, LEFT_LOP, RIGHT_LOP, given their DAC is on
        double outputFactor[4];
    };

    void reset();
    void store(uint8_t number, uint8_t value);
    void updateAudioPath();
    double mic3Mix(int channel, int16_t mic3Left, int16_t mic3Right) const;
    double dacChannel(int channel, int16_t dacLeft, int16_t dacRight) const;
    int16_t output(int index, double dac, bool dacOn) const;

    std::array<uint8_t, kRegisterCount> registers_{};
    AudioPath path_{};
    uint8_t pointer_ = 0;
    int page_ = 0;
    int resets_ = 0;
    std::map<uint8_t, int> faults_;
};

} // namespace sim

#endif
