/*
 * Models an SPI master whose transfers are worked out when a word is written and become visible as
 * simulated time passes. transmit() asks the selected devices for their reply at once and queues
 * it with a start and an end cycle. Nothing runs in between: reads of a channel's status or
 * receive register, or of IRQSTATUS, first call retire(), which delivers what has ended by
 * clock_.cycle. All channels share one bus through busFreeAt_, and registers without side effects
 * go to the register bank.
 */
#include "soc/McSpi.h"

#include "soc/CmPer.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace sim {

using namespace mcspi;

namespace {
constexpr uint32_t channelRegister(uint32_t channel0Offset, unsigned channel) {
    return channel0Offset + channel * kChannelStride;
}

// IRQSTATUS is set by the model and cleared by writing ones, never by a plain write.
constexpr auto kRegisters = [] {
    std::array<RegisterEntry, 8 + 3 * kChannelCount> table{{
        {kRevision, kRevisionValue, kReadOnlyRegister},
        {kSysconfig, 0, kAllBitsWritable},
        {kSysstatus, kResetDone, kReadOnlyRegister},
        {kIrqstatus, 0, kReadOnlyRegister},
        {kIrqenable, 0, kAllBitsWritable},
        {kSyst, 0, kAllBitsWritable},
        {kModulctrl, kModulctrlReset, kAllBitsWritable},
        {kXferlevel, 0, kAllBitsWritable},
    }};
    for (unsigned channel = 0; channel < kChannelCount; ++channel) {
        // Channel rows follow the eight fixed ones, so channel 1 fills rows 11 to 13 and its CONF
        // sits at 0x12C + 0x14 = 0x140. STAT and RX need no row, because read32() and write32()
        // handle them before asking the bank.
        table[8 + 3 * channel] = {channelRegister(kCh0conf, channel), kConfReset, kAllBitsWritable};
        table[9 + 3 * channel] = {channelRegister(kCh0ctrl, channel), 0, kAllBitsWritable};
        table[10 + 3 * channel] = {channelRegister(kTx0, channel), 0, kAllBitsWritable};
    }
    return table;
}();
} // namespace

McSpi::McSpi(const Clock& clock, const CmPer& cmPer)
    : clock_(clock), cmPer_(cmPer), registers_(kRegisters, kSize) {
    reset();
}

void McSpi::reset() {
    registers_.reset();
    for (Channel& ch : channels_)
        ch = Channel{0, false, {}, 0, 0};
}

// With CLKG = 0 the channel clock is the 48 MHz reference divided by 2^CLKD.
uint64_t McSpi::transferCycles(uint32_t conf, unsigned bits) {
    unsigned clkd = (conf >> kConfClkdShift) & kConfClkdMask;
    // CLKD = 3 divides by 8 with CLKG clear and by 4 with it set, so an 8-bit word lasts 64 or 32
    // reference periods, rounded up to whole core cycles.
    double divider = (conf & kConfClkg) ? double(clkd + 1) : double(1u << clkd);
    return static_cast<uint64_t>(std::ceil(bits * divider * kCoreClockHz / kReferenceClockHz));
}

// Moves every transfer that has ended into the receive register.
void McSpi::retire(Channel& ch) {
    unsigned i = 0;
    // Transfers are queued in the order they end, so the loop can stop at the first unfinished
    // one. If several have ended since the last call, rx keeps the newest reply.
    while (ch.count && ch.queue[ch.head].end <= clock_.cycle) {
        ch.rx = ch.queue[ch.head].reply;
        ch.rxFull = true;
        ch.head = (ch.head + 1) % kFifoDepthWords;
        --ch.count;
        ++i;
    }
    if (i) {
        unsigned index = static_cast<unsigned>(&ch - channels_);
        // The bits stay set until the program writes ones to them. For channel 2 the shift is 8,
        // which gives 0x500.
        registers_[kIrqstatus] |= (kIrqRxFull | kIrqTxEmpty) << (kIrqChannelShift * index);
    }
}

uint32_t McSpi::status(Channel& ch) {
    retire(ch);
    uint32_t stat = 0;
    if (ch.rxFull)
        stat |= kStatRxs;
    else
        stat |= kStatRxffe;
    // Transfers start in queue order, so only the newest needs checking. With head 6 and count 3
    // it is in slot (6 + 3 - 1) % 8 = 0.
    bool waiting =
        ch.count && ch.queue[(ch.head + ch.count - 1) % kFifoDepthWords].start > clock_.cycle;
    if (!waiting)
        stat |= kStatTxs | kStatTxffe;
    if (ch.count == kFifoDepthWords)
        stat |= kStatTxfff;
    if (ch.count == 0)
        stat |= kStatEot;
    return stat;
}

