/*
 * Turns the latest stretch of a sample ring into display points by way of a Fourier transform. The
 * constructor sets up buffers, plan and window once, under the planner lock, and compute then
 * reuses them for each spectrum. In compute, windowed samples go into `in`, the plan transforms
 * them into `out`, and binsToPoints reduces that to points. Since `in` and `out` are shared
 * scratch space, two compute calls on one object must not overlap.
 */
#include "ScopeSpectrum.h"

#include "ScopeTrigger.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace tarn::scope {

namespace {

// The transform planner is not thread-safe; plans are made and destroyed off the audio task,
// by any number of scopes.
std::mutex gPlannerLock;

// Running a plan made in advance allocates nothing and waits for nothing (the realtime tests
// check it at run time); the library's declaration just does not say so.
void executePlan(void* plan) TARN_NONBLOCKING {
    TARN_UNCHECKED_BEGIN
    fftwf_execute(static_cast<fftwf_plan>(plan));
    TARN_UNCHECKED_END
}

} // namespace

void binsToPoints(const float* bins, int length, const SpectrumView& view,
                  float* points) TARN_NONBLOCKING {
    const int fl = view.points;
    const int half = length / 2;
    const float scale = 2.0f / static_cast<float>(length);
    const float logOffset = 20.0f * std::log10(scale);
    // Bins per display point: a length of 1024 with 256 points and no zoom gives 512 / 256 = 2.
    const float ratio =
        static_cast<float>(half) / (static_cast<float>(view.downSampling) * static_cast<float>(fl));
    // Makes exp(k * x) grow from 1 at point 0 to just under fl at the last point, so both axes end
    // near the same bin.
    const float k = std::log(static_cast<float>(fl)) / static_cast<float>(fl);
    const int yAxis = view.yAxis;

    auto power = [&](int b) TARN_NONBLOCKING {
        return bins[2 * b] * bins[2 * b] + bins[2 * b + 1] * bins[2 * b + 1];
    };
    auto convert = [&](float m) TARN_NONBLOCKING {
        // The input is a power, so 10 * log10 equals 20 * log10 of the magnitude and saves the
        // square root. For length 1024, a magnitude of 512 gives about 54.2 - 54.2 = 0 dB.
        return yAxis == 0 ? scale * std::sqrt(m) : 10.0f * std::log10(m) + logOffset;
    };

    for (int x = 0; x < fl; ++x) {
        float fx = static_cast<float>(x);
        if (ratio < 1.0f) {
            // p stays below half, so b + 1 reaches at most bin half, the last one the caller must
            // supply.
            float p = view.xAxis == 0 ? ratio * fx : ratio * std::exp(k * fx);
            int b = static_cast<int>(p);
            float vb = convert(power(b));
            float vNext = convert(power(b + 1));
            points[x] = vb + (p - static_cast<float>(b)) * (vNext - vb);
        } else {
            int lo, hi;
            if (view.xAxis == 0) {
                // The + 1 starts each range just after the previous point's last bin. With ratio
                // 4, point 1 covers bins 3 to 6 and point 2 covers 7 to 10.
                lo = static_cast<int>(ratio * fx - ratio * 0.5f) + 1;
                hi = static_cast<int>(ratio * fx + ratio * 0.5f);
            } else {
                // Here neighbouring ranges share their edge bin, so a range holds at least one bin
                // even where the points lie closer than a bin.
                lo = static_cast<int>(ratio * std::exp(k * (fx - 0.5f)));
                hi = static_cast<int>(ratio * std::exp(k * (fx + 0.5f)));
            }
            if (hi > half)
                hi = half;
            // Point 0 reaches below bin 0 on the linear axis: ratio 4 gives lo = -1.
            if (lo < 0)
                lo = 0;
            // Comparing powers finds the same peak as comparing magnitudes, and leaves one
            // conversion per point.
            float largest = 0.0f;
            for (int b = lo; b <= hi; ++b) {
                float m = power(b);
                if (m > largest)
                    largest = m;
            }
            points[x] = convert(largest);
        }
    }
}

ScopeSpectrum::ScopeSpectrum(int length) : size(length) {
    std::lock_guard<std::mutex> planner(gPlannerLock);
    auto* inBins = fftwf_alloc_complex(static_cast<size_t>(length));
    auto* outBins = fftwf_alloc_complex(static_cast<size_t>(length));
    in = inBins;
    out = outBins;
    // The plan is tied to these two arrays, so they must live as long as it does. FFTW_ESTIMATE
    // chooses a plan without timing trial transforms.
    plan = fftwf_plan_dft_1d(length, inBins, outBins, FFTW_FORWARD, FFTW_ESTIMATE);
    window = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(length)));
    double span = static_cast<double>(static_cast<float>(length - 1));
    for (int i = 0; i < length; ++i) {
        float phase = static_cast<float>(static_cast<double>(i) * 2.0 * M_PI / span);
        // The factor 2 makes up for the Hann window's mean of about one half. Length 5 gives
        // roughly 0, 1, 2, 1, 0.
        window[i] = (1.0f - std::cos(phase)) * 0.5f * 2.0f;
    }
}

ScopeSpectrum::~ScopeSpectrum() {
    std::lock_guard<std::mutex> planner(gPlannerLock);
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
    fftwf_free(in);
    fftwf_free(out);
    fftwf_free(window);
}

void ScopeSpectrum::compute(const std::atomic<float>* channel, int width, int end,
                            const SpectrumView& view, float* points) TARN_NONBLOCKING {
    auto* bins = static_cast<fftwf_complex*>(in);
    for (int i = 0; i < size; ++i) {
        // The index is negative when the stretch spans the ring's end: with width 1000, size 256
        // and end 100, reading starts at 844 and finishes at 99.
        bins[i][0] =
            channel[wrapIndex(end - size + i, width)].load(std::memory_order_relaxed) * window[i];
        bins[i][1] = 0.0f;
    }
    executePlan(plan);
    binsToPoints(static_cast<const float*>(out), size, view, points);
}

} // namespace tarn::scope
