#include "I2c_Codec.h"

#include "DeviceAccess.h"

#include <cstdio>
#include <span>

/* TLV320AIC3x page-0 register map: the registers and fields this driver programs. */
namespace aic3x {
// Software Reset
constexpr uint8_t kSoftwareReset = 1;
constexpr uint8_t kSoftwareResetTrigger = 0x80;
// Codec Sample Rate Select: ADC rate in bits 7-4, DAC rate in bits 3-0.
constexpr uint8_t kSampleRateSelect = 2;
constexpr uint8_t kRatesFsrefDiv1 = 0x00;
// PLL Programming A: enable, Q in bits 6-3, P in bits 2-0 (8 coded as 0).
constexpr uint8_t kPllA = 3;
constexpr uint8_t kPllEnable = 0x80;
constexpr uint8_t kPllQ2 = 2 << 3;
constexpr uint8_t kPllPMask = 0x07;
constexpr uint8_t kPllP1 = 1;
// PLL Programming B: J in bits 7-2.
constexpr uint8_t kPllB = 4;
constexpr unsigned kPllJShift = 2;
// PLL Programming C: D bits 13-6.
constexpr uint8_t kPllC = 5;
constexpr unsigned kPllDHighShift = 6;
// PLL Programming D: D bits 5-0 in bits 7-2.
constexpr uint8_t kPllD = 6;
constexpr unsigned kPllDLowShift = 2;
// Codec Datapath Setup
constexpr uint8_t kDatapath = 7;
constexpr uint8_t kFsref44k1 = 0x80;
constexpr uint8_t kAdcDualRate = 0x40;
constexpr uint8_t kDacDualRate = 0x20;
constexpr uint8_t kLeftDacPlaysLeft = 0x01 << 3;
constexpr uint8_t kRightDacPlaysRight = 0x01 << 1;
// Audio Serial Interface Control A
constexpr uint8_t kSerialA = 8;
constexpr uint8_t kBclkOutput = 0x80;
constexpr uint8_t kWclkOutput = 0x40;
// Audio Serial Interface Control B: transfer mode in bits 7-6, word length in bits 5-4.
constexpr uint8_t kSerialB = 9;
constexpr uint8_t kDspMode = 0x01 << 6;
constexpr uint8_t kWord16Bit = 0x00 << 4;
// Audio Serial Interface Control C: data word offset in bit clocks.
constexpr uint8_t kSerialC = 10;
constexpr uint8_t kNoDataOffset = 0x00;
// Audio Codec Overflow Flag: PLL R in bits 3-0 (16 coded as 0), the rest read-only.
constexpr uint8_t kOverflowFlag = 11;
constexpr uint8_t kPllRMask = 0x0F;
// Audio Codec Digital Filter Control: ADC high-pass filters, DAC effects, de-emphasis.
constexpr uint8_t kDigitalFilter = 12;
constexpr uint8_t kFiltersOff = 0x00;
// Headset / Button Press Detection A and B
constexpr uint8_t kHeadsetDetectA = 13;
constexpr uint8_t kHeadsetDetectB = 14;
constexpr uint8_t kDetectionOff = 0x00;
// Left and Right ADC PGA Gain Control: mute in bit 7, gain in 0.5 dB steps in bits 6-0.
constexpr uint8_t kLeftPga = 15;
constexpr uint8_t kRightPga = 16;
constexpr uint8_t kPgaMute = 0x80;
constexpr uint8_t kPgaGainMask = 0x7F;
// MIC3L/R to Left ADC Control: MIC3L level in bits 7-4, MIC3R in bits 3-0; 0xF = not connected.
constexpr uint8_t kMic3ToLeftAdc = 17;
// MIC3L/R to Right ADC Control
constexpr uint8_t kMic3ToRightAdc = 18;
constexpr unsigned kMic3LShift = 4;
constexpr uint8_t kMic3NotConnected = 0x0F;
constexpr int kMic3LowestLevel = 8; // -12 dB in 1.5 dB steps
constexpr int kHalfDbStepsPerMic3Level = 3;
// LINE1L to Left ADC Control and LINE1R to Right ADC Control: bit 2 powers the ADC.
constexpr uint8_t kLine1LToLeftAdc = 19;
constexpr uint8_t kLine1RToRightAdc = 22;
constexpr uint8_t kLine1NotConnected = 0x78;
constexpr uint8_t kAdcPowerUp = 0x04;
constexpr uint8_t kAdcOff = 0x00;
// DAC Power and Output Driver Control
constexpr uint8_t kDacPower = 37;
constexpr uint8_t kLeftDacPowerUp = 0x80;
constexpr uint8_t kRightDacPowerUp = 0x40;
constexpr uint8_t kHplcomDifferential = 0x00;
constexpr uint8_t kDacsOff = 0x00;
// High Power Output Driver Control: HPRCOM as the differential of HPROUT, short-circuit
// protection limiting current.
constexpr uint8_t kHighPowerDriver = 38;
constexpr uint8_t kHprcomDifferentialShortCircuitLimit = 0x04;
// High Power Output Stage Control: common mode 1.35 V, soft-stepping off.
constexpr uint8_t kHighPowerStage = 40;
constexpr uint8_t kCommonMode1V35NoSoftStep = 0x02;
// Left and Right DAC Digital Volume Control: mute in bit 7, attenuation in bits 6-0.
constexpr uint8_t kLeftDacVolume = 43;
constexpr uint8_t kRightDacVolume = 44;
constexpr uint8_t kDacMute = 0x80;
// DAC_L1 to HPLOUT and DAC_R1 to HPROUT Volume Control: route in bit 7, attenuation in 6-0.
constexpr uint8_t kDacL1ToHplout = 47;
constexpr uint8_t kDacR1ToHprout = 64;
// HPLOUT and HPROUT Output Level Control: gain in bits 7-4, not muted in bit 3, weakly driven
// when powered down in bit 2, powered up in bit 0.
constexpr uint8_t kHploutLevel = 51;
constexpr uint8_t kHproutLevel = 65;
constexpr uint8_t kOutputUnmuted = 0x08;
constexpr uint8_t kHpWeakWhenDown = 0x04;
constexpr uint8_t kOutputPowerUp = 0x01;
// DAC_L1 to LEFT_LOP/M and DAC_R1 to RIGHT_LOP/M Volume Control
constexpr uint8_t kDacL1ToLeftLop = 82;
constexpr uint8_t kDacR1ToRightLop = 92;
constexpr uint8_t kRouteToOutput = 0x80;
// LEFT_LOP/M and RIGHT_LOP/M Output Level Control: as the HP level registers, no bit 2.
constexpr uint8_t kLeftLopLevel = 86;
constexpr uint8_t kRightLopLevel = 93;
// Additional GPIO Control B: bit 0 clear takes CODEC_CLKIN from PLLDIV_OUT.
constexpr uint8_t kGpioControlB = 101;
constexpr uint8_t kCodecClkinPllDivOut = 0x00;
// Clock Generation Control: CLKDIV_IN and PLLCLK_IN from MCLK (bits 7-4 zero); bit 1 kept
// at its reset value 1.
constexpr uint8_t kClockGeneration = 102;
constexpr uint8_t kClockInputsMclk = 0x02;

constexpr uint8_t kAttenuationMask = 0x7F;
constexpr float kMclkHz = 12000000.0f;
constexpr float kFsrefDivider = 2048.0f;
constexpr float kMclkOverDivider = 5859.375f; // kMclkHz / kFsrefDivider
constexpr float kPllDScale = 10000.0f;
constexpr unsigned kPllPMax = 8;
constexpr unsigned kPllRMax = 16;
constexpr unsigned kPllJMax = 63;
constexpr unsigned kPllDMax = 9999;
constexpr float kPgaMaxDb = 59.5f;
} // namespace aic3x