// A channel's status changes when one of its queued transfers starts or ends.
uint64_t McSpi::stableUntil(uint32_t offset) const {
    if (offset < kCh0stat || (offset - kCh0stat) % kChannelStride ||
        offset >= kCh0stat + kChannelCount * kChannelStride)
        return 0;
    const Channel& ch = channels_[(offset - kCh0stat) / kChannelStride];
    uint64_t next = kNever;
    for (unsigned i = 0; i < ch.count; ++i) {
        const Transfer& t = ch.queue[(ch.head + i) % kFifoDepthWords];
        // This const method cannot retire, so the queue may still hold edges that have passed;
        // those are skipped. With no edge ahead the result stays kNever.
        for (uint64_t edge : {t.start, t.end})
            if (edge > clock_.cycle && edge < next)
                next = edge;
    }
    return next;
}

BusStatus McSpi::refuse(const char* message) {
    std::snprintf(error_, sizeof error_, "%s", message);
    return BusStatus::refused;
}

BusStatus McSpi::transmit(unsigned index, uint32_t word) {
    Channel& ch = channels_[index];
    uint32_t conf = registers_[channelRegister(kCh0conf, index)];
    // MODULCTRL resets to slave mode and CTRL to disabled, so after a reset the program must
    // change both before its first word.
    if (registers_[kModulctrl] & kModulctrlMs)
        return refuse("transmit while MODULCTRL selects slave mode");
    if (!(registers_[channelRegister(kCh0ctrl, index)] & kCtrlEn))
        return refuse("transmit on a disabled channel");
    // Frees the slots of ended transfers first; otherwise a full queue would refuse a word the
    // hardware has room for.
    retire(ch);
    if (ch.count == kFifoDepthWords)
        return refuse("transmit FIFO full");
    unsigned bits = ((conf >> kConfWlShift) & kConfWlMask) + 1;
    // A word written while any channel is still shifting waits for the bus to become free.
    uint64_t start = busFreeAt_ > clock_.cycle ? busFreeAt_ : clock_.cycle;
    uint64_t end = start + transferCycles(conf, bits);
    busFreeAt_ = end;
    uint32_t reply = 0;
    for (SpiDevice* device : devices_)
        if (device->selected())
            reply |= device->beginTransfer(word, bits, end);
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for full words.
    uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    ch.queue[(ch.head + ch.count) % kFifoDepthWords] = {start, end, reply & mask};
    ++ch.count;
    registers_[channelRegister(kTx0, index)] = word;
    return BusStatus::ok;
}

BusStatus McSpi::read32(uint32_t offset, uint32_t& value) {
    if (!cmPer_.moduleEnabled(cmper::kSpi0Clkctrl))
        return BusStatus::clockDisabled;
    if (offset >= kCh0conf && offset < kCh0conf + kChannelCount * kChannelStride) {
        Channel& ch = channels_[(offset - kCh0conf) / kChannelStride];
        // Folds the offset onto channel 0 so that one switch serves all channels: 0x144 becomes
        // 0x130, the STAT of channel 1.
        switch ((offset - kCh0conf) % kChannelStride + kCh0conf) {
        case kCh0stat:
            value = status(ch);
            return BusStatus::ok;
        case kRx0:
            retire(ch);
            value = ch.rx;
            ch.rxFull = false;
            return BusStatus::ok;
        default:
            return registers_.read(offset, value);
        }
    }
    // Interrupt bits are raised only in retire(), so every channel must catch up before the
    // register is read.
    if (offset == kIrqstatus) {
        for (Channel& ch : channels_)
            retire(ch);
    }
    return registers_.read(offset, value);
}

BusStatus McSpi::write32(uint32_t offset, uint32_t value) {
    if (!cmPer_.moduleEnabled(cmper::kSpi0Clkctrl))
        return BusStatus::clockDisabled;
    if (offset >= kCh0conf && offset < kCh0conf + kChannelCount * kChannelStride) {
        unsigned index = (offset - kCh0conf) / kChannelStride;
        switch ((offset - kCh0conf) % kChannelStride + kCh0conf) {
        case kCh0stat:
        case kRx0:
            return BusStatus::ok; // read-only
        case kTx0:
            return transmit(index, value);
        default:
            return registers_.write(offset, value);
        }
    }
    switch (offset) {
    case kSysconfig:
        // The reset bit is not stored: reset() puts SYSCONFIG back to 0 and drops queued
        // transfers, and SYSSTATUS reads as done at once.
        if (value & kSoftReset)
            reset();
        else
            registers_[kSysconfig] = value;
        return BusStatus::ok;
    case kIrqstatus:
        registers_[kIrqstatus] &= ~value;
        return BusStatus::ok;
    default:
        return registers_.write(offset, value);
    }
}

} // namespace sim
