/*
 * Passes capture pointers along a chain of rings while owned keeps the captures themselves on the
 * rebuild side. The audio and trigger steps share relay; the send step pushes the capture it
 * leaves into toFree. Captures returned that way stay allocated until collect runs, which also
 * retries a waiting one.
 */
#include "ScopeHandOver.h"

#include <algorithm>

namespace tarn::scope {

ScopeCapture* CaptureHandOver::relay(Ring& from, Ring& to,
                                     ScopeCapture*& current) TARN_NONBLOCKING {
    while (ScopeCapture** next = from.front()) {
        // Pushed before it is popped: when the next ring is full, the pointer stays queued and
        // current keeps its value.
        if (!to.tryPush(*next))
            break;
        current = *next;
        from.pop();
    }
    return current;
}

ScopeCapture* CaptureHandOver::adoptOnAudio() TARN_NONBLOCKING {
    return relay(toAudio, toTrigger, onAudio);
}

ScopeCapture* CaptureHandOver::adoptOnTrigger() TARN_NONBLOCKING {
    return relay(toTrigger, toSend, onTrigger);
}

ScopeCapture* CaptureHandOver::adoptOnSend() TARN_NONBLOCKING {
    while (ScopeCapture** next = toSend.front()) {
        if (onSend && !toFree.tryPush(onSend))
            break;
        onSend = *next;
        toSend.pop();
    }
    return onSend;
}

void CaptureHandOver::publish(std::unique_ptr<ScopeCapture> capture) {
    // This one never entered toAudio, so no task can hold it.
    if (waiting)
        release(waiting);
    waiting = capture.get();
    owned.push_back(std::move(capture));
    handOverWaiting();
}

void CaptureHandOver::collect() {
    ScopeCapture* left = nullptr;
    while (toFree.tryPop(left))
        release(left);
    handOverWaiting();
}

void CaptureHandOver::handOverWaiting() {
    if (waiting && toAudio.tryPush(waiting))
        waiting = nullptr;
}

void CaptureHandOver::release(ScopeCapture* capture) {
    auto found = std::find_if(owned.begin(), owned.end(),
                              [capture](const auto& p) { return p.get() == capture; });
    if (found != owned.end())
        owned.erase(found);
}

} // namespace tarn::scope
