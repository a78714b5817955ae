// One 16-frame block of the Faust example (its render: controls, the DSP's compute, the
// interleaving) over a steady noise signal, knobs as `example-faust-render --knob 1=0.5` sets
// them; the figure scripts/bench sets beside the renderer's whole-process time.
#include <EffectHarness.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_FaustRenderBlock(benchmark::State& state) {
    tarn::EffectHarness effect;
    if (!effect.setup()) {
        state.SkipWithError("setup refused");
        return;
    }
    std::vector<float> signal(4096);
    uint32_t seed = 5;
    for (float& x : signal) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed)) / 4294967296.0f;
    }
    effect.setAnalogIn(1, 0.5f);
    const size_t samples = 2 * effect.frames();
    size_t at = 0;
    for (auto _ : state) {
        for (size_t n = 0; n < samples; ++n)
            effect.audioIn()[n] = signal[(at + n) % signal.size()];
        effect.render();
        benchmark::DoNotOptimize(effect.audioOut());
        at = (at + samples) % signal.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaustRenderBlock);

} // namespace
