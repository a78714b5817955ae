// Host cost of the cape's SPI path in the peripheral models, driven through their bus interface
// as the PRU program drives it, without the core: one DAC word per iteration (chip select low
// on GPIO0, TX0, CH0STAT until RXS, chip select high, RX0) and one ADC word (the same on GPIO1
// and channel 1). The status is polled as the core's poll skip leaves it: one read, then one
// at the cycle stableUntil names. The figure is host time per transfer, all accesses included.

#include "cape/PruBoard.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace sim;

constexpr uint32_t kDacConf = 0x18010FC5; // 32-bit words, CLKD 1
constexpr uint32_t kAdcConf = 0x18010784; // 16-bit words, CLKD 1

struct Line {
    unsigned bank, bit, channel;
};

void transfers(benchmark::State& state, Line line, uint32_t conf, uint32_t word) {
    PruBoard board;
    McSpi& spi = board.system.mcspi();
    GpioBank& cs = board.system.gpio(line.bank);
    Clock& clock = board.system.clock();
    board.system.cmPer().enableModule(cmper::kSpi0Clkctrl);
    const uint32_t stride = line.channel * mcspi::kChannelStride;
    spi.write32(mcspi::kModulctrl, 0);
    spi.write32(mcspi::kCh0conf + stride, conf);
    spi.write32(mcspi::kCh0ctrl + stride, mcspi::kCtrlEn);
    uint32_t value = 0;
    for (auto _ : state) {
        cs.write32(gpio::kClearDataOut, 1u << line.bit);
        spi.write32(mcspi::kTx0 + stride, word);
        clock.cycle += 4;
        spi.read32(mcspi::kCh0stat + stride, value);
        while (!(value & mcspi::kStatRxs)) {
            clock.cycle = spi.stableUntil(mcspi::kCh0stat + stride);
            spi.read32(mcspi::kCh0stat + stride, value);
        }
        cs.write32(gpio::kSetDataOut, 1u << line.bit);
        spi.read32(mcspi::kRx0 + stride, value);
        benchmark::DoNotOptimize(value);
        clock.cycle += 40;
    }
    state.SetItemsProcessed(state.iterations());
}

void DacTransfer(benchmark::State& state) {
    transfers(state, {dac::kChipSelectBank, dac::kChipSelectBit, 0}, kDacConf, 0x03400000);
}
void AdcTransfer(benchmark::State& state) {
    transfers(state, {adc::kChipSelectBank, adc::kChipSelectBit, 1}, kAdcConf, 0xF120);
}

} // namespace

BENCHMARK(DacTransfer);
BENCHMARK(AdcTransfer);
