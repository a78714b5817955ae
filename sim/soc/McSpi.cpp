#include "soc/McSpi.h"

#include "soc/CmPer.h"

#include <algorithm>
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
    : clock_(clock), moduleClock_(cmPer.clockControl(cmper::kSpi0Clkctrl)),
      registers_(kRegisters, kSize) {
    reset();
}

void McSpi::reset() {
    registers_.reset();
    for (Channel& ch : channels_)
        resetChannel(ch);
}

void McSpi::resetChannel(Channel& ch) {
    ch = Channel{};
    unsigned index = static_cast<unsigned>(&ch - channels_);
    ch.irqBits = (kIrqRxFull | kIrqTxEmpty) << (kIrqChannelShift * index);
    timeTransfers(ch, kConfReset);
    refreshStatus(ch);
}

// With CLKG = 0 the channel clock is the 48 MHz reference divided by 2^CLKD.
uint64_t McSpi::transferCycles(uint32_t conf, unsigned bits) {
    unsigned clkd = (conf >> kConfClkdShift) & kConfClkdMask;
    // CLKD = 3 divides by 8 with CLKG clear and by 4 with it set, so an 8-bit word lasts 64 or 32
    // reference periods, rounded up to whole core cycles.
    double divider = (conf & kConfClkg) ? double(clkd + 1) : double(1u << clkd);
    return static_cast<uint64_t>(std::ceil(bits * divider * kCoreClockHz / kReferenceClockHz));
}

// Moves every transfer that has ended into the receive register; true if there was one.
bool McSpi::retire(Channel& ch) {
    if (!(ch.count && ch.queue[ch.head].end <= clock_.cycle))
        return false;
    while (ch.count && ch.queue[ch.head].end <= clock_.cycle) {
        ch.rx = ch.queue[ch.head].reply;
        ch.rxFull = true;
        ch.head = (ch.head + 1) % kFifoDepthWords;
        --ch.count;
    }
    registers_[kIrqstatus] |= ch.irqBits;
    refreshStatus(ch);
    return true;
}

// refreshStatus() for a channel with nothing queued: the status holds until the next word.
void McSpi::settleIdle(Channel& ch) {
    const uint64_t now = clock_.cycle;
    ch.status = (ch.rxFull ? kStatRxs : kStatRxffe) | kStatTxs | kStatTxffe | kStatEot;
    ch.statusFrom = now;
    ch.statusSpan = kNever - now;
    ch.statusChange = kNever;
    ch.afterSpan = 0;
}

// The status now, how long it holds (until the first queued transfer ends, when it is
// retired, or the last one starts, whichever comes first) and when it next reads differently
// (as statusChangesAt; every queued transfer ends after now, the caller having retired them).
void McSpi::refreshStatus(Channel& ch) {
    if (ch.count == 0) // the usual case once a word is in: nothing changes any more
        return settleIdle(ch);
    const uint64_t now = clock_.cycle;
    uint32_t stat = ch.rxFull ? kStatRxs : kStatRxffe;
    const Transfer& first = ch.queue[ch.head];
    const Transfer& last = ch.queue[(ch.head + ch.count - 1) % kFifoDepthWords];
    uint64_t until = first.end;
    uint64_t change = last.end;
    if (!ch.rxFull || ch.count == kFifoDepthWords)
        change = first.end;
    if (last.start > now) {
        until = std::min(until, last.start);
        change = std::min(change, last.start);
    } else {
        stat |= kStatTxs | kStatTxffe;
    }
    if (ch.count == kFifoDepthWords)
        stat |= kStatTxfff;
    ch.status = stat;
    ch.statusFrom = now;
    ch.statusSpan = until > now ? until - now : 0;
    ch.statusChange = change;
    ch.afterSpan = 0;
}

// The first cycle after now at which the channel's status reads differently, the program
// doing nothing meanwhile. Transfers that have ended count as retired (as the read just made
// retired them); of the rest, the first one's end sets RXS (unless a word waits already) and
// frees a full FIFO, the last one's start sets TXS and its end EOT.
uint64_t McSpi::statusChangesAt(const Channel& ch) const {
    const uint64_t now = clock_.cycle;
    bool rxFull = ch.rxFull;
    unsigned ended = 0;
    while (ended < ch.count && ch.queue[(ch.head + ended) % kFifoDepthWords].end <= now) {
        rxFull = true;
        ++ended;
    }
    unsigned left = ch.count - ended;
    if (left == 0)
        return kNever;
    const Transfer& first = ch.queue[(ch.head + ended) % kFifoDepthWords];
    const Transfer& last = ch.queue[(ch.head + ch.count - 1) % kFifoDepthWords];
    uint64_t next = last.end;
    if (!rxFull || left == kFifoDepthWords)
        next = std::min(next, first.end);
    if (last.start > now)
        next = std::min(next, last.start);
    return next;
}

// A status whose span has run out: the word queued alone has ended (the usual case), or
// some transfer has started or ended.
void McSpi::statusExpired(Channel& ch) {
    if (ch.count == 1 && ch.queue[ch.head].end <= clock_.cycle) {
        ch.rx = ch.queue[ch.head].reply;
        ch.rxFull = true;
        ch.head = (ch.head + 1) % kFifoDepthWords;
        ch.count = 0;
        registers_[kIrqstatus] |= ch.irqBits;
        settleIdle(ch);
    } else if (!retire(ch)) {
        refreshStatus(ch);
    }
}

uint64_t McSpi::stableUntil(uint32_t offset) const {
    uint32_t relative = offset - kCh0stat;
    if (relative >= kChannelCount * kChannelStride || relative % kChannelStride)
        return 0;
    const Channel& ch = channels_[relative / kChannelStride];
    if (clock_.cycle - ch.statusFrom < ch.statusSpan)
        return ch.statusChange;
    if (clock_.cycle - ch.afterFrom < ch.afterSpan)
        return kNever; // the one word has ended and nothing else is queued
    return statusChangesAt(ch);
}

