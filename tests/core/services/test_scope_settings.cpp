// The scope's settings: which message applies (address pattern, argument type and count),
// which values are refused, what each change asks of the scope, and the hold-off and offset
// in samples.

#include "ScopeSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tarn::scope::applySetting;
using tarn::scope::ScopeFormat;
using tarn::scope::ScopeSettings;
using tarn::scope::SettingChange;

// Applies single OSC messages to a plain settings struct, with no tasks or sockets, and checks
// both the stored fields and the SettingChange returned. The two helpers build a message with one
// argument, and the C++ type of the value picks the OSC type. Several tests apply messages one
// after another to the same struct, so there the later results depend on the earlier ones; the
// table tests mostly start each case from a new copy.
OSCMessage setting(const char* address, int value) {
    OSCMessage m(address);
    m.addInt32(value);
    return m;
}

// Overload for settings that take a float. Writing 512.0f instead of 512 is enough to send the
// wrong type on purpose.
OSCMessage setting(const char* address, float value) {
    OSCMessage m(address);
    m.addFloat(value);
    return m;
}

// The channel count limits the trigger channel to 0 and 1 and doubles the size of a frame; the
// sample rate turns the hold-off into samples.
constexpr ScopeFormat kTwoChannels{2, 44100.0f};

// Types are not converted in either direction: a float for frameWidth and an int for triggerLevel
// are both ignored. A missing or an additional argument also rules the message out, and the stored
// value stays as it was.
TEST(ScopeSettings, AMessageNeedsASettingsAddressAndExactlyItsArgumentType) {
    ScopeSettings s;
    EXPECT_EQ(applySetting(s, setting("/scope-settings/frameWidth", 512.0f), kTwoChannels),
              SettingChange::ignored);
    EXPECT_EQ(s.frameWidth, 1280);
    EXPECT_EQ(applySetting(s, setting("/scope-settings/frameWidth", 512), kTwoChannels),
              SettingChange::restart);
    EXPECT_EQ(s.frameWidth, 512);
    EXPECT_EQ(applySetting(s, setting("/scope-settings/triggerLevel", 1), kTwoChannels),
              SettingChange::ignored);
    EXPECT_EQ(applySetting(s, setting("/scope-settings/triggerLevel", 0.5f), kTwoChannels),
              SettingChange::stored);
    EXPECT_EQ(s.triggerLevel, 0.5f);
    OSCMessage extra = setting("/scope-settings/frameWidth", 256);
    extra.addInt32(1);
    EXPECT_EQ(applySetting(s, extra, kTwoChannels), SettingChange::ignored);
    EXPECT_EQ(applySetting(s, OSCMessage("/scope-settings/frameWidth"), kTwoChannels),
              SettingChange::ignored);
    EXPECT_EQ(s.frameWidth, 512);
    EXPECT_EQ(applySetting(s, setting("/scope-settings/unknown", 64), kTwoChannels),
              SettingChange::ignored);
}

// One message changes at most one setting, even when its pattern fits several. Both the address
// and the argument type must fit before a setting is chosen.
TEST(ScopeSettings, TheAddressIsAPatternAndTheFirstSettingItFitsApplies) {
    ScopeSettings s;
    applySetting(s, setting("/scope-settings/frame*", 128), kTwoChannels);
    EXPECT_EQ(s.frameWidth, 128);
    // triggerMode, triggerChannel and triggerDir want an int: the float is triggerLevel's.
    applySetting(s, setting("/scope-settings/trigger*", 0.25f), kTwoChannels);
    EXPECT_EQ(s.triggerLevel, 0.25f);
    EXPECT_EQ(s.triggerMode, 0);
    // Fits two int settings; triggerChannel comes first and takes the 1, so triggerDir stays 0.
    applySetting(s, setting("/scope-settings/trigger{Channel,Dir}", 1), kTwoChannels);
    EXPECT_EQ(s.triggerChannel, 1);
    EXPECT_EQ(s.triggerDir, 0);
    applySetting(s, setting("/scope-*/downSampling", 4), kTwoChannels);
    EXPECT_EQ(s.downSampling, 4);
}