using namespace aic3x;

namespace {
constexpr unsigned kResetPauseUs = 5000;
constexpr unsigned kPowerPauseUs = 10000;
constexpr float kStartRateHz = 44100.0f;
constexpr uint8_t kStartPllP = 8;
constexpr uint8_t kStartPllR = 1;

struct Write {
    uint8_t reg;
    uint8_t value;
};

// Serial interface and output routing, after the datapath register (datasheet "Audio
// Serial Data Interface" and "Output Stage" register descriptions).
constexpr Write kStartInterface[] = {
    {kSerialA, kBclkOutput | kWclkOutput},
    {kSerialB, kDspMode | kWord16Bit},
    {kSerialC, kNoDataOffset},
    {kDigitalFilter, kFiltersOff},
    {kHeadsetDetectA, kDetectionOff},
    {kHeadsetDetectB, kDetectionOff},
    {kDacPower, kLeftDacPowerUp | kRightDacPowerUp | kHplcomDifferential},
    {kHighPowerDriver, kHprcomDifferentialShortCircuitLimit},
    {kHighPowerStage, kCommonMode1V35NoSoftStep},
    {kDacL1ToLeftLop, kRouteToOutput},
    {kDacR1ToRightLop, kRouteToOutput},
};

constexpr Write kStartOutputsUp[] = {
    {kHploutLevel, kOutputUnmuted | kHpWeakWhenDown | kOutputPowerUp},
    {kHproutLevel, kOutputUnmuted | kHpWeakWhenDown | kOutputPowerUp},
    {kLeftLopLevel, kOutputUnmuted | kOutputPowerUp},
    {kRightLopLevel, kOutputUnmuted | kOutputPowerUp},
};

// Power-down: outputs, DACs, PLL, then a reset back to the power-on state.
constexpr Write kStopSequence[] = {
    {kHploutLevel, kOutputUnmuted | kHpWeakWhenDown},
    {kHproutLevel, kOutputUnmuted | kHpWeakWhenDown},
    {kLeftLopLevel, kOutputUnmuted},
    {kRightLopLevel, kOutputUnmuted},
    {kDacPower, kDacsOff},
    {kPllA, kPllQ2 | kPllP1},
    {kSoftwareReset, kSoftwareResetTrigger},
};

/* A half-dB count as a 7-bit attenuation code: 0 dB for counts at or above zero. */
uint8_t attenuationCode(int halfDbSteps) {
    if (halfDbSteps >= 0)
        return 0;
    return halfDbSteps <= -kAttenuationMask ? kAttenuationMask : static_cast<uint8_t>(-halfDbSteps);
}

/* The MIC3 mix level, 0 to -12 dB in 1.5 dB (three half-dB) steps. */
uint8_t mic3Level(int halfDbSteps) {
    if (halfDbSteps >= 0)
        return 0;
    return halfDbSteps <= -kHalfDbStepsPerMic3Level * kMic3LowestLevel
               ? kMic3LowestLevel
               : static_cast<uint8_t>(-halfDbSteps / kHalfDbStepsPerMic3Level);
}

/* Walks a fixed sequence; the first failed write ends it with 1. */
int writeTable(I2c_Codec& codec, std::span<const Write> table) {
    for (const Write& write : table) {
        if (codec.writeRegister(write.reg, write.value))
            return 1;
    }
    return 0;
}

} // namespace

