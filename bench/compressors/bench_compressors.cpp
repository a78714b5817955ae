// quell's feedback compressor against Faust's feedback compressor (co.FBcompressor_N_chan) and
// its standard mono compressor (co.compressor_mono), at the same settings (ratio 4, threshold
// -42 dB, attack 0.25 s, release 0.075 s, a soft knee where there is one), over the same signal
// in blocks of 16 samples. Counter per_item: time per sample.

#include "squeezer.h"

#include <benchmark/benchmark.h>

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// The generated classes, each with the Faust base class it derives from.
#include "compressor_mono.h"
#include "fb_compressor.h"

namespace {

constexpr int kBlock = 16;
constexpr int kRate = 44100;

void countSamples(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["per_item"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One second of noise alternating between -6 and -40 dBFS every 50 ms: the gain keeps moving.
const std::vector<float>& burstSignal() {
    static const std::vector<float> x = [] {
        std::vector<float> s(kRate);
        uint32_t seed = 1;
        for (size_t i = 0; i < s.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            float level = (i / 2205) % 2 ? 0.5f : 0.01f;
            s[i] = level * float(int32_t(seed)) / 2147483648.0f;
        }
        return s;
    }();
    return x;
}

void BM_quell_feedback_compressor(benchmark::State& state) {
    feedback_compressor_t* c = make_feedback_compressor(nullptr, float(kRate), kBlock);
    feedback_compressor_set_threshold(c, -42);
    feedback_compressor_set_ratio(c, 4);
    feedback_compressor_set_attack(c, 250);
    feedback_compressor_set_release(c, 75);
    feedback_compressor_set_knee(c, true);
    feedback_compressor_set_bypass(c, false);
    const std::vector<float>& signal = burstSignal();
    float block[kBlock];
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(signal.begin() + ptrdiff_t(at), kBlock, block);
        feedback_compressor_tick_n(c, block);
        benchmark::DoNotOptimize(block);
        at = (at + kBlock) % (signal.size() - kBlock);
    }
    countSamples(state);
    feedback_compressor_destructor(c);
}
BENCHMARK(BM_quell_feedback_compressor);

template <typename Faust> void BM_faust(benchmark::State& state) {
    Faust compressor;
    compressor.init(kRate);
    const std::vector<float>& signal = burstSignal();
    float in[kBlock], out[kBlock];
    float* inputs[] = {in};
    float* outputs[] = {out};
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(signal.begin() + ptrdiff_t(at), kBlock, in);
        compressor.compute(kBlock, inputs, outputs);
        benchmark::DoNotOptimize(out);
        at = (at + kBlock) % (signal.size() - kBlock);
    }
    countSamples(state);
}
BENCHMARK(BM_faust<FaustFbCompressor>)->Name("BM_faust_FBcompressor_N_chan");
BENCHMARK(BM_faust<FaustCompressorMono>)->Name("BM_faust_compressor_mono");

} // namespace
