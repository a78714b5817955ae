/*
 * Keeps pending changes in two queues ordered by frame, one for the button and one for the rest,
 * and hands them over as they come due. A run begins with rewind, which refills both from the
 * schedule and empties the sources. From then on drain merges in live changes, and the apply calls
 * take from the front.
 */
#include "board/ControlQueue.h"
#include "board/TimedFile.h"

#include <algorithm>

namespace sim {

namespace {
bool earlier(const ControlEvent& a, const ControlEvent& b) {
    return a.frame < b.frame;
}
} // namespace

void ControlQueue::schedule(const std::vector<ControlEvent>& events) {
    scheduled_.insert(scheduled_.end(), events.begin(), events.end());
    // Of two changes at one frame, the one scheduled first acts first.
    sortStablyBy(scheduled_, [](const ControlEvent& e) { return e.frame; });
}

ControlSource& ControlQueue::addSource(size_t capacity) {
    sources_.push_back(std::make_unique<ControlSource>(capacity));
    return *sources_.back();
}

void ControlQueue::rewind() {
    timed_.clear();
    handOver_.clear();
    for (const ControlEvent& e : scheduled_)
        (e.kind == ControlKind::button ? handOver_ : timed_).push_back(e);
    ControlEvent stale;
    for (auto& source : sources_)
        while (source->ring_.tryPop(stale)) {
        }
}

void ControlQueue::insert(const ControlEvent& event) {
    std::deque<ControlEvent>& pending = event.kind == ControlKind::button ? handOver_ : timed_;
    // Goes behind events of the same frame, so live changes keep their drained order: among frames
    // 5, 8, 9 a new 8 lands before the 9.
    pending.insert(std::upper_bound(pending.begin(), pending.end(), event, earlier), event);
}

void ControlQueue::drain(uint64_t frame) {
    ControlEvent event;
    for (auto& source : sources_)
        while (source->ring_.tryPop(event)) {
            event.frame = frame;
            insert(event);
        }
}

void ControlQueue::applyDue(std::deque<ControlEvent>& pending, uint64_t frame,
                            ControlTarget& target) {
    // Anything at or before the frame is due, so a change whose exact frame was skipped still acts
    // at the next call.
    while (!pending.empty() && pending.front().frame <= frame) {
        const ControlEvent event = pending.front();
        pending.pop_front();
        target.apply(event);
        if (observer_)
            observer_->apply(event);
    }
}

} // namespace sim
