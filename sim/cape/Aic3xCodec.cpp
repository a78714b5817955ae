/*
 * Turns I2C register writes into an audio path and runs stereo frames through it. write() hands
 * each data byte to store(), which deals with page select, reset and read-only bits;
 * updateAudioPath() then derives switches and gain factors from the registers into path_.
 * convertInputs() and convertOutputs() take their settings from path_, not from the registers, so
 * a change to registers_ must be followed by updateAudioPath() before the next frame. The clock
 * queries instead work from the registers at each call.
 */
#include "cape/Aic3xCodec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {
// Page 0 registers the model acts on, numbered as the datasheet numbers them.
constexpr uint8_t kPageSelect = 0;
constexpr uint8_t kSoftwareReset = 1;
constexpr uint8_t kSoftwareResetBit = 0x80;
constexpr uint8_t kSampleRateSelect = 2; // ADC divider bits 7-4, DAC divider bits 3-0
constexpr uint8_t kPllA = 3;             // enable bit 7, Q bits 6-3, P bits 2-0
constexpr uint8_t kPllEnable = 0x80;
constexpr uint8_t kPllB = 4;     // J bits 7-2
constexpr uint8_t kPllC = 5;     // D bits 13-6
constexpr uint8_t kPllD = 6;     // D bits 5-0 in bits 7-2
constexpr uint8_t kDatapath = 7; // dual rate bits 6-5, left DAC 4-3, right DAC 2-1
constexpr uint8_t kDacDualRate = 0x20;
constexpr uint8_t kSerialA = 8; // BCLK output bit 7, WCLK output bit 6
constexpr uint8_t kMasterBits = 0xC0;
constexpr uint8_t kSerialB = 9; // transfer mode bits 7-6, word length bits 5-4
constexpr uint8_t kModeAndLengthMask = 0xF0;
constexpr uint8_t kDsp16Bit = 0x40;
constexpr uint8_t kOverflowFlag = 11; // read-only flags bits 7-4, PLL R bits 3-0
constexpr uint8_t kPllRMask = 0x0F;
constexpr uint8_t kLeftPga = 15; // mute bit 7, gain bits 6-0 in 0.5 dB
constexpr uint8_t kPgaMute = 0x80;
constexpr uint8_t kPgaMaxCode = 119;
constexpr uint8_t kMic3ToLeftAdc = 17; // MIC3L level bits 7-4, MIC3R bits 3-0
constexpr uint8_t kMic3ToRightAdc = 18;
constexpr int kMic3MaxLevel = 8;         // 1.5 dB steps; above that, not connected
constexpr uint8_t kLine1LToLeftAdc = 19; // ADC power bit 2
constexpr uint8_t kLine1RToRightAdc = 22;
constexpr uint8_t kAdcPowerUp = 0x04;
constexpr uint8_t kDacPower = 37; // left DAC bit 7, right DAC bit 6
constexpr uint8_t kLeftDacPower = 0x80;
constexpr uint8_t kRightDacPower = 0x40;
constexpr uint8_t kLeftDacVolume = 43; // mute bit 7, attenuation bits 6-0 in 0.5 dB
constexpr uint8_t kRightDacVolume = 44;
constexpr uint8_t kDacMute = 0x80;
constexpr uint8_t kDacL1ToHplout = 47; // route bit 7, attenuation bits 6-0 in 0.5 dB
constexpr uint8_t kHploutLevel = 51;   // gain bits 7-4, unmuted bit 3, powered bit 0
constexpr uint8_t kDacR1ToHprout = 64;
constexpr uint8_t kHproutLevel = 65;
constexpr uint8_t kDacL1ToLeftLop = 82;
constexpr uint8_t kLeftLopLevel = 86;
constexpr uint8_t kDacR1ToRightLop = 92;
constexpr uint8_t kRightLopLevel = 93;
constexpr uint8_t kRouteBit = 0x80;
constexpr uint8_t kRouteMaxCode = 117; // codes above are mute
constexpr uint8_t kOutputUnmuted = 0x08;
constexpr uint8_t kOutputPowered = 0x01;
constexpr int kOutputMaxGainDb = 9;
constexpr uint8_t kGpioControlB = 101; // bit 0 set: CODEC_CLKIN from CLKDIV_OUT
constexpr uint8_t kCodecClkinClkdiv = 0x01;
constexpr uint8_t kClockGeneration = 102; // PLLCLK_IN source bits 5-4 (00 = MCLK)
constexpr uint8_t kPllClkinMask = 0x30;

