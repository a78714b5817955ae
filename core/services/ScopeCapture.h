/* One capture of the scope: the ring the audio task logs into, the trigger task's search over
 * it, and the finished frame waiting for the send task, all sized once for one set of
 * settings. A settings change that alters the sizes builds a new capture off the audio task
 * and hands it over (ScopeHandOver); nothing in a capture is ever resized.
 *
 * The ring holds `width` samples per channel, channel c at indexes c x width onwards: four
 * frames in time-domain mode, two transform lengths in spectrum mode, which is the trigger
 * task's room to lag behind the audio task. The audio task alone writes samples and moves the
 * write position; the trigger task alone moves the read position and builds frames. A trigger
 * task that falls a whole ring behind reads samples newer than it expects (the audio task
 * never waits for it); each sample is a word of its own, so a sample is never torn.
 *
 * The finished frame crosses to the send task through a tarn::SpscRing of exactly one frame:
 * channels x valuesPerFrame floats, channel after channel, as the frame datagram carries them.
 * A frame completed while the previous one still waits is dropped, not written under it.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_CAPTURE_H
#define QUELL_CORE_SERVICES_SCOPE_CAPTURE_H

#include "RealtimeSafe.h"
#include "ScopeSettings.h"
#include "ScopeSpectrum.h"
#include "ScopeTrigger.h"
#include "SpscRing.h"

#include <atomic>
#include <memory>
#include <span>

namespace tarn::scope {

/* The sizes a capture is built for. */
struct CaptureShape {
    unsigned channels = 0;
    int valuesPerFrame = 0; // at least 1
    int plotMode = 0;       // 0 time domain, 1 spectrum, others capture without a search
    int fftLength = 0;      // a power of two (used in spectrum mode)
    unsigned request = 0;   // which start asked for it
};

/* The shape the current settings ask for. */
CaptureShape shapeFor(const ScopeSettings& settings, unsigned channels,
                      unsigned request) TARN_NONBLOCKING;

/* Audio task: whether the frame logged now is stored. In time-domain mode one frame in every
 * `downSampling` is, the last of each group (`groupPosition` counts through the group from 1
 * and starts at 1 with each capture); in other modes every frame is. */
inline bool storesFrame(int& groupPosition, int plotMode, int downSampling) TARN_NONBLOCKING {
    if (plotMode != 0 || downSampling < 2)
        return true;
    if (groupPosition < downSampling) {
        ++groupPosition;
        return false;
    }
    groupPosition = 1;
    return true;
}

class ScopeCapture {
public:
    /* Rebuild side: allocates the ring (silent), the frame and, in spectrum mode, the
     * transform. */
    explicit ScopeCapture(const CaptureShape& shape);
    ScopeCapture(const ScopeCapture&) = delete;
    ScopeCapture& operator=(const ScopeCapture&) = delete;

    const CaptureShape& shape() const TARN_NONBLOCKING { return form; }
    /* Samples per channel in the ring. */
    int width() const TARN_NONBLOCKING { return ringWidth; }
    /* Floats in one frame. */
    int frameSize() const TARN_NONBLOCKING;

    /* Audio task, never waits: stores `value` for `channel` at the write position. */
    void write(unsigned channel, float value) TARN_NONBLOCKING {
        samples[channel * static_cast<unsigned>(ringWidth) +
                static_cast<unsigned>(writePosition.load(std::memory_order_relaxed))]
            .store(value, std::memory_order_relaxed);
    }
    /* Audio task, never waits: hands the frame written at the write position to the search. */
    void advance() TARN_NONBLOCKING;
    /* Audio task, never waits: marks ring index `position` as the next trigger point, if the
     * search is armed and no earlier mark waits unused. Whether it did. */
    bool mark(int position) TARN_NONBLOCKING;

    /* Trigger task, never waits: examines every sample written since the last search, under
     * the live settings: the trigger search in time-domain mode, the spectrum cycle in
     * spectrum mode, nothing in other modes. */
    void search(const ScopeSettings& live) TARN_NONBLOCKING;

    /* Send task, never waits: the finished frame, or an empty span when none waits. */
    std::span<const float> finishedFrame() TARN_NONBLOCKING;
    /* Send task: releases the frame `finishedFrame` returned. */
    void frameSent() TARN_NONBLOCKING;

    /* Any thread: where the audio task writes next and whether the search waits for a
     * trigger. The search's own positions are the trigger task's. */
    int writeIndex() const TARN_NONBLOCKING { return writePosition.load(); }
    bool armed() const TARN_NONBLOCKING { return searchArmed.load(); }
    /* Trigger task: its read position and trigger state. */
    int readIndex() const TARN_NONBLOCKING { return readPosition; }
    const TriggerState& triggerState() const TARN_NONBLOCKING { return trigger; }
    /* Any thread: the sample of channel `c` at ring index `index`. */
    float sample(unsigned c, int index) const TARN_NONBLOCKING {
        return channelRing(c)[index].load(std::memory_order_relaxed);
    }

private:
    const std::atomic<float>* channelRing(unsigned c) const TARN_NONBLOCKING {
        return samples.get() + c * static_cast<unsigned>(ringWidth);
    }
    void searchTimeDomain(const ScopeSettings& live) TARN_NONBLOCKING;
    void searchSpectrum(const ScopeSettings& live) TARN_NONBLOCKING;
    bool isTriggerPoint(const ScopeSettings& live) TARN_NONBLOCKING;
    void finishFrame() TARN_NONBLOCKING;
    void finishSpectrum(const ScopeSettings& live) TARN_NONBLOCKING;

    const CaptureShape form;
    const int ringWidth;
    std::unique_ptr<std::atomic<float>[]> samples;
    std::atomic<int> writePosition{0};
    int readPosition = 0;
    TriggerState trigger;
    SpectrumCycle cycle;
    std::atomic<bool> searchArmed{true};
    // The custom trigger point: one mark at most, from the audio task to the search, spent
    // when the search arms again.
    SpscRing<int> marks{1};
    SpscRing<float> frame;
    std::unique_ptr<ScopeSpectrum> spectrum;
};

} // namespace tarn::scope

#endif
