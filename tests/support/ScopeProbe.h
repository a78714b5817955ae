// Looks inside a Scope, for the capture tests that drive it without its tasks.
#ifndef TESTS_SCOPE_SCOPE_PROBE_H
#define TESTS_SCOPE_SCOPE_PROBE_H

#include "Scope.h"

#include <memory>
#include <vector>

// Follows the fixture's scope when a test replaces it.
struct ScopeProbe {
    // Refers to the owning pointer, not to the Scope, so each call reaches whichever scope is
    // current. The pointer must outlive the probe and must not be null when a method is called.
    std::unique_ptr<Scope>& owner;

    int valuesPerFrame() const { return owner->valuesPerFrame; }
    int channelWidth() const { return owner->channelWidth; }
    int writePointer() const { return owner->writePointer.load(); }
    // Members read directly, without load(), get no explicit synchronisation here, so read them
    // while no other thread is changing the scope.
    int readPointer() const { return owner->readPointer; }
    int triggerPointer() const { return owner->triggerPointer; }
    // The live buffer, not a copy: its contents change as the scope runs, and the reference dies
    // with the scope.
    const std::vector<float>& ring() const { return owner->ringBuffer; }
    const std::vector<float>& frame() const { return owner->frameBuffer; }
    bool armed() const { return owner->armed.load(); }
    bool collecting() const { return owner->collecting; }
    bool holding() const { return owner->holding; }
    int countdown() const { return owner->countdown; }
    int holdOffSamples() const { return owner->holdOffSamples.load(); }
    int xOffsetSamples() const { return owner->xOffsetSamples.load(); }
    bool sendRequested() const { return owner->sendRequested.load(); }
    // Lets a test tell a new request from one it has already seen.
    void clearSendRequest() { owner->sendRequested.store(false); }
    bool resizing() const { return owner->resizing.load(); }
    bool customTriggered() const { return owner->customTriggered.load(); }
    int connected() const { return owner->connected; }
    int frameWidth() const { return owner->frameWidth.load(); }
    int upSampling() const { return owner->upSampling.load(); }
    int downSampling() const { return owner->downSampling.load(); }
    int requestedFFTLength() const { return owner->requestedFFTLength.load(); }
    int FFTLength() const { return owner->FFTLength; }
    int triggerChannel() const { return owner->triggerChannel.load(); }
    float triggerLevel() const { return owner->triggerLevel.load(); }
    int plotMode() const { return owner->plotMode.load(); }
    float holdOffSetting() const { return owner->holdOff.load(); }
    OSCServer& server() { return owner->oscServer; }
    // The crossing test with the read position at `index`.
    bool triggeredAt(int index) {
        // The read position stays at `index` afterwards, so readPointer() reports it and later
        // steps of the scope start from there.
        owner->readPointer = index;
        return owner->triggered();
    }
};

#endif
