/*
 * Matches a received message to a setting, checks its value, stores it and reports what the scope
 * must do next. applySetting walks the address table and passes the first match to apply, which
 * leaves the settings untouched when it refuses a value. Changes that feed the hold-off or offset
 * sample counts go through updateXParams before apply returns, so the derived counts are refreshed
 * with them.
 */
#include "ScopeSettings.h"

#include "OSCPattern.h"

#include <cstddef>

namespace tarn::scope {

namespace {

// applySetting casts a table index to this type, so the order here must be that of kSettings; a
// new setting goes in the same place in both.
enum class Setting {
    connected,
    frameWidth,
    plotMode,
    triggerMode,
    triggerChannel,
    triggerDir,
    triggerLevel,
    xOffset,
    upSampling,
    downSampling,
    holdOff,
    fftLength,
    fftXAxis,
    fftYAxis,
};

struct SettingAddress {
    const char* address;
    const char* types;
};

// In the order in which a received address is tried against them, one per Setting.
constexpr SettingAddress kSettings[] = {
    {"/scope-settings/connected", "i"},      {"/scope-settings/frameWidth", "i"},
    {"/scope-settings/plotMode", "i"},       {"/scope-settings/triggerMode", "i"},
    {"/scope-settings/triggerChannel", "i"}, {"/scope-settings/triggerDir", "i"},
    {"/scope-settings/triggerLevel", "f"},   {"/scope-settings/xOffset", "i"},
    {"/scope-settings/upSampling", "i"},     {"/scope-settings/downSampling", "i"},
    {"/scope-settings/holdOff", "f"},        {"/scope-settings/FFTLength", "i"},
    {"/scope-settings/FFTXAxis", "i"},       {"/scope-settings/FFTYAxis", "i"},
};

int clampSamples(double samples) TARN_NONBLOCKING {
    // NaN is unequal to itself; it would slip past both limit tests, and converting it to int is
    // undefined.
    if (!(samples == samples))
        return 0;
    if (samples > kSampleLimit)
        return kSampleLimit;
    if (samples < -kSampleLimit)
        return -kSampleLimit;
    return static_cast<int>(samples);
}

bool isPowerOfTwo(int n) TARN_NONBLOCKING {
    // 1024 & 1023 is 0, while 1000 & 999 leaves 992; the first test keeps out 0, which would pass
    // the second.
    return n > 0 && (n & (n - 1)) == 0;
}

bool frameWidthFits(int width, int up, unsigned channels) TARN_NONBLOCKING {
    if (up < 1 || width < up)
        return false;
    // With two channels, 8188 values take 65504 bytes and fit; 8189 take 65512 and do not.
    long long bytes = static_cast<long long>(width / up) * channels * sizeof(float);
    return bytes <= kMaxFrameBytes;
}

SettingChange apply(ScopeSettings& s, Setting setting, const OSCMessage& message,
                    const ScopeFormat& format) TARN_NONBLOCKING {
    const int value = message.int32Arg(0);
    switch (setting) {
    case Setting::connected: {
        SettingChange change = SettingChange::stored;
        // Only the steps from 0 to 1 and from 1 to 0 ask for action, so a repeated 1 does not
        // start the scope again.
        if (value == 1 && s.connected == 0)
            change = SettingChange::connect;
        else if (value == 0 && s.connected == 1)
            change = SettingChange::disconnect;
        s.connected = value;
        return change;
    }
    case Setting::frameWidth:
        // Width and up-sampling are each checked against the other's stored value, so the order in
        // which two changes arrive can decide whether one is refused.
        if (!frameWidthFits(value, s.upSampling, format.channels))
            return SettingChange::ignored;
        s.frameWidth = value;
        return SettingChange::restart;
    case Setting::plotMode:
        s.plotMode = value;
        updateXParams(s, format.sampleRate);
        return SettingChange::restart;
    case Setting::triggerMode:
        s.triggerMode = value;
        return SettingChange::stored;
    case Setting::triggerChannel:
        if (value < 0 || static_cast<unsigned>(value) >= format.channels)
            return SettingChange::ignored;
        s.triggerChannel = value;
        return SettingChange::stored;
    case Setting::triggerDir:
        s.triggerDir = value;
        return SettingChange::stored;
    case Setting::triggerLevel:
        s.triggerLevel = message.floatArg(0);
        return SettingChange::stored;
    case Setting::xOffset:
        s.xOffset = value;
        updateXParams(s, format.sampleRate);
        return SettingChange::stored;
    case Setting::upSampling:
        if (!frameWidthFits(s.frameWidth, value, format.channels))
            return SettingChange::ignored;
        s.upSampling = value;
        updateXParams(s, format.sampleRate);
        return SettingChange::restart;
    case Setting::downSampling:
        if (value < 1)
            return SettingChange::ignored;
        s.downSampling = value;
        updateXParams(s, format.sampleRate);
        return SettingChange::stored;
    case Setting::holdOff:
        s.holdOff = message.floatArg(0);
        updateXParams(s, format.sampleRate);
        return SettingChange::stored;
    case Setting::fftLength:
        if (!isPowerOfTwo(value) || value < kMinFFTLength || value > kMaxFFTLength)
            return SettingChange::ignored;
        s.fftLength = value;
        return SettingChange::restart;
    case Setting::fftXAxis:
        s.fftXAxis = value;
        return SettingChange::stored;
    case Setting::fftYAxis:
        s.fftYAxis = value;
        return SettingChange::stored;
    }
    return SettingChange::ignored;
}

} // namespace

SettingChange applySetting(ScopeSettings& settings, const OSCMessage& message,
                           const ScopeFormat& format) TARN_NONBLOCKING {
    const char* address = message.address();
    for (std::size_t i = 0; i < sizeof(kSettings) / sizeof(kSettings[0]); ++i) {
        // A pattern can match several settings: /scope-settings/trigger* with a float passes over
        // the integer ones and sets triggerLevel. A refused value ends the search too.
        if (tarn::osc::patternMatches(address, kSettings[i].address) &&
            message.hasTypes(kSettings[i].types))
            return apply(settings, static_cast<Setting>(i), message, format);
    }
    return SettingChange::ignored;
}

void updateXParams(ScopeSettings& s, float sampleRate) TARN_NONBLOCKING {
    // The whole hold-off in samples: 10 ms at 44100 Hz is 441, stored as 220 with down-sampling 2,
    // or as 882 in spectrum mode with up-sampling 2.
    double samplesPerMs = static_cast<double>(sampleRate) * 0.001 * static_cast<double>(s.holdOff);
    if (s.plotMode == 0)
        s.holdOffSamples = clampSamples(samplesPerMs / s.downSampling);
    else if (s.plotMode == 1)
        s.holdOffSamples = clampSamples(samplesPerMs * s.upSampling);
    // Integer division drops the remainder towards zero: an offset of -5 with up-sampling 2 gives
    // -2.
    s.xOffsetSamples = clampSamples(s.xOffset / s.upSampling);
}

} // namespace tarn::scope
