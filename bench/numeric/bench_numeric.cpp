// The conversions per sample and the oscillator bank per oscillator-sample, at the block
// sizes the runtime uses (16 frames of stereo audio, 8 analog channels) and above.

#include "FormatConvert.h"
#include "OscillatorBank_routines.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {
// Reports time per item (sample or oscillator-sample) as the "per_item" counter.
void countItems(benchmark::State& state, int64_t itemsPerIteration) {
    state.SetItemsProcessed(state.iterations() * itemsPerIteration);
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(itemsPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

template <typename Int> void fillInts(std::vector<Int>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<Int>((i * 2654435761u) >> 17);
}

template <typename Int, void (*Convert)(int, const Int*, float*)>
void BM_toFloat(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<Int> source(count);
    fillInts(source);
    std::vector<float> destination(count);
    for (auto _ : state) {
        Convert(static_cast<int>(count), source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    countItems(state, static_cast<int64_t>(count));
}

template <typename Int, void (*Convert)(int, const float*, Int*)>
void BM_fromFloat(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<float> source(count);
    for (size_t i = 0; i < count; ++i)
        source[i] = static_cast<float>(static_cast<int>(i * 37 % 301) - 150) / 128.0f;
    std::vector<Int> destination(count);
    for (auto _ : state) {
        Convert(static_cast<int>(count), source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    countItems(state, static_cast<int64_t>(count));
}

// Samples per block: 16 stereo frames of audio, 8 analog channels at half rate; then larger.
#define CONVERSION_SIZES Arg(32)->Arg(64)->Arg(1024)

BENCHMARK(BM_toFloat<int16_t, int16_to_float_audio>)
    ->Name("int16_to_float_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_toFloat<uint16_t, int16_to_float_analog>)
    ->Name("int16_to_float_analog")
    ->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<int16_t, float_to_int16_audio>)
    ->Name("float_to_int16_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<uint16_t, float_to_int16_analog>)
    ->Name("float_to_int16_analog")
    ->CONVERSION_SIZES;

// args: frames, oscillators
void BM_oscillator_bank(benchmark::State& state) {
    const auto frames = static_cast<size_t>(state.range(0));
    const auto oscillators = static_cast<size_t>(state.range(1));
    constexpr int kTableLength = 512;
    std::vector<float> table(kTableLength + 1);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float>(static_cast<int>(i % 64) - 32) / 32.0f;
    std::vector<float> phases(oscillators), increments(oscillators), amplitudes(oscillators);
    std::vector<float> incrementSteps(oscillators, 0.0f), amplitudeSteps(oscillators, 0.0f);
    for (size_t k = 0; k < oscillators; ++k) {
        phases[k] = static_cast<float>(k * 7 % kTableLength);
        increments[k] = 1.0f + 0.37f * static_cast<float>(k % 40);
        amplitudes[k] = 1.0f / static_cast<float>(oscillators);
    }
    std::vector<float> output(frames, 0.0f);
    for (auto _ : state) {
        oscillator_bank_neon(static_cast<int>(frames), output.data(), static_cast<int>(oscillators),
                             kTableLength, phases.data(), increments.data(), amplitudes.data(),
                             incrementSteps.data(), amplitudeSteps.data(), table.data());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    countItems(state, static_cast<int64_t>(frames * oscillators));
}
BENCHMARK(BM_oscillator_bank)
    ->Name("oscillator_bank_neon")
    ->Args({16, 4})
    ->Args({16, 64})
    ->Args({128, 64});
} // namespace
