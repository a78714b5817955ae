#include "soc/McSpi.h"

#include "soc/CmPer.h"

#include <cmath>
#include <cstdio>

namespace sim {

using namespace mcspi;

McSpi::McSpi(const Clock& clock, const CmPer& cmPer) : clock_(clock), cmPer_(cmPer) {
    reset();
}

void McSpi::reset() {
    sysconfig_ = irqstatus_ = irqenable_ = syst_ = xferlevel_ = 0;
    modulctrl_ = kModulctrlReset;
    for (Channel& ch : channels_)
        ch = Channel{kConfReset, 0, 0, 0, false, {}, 0, 0};
}

// With CLKG = 0 the channel clock is the 48 MHz reference divided by 2^CLKD.
uint64_t McSpi::transferCycles(uint32_t conf, unsigned bits) {
    unsigned clkd = (conf >> kConfClkdShift) & kConfClkdMask;
    double divider = (conf & kConfClkg) ? double(clkd + 1) : double(1u << clkd);
    return static_cast<uint64_t>(std::ceil(bits * divider * kCoreClockHz / kReferenceClockHz));
}

// Moves every transfer that has ended into the receive register.
void McSpi::retire(Channel& ch) {
    unsigned i = 0;
    while (ch.count && ch.queue[ch.head].end <= clock_.cycle) {
        ch.rx = ch.queue[ch.head].reply;
        ch.rxFull = true;
        ch.head = (ch.head + 1) % kFifoDepthWords;
        --ch.count;
        ++i;
    }
    if (i) {
        unsigned index = static_cast<unsigned>(&ch - channels_);
        irqstatus_ |= (kIrqRxFull | kIrqTxEmpty) << (kIrqChannelShift * index);
    }
}

uint32_t McSpi::status(Channel& ch) {
    retire(ch);
    uint32_t stat = 0;
    if (ch.rxFull)
        stat |= kStatRxs;
    else
        stat |= kStatRxffe;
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
    if (modulctrl_ & kModulctrlMs)
        return refuse("transmit while MODULCTRL selects slave mode");
    if (!(ch.ctrl & kCtrlEn))
        return refuse("transmit on a disabled channel");
    retire(ch);
    if (ch.count == kFifoDepthWords)
        return refuse("transmit FIFO full");
    unsigned bits = ((ch.conf >> kConfWlShift) & kConfWlMask) + 1;
    uint64_t start = busFreeAt_ > clock_.cycle ? busFreeAt_ : clock_.cycle;
    uint64_t end = start + transferCycles(ch.conf, bits);
    busFreeAt_ = end;
    uint32_t reply = 0;
    for (SpiDevice* device : devices_)
        if (device->selected())
            reply |= device->beginTransfer(word, bits, end);
    uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    ch.queue[(ch.head + ch.count) % kFifoDepthWords] = {start, end, reply & mask};
    ++ch.count;
    ch.tx = word;
    return BusStatus::ok;
}

BusStatus McSpi::read32(uint32_t offset, uint32_t& value) {
    if (!cmPer_.moduleEnabled(cmper::kSpi0Clkctrl))
        return BusStatus::clockDisabled;
    if (offset >= kCh0conf && offset < kCh0conf + kChannelCount * kChannelStride) {
        Channel& ch = channels_[(offset - kCh0conf) / kChannelStride];
        switch ((offset - kCh0conf) % kChannelStride + kCh0conf) {
        case kCh0conf:
            value = ch.conf;
            break;
        case kCh0stat:
            value = status(ch);
            break;
        case kCh0ctrl:
            value = ch.ctrl;
            break;
        case kTx0:
            value = ch.tx;
            break;
        case kRx0:
            retire(ch);
            value = ch.rx;
            ch.rxFull = false;
            break;
        default:
            return BusStatus::noRegister;
        }
        return BusStatus::ok;
    }
    switch (offset) {
    case kRevision:
        value = kRevisionValue;
        break;
    case kSysconfig:
        value = sysconfig_;
        break;
    case kSysstatus:
        value = kResetDone;
        break;
    case kIrqstatus:
        for (Channel& ch : channels_)
            retire(ch);
        value = irqstatus_;
        break;
    case kIrqenable:
        value = irqenable_;
        break;
    case kSyst:
        value = syst_;
        break;
    case kModulctrl:
        value = modulctrl_;
        break;
    case kXferlevel:
        value = xferlevel_;
        break;
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

BusStatus McSpi::write32(uint32_t offset, uint32_t value) {
    if (!cmPer_.moduleEnabled(cmper::kSpi0Clkctrl))
        return BusStatus::clockDisabled;
    if (offset >= kCh0conf && offset < kCh0conf + kChannelCount * kChannelStride) {
        unsigned index = (offset - kCh0conf) / kChannelStride;
        Channel& ch = channels_[index];
        switch ((offset - kCh0conf) % kChannelStride + kCh0conf) {
        case kCh0conf:
            ch.conf = value;
            break;
        case kCh0stat:
            break; // read-only
        case kCh0ctrl:
            ch.ctrl = value;
            break;
        case kTx0:
            return transmit(index, value);
        case kRx0:
            break; // read-only
        default:
            return BusStatus::noRegister;
        }
        return BusStatus::ok;
    }
    switch (offset) {
    case kSysconfig:
        if (value & kSoftReset)
            reset();
        else
            sysconfig_ = value;
        break;
    case kIrqstatus:
        irqstatus_ &= ~value;
        break;
    case kIrqenable:
        irqenable_ = value;
        break;
    case kSyst:
        syst_ = value;
        break;
    case kModulctrl:
        modulctrl_ = value;
        break;
    case kXferlevel:
        xferlevel_ = value;
        break;
    case kRevision:
    case kSysstatus:
        break; // read-only
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

} // namespace sim