// A restart means the buffers must be rebuilt, while a stored value is used without that. The
// values here are all valid for two channels, so no case is ignored for its range.
TEST(ScopeSettings, EachSettingAsksForARebuildOrTakesEffectAsItIs) {
    struct Case {
        OSCMessage message;
        SettingChange change;
    } cases[] = {
        {setting("/scope-settings/frameWidth", 64), SettingChange::restart},
        {setting("/scope-settings/plotMode", 1), SettingChange::restart},
        {setting("/scope-settings/upSampling", 2), SettingChange::restart},
        {setting("/scope-settings/FFTLength", 2048), SettingChange::restart},
        {setting("/scope-settings/triggerMode", 1), SettingChange::stored},
        {setting("/scope-settings/triggerChannel", 1), SettingChange::stored},
        {setting("/scope-settings/triggerDir", 1), SettingChange::stored},
        {setting("/scope-settings/triggerLevel", 0.1f), SettingChange::stored},
        {setting("/scope-settings/xOffset", 3), SettingChange::stored},
        {setting("/scope-settings/downSampling", 2), SettingChange::stored},
        {setting("/scope-settings/holdOff", 2.0f), SettingChange::stored},
        {setting("/scope-settings/FFTXAxis", 1), SettingChange::stored},
        {setting("/scope-settings/FFTYAxis", 1), SettingChange::stored},
    };
    // New settings for each case, so that an earlier one, such as a width of 64, cannot affect
    // whether a later one is accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.address());
        ScopeSettings s;
        EXPECT_EQ(applySetting(s, c.message, kTwoChannels), c.change);
    }
}

// Only the exact changes 0 to 1 and 1 to 0 have an effect. A 5 is stored but neither starts nor
// stops, and going from 5 to 0 or from 5 to 1 does nothing more than store the value.
TEST(ScopeSettings, ConnectedStartsOnlyFromZeroToOneAndStopsOnlyFromOneToZero) {
    struct Step {
        int value;
        SettingChange change;
    } steps[] = {
        {0, SettingChange::stored},     {1, SettingChange::connect}, {1, SettingChange::stored},
        {0, SettingChange::disconnect}, {5, SettingChange::stored},  {0, SettingChange::stored},
        {1, SettingChange::connect},    {5, SettingChange::stored},  {1, SettingChange::stored},
    };
    ScopeSettings s;
    for (const Step& step : steps) {
        // Built before the message is applied, so a failure shows the new value after the previous
        // one.
        SCOPED_TRACE(testing::Message() << step.value << " after " << s.connected);
        EXPECT_EQ(applySetting(s, setting("/scope-settings/connected", step.value), kTwoChannels),
                  step.change);
        EXPECT_EQ(s.connected, step.value);
    }
}

// The limits depend on each other: the width is checked against the up-sampling factor and the
// factor against the width, so both start from known values, 64 and 2.
TEST(ScopeSettings, SettingsThatCannotWorkAreRefusedAndThePreviousValueKept) {
    ScopeSettings start;
    start.frameWidth = 64;
    start.upSampling = 2;
    // Frame bytes are width / up-sampling x channels x 4, so 16384 gives 8192 x 2 x 4 = 65536. For
    // FFTLength, 8 and 131072 lie outside the range, and 1000 is inside it but not a power of two.
    const OSCMessage refused[] = {
        setting("/scope-settings/frameWidth", 1), // below the up-sampling factor
        setting("/scope-settings/frameWidth", 0),     setting("/scope-settings/frameWidth", -64),
        setting("/scope-settings/frameWidth", 20000), // 10000 x 2 floats: over a datagram
        setting("/scope-settings/frameWidth", 16384), // 65536 bytes, just over
        setting("/scope-settings/upSampling", 0),     setting("/scope-settings/upSampling", -1),
        setting("/scope-settings/upSampling", 65), // above the frame width
        setting("/scope-settings/downSampling", 0),   setting("/scope-settings/downSampling", -3),
        setting("/scope-settings/FFTLength", 1000),   setting("/scope-settings/FFTLength", 8),
        setting("/scope-settings/FFTLength", 131072), setting("/scope-settings/FFTLength", 0),
        setting("/scope-settings/triggerChannel", 2), setting("/scope-settings/triggerChannel", -1),
    };
    for (const OSCMessage& m : refused) {
        SCOPED_TRACE(testing::Message() << m.address() << " " << m.int32Arg(0));
        // Each case works on its own copy, so a value wrongly accepted in one cannot spoil the
        // checks of the next.
        ScopeSettings s = start;
        EXPECT_EQ(applySetting(s, m, kTwoChannels), SettingChange::ignored);
        EXPECT_EQ(s.frameWidth, 64);
        EXPECT_EQ(s.upSampling, 2);
        EXPECT_EQ(s.downSampling, 1);
        EXPECT_EQ(s.fftLength, 1024);
        EXPECT_EQ(s.triggerChannel, 0);
    }
    // Values right at the limits, which must still pass: the shortest and longest FFT, the last
    // channel, and the narrowest and widest frame. A UDP datagram over IPv4 holds at most 65507
    // bytes, and one more point on two channels would need 65512.
    struct Accepted {
        OSCMessage message;
        // A pointer to member lets one loop check a different field for each case.
        int ScopeSettings::* field;
        int value;
    } accepted[] = {
        {setting("/scope-settings/FFTLength", 16), &ScopeSettings::fftLength, 16},
        {setting("/scope-settings/FFTLength", 65536), &ScopeSettings::fftLength, 65536},
        {setting("/scope-settings/triggerChannel", 1), &ScopeSettings::triggerChannel, 1},
        {setting("/scope-settings/frameWidth", 2), &ScopeSettings::frameWidth, 2},
        // 8188 x 2 floats: 65504 bytes, the largest that fits a datagram.
        {setting("/scope-settings/frameWidth", 16376), &ScopeSettings::frameWidth, 16376},
    };
    for (const Accepted& a : accepted) {
        SCOPED_TRACE(testing::Message() << a.message.address() << " " << a.value);
        ScopeSettings s = start;
        // Restart and stored are both fine here, as the table mixes settings of the two kinds.
        EXPECT_NE(applySetting(s, a.message, kTwoChannels), SettingChange::ignored);
        EXPECT_EQ(s.*a.field, a.value);
    }
}