I2c_Codec::~I2c_Codec() {
    if (audioRunning)
        stopAudio();
}

int I2c_Codec::writePair(uint8_t reg, uint8_t value) {
    const uint8_t bytes[2] = {reg, value};
    if (tarn::device::write(i2cFile, bytes, sizeof bytes) != sizeof bytes) {
        printf("Failed to write register %d on codec\n", reg);
        return 1;
    }
    return 0;
}

int I2c_Codec::writeRegister(unsigned reg, unsigned value) {
    return writePair(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
}

int I2c_Codec::initCodec() {
    if (writePair(kSoftwareReset, kSoftwareResetTrigger)) {
        printf("Failed to reset codec\n");
        return 1;
    }
    tarn::device::usleep(kResetPauseUs);
    return 0;
}

int I2c_Codec::startAudio(int dualRate) {
    const uint8_t datapath = kFsref44k1 | kLeftDacPlaysLeft | kRightDacPlaysRight |
                             (dualRate ? kAdcDualRate | kDacDualRate : 0);
    if (writePair(kSampleRateSelect, kRatesFsrefDiv1) || setPllP(kStartPllP) ||
        setPllR(kStartPllR) || setPllK(multiplierForRate(kStartRateHz)) ||
        writePair(kDatapath, datapath) || writeTable(*this, kStartInterface) ||
        writeHPVolumeRegisters() || writePair(kClockGeneration, kClockInputsMclk))
        return 1;
    tarn::device::usleep(kPowerPauseUs);
    if (writeTable(*this, kStartOutputsUp) || writeDACVolumeRegisters(false) ||
        writePair(kGpioControlB, kCodecClkinPllDivOut) || writeADCVolumeRegisters(false))
        return 1;
    audioRunning = true;
    return 0;
}

int I2c_Codec::stopAudio() {
    if (writeDACVolumeRegisters(true) || writeADCVolumeRegisters(true))
        return 1;
    tarn::device::usleep(kPowerPauseUs);
    if (writeTable(*this, kStopSequence))
        return 1;
    audioRunning = false;
    return 0;
}

int I2c_Codec::setPllP(uint16_t p) {
    if (p < 1 || p > kPllPMax)
        return 1;
    if (writePair(kPllA, kPllEnable | kPllQ2 | (p & kPllPMask))) {
        printf("I2C error while writing PLL p: %d", p);
        return 1;
    }
    pllP = p;
    return 0;
}

int I2c_Codec::setPllR(unsigned r) {
    if (r > kPllRMax)
        return 1;
    if (writePair(kOverflowFlag, static_cast<uint8_t>(r & kPllRMask))) {
        printf("I2C error while writing PLL r: %d", r);
        return 1;
    }
    pllR = static_cast<uint16_t>(r);
    return 0;
}

int I2c_Codec::setPllJ(uint16_t j) {
    if (static_cast<uint16_t>(j - 1) > kPllJMax - 1)
        return 1;
    if (writePair(kPllB, static_cast<uint8_t>(j << kPllJShift))) {
        printf("I2C error while writing PLL j: %d", j);
        return 1;
    }
    pllJ = j;
    return 0;
}

int I2c_Codec::setPllD(unsigned d) {
    if (d > kPllDMax)
        return 1;
    if (writePair(kPllC, static_cast<uint8_t>(d >> kPllDHighShift))) {
        printf("I2C error while writing PLL d part 1 : %d", d);
        return 1;
    }
    if (writePair(kPllD, static_cast<uint8_t>(d << kPllDLowShift))) {
        printf("I2C error while writing PLL d part 2 : %d", d);
        return 1;
    }
    pllD = static_cast<uint16_t>(d);
    return 0;
}

int I2c_Codec::setPllK(float k) {
    // Also refuses NaN, whose truncation would be undefined.
    if (!(k >= 1.0f && k < kPllJMax + 1.0f))
        return 1;
    const auto j = static_cast<uint16_t>(k);
    if (setPllJ(j))
        return 1;
    const auto d = static_cast<unsigned>((k - j) * kPllDScale + 0.5f);
    return setPllD(d) ? 2 : 0;
}

float I2c_Codec::getPllK() const {
    return pllJ + pllD / kPllDScale;
}

float I2c_Codec::multiplierForRate(float rate) const {
    return pllP * rate * kFsrefDivider / pllR / kMclkHz;
}

int I2c_Codec::setAudioSamplingRate(float rate) {
    return setPllK(multiplierForRate(rate));
}

float I2c_Codec::getAudioSamplingRate() const {
    return pllR * ((pllJ + pllD / kPllDScale) * kMclkOverDivider) / pllP;
}

int I2c_Codec::setPga(float gain, uint16_t channel) {
    if (channel > 1)
        return 1;
    if (!(gain <= kPgaMaxDb)) // NaN counts as out of range
        return 2;
    const uint8_t value =
        gain < 0 ? kPgaMute
                 : static_cast<uint8_t>(static_cast<int>(2 * gain + 0.5f) & kPgaGainMask);
    return writePair(channel == 0 ? kLeftPga : kRightPga, value);
}

int I2c_Codec::setDACVolume(int halfDbSteps) {
    dacVolume = halfDbSteps;
    return audioRunning ? writeDACVolumeRegisters(false) : 0;
}

int I2c_Codec::setADCVolume(int halfDbSteps) {
    adcVolume = halfDbSteps;
    return audioRunning ? writeADCVolumeRegisters(false) : 0;
}

int I2c_Codec::setHPVolume(int halfDbSteps) {
    hpVolume = halfDbSteps;
    return audioRunning ? writeHPVolumeRegisters() : 0;
}

int I2c_Codec::writeDACVolumeRegisters(bool mute) {
    const uint8_t value = attenuationCode(dacVolume) | (mute ? kDacMute : 0);
    return writePair(kLeftDacVolume, value) || writePair(kRightDacVolume, value);
}

int I2c_Codec::writeHPVolumeRegisters() {
    const uint8_t value = attenuationCode(hpVolume) | kRouteToOutput;
    return writePair(kDacL1ToHplout, value) || writePair(kDacR1ToHprout, value);
}

int I2c_Codec::writeADCVolumeRegisters(bool mute) {
    if (mute)
        return writePair(kLine1LToLeftAdc, kAdcOff) || writePair(kLine1RToRightAdc, kAdcOff);
    const uint8_t level = mic3Level(adcVolume);
    const uint8_t line1Off = kLine1NotConnected | kAdcPowerUp;
    return writePair(kLine1LToLeftAdc, line1Off) || writePair(kLine1RToRightAdc, line1Off) ||
           writePair(kMic3ToLeftAdc,
                     static_cast<uint8_t>(level << kMic3LShift) | kMic3NotConnected) ||
           writePair(kMic3ToRightAdc,
                     static_cast<uint8_t>(kMic3NotConnected << kMic3LShift) | level);
}
