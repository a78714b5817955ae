// The effect's per-block costs: the compressor per sample at 16-sample blocks with a signal
// that keeps the gain moving, render per 16-frame block with its six knobs, and the fast
// exponential against the library's.

#include "effect_fixture.h"
#include "math_expf.h"
#include "render.h"
#include "rtdk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kBlock = 16;
constexpr float kRate = 44100.0f;

// Reports time per item as the "per_item" counter.
void countItems(benchmark::State& state, int64_t itemsPerIteration) {
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    state.counters["per_item"] = benchmark::Counter(double(itemsPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// One second of noise alternating between -6 and -40 dBFS every 50 ms.
std::vector<float> burstSignal() {
    std::vector<float> x(static_cast<size_t>(kRate));
    uint32_t seed = 1;
    for (size_t i = 0; i < x.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        float level = (i / 2205) % 2 ? 0.5f : 0.01f;
        x[i] = level * float(int32_t(seed)) / 2147483648.0f;
    }
    return x;
}

void BM_CompressorTickN(benchmark::State& state) {
    feedback_compressor_t* c = make_feedback_compressor(nullptr, kRate, kBlock);
    feedback_compressor_set_threshold(c, -42);
    feedback_compressor_set_ratio(c, 4);
    feedback_compressor_set_bypass(c, false);
    const std::vector<float> signal = burstSignal();
    float block[kBlock];
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(signal.begin() + ptrdiff_t(at), kBlock, block);
        feedback_compressor_tick_n(c, block);
        benchmark::DoNotOptimize(block);
        at = (at + kBlock) % (signal.size() - kBlock);
    }
    countItems(state, kBlock);
    feedback_compressor_destructor(c);
}
BENCHMARK(BM_CompressorTickN);

void discardPrints(FILE*, const char*, size_t, void*) {}

// range(0) = 0: the knobs rest; 1: all six keep moving after the start-up delay, so every
// block runs all six setters.
void BM_RenderBlock(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    TestContext context(kBlock, 8);
    std::vector<float>& in = context.audioIn;
    TarnContext* view = context.effectView();
    rt_print_set_sink(&discardPrints, nullptr);
    setup(view, nullptr);
    if (moving)
        gStartup_Control_Delay = -1;
    const std::vector<float> signal = burstSignal();
    size_t at = 0;
    uint64_t blocks = 0;
    for (auto _ : state) {
        for (int n = 0; n < kBlock * 2; ++n)
            in[size_t(n)] = signal[(at + size_t(n)) % signal.size()];
        if (moving) {
            // A slow triangle, 0 to 1 and back every 2.9 s: always moving past the threshold.
            float phase = float(blocks % 8000) / 4000.0f;
            float v = phase < 1.0f ? phase : 2.0f - phase;
            std::fill(context.analogIn.begin(), context.analogIn.end(), v);
        }
        render(view, nullptr);
        benchmark::DoNotOptimize(context.audioOut.data());
        at = (at + kBlock * 2) % signal.size();
        ++blocks;
    }
    cleanup(view, nullptr);
    rt_print_flush_all();
    rt_print_set_sink(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderBlock)->Arg(0)->Arg(1);

// Arguments across the range the compressor's gain uses, -20 to 0.
std::vector<float> expArguments() {
    std::vector<float> x(1024);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = -20.0f * float(i) / float(x.size());
    return x;
}

template <float (*Exp)(float)> void BM_Exp(benchmark::State& state) {
    const std::vector<float> x = expArguments();
    std::vector<float> y(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = Exp(x[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    countItems(state, int64_t(x.size()));
}

float libraryExp(float x) {
    return std::exp(x);
}

BENCHMARK(BM_Exp<expf_c>)->Name("BM_Exp/expf_c");
BENCHMARK(BM_Exp<expf_neon_hfp>)->Name("BM_Exp/expf_neon_hfp");
BENCHMARK(BM_Exp<libraryExp>)->Name("BM_Exp/std::exp");

} // namespace
