/* Hands each new capture from the rebuild side to the audio task, on to the trigger task and
 * the send task, and back to the rebuild side, which frees it once all three have moved on.
 *
 * Every step is a tarn::SpscRing of pointers between two tasks. A task adopts a capture only
 * when it can pass it on at once, and passes it on as it adopts it; so by the time the send
 * task adopts a newer capture, the audio and trigger tasks have already left the older one,
 * which the send task then returns to be freed. No task waits for another, and nothing is
 * allocated or freed on the audio, trigger or send task.
 *
 * The rebuild side is one thread at a time: the scope's setup before the tasks run, then the
 * rebuild task.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_HAND_OVER_H
#define QUELL_CORE_SERVICES_SCOPE_HAND_OVER_H

#include "RealtimeSafe.h"
#include "ScopeCapture.h"
#include "SpscRing.h"

#include <memory>
#include <vector>

namespace tarn::scope {

class CaptureHandOver {
public:
    CaptureHandOver() = default;
    /* Frees every capture built; the tasks must have ended. */
    ~CaptureHandOver() = default;
    CaptureHandOver(const CaptureHandOver&) = delete;
    CaptureHandOver& operator=(const CaptureHandOver&) = delete;

    /* Rebuild side: takes `capture` and hands it to the audio task. A capture published
     * earlier that the audio task has not yet had room to take is superseded and freed. */
    void publish(std::unique_ptr<ScopeCapture> capture);
    /* Rebuild side: frees the captures that every task has left, and retries a hand-over
     * that found the audio task's ring full. */
    void collect();
    /* Rebuild side: captures built and not yet freed. */
    size_t captureCount() const { return owned.size(); }

    /* Audio task, never waits: the newest capture it could take (passing it on to the
     * trigger task), else the one it took before; null before the first. */
    ScopeCapture* adoptOnAudio() TARN_NONBLOCKING;
    /* Trigger task, never waits: the same one step on, passing it to the send task. */
    ScopeCapture* adoptOnTrigger() TARN_NONBLOCKING;
    /* Send task, never waits: the same one step on, returning the one it leaves. */
    ScopeCapture* adoptOnSend() TARN_NONBLOCKING;

private:
    using Ring = SpscRing<ScopeCapture*>;
    static constexpr size_t kInFlight = 8;

    static ScopeCapture* relay(Ring& from, Ring& to, ScopeCapture*& current) TARN_NONBLOCKING;
    void handOverWaiting();
    void release(ScopeCapture* capture);

    std::vector<std::unique_ptr<ScopeCapture>> owned; // rebuild side
    ScopeCapture* waiting = nullptr;                  // rebuild side: not yet taken
    Ring toAudio{kInFlight};
    Ring toTrigger{kInFlight};
    Ring toSend{kInFlight};
    Ring toFree{kInFlight};
    ScopeCapture* onAudio = nullptr;
    ScopeCapture* onTrigger = nullptr;
    ScopeCapture* onSend = nullptr;
};

} // namespace tarn::scope

#endif