struct PowerOnValue {
    uint8_t reg;
    uint8_t value;
};
// Registers not listed start at 0. These values mute both PGAs and both DACs and leave MIC3
// unconnected (level 15), so both directions are silent until a driver sets them up.
constexpr PowerOnValue kPowerOnValues[] = {
    {kPllA, 0x10},
    {kPllB, 0x04},
    {kOverflowFlag, 0x01},
    {kLeftPga, kPgaMute},
    {kLeftPga + 1, kPgaMute},
    {kMic3ToLeftAdc, 0xFF},
    {kMic3ToRightAdc, 0xFF},
    {kLine1LToLeftAdc, 0x78},
    {kLine1RToRightAdc, 0x78},
    {kLeftDacVolume, kDacMute},
    {kRightDacVolume, kDacMute},
    {kClockGeneration, 0x02},
};

// Every gain the registers set is a whole number of half decibels within +-128 dB; the
// factors of those are computed once (the same pow of the same value), the rest as asked.
constexpr int kTabledHalfDbs = 256;
// Filled on first use. Entry halves + 256 holds the factor: -6 dB is -12 halves, index 244, about
// 0.501.
const std::array<double, 2 * kTabledHalfDbs + 1>& tabledFactors() {
    static const auto table = [] {
        std::array<double, 2 * kTabledHalfDbs + 1> factors{};
        for (int halves = -kTabledHalfDbs; halves <= kTabledHalfDbs; ++halves)
            factors[halves + kTabledHalfDbs] = std::pow(10.0, (halves * 0.5) / 20.0);
        return factors;
    }();
    return table;
}

double dbToFactor(double db) {
    const double halves = db * 2.0;
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined.
    if (halves >= -kTabledHalfDbs && halves <= kTabledHalfDbs) {
        const int whole = static_cast<int>(halves);
        if (whole == halves)
            return tabledFactors()[whole + kTabledHalfDbs];
    }
    return std::pow(10.0, db / 20.0);
}

// Clamping comes before the cast for the same reason: 40000 becomes 32767 instead of an undefined
// value. In the default rounding mode ties go to the even number, so 2.5 gives 2.
int16_t toSample(double value) {
    return static_cast<int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
}
} // namespace

// Leaves pointer_, resets_ and faults_ alone: a software reset arrives in the middle of write(),
// which still has to advance the pointer afterwards.
void Aic3xCodec::reset() {
    registers_.fill(0);
    for (const PowerOnValue& entry : kPowerOnValues)
        registers_[entry.reg] = entry.value;
    page_ = 0;
    updateAudioPath();
}

void Aic3xCodec::store(uint8_t number, uint8_t value) {
    // Handled before the page check, so that a program on page 1 can get back to page 0.
    if (number == kPageSelect) {
        page_ = value & 1;
        return;
    }
    if (page_ != 0)
        return;
    if (number == kSoftwareReset) {
        if (value & kSoftwareResetBit) {
            reset();
            ++resets_;
        }
        // Nothing is stored, so the reset bit never reads back as set.
        return;
    }
    // The flag bits cannot be written: 0xF2 is stored as 0x02.
    if (number == kOverflowFlag)
        value &= kPllRMask;
    registers_[number] = value;
    updateAudioPath();
}

bool Aic3xCodec::write(const uint8_t* bytes, size_t count) {
    if (count == 0)
        return true;
    // A write of this one byte only moves the pointer, which is how a register is chosen for a
    // following read().
    pointer_ = bytes[0] % kRegisterCount;
    for (size_t i = 1; i < count; ++i) {
        auto fault = faults_.find(pointer_);
        if (fault != faults_.end() && fault->second > 0) {
            // Bytes stored before the failing one stay stored, and the pointer stays at the
            // failing register. With a fault on 16, the write {15, a, b} puts a in register 15 and
            // returns false.
            --fault->second;
            return false;
        }
        store(pointer_, bytes[i]);
        pointer_ = (pointer_ + 1) % kRegisterCount;
    }
    return true;
}

ssize_t Aic3xCodec::read(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = registers_[pointer_];
        pointer_ = (pointer_ + 1) % kRegisterCount;
    }
    return static_cast<ssize_t>(count);
}

