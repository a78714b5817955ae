// The conversions per sample, each against a plain scalar loop and memcpy of the bytes it
// writes, and the oscillator bank per oscillator-sample, at the block sizes the runtime uses
// (16 frames of stereo audio, 8 analog channels) and above.

#include "FormatConvert.h"
#include "OscillatorBank_routines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The same conversions as plain scalar loops, one sample at a time (the compiler is told not
// to vectorise them), for scale.

void scalarAudioToFloat(int count, const int16_t* source, float* destination) {
#pragma clang loop vectorize(disable) interleave(disable)
    for (int i = 0; i < count; ++i)
        destination[i] = float(source[i]) * (1.0f / 32768.0f);
}

void scalarAnalogToFloat(int count, const uint16_t* source, float* destination) {
#pragma clang loop vectorize(disable) interleave(disable)
    for (int i = 0; i < count; ++i)
        destination[i] = float(source[i]) * (1.0f / 65536.0f);
}

float scaledClamped(float x, float scale, float low, float high) {
    float y = x * scale;
    return y != y ? 0.0f : std::min(std::max(y, low), high);
}

void scalarFloatToAudio(int count, const float* source, int16_t* destination) {
#pragma clang loop vectorize(disable) interleave(disable)
    for (int i = 0; i < count; ++i)
        destination[i] =
            static_cast<int16_t>(scaledClamped(source[i], 32768.0f, -32768.0f, 32767.0f));
}

void scalarFloatToAnalog(int count, const float* source, uint16_t* destination) {
#pragma clang loop vectorize(disable) interleave(disable)
    for (int i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>(scaledClamped(source[i], 65536.0f, 0.0f, 65535.0f));
}

// memcpy of the bytes a conversion of `count` samples writes (`count` values of Out).
template <typename Out> void BM_memcpy(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    // The destination starts 64 bytes past a 4 KB alias of the source, as separate buffers do.
    constexpr size_t kSkew = 64 / sizeof(Out);
    std::vector<Out> source(count), destination(count + kSkew);
    for (auto _ : state) {
        std::memcpy(destination.data() + kSkew, source.data(), count * sizeof(Out));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    countItems(state, static_cast<int64_t>(count));
}

// Each conversion, then its scalar loop, then memcpy of the same output bytes.
BENCHMARK(BM_toFloat<int16_t, int16_to_float_audio>)
    ->Name("int16_to_float_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_toFloat<int16_t, scalarAudioToFloat>)
    ->Name("scalar/int16_to_float_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_memcpy<float>)->Name("memcpy/int16_to_float_audio")->CONVERSION_SIZES;
BENCHMARK(BM_toFloat<uint16_t, int16_to_float_analog>)
    ->Name("int16_to_float_analog")
    ->CONVERSION_SIZES;
BENCHMARK(BM_toFloat<uint16_t, scalarAnalogToFloat>)
    ->Name("scalar/int16_to_float_analog")
    ->CONVERSION_SIZES;
BENCHMARK(BM_memcpy<float>)->Name("memcpy/int16_to_float_analog")->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<int16_t, float_to_int16_audio>)
    ->Name("float_to_int16_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<int16_t, scalarFloatToAudio>)
    ->Name("scalar/float_to_int16_audio")
    ->CONVERSION_SIZES;
BENCHMARK(BM_memcpy<int16_t>)->Name("memcpy/float_to_int16_audio")->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<uint16_t, float_to_int16_analog>)
    ->Name("float_to_int16_analog")
    ->CONVERSION_SIZES;
BENCHMARK(BM_fromFloat<uint16_t, scalarFloatToAnalog>)
    ->Name("scalar/float_to_int16_analog")
    ->CONVERSION_SIZES;
BENCHMARK(BM_memcpy<uint16_t>)->Name("memcpy/float_to_int16_analog")->CONVERSION_SIZES;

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
