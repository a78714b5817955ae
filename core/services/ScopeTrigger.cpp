/*
 * Steps two independent state machines one sample at a time, keeping their state in structs the
 * caller owns. stepTrigger goes from armed through collecting and holding back to armed, and its
 * events tell the caller when a frame is complete. frameStart then locates that frame from the
 * stored trigger pointer. stepSpectrumCycle needs a single counter for both its collecting and its
 * hold-off.
 */
#include "ScopeTrigger.h"

namespace tarn::scope {

namespace {

float half(int frameLength) TARN_NONBLOCKING {
    return static_cast<float>(frameLength) * 0.5f;
}

void triggerAt(TriggerState& state, const TriggerParams& params, int position) TARN_NONBLOCKING {
    state.phase = TriggerPhase::collecting;
    // The offset moves the pointer back and shortens the wait equally. With frameLength 1024,
    // offset 100 and position 500, the pointer is 400 and the countdown 412, ending at 912, just
    // past the frame's last sample.
    state.triggerPointer = wrapIndex(position - params.xOffsetSamples, params.width);
    state.countdown =
        static_cast<int>(half(params.frameLength) - static_cast<float>(params.xOffsetSamples));
    state.autoTriggerCount = 0;
}

} // namespace

TriggerEvent stepTrigger(TriggerState& state, bool triggerPoint, const TriggerParams& params,
                         int position) TARN_NONBLOCKING {
    const float holdLength = half(params.frameLength) + static_cast<float>(params.holdOffSamples);
    switch (state.phase) {
    case TriggerPhase::armed:
        // The counter advances only in auto mode and on samples without a trigger point, because
        // of the short-circuit.
        if (triggerPoint || (params.mode == 0 && state.autoTriggerCount++ >
                                                     params.frameLength + params.holdOffSamples)) {
            triggerAt(state, params, position);
            return TriggerEvent::triggered;
        }
        return TriggerEvent::none;
    case TriggerPhase::collecting:
        // An offset of half a frame or more starts the countdown at zero or below, so the frame is
        // ready on the next sample.
        if (--state.countdown > 0)
            return TriggerEvent::none;
        state.phase = TriggerPhase::holding;
        state.countdown = static_cast<int>(holdLength);
        return TriggerEvent::frameReady;
    case TriggerPhase::holding:
        // A countdown of 3 rearms on the third call; 1 or less rearms on the first.
        if (state.countdown-- < 2) {
            state.phase = TriggerPhase::armed;
            return TriggerEvent::rearmed;
        }
        if (static_cast<float>(state.countdown) > holdLength)
            state.countdown = static_cast<int>(holdLength);
        return TriggerEvent::none;
    }
    return TriggerEvent::none;
}

int frameStart(int triggerPointer, int frameLength, int width) TARN_NONBLOCKING {
    return wrapIndex(triggerPointer - static_cast<int>(half(frameLength)), width);
}

bool stepSpectrumCycle(SpectrumCycle& cycle, int length, int holdOffSamples) TARN_NONBLOCKING {
    const int count = cycle.counter++;
    if (cycle.collecting) {
        // The counter runs on after the transform, so the hold-off is measured from the same
        // start: length 1024 and hold-off 100 transform at count 1024 and restart at 1124.
        if (count >= length) {
            cycle.collecting = false;
            return true;
        }
    } else if (count >= length + holdOffSamples) {
        cycle.counter = 0;
        cycle.collecting = true;
    }
    return false;
}

} // namespace tarn::scope