// The hold-off is given in milliseconds, so 10 at 44100 Hz is 441 samples. Each change of a factor
// must recompute the derived counts, not only a change of the hold-off or offset itself.
TEST(ScopeSettings, OffsetAndHoldOffInSamplesFollowTheSamplingFactors) {
    ScopeSettings s;
    applySetting(s, setting("/scope-settings/holdOff", 10.0f), kTwoChannels);
    applySetting(s, setting("/scope-settings/xOffset", 9), kTwoChannels);
    EXPECT_EQ(s.holdOffSamples, 441);
    EXPECT_EQ(s.xOffsetSamples, 9);
    applySetting(s, setting("/scope-settings/downSampling", 4), kTwoChannels);
    // 441 / 4 is 110.25, and the fraction is dropped.
    EXPECT_EQ(s.holdOffSamples, 110);
    applySetting(s, setting("/scope-settings/upSampling", 2), kTwoChannels);
    // 9 / 2 is 4.5, which becomes 4.
    EXPECT_EQ(s.xOffsetSamples, 4);
    applySetting(s, setting("/scope-settings/plotMode", 1), kTwoChannels);
    // 441 x 2 = 882; the down-sampling of 4 is still set but does not count here.
    EXPECT_EQ(s.holdOffSamples, 882); // spectra count up-sampled samples, not down-sampled
    applySetting(s, setting("/scope-settings/plotMode", 2), kTwoChannels);
    // If mode 2 recomputed the count as spectra do, 1 ms would give 44.1 x 2, or 88 samples.
    applySetting(s, setting("/scope-settings/holdOff", 1.0f), kTwoChannels);
    EXPECT_EQ(s.holdOffSamples, 882); // other modes leave it
}

// Found by fuzzing: factors and times far out of range must not overflow the arithmetic of
// the spectrum and the trigger search.
TEST(ScopeSettings, HoldOffAndOffsetInSamplesStayWithinTwoToThe28) {
    ScopeSettings s;
    applySetting(s, setting("/scope-settings/downSampling", 100663549), kTwoChannels);
    applySetting(s, setting("/scope-settings/plotMode", 1), kTwoChannels);
    // Times 44.1 samples per millisecond this is beyond the largest float, so the limit must hold
    // before the result becomes an int.
    applySetting(s, setting("/scope-settings/holdOff", 3.0e38f), kTwoChannels);
    // The lowest int, written as a subtraction because 2147483648 does not fit an int; the plain
    // literal would have a wider type and make the call to setting ambiguous.
    applySetting(s, setting("/scope-settings/xOffset", -2147483647 - 1), kTwoChannels);
    EXPECT_EQ(s.holdOffSamples, 1 << 28);
    EXPECT_EQ(s.xOffsetSamples, -(1 << 28));
    applySetting(s, setting("/scope-settings/holdOff", -3.0e38f), kTwoChannels);
    EXPECT_EQ(s.holdOffSamples, -(1 << 28));
    // Comparisons with NaN are false, so limits alone would let it through, and converting it to
    // an int is undefined in C++. It has to come out as 0.
    applySetting(s, setting("/scope-settings/holdOff", std::nanf("")), kTwoChannels);
    EXPECT_EQ(s.holdOffSamples, 0);
}

} // namespace
