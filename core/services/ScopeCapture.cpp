/*
 * Cuts frames out of a ring of logged samples and lays each one out for sending. The audio task
 * stores samples and calls advance; search then walks the read position up to the write position,
 * one sample at a time, in the time domain or for the spectrum. Both paths end by filling the
 * one-frame ring, which finishedFrame exposes and frameSent empties. Samples are stored and loaded
 * relaxed, so the release store in advance and the acquire loads in the searches are what order
 * them.
 */
#include "ScopeCapture.h"

namespace tarn::scope {

namespace {

// Per channel, 1280 values a frame give 5120 samples in time-domain mode, and a transform length
// of 1024 gives 2048 in the other modes.
int ringWidthFor(const CaptureShape& shape) {
    return shape.plotMode != 0 ? 2 * shape.fftLength : 4 * shape.valuesPerFrame;
}

} // namespace

CaptureShape shapeFor(const ScopeSettings& settings, unsigned channels,
                      unsigned request) TARN_NONBLOCKING {
    return {channels, valuesPerFrame(settings), settings.plotMode, settings.fftLength, request};
}

ScopeCapture::ScopeCapture(const CaptureShape& shape)
    : form(shape), ringWidth(ringWidthFor(shape)),
      samples(
          std::make_unique<std::atomic<float>[]>(static_cast<size_t>(ringWidth) * shape.channels)),
      frame(static_cast<size_t>(shape.valuesPerFrame) * shape.channels),
      spectrum(shape.plotMode == 1 ? std::make_unique<ScopeSpectrum>(shape.fftLength) : nullptr) {}

int ScopeCapture::frameSize() const TARN_NONBLOCKING {
    return form.valuesPerFrame * static_cast<int>(form.channels);
}

void ScopeCapture::advance() TARN_NONBLOCKING {
    writePosition.store(wrapIndex(writePosition.load(std::memory_order_relaxed) + 1, ringWidth),
                        std::memory_order_release);
}

bool ScopeCapture::mark(int position) TARN_NONBLOCKING {
    return searchArmed.load() && marks.tryPush(position);
}

void ScopeCapture::search(const ScopeSettings& live) TARN_NONBLOCKING {
    // Goes by the mode the capture was built with, not live.plotMode, because the ring and the
    // transform were sized for it.
    if (form.plotMode == 0)
        searchTimeDomain(live);
    else if (form.plotMode == 1)
        searchSpectrum(live);
}

bool ScopeCapture::isTriggerPoint(const ScopeSettings& live) TARN_NONBLOCKING {
    if (live.triggerMode == 2) {
        // The mark is only looked at here; searchTimeDomain removes it when the search arms again.
        const int* marked = marks.front();
        return marked && *marked == readPosition;
    }
    if (live.triggerMode != 0 && live.triggerMode != 1)
        return false;
    const unsigned c = static_cast<unsigned>(live.triggerChannel);
    return isCrossing(sample(c, wrapIndex(readPosition - 1, ringWidth)), sample(c, readPosition),
                      live.triggerLevel, live.triggerDir);
}

void ScopeCapture::searchTimeDomain(const ScopeSettings& live) TARN_NONBLOCKING {
    const TriggerParams params{live.triggerMode, form.valuesPerFrame, live.holdOffSamples,
                               live.xOffsetSamples, ringWidth};
    int end = writePosition.load(std::memory_order_acquire);
    while (readPosition != end) {
        bool point = trigger.phase == TriggerPhase::armed && isTriggerPoint(live);
        switch (stepTrigger(trigger, point, params, readPosition)) {
        case TriggerEvent::triggered:
            searchArmed.store(false);
            break;
        case TriggerEvent::frameReady:
            finishFrame();
            // Samples may have been logged while the frame was built, so the end is read again to
            // take them in this pass.
            end = writePosition.load(std::memory_order_acquire);
            break;
        case TriggerEvent::rearmed:
            // The spent mark goes before the flag is set: marks holds one entry, so a new mark
            // made in between would be refused.
            if (marks.front())
                marks.pop();
            searchArmed.store(true);
            break;
        case TriggerEvent::none:
            break;
        }
        readPosition = wrapIndex(readPosition + 1, ringWidth);
    }
}

void ScopeCapture::finishFrame() TARN_NONBLOCKING {
    std::span<float> out = frame.writableRun();
    const int fl = form.valuesPerFrame;
    if (static_cast<int>(out.size()) < frameSize())
        return;
    // The copy wraps: with 1280 values and a ring of 5120, a start of 4480 reads indexes 4480 to
    // 5119, then 0 to 639.
    const int start = frameStart(trigger.triggerPointer, fl, ringWidth);
    for (unsigned c = 0; c < form.channels; ++c) {
        float* values = out.data() + c * static_cast<unsigned>(fl);
        for (int i = 0; i < fl; ++i)
            values[i] = sample(c, (start + i) % ringWidth);
    }
    frame.publish(static_cast<size_t>(frameSize()));
}

void ScopeCapture::searchSpectrum(const ScopeSettings& live) TARN_NONBLOCKING {
    int end = writePosition.load(std::memory_order_acquire);
    while (readPosition != end) {
        if (stepSpectrumCycle(cycle, form.fftLength, live.holdOffSamples)) {
            // Runs before the read position moves, so the transform is given the index of the
            // sample just counted.
            finishSpectrum(live);
            end = writePosition.load(std::memory_order_acquire);
        }
        readPosition = wrapIndex(readPosition + 1, ringWidth);
    }
}

void ScopeCapture::finishSpectrum(const ScopeSettings& live) TARN_NONBLOCKING {
    std::span<float> out = frame.writableRun();
    if (static_cast<int>(out.size()) < frameSize())
        return;
    const int fl = form.valuesPerFrame;
    const SpectrumView view{fl, live.downSampling, live.fftXAxis, live.fftYAxis};
    for (unsigned c = 0; c < form.channels; ++c)
        spectrum->compute(channelRing(c), ringWidth, readPosition, view,
                          out.data() + c * static_cast<unsigned>(fl));
    frame.publish(static_cast<size_t>(frameSize()));
}

std::span<const float> ScopeCapture::finishedFrame() TARN_NONBLOCKING {
    std::span<float> waiting = frame.readableRun();
    // With no channels a frame has size 0 and the first test cannot hold, so the second returns
    // the empty span.
    if (static_cast<int>(waiting.size()) < frameSize() || frameSize() == 0)
        return {};
    return waiting;
}

void ScopeCapture::frameSent() TARN_NONBLOCKING {
    frame.pop(static_cast<size_t>(frameSize()));
}

} // namespace tarn::scope
