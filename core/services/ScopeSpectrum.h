/* The scope's magnitude spectra: a windowed FFT of one channel's latest samples, its bins
 * converted to the frame's display points.
 *
 * The window is a Hann window scaled by 2; together with the linear scale 2 / length, a sine
 * of amplitude 1 centred on a bin reads 1 on the linear axis (0 dB on the decibel axis).
 * Points map to bins linearly or logarithmically, and `downSampling` zooms into the lower
 * part of the spectrum: the points cover bins 0 to about length / (2 x downSampling). With
 * fewer bins than points a point interpolates between the two bins around it; otherwise it
 * shows the largest bin of its range.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_SPECTRUM_H
#define QUELL_CORE_SERVICES_SCOPE_SPECTRUM_H

#include "RealtimeSafe.h"

#include <atomic>

namespace tarn::scope {

/* How the bins become points. */
struct SpectrumView {
    int points = 0;       // display points per channel
    int downSampling = 1; // at least 1
    int xAxis = 0;        // 0 linear, 1 logarithmic
    int yAxis = 0;        // 0 linear magnitude, 1 decibels
};

/* Converts the bins of a transform of `length` samples (`bins` holds re, im pairs, at least
 * length / 2 + 1 of them) into `view.points` values. */
void binsToPoints(const float* bins, int length, const SpectrumView& view,
                  float* points) TARN_NONBLOCKING;

class ScopeSpectrum {
public:
    /* Rebuild side: makes the transform's buffers, plan and window for `length` samples (a
     * power of two). Allocates and takes the planner's lock. */
    explicit ScopeSpectrum(int length);
    ~ScopeSpectrum();
    ScopeSpectrum(const ScopeSpectrum&) = delete;
    ScopeSpectrum& operator=(const ScopeSpectrum&) = delete;

    int length() const TARN_NONBLOCKING { return size; }

    /* Trigger task, never waits: the spectrum of the `length` samples before ring index `end`
     * of `channel` (a ring of `width` samples), as `view.points` values. */
    void compute(const std::atomic<float>* channel, int width, int end, const SpectrumView& view,
                 float* points) TARN_NONBLOCKING;

private:
    int size;
    float* window;
    void* in;   // fftwf_complex[size]
    void* out;  // fftwf_complex[size]
    void* plan; // fftwf_plan
};

} // namespace tarn::scope

#endif