bool Aic3xCodec::pllEnabled() const {
    return registers_[kPllA] & kPllEnable;
}

// With 0x20, 0x1E and 0x00 in the three registers, J is 8 and D is 30 * 64 = 1920, so K is 8.192.
double Aic3xCodec::pllK() const {
    int j = registers_[kPllB] >> 2;
    int d = (registers_[kPllC] << 6) | (registers_[kPllD] >> 2);
    return j + d / 10000.0;
}

double Aic3xCodec::fsref() const {
    if (!pllEnabled())
        return 0.0;
    int p = registers_[kPllA] & 0x07;
    int r = registers_[kOverflowFlag] & kPllRMask;
    // A field of 0 stands for its largest value, 16 for R and 8 for P. With K = 8.192 and R = P =
    // 1 this gives 12 MHz * 8.192 / 2048 = 48000 Hz.
    return kMclkHz * pllK() * (r ? r : 16) / (2048.0 * (p ? p : 8));
}

bool Aic3xCodec::clockMaster() const {
    return (registers_[kSerialA] & kMasterBits) == kMasterBits;
}

bool Aic3xCodec::dspFraming16() const {
    return (registers_[kSerialB] & kModeAndLengthMask) == kDsp16Bit;
}

bool Aic3xCodec::masterClocksRunning() const {
    // fsref() reckons from MCLK through the PLL, so a setting that bypasses the PLL or feeds it
    // from another source counts as clocks not running.
    const bool clockedByPll = pllEnabled() && !(registers_[kGpioControlB] & kCodecClkinClkdiv) &&
                              (registers_[kClockGeneration] & kPllClkinMask) == 0;
    const bool dacsOn = (registers_[kDacPower] & (kLeftDacPower | kRightDacPower)) ==
                        (kLeftDacPower | kRightDacPower);
    const bool adcsOn = (registers_[kLine1LToLeftAdc] & kAdcPowerUp) &&
                        (registers_[kLine1RToRightAdc] & kAdcPowerUp);
    return clockMaster() && clockedByPll && dacsOn && adcsOn;
}

double Aic3xCodec::frameRate() const {
    if (!masterClocksRunning())
        return 0.0;
    // Codes step the divider by a half: 0 divides by 1, 1 by 1.5, 2 by 2. Only the DAC's divider
    // is used; at 48000 Hz code 2 gives 24000, or 48000 again with the dual rate bit.
    const double divider = 1.0 + (registers_[kSampleRateSelect] & 0x0F) * 0.5;
    const double dualRate = registers_[kDatapath] & kDacDualRate ? 2.0 : 1.0;
    return fsref() * dualRate / divider;
}

namespace {
// The outputs in the order of Outputs, each with the DAC (0 left, 1 right) that feeds it and
// its routing and level registers.
struct OutputStage {
    int dac;
    uint8_t routeReg;
    uint8_t levelReg;
};
// The row number also indexes outputDriven and outputFactor and the result of convertOutputs(), so
// the rows cannot be reordered on their own.
constexpr OutputStage kOutputStages[4] = {
    {0, kDacL1ToHplout, kHploutLevel},
    {1, kDacR1ToHprout, kHproutLevel},
    {0, kDacL1ToLeftLop, kLeftLopLevel},
    {1, kDacR1ToRightLop, kRightLopLevel},
};
} // namespace

