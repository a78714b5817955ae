/* The scope's trigger search as pure functions over plain state: the crossing test, one step
 * of the time-domain trigger state machine, one step of the spectrum's collect-and-hold-off
 * cycle, and where a triggered frame starts in the ring. The capture (ScopeCapture) runs them
 * over its ring on the trigger task; they touch nothing else.
 *
 * Products with 0.5 are computed in single precision and converted to int by truncation
 * toward zero, as the frame placement depends on it.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_TRIGGER_H
#define QUELL_CORE_SERVICES_SCOPE_TRIGGER_H

#include "RealtimeSafe.h"

namespace tarn::scope {

/* Ring index arithmetic that stays inside 0..width-1 for any offset. */
inline int wrapIndex(long long index, int width) TARN_NONBLOCKING {
    long long r = index % width;
    return static_cast<int>(r < 0 ? r + width : r);
}

/* Whether `current`, after `previous`, crosses `level`: rising (direction 0) is the previous
 * below the level and the current at or above it; any other direction is falling, the
 * mirror image. */
inline bool isCrossing(float previous, float current, float level, int direction) TARN_NONBLOCKING {
    if (direction == 0)
        return previous < level && current >= level;
    return previous > level && current <= level;
}

enum class TriggerPhase { armed, collecting, holding };

/* The trigger task's state for one capture; a new capture starts armed. */
struct TriggerState {
    TriggerPhase phase = TriggerPhase::armed;
    int countdown = 0;        // samples left collecting or holding off
    int autoTriggerCount = 0; // samples examined without a trigger (auto mode)
    int triggerPointer = 0;   // ring index of the trigger point of the frame being collected
};

/* What one frame's geometry and the live settings say to the search. */
struct TriggerParams {
    int mode = 0;           // 0 auto, 1 normal, 2 custom, others never trigger
    int frameLength = 0;    // values per channel in a frame
    int holdOffSamples = 0; // within +-2^28
    int xOffsetSamples = 0; // within +-2^28
    int width = 0;          // ring length per channel
};

enum class TriggerEvent {
    none,
    triggered,  // armed -> collecting at this sample
    frameReady, // collecting -> holding: the frame around triggerPointer is complete
    rearmed,    // holding -> armed: a custom mark still waiting is spent
};

/* One sample examined at ring index `position`; `triggerPoint` is the crossing test (or the
 * custom mark) at that sample. In auto mode a trigger also fires on the sample after
 * frameLength + holdOffSamples + 1 examined without one. A hold-off shortened by the settings
 * takes effect at the next sample. */
TriggerEvent stepTrigger(TriggerState& state, bool triggerPoint, const TriggerParams& params,
                         int position) TARN_NONBLOCKING;

/* Ring index of a frame's first sample: half a frame before the trigger point. The trigger
 * point then lies at index (int)(frameLength * 0.5) + xOffsetSamples of the frame. */
int frameStart(int triggerPointer, int frameLength, int width) TARN_NONBLOCKING;

/* The spectrum's cycle: collect `length` samples, transform, hold off, start again. */
struct SpectrumCycle {
    int counter = 0;
    bool collecting = true;
};

/* One sample counted; true when a transform of the last `length` samples is due. */
bool stepSpectrumCycle(SpectrumCycle& cycle, int length, int holdOffSamples) TARN_NONBLOCKING;

} // namespace tarn::scope

#endif
