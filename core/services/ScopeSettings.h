/* The scope's settings as the client sets them, and the one place that turns a received
 * "/scope-settings/..." message into a change of them.
 *
 * Settings that could not work are refused and the previous value kept: a frame width below
 * the up-sampling factor (or whose frame would not fit one UDP datagram), up- or
 * down-sampling below 1, an FFT length that is not a power of two from 16 to 65536, and a
 * trigger channel outside the channels. Hold-off and offset in samples are held within 2^28
 * either way, so that the trigger search's sums of them with frame lengths cannot overflow.
 *
 * Plain values: the audio task owns one copy and hands snapshots to the trigger task.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_SETTINGS_H
#define QUELL_CORE_SERVICES_SCOPE_SETTINGS_H

#include "OSCMessage.h"
#include "RealtimeSafe.h"

namespace tarn::scope {

inline constexpr int kMinFFTLength = 16;
inline constexpr int kMaxFFTLength = 65536;
/* The largest frame that travels as one UDP datagram over IPv4. */
inline constexpr int kMaxFrameBytes = 65507;
/* Hold-off and offset in samples stay within this either way (over an hour at 44.1 kHz). */
inline constexpr int kSampleLimit = 1 << 28;

/* Defaults, so that a scope started before the client's settings arrive is safe: frame width
 * 1280 points, time domain, auto trigger on channel 0, rising, level 0, no offset, no hold-off,
 * up- and down-sampling 1, FFT length 1024, linear axes. */
struct ScopeSettings {
    int connected = 0;
    int frameWidth = 1280;
    int plotMode = 0;    // 0 time domain, 1 spectrum, others capture without a search
    int triggerMode = 0; // 0 auto, 1 normal, 2 custom, others never trigger
    int triggerChannel = 0;
    int triggerDir = 0; // 0 rising, others falling
    float triggerLevel = 0.0f;
    int xOffset = 0; // display points
    int upSampling = 1;
    int downSampling = 1;
    float holdOff = 0.0f; // milliseconds
    int fftLength = 1024; // taken over at the next rebuild
    int fftXAxis = 0;     // 0 linear, 1 logarithmic
    int fftYAxis = 0;     // 0 linear, 1 decibels
    // Derived from the above by updateXParams.
    int holdOffSamples = 0;
    int xOffsetSamples = 0;
};

/* What the logged frames are: fixed by the effect's setup. */
struct ScopeFormat {
    unsigned channels = 0;
    float sampleRate = 0.0f;
};

/* What applying a message asks of the scope besides the stored value. */
enum class SettingChange {
    ignored,    // not a setting, wrong arguments, or refused: nothing changed
    stored,     // a value changed that the running capture takes as it is
    restart,    // stop, then start with a rebuilt capture
    connect,    // "connected" went from 0 to 1: start
    disconnect, // "connected" went from 1 to 0: stop
};

/* Any thread, never waits: applies one message whose address matched "/scope-settings/".
 * The received address is a pattern; the settings are tried in the protocol's order and the
 * first whose address it matches and whose single argument has the listed type applies. */
SettingChange applySetting(ScopeSettings& settings, const OSCMessage& message,
                           const ScopeFormat& format) TARN_NONBLOCKING;

/* Recomputes holdOffSamples and xOffsetSamples from the settings: in time-domain mode the
 * hold-off counts stored (down-sampled) samples, in spectrum mode up-sampled ones; in other
 * modes it is left as it is. */
void updateXParams(ScopeSettings& settings, float sampleRate) TARN_NONBLOCKING;

/* Values per channel in one sent frame. */
inline int valuesPerFrame(const ScopeSettings& settings) TARN_NONBLOCKING {
    return settings.frameWidth / settings.upSampling;
}

} // namespace tarn::scope

#endif