// Works out the whole path again whichever register changed, so no entry can be left stale.
void Aic3xCodec::updateAudioPath() {
    AudioPath& p = path_;
    for (int channel = 0; channel < 2; ++channel) {
        const uint8_t power = registers_[channel == 0 ? kLine1LToLeftAdc : kLine1RToRightAdc];
        const uint8_t pga = registers_[kLeftPga + channel];
        p.adcOn[channel] = (power & kAdcPowerUp) && !(pga & kPgaMute);
        // Codes above 119 hold the gain at 59.5 dB.
        p.pgaFactor[channel] = dbToFactor(0.5 * std::min<int>(pga & 0x7F, kPgaMaxCode));
        const uint8_t mix = registers_[channel == 0 ? kMic3ToLeftAdc : kMic3ToRightAdc];
        const int levels[2] = {mix >> 4, mix & 0x0F};
        for (int i = 0; i < 2; ++i) {
            // Level 8 is the last connected one, at -12 dB. Factors for higher levels are filled
            // in too, but mic3Mix() skips them by this flag.
            p.mic3Connected[channel][i] = levels[i] <= kMic3MaxLevel;
            p.mic3Factor[channel][i] = dbToFactor(-1.5 * levels[i]);
        }

        // 0 is no data, 1 the DAC's own channel, 2 the opposite one, 3 the mean of both;
        // dacChannel() relies on this coding.
        p.dacPath[channel] =
            channel == 0 ? (registers_[kDatapath] >> 3) & 3 : (registers_[kDatapath] >> 1) & 3;
        const uint8_t volume = registers_[channel == 0 ? kLeftDacVolume : kRightDacVolume];
        const uint8_t dacPower = channel == 0 ? kLeftDacPower : kRightDacPower;
        p.dacOn[channel] =
            p.dacPath[channel] != 0 && (registers_[kDacPower] & dacPower) && !(volume & kDacMute);
        p.dacFactor[channel] = dbToFactor(-0.5 * (volume & 0x7F));
    }
    for (int k = 0; k < 4; ++k) {
        const uint8_t route = registers_[kOutputStages[k].routeReg];
        const uint8_t level = registers_[kOutputStages[k].levelReg];
        p.outputDriven[k] = (route & kRouteBit) && (route & 0x7F) <= kRouteMaxCode &&
                            (level & kOutputPowered) && (level & kOutputUnmuted);
        // Both gains are added in decibels so that a frame needs one multiplication. Route 0x94
        // (-10 dB) with level 0x99 (+9 dB, unmuted, powered) gives -1 dB, a factor of about 0.891.
        p.outputFactor[k] =
            dbToFactor(-0.5 * (route & 0x7F) + std::min(level >> 4, kOutputMaxGainDb));
    }
}

// The sum of the MIC3 inputs connected to one ADC, each at its mix level.
double Aic3xCodec::mic3Mix(int channel, int16_t mic3Left, int16_t mic3Right) const {
    const int16_t inputs[2] = {mic3Left, mic3Right};
    // The sum is neither rounded nor limited here: two inputs of 20000 at 0 dB make 40000, and
    // convertInputs() saturates only after the PGA gain.
    double mixed = 0.0;
    for (int i = 0; i < 2; ++i) {
        if (path_.mic3Connected[channel][i])
            mixed += inputs[i] * path_.mic3Factor[channel][i];
    }
    return mixed;
}

std::array<int16_t, 2> Aic3xCodec::convertInputs(int16_t mic3Left, int16_t mic3Right) const {
    // Zero-initialised, so an ADC that is off or muted delivers 0.
    std::array<int16_t, 2> words{};
    for (int channel = 0; channel < 2; ++channel) {
        if (path_.adcOn[channel])
            words[channel] =
                toSample(mic3Mix(channel, mic3Left, mic3Right) * path_.pgaFactor[channel]);
    }
    return words;
}

// One DAC's sample after its data path and digital volume.
double Aic3xCodec::dacChannel(int channel, int16_t dacLeft, int16_t dacRight) const {
    const int path = path_.dacPath[channel];
    const int16_t own = channel == 0 ? dacLeft : dacRight;
    const int16_t other = channel == 0 ? dacRight : dacLeft;
    // Path 0 also lands in the last case, but dacOn is false for it and output() discards the
    // value.
    const double sample = path == 1 ? own : path == 2 ? other : (dacLeft + dacRight) / 2.0;
    return sample * path_.dacFactor[channel];
}

int16_t Aic3xCodec::output(int index, double dac, bool dacOn) const {
    if (!dacOn || !path_.outputDriven[index])
        return 0;
    return toSample(dac * path_.outputFactor[index]);
}

Aic3xCodec::Outputs Aic3xCodec::convertOutputs(int16_t dacLeft, int16_t dacRight) const {
    // Each DAC is worked out once and feeds two outputs. It stays a double until output() applies
    // the stage's gain, so headphone and line are rounded and saturated separately.
    const double dac[2] = {dacChannel(0, dacLeft, dacRight), dacChannel(1, dacLeft, dacRight)};
    int16_t out[4];
    for (int k = 0; k < 4; ++k) {
        const int d = kOutputStages[k].dac;
        out[k] = output(k, dac[d], path_.dacOn[d]);
    }
    return {out[0], out[1], out[2], out[3]};
}

} // namespace sim