BusStatus McSpi::refuse(const char* message) {
    std::snprintf(error_, sizeof error_, "%s", message);
    return BusStatus::refused;
}

BusStatus McSpi::transmit(unsigned index, uint32_t word) {
    Channel& ch = channels_[index];
    if ((registers_[kModulctrl] & kModulctrlMs) ||
        !(registers_[channelRegister(kCh0ctrl, index)] & kCtrlEn))
        return refuseTransmit();
    if (ch.count && ch.queue[ch.head].end <= clock_.cycle)
        retire(ch);
    if (ch.count == kFifoDepthWords)
        return refuse("transmit FIFO full");
    uint32_t conf = registers_[channelRegister(kCh0conf, index)];
    if (conf != ch.timedConf)
        timeTransfers(ch, conf);
    uint64_t start = busFreeAt_ > clock_.cycle ? busFreeAt_ : clock_.cycle;
    uint64_t end = start + ch.cycles;
    busFreeAt_ = end;
    uint32_t reply = 0;
    for (SpiDevice* device : devices_)
        if (device->selectedNow())
            reply |= device->beginTransfer(word, ch.bits, end);
    ch.queue[(ch.head + ch.count) % kFifoDepthWords] = {start, end, reply & ch.replyMask};
    registers_[channelRegister(kTx0, index)] = word;
    if (++ch.count > 1) {
        refreshStatus(ch);
        return BusStatus::ok;
    }
    // refreshStatus() for the one word queued, the usual case: the status holds until the word
    // starts (TXS) or, once it has, until it ends; from then on it reads as the channel will
    // read once the word is retired (RXS, EOT), which the next access that needs the word does.
    const uint64_t now = clock_.cycle;
    uint32_t stat = ch.rxFull ? kStatRxs : kStatRxffe;
    uint64_t until = start > now ? start : end;
    ch.status = start > now ? stat : stat | kStatTxs | kStatTxffe;
    ch.statusFrom = now;
    ch.statusSpan = until - now;
    ch.statusChange = until;
    ch.statusAfter = kStatRxs | kStatTxs | kStatTxffe | kStatEot;
    ch.afterFrom = end;
    ch.afterSpan = start > now ? 0 : kNever - end;
    return BusStatus::ok;
}

BusStatus McSpi::refuseTransmit() {
    if (registers_[kModulctrl] & kModulctrlMs)
        return refuse("transmit while MODULCTRL selects slave mode");
    return refuse("transmit on a disabled channel");
}

// A transfer's length and reply mask under `conf`, kept until CONF changes.
void McSpi::timeTransfers(Channel& ch, uint32_t conf) {
    ch.timedConf = conf;
    ch.bits = ((conf >> kConfWlShift) & kConfWlMask) + 1;
    ch.replyMask = ch.bits >= 32 ? ~0u : (1u << ch.bits) - 1;
    ch.cycles = transferCycles(conf, ch.bits);
}

// A status poll whose answer still holds is the common access; it is answered first.
BusStatus McSpi::read32(uint32_t offset, uint32_t& value) {
    if (!CmPer::enables(moduleClock_))
        return BusStatus::clockDisabled;
    uint32_t relative = offset - kCh0conf;
    if (relative >= kChannelCount * kChannelStride) {
        if (offset == kIrqstatus) {
            for (Channel& ch : channels_)
                retire(ch);
        }
        return registers_.read(offset, value);
    }
    unsigned index = relative / kChannelStride;
    Channel& ch = channels_[index];
    switch (relative - index * kChannelStride) {
    case kCh0stat - kCh0conf:
        if (clock_.cycle - ch.statusFrom < ch.statusSpan) [[likely]] {
            value = ch.status;
        } else if (clock_.cycle - ch.afterFrom < ch.afterSpan) {
            value = ch.statusAfter;
        } else {
            statusExpired(ch);
            value = ch.status;
        }
        return BusStatus::ok;
    case kRx0 - kCh0conf:
        if (ch.count == 1 && ch.queue[ch.head].end <= clock_.cycle) {
            // The one word queued has ended: it is read as it is retired.
            value = ch.rx = ch.queue[ch.head].reply;
            ch.rxFull = false;
            ch.head = (ch.head + 1) % kFifoDepthWords;
            ch.count = 0;
            registers_[kIrqstatus] |= ch.irqBits;
            settleIdle(ch);
            return BusStatus::ok;
        }
        if (ch.count && ch.queue[ch.head].end <= clock_.cycle)
            retire(ch);
        value = ch.rx;
        if (ch.rxFull) {
            ch.rxFull = false;
            refreshStatus(ch);
        }
        return BusStatus::ok;
    default:
        return registers_.read(offset, value);
    }
}

// A transmit register first: the program's usual write.
BusStatus McSpi::write32(uint32_t offset, uint32_t value) {
    if (!CmPer::enables(moduleClock_))
        return BusStatus::clockDisabled;
    uint32_t fromTx0 = offset - kTx0;
    unsigned channel = fromTx0 / kChannelStride;
    if (channel < kChannelCount && fromTx0 == channel * kChannelStride) [[likely]]
        return transmit(channel, value);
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
        if (value & kSoftReset)
            reset();
        else
            registers_[kSysconfig] = value;
        return BusStatus::ok;
    case kIrqstatus:
        // A transfer that has ended has set its bits by now, whatever was read since.
        for (Channel& ch : channels_)
            retire(ch);
        registers_[kIrqstatus] &= ~value;
        return BusStatus::ok;
    default:
        return registers_.write(offset, value);
    }
}

} // namespace sim
