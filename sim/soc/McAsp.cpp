#include "soc/McAsp.h"

#include <cmath>

namespace sim {

using namespace mcasp;

namespace {
constexpr unsigned kFixedShift = 16;
constexpr uint32_t kSrctlStorable = 0xF; // SRMOD and DISMOD; XRDY/RRDY are read-only
constexpr uint32_t kXstatErrors =
    kStatUnderrunOverrun | kStatSyncErr | kStatClockFail | kStatDmaErr;

uint32_t rotateRight(uint32_t v, unsigned n) {
    return n ? (v >> n) | (v << (32 - n)) : v;
}
uint32_t withErr(uint32_t stat) {
    return (stat & kXstatErrors) ? (stat | kStatErr) : (stat & ~kStatErr);
}
} // namespace

McAsp::McAsp(Clock& clock, const FrameClockSource& frameClock)
    : clock_(clock), frameClock_(frameClock) {
    reset();
}

void McAsp::reset() {
    pwrIdleSysconfig_ = kPwrIdleSysconfigReset;
    pfunc_ = pdir_ = pdout_ = gblctl_ = amute_ = dlbctl_ = ditctl_ = 0;
    rmask_ = rfmt_ = afsrctl_ = rtdm_ = rintctl_ = rstat_ = rclkchk_ = revtctl_ = 0;
    xmask_ = xfmt_ = afsxctl_ = xtdm_ = xintctl_ = xstat_ = xclkchk_ = xevtctl_ = 0;
    aclkxctl_ = kAclkxctlReset;
    aclkrctl_ = kAclkrctlReset;
    ahclkrctl_ = ahclkxctl_ = kAhclkctlReset;
    wfifoctl_ = rfifoctl_ = 0;
    for (unsigned i = 0; i < kSerializerCount; ++i) {
        srctl_[i] = xbuf_[i] = xshift_[i] = rbuf_[i] = 0;
        xbufFull_[i] = rbufFull_[i] = false;
    }
    slot_ = 0;
    transmitWaitsForFrame_ = receiveWaitsForFrame_ = false;
}

uint64_t McAsp::slotPeriodFixed() const {
    double rate = frameClock_.framesPerSecond();
    if (rate != cachedRate_) {
        cachedRate_ = rate;
        cachedPeriod_ =
            rate <= 0 ? 0
                      : static_cast<uint64_t>(std::llround(kCoreClockHz / (rate * kSlotsPerFrame) *
                                                           double(1u << kFixedShift)));
    }
    return cachedPeriod_;
}

// A frame clock that starts (or starts again) begins a slot at that moment; while it runs,
// slots follow one another at its rate.
void McAsp::followClock() const {
    uint64_t period = slotPeriodFixed();
    bool running = frameClock_.running() && period != 0;
    if (running && !clockRunning_)
        nextSlotFixed_ = (clock_.cycle << kFixedShift) + period;
    clockRunning_ = running;
}

bool McAsp::transmitRunning() const {
    return (gblctl_ & (kXsmrst | kXfrst)) == (kXsmrst | kXfrst);
}
bool McAsp::receiveRunning() const {
    return (gblctl_ & (kRsmrst | kRfrst)) == (kRsmrst | kRfrst);
}

uint64_t McAsp::nextEventCycle() const {
    followClock();
    if (pacing_ != SlotPacing::paced || !frameClock_.running() ||
        !(transmitRunning() || receiveRunning()))
        return kNever;
    return (nextSlotFixed_ + (1u << kFixedShift) - 1) >> kFixedShift;
}

// The frame clock runs whether or not the McASP listens; while nobody listens the slot
// boundaries are skipped in one step so that the phase of the clock is kept.
void McAsp::advanceTo(uint64_t cycle) {
    followClock();
    uint64_t period = slotPeriodFixed();
    if (pacing_ != SlotPacing::paced || !frameClock_.running() || period == 0)
        return;
    uint64_t nowFixed = cycle << kFixedShift;
    if (!(transmitRunning() || receiveRunning())) {
        if (nextSlotFixed_ <= nowFixed) {
            uint64_t skipped = (nowFixed - nextSlotFixed_) / period + 1;
            nextSlotFixed_ += skipped * period;
            slot_ = (slot_ + skipped) % kSlotsPerFrame;
        }
        return;
    }
    while (nextSlotFixed_ <= nowFixed) {
        boundaryCycle_ = (nextSlotFixed_ + (1u << kFixedShift) - 1) >> kFixedShift;
        slotBoundary();
        nextSlotFixed_ += slotPeriodFixed();
    }
}

// The status registers change only at slot boundaries in paced mode; in fast mode a read
// may itself end a slot.
uint64_t McAsp::stableUntil(uint32_t offset) const {
    bool status = offset == kXstat || offset == kRstat ||
                  (offset >= kSrctl0 && offset < kSrctl0 + 4 * kSerializerCount);
    return status && pacing_ == SlotPacing::paced ? nextEventCycle() : 0;
}

uint32_t McAsp::slotBits(uint32_t fmt) const {
    return (((fmt >> kFmtSlotSizeShift) & kFmtSlotSizeMask) + 1) * 2;
}

// The transmit path masks, rotates and (most significant bit first) reverses the word; the
// result is the slot's bits in wire order, returned right-aligned.
uint32_t McAsp::formatTransmit(uint32_t word) const {
    unsigned bits = slotBits(xfmt_);
    uint32_t rotated = rotateRight(word & xmask_, ((xfmt_ >> kFmtRotShift) & kFmtRotMask) * 4);
    if (xfmt_ & kFmtReverse)
        return bits >= 32 ? rotated : rotated >> (32 - bits);
    return bits >= 32 ? rotated : rotated & ((1u << bits) - 1);
}

uint32_t McAsp::formatReceive(uint32_t wire) const {
    unsigned bits = slotBits(rfmt_);
    uint32_t placed = (rfmt_ & kFmtReverse) && bits < 32 ? wire << (32 - bits) : wire;
    return rotateRight(placed, ((rfmt_ >> kFmtRotShift) & kFmtRotMask) * 4) & rmask_;
}

// A section (transmitter or receiver) released from reset waits for the next frame sync:
// it skips boundaries until a frame begins, so its first word is always in slot 0. In fast
// pacing there is no outside phase and the frame begins at the release.
void McAsp::slotBoundary() {
    unsigned slot = slot_;
    slot_ = (slot_ + 1) % kSlotsPerFrame;
    ++slotCount_;
    bool frameBegins = slot_ == 0;
    if (slotHook_)
        slotHook_(pacing_ == SlotPacing::paced ? boundaryCycle_ : clock_.cycle, slot);
    if (transmitRunning() && !transmitWaitsForFrame_) {
        for (unsigned s = 0; s < kSerializerCount; ++s) {
            if ((srctl_[s] & kSrmodMask) != kSrmodTransmit)
                continue;
            if (endpoint_)
                endpoint_->transmitSlot(s, slot, formatTransmit(xshift_[s]));
            if (xbufFull_[s]) {
                xshift_[s] = xbuf_[s];
                xbufFull_[s] = false;
            } else {
                xshift_[s] = 0;
                xstat_ |= kStatUnderrunOverrun;
                ++underruns_;
            }
        }
        xstat_ = withErr(xstat_ | kStatData);
    }
    if (receiveRunning() && !receiveWaitsForFrame_) {
        for (unsigned s = 0; s < kSerializerCount; ++s) {
            if ((srctl_[s] & kSrmodMask) != kSrmodReceive)
                continue;
            if (rbufFull_[s])
                rstat_ |= kStatUnderrunOverrun;
            rbuf_[s] = formatReceive(endpoint_ ? endpoint_->receiveSlot(s, slot) : 0);
            rbufFull_[s] = true;
        }
        rstat_ = withErr(rstat_ | kStatData);
    }
    if (frameBegins)
        transmitWaitsForFrame_ = receiveWaitsForFrame_ = false;
}

// Releasing the transmit state machine moves a waiting XBUF word into the shift register at
// once, so that the word written before release goes out in the first slot.
void McAsp::writeGlobal(uint32_t value, uint32_t bits) {
    uint32_t previous = gblctl_;
    clock_.horizon = clock_.cycle; // the slot schedule may start or stop
    bool wasTransmitting = transmitRunning();
    bool wasReceiving = receiveRunning();
    gblctl_ = (gblctl_ & ~bits) | (value & bits);
    uint32_t rising = ~previous & gblctl_;
    uint32_t falling = previous & ~gblctl_;
    bool fast = pacing_ == SlotPacing::fast;
    if (!wasTransmitting && transmitRunning()) {
        transmitWaitsForFrame_ = !fast;
        if (fast)
            slot_ = 0;
    }
    if (!wasReceiving && receiveRunning()) {
        receiveWaitsForFrame_ = !fast;
        if (fast && !transmitRunning())
            slot_ = 0;
    }
    if (falling & kXsrclr)
        for (unsigned s = 0; s < kSerializerCount; ++s)
            xbufFull_[s] = false, xbuf_[s] = xshift_[s] = 0;
    if (falling & kRsrclr)
        for (unsigned s = 0; s < kSerializerCount; ++s)
            rbufFull_[s] = false, rbuf_[s] = 0;
    if (rising & kXsrclr)
        xstat_ |= kStatData;
    if (rising & kXsmrst) {
        for (unsigned s = 0; s < kSerializerCount; ++s) {
            if (xbufFull_[s]) {
                xshift_[s] = xbuf_[s];
                xbufFull_[s] = false;
            }
        }
        xstat_ |= kStatData;
    }
}

BusStatus McAsp::read32(uint32_t offset, uint32_t& value) {
    // In fast pacing a slot falls due the moment the program waits for one.
    if (pacing_ == SlotPacing::fast && (offset == kXstat || offset == kRstat)) {
        bool waiting = offset == kXstat ? transmitRunning() && !(xstat_ & kStatData)
                                        : receiveRunning() && !(rstat_ & kStatData);
        if (waiting)
            slotBoundary();
    }
    if (offset >= kSrctl0 && offset < kSrctl0 + 4 * kSerializerCount && offset % 4 == 0) {
        unsigned s = (offset - kSrctl0) / 4;
        value = srctl_[s];
        if ((srctl_[s] & kSrmodMask) == kSrmodTransmit && !xbufFull_[s] && (gblctl_ & kXsrclr))
            value |= kSrctlXrdy;
        if ((srctl_[s] & kSrmodMask) == kSrmodReceive && rbufFull_[s])
            value |= kSrctlRrdy;
        return BusStatus::ok;
    }
    if (offset >= kXbuf0 && offset < kXbuf0 + 4 * kSerializerCount && offset % 4 == 0) {
        value = xbuf_[(offset - kXbuf0) / 4];
        return BusStatus::ok;
    }
    if (offset >= kRbuf0 && offset < kRbuf0 + 4 * kSerializerCount && offset % 4 == 0) {
        unsigned s = (offset - kRbuf0) / 4;
        value = rbuf_[s];
        rbufFull_[s] = false;
        bool anyFull = false;
        for (unsigned i = 0; i < kSerializerCount; ++i)
            anyFull |= rbufFull_[i];
        if (!anyFull)
            rstat_ &= ~kStatData;
        return BusStatus::ok;
    }
    switch (offset) {
    case kRev:
        value = kRevValue;
        break;
    case kPwrIdleSysconfig:
        value = pwrIdleSysconfig_;
        break;
    case kPfunc:
        value = pfunc_;
        break;
    case kPdir:
        value = pdir_;
        break;
    case kPdout:
    case kPdin:
    case kPdclr:
        value = pdout_;
        break;
    case kGblctl:
    case kRgblctl:
    case kXgblctl:
        value = gblctl_;
        break;
    case kAmute:
        value = amute_;
        break;
    case kDlbctl:
        value = dlbctl_;
        break;
    case kDitctl:
        value = ditctl_;
        break;
    case kRmask:
        value = rmask_;
        break;
    case kRfmt:
        value = rfmt_;
        break;
    case kAfsrctl:
        value = afsrctl_;
        break;
    case kAclkrctl:
        value = aclkrctl_;
        break;
    case kAhclkrctl:
        value = ahclkrctl_;
        break;
    case kRtdm:
        value = rtdm_;
        break;
    case kRintctl:
        value = rintctl_;
        break;
    case kRstat:
        value = rstat_;
        break;
    case kRslot:
    case kXslot:
        value = slot_;
        break;
    case kRclkchk:
        value = rclkchk_;
        break;
    case kRevtctl:
        value = revtctl_;
        break;
    case kXmask:
        value = xmask_;
        break;
    case kXfmt:
        value = xfmt_;
        break;
    case kAfsxctl:
        value = afsxctl_;
        break;
    case kAclkxctl:
        value = aclkxctl_;
        break;
    case kAhclkxctl:
        value = ahclkxctl_;
        break;
    case kXtdm:
        value = xtdm_;
        break;
    case kXintctl:
        value = xintctl_;
        break;
    case kXstat:
        value = xstat_;
        break;
    case kXclkchk:
        value = xclkchk_;
        break;
    case kXevtctl:
        value = xevtctl_;
        break;
    case kWfifoctl:
        value = wfifoctl_;
        break;
    case kRfifoctl:
        value = rfifoctl_;
        break;
    case kWfifosts:
    case kRfifosts:
        value = 0;
        break;
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

BusStatus McAsp::write32(uint32_t offset, uint32_t value) {
    if (offset >= kSrctl0 && offset < kSrctl0 + 4 * kSerializerCount && offset % 4 == 0) {
        srctl_[(offset - kSrctl0) / 4] = value & kSrctlStorable;
        return BusStatus::ok;
    }
    if (offset >= kXbuf0 && offset < kXbuf0 + 4 * kSerializerCount && offset % 4 == 0) {
        unsigned s = (offset - kXbuf0) / 4;
        xbuf_[s] = value;
        xbufFull_[s] = true;
        bool allFull = true;
        for (unsigned i = 0; i < kSerializerCount; ++i)
            if ((srctl_[i] & kSrmodMask) == kSrmodTransmit)
                allFull &= xbufFull_[i];
        if (allFull)
            xstat_ &= ~kStatData;
        return BusStatus::ok;
    }
    if (offset >= kRbuf0 && offset < kRbuf0 + 4 * kSerializerCount && offset % 4 == 0)
        return BusStatus::ok; // receive buffers are read-only
    switch (offset) {
    case kPwrIdleSysconfig:
        pwrIdleSysconfig_ = value;
        break;
    case kPfunc:
        pfunc_ = value;
        break;
    case kPdir:
        pdir_ = value;
        break;
    case kPdout:
        pdout_ = value;
        break;
    case kPdin:
        pdout_ |= value;
        break;
    case kPdclr:
        pdout_ &= ~value;
        break;
    case kGblctl:
        writeGlobal(value, kReceiveBits | kTransmitBits);
        break;
    case kRgblctl:
        writeGlobal(value, kReceiveBits);
        break;
    case kXgblctl:
        writeGlobal(value, kTransmitBits);
        break;
    case kAmute:
        amute_ = value;
        break;
    case kDlbctl:
        dlbctl_ = value;
        break;
    case kDitctl:
        ditctl_ = value;
        break;
    case kRmask:
        rmask_ = value;
        break;
    case kRfmt:
        rfmt_ = value;
        break;
    case kAfsrctl:
        afsrctl_ = value;
        break;
    case kAclkrctl:
        aclkrctl_ = value;
        break;
    case kAhclkrctl:
        ahclkrctl_ = value;
        break;
    case kRtdm:
        rtdm_ = value;
        break;
    case kRintctl:
        rintctl_ = value;
        break;
    case kRstat:
        rstat_ = withErr(rstat_ & ~(value & kStatWriteOneToClear));
        break;
    case kRclkchk:
        rclkchk_ = value;
        break;
    case kRevtctl:
        revtctl_ = value;
        break;
    case kXmask:
        xmask_ = value;
        break;
    case kXfmt:
        xfmt_ = value;
        break;
    case kAfsxctl:
        afsxctl_ = value;
        break;
    case kAclkxctl:
        aclkxctl_ = value;
        break;
    case kAhclkxctl:
        ahclkxctl_ = value;
        break;
    case kXtdm:
        xtdm_ = value;
        break;
    case kXintctl:
        xintctl_ = value;
        break;
    case kXstat:
        xstat_ = withErr(xstat_ & ~(value & kStatWriteOneToClear));
        break;
    case kXclkchk:
        xclkchk_ = value;
        break;
    case kXevtctl:
        xevtctl_ = value;
        break;
    case kWfifoctl:
        wfifoctl_ = value;
        break;
    case kRfifoctl:
        rfifoctl_ = value;
        break;
    case kRev:
    case kRslot:
    case kXslot:
    case kWfifosts:
    case kRfifosts:
        break; // read-only
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

} // namespace sim
