#include "soc/McAsp.h"

#include <bit>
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

constexpr uint32_t srctlOffset(unsigned serializer) {
    return kSrctl0 + 4 * serializer;
}
bool inSerializerBlock(uint32_t offset, uint32_t first) {
    return offset >= first && offset < first + 4 * kSerializerCount && offset % 4 == 0;
}

// GBLCTL, XSTAT and RSTAT are written by the model alone (writeGlobal, the status flags), so
// a plain write never reaches them.
constexpr RegisterEntry kRegisters[] = {
    {kRev, kRevValue, kReadOnlyRegister},
    {kPwrIdleSysconfig, kPwrIdleSysconfigReset, kAllBitsWritable},
    {kPfunc, 0, kAllBitsWritable},
    {kPdir, 0, kAllBitsWritable},
    {kPdout, 0, kAllBitsWritable},
    {kGblctl, 0, kReadOnlyRegister},
    {kAmute, 0, kAllBitsWritable},
    {kDlbctl, 0, kAllBitsWritable},
    {kDitctl, 0, kAllBitsWritable},
    {kRmask, 0, kAllBitsWritable},
    {kRfmt, 0, kAllBitsWritable},
    {kAfsrctl, 0, kAllBitsWritable},
    {kAclkrctl, kAclkrctlReset, kAllBitsWritable},
    {kAhclkrctl, kAhclkctlReset, kAllBitsWritable},
    {kRtdm, 0, kAllBitsWritable},
    {kRintctl, 0, kAllBitsWritable},
    {kRstat, 0, kReadOnlyRegister},
    {kRclkchk, 0, kAllBitsWritable},
    {kRevtctl, 0, kAllBitsWritable},
    {kXmask, 0, kAllBitsWritable},
    {kXfmt, 0, kAllBitsWritable},
    {kAfsxctl, 0, kAllBitsWritable},
    {kAclkxctl, kAclkxctlReset, kAllBitsWritable},
    {kAhclkxctl, kAhclkctlReset, kAllBitsWritable},
    {kXtdm, 0, kAllBitsWritable},
    {kXintctl, 0, kAllBitsWritable},
    {kXstat, 0, kReadOnlyRegister},
    {kXclkchk, 0, kAllBitsWritable},
    {kXevtctl, 0, kAllBitsWritable},
    {srctlOffset(0), 0, kSrctlStorable},
    {srctlOffset(1), 0, kSrctlStorable},
    {srctlOffset(2), 0, kSrctlStorable},
    {srctlOffset(3), 0, kSrctlStorable},
    {srctlOffset(4), 0, kSrctlStorable},
    {srctlOffset(5), 0, kSrctlStorable},
    {kWfifoctl, 0, kAllBitsWritable},
    {kWfifosts, 0, kReadOnlyRegister},
    {kRfifoctl, 0, kAllBitsWritable},
    {kRfifosts, 0, kReadOnlyRegister},
};
static_assert(kSerializerCount == 6, "one SRCTL entry per serializer above");
} // namespace

McAsp::McAsp(Clock& clock, const FrameClockSource& frameClock)
    : clock_(clock), frameClock_(frameClock), registers_(kRegisters, kSize) {
    reset();
}

void McAsp::reset() {
    registers_.reset();
    for (unsigned i = 0; i < kSerializerCount; ++i)
        xbuf_[i] = xshift_[i] = rbuf_[i] = 0;
    xbufFull_ = rbufFull_ = 0;
    updateSerializerModes();
    slot_ = 0;
    transmitWaitsForFrame_ = receiveWaitsForFrame_ = false;
}

namespace {
uint64_t slotPeriodFor(double framesPerSecond) {
    if (framesPerSecond <= 0)
        return 0;
    return static_cast<uint64_t>(std::llround(kCoreClockHz / (framesPerSecond * kSlotsPerFrame) *
                                              double(1u << kFixedShift)));
}
} // namespace

// The slot period at the frame clock's present rate, in 1/65536 cycles (0 without a rate);
// followClock() keeps the last one computed.
uint64_t McAsp::slotPeriodFixed() const {
    double rate = frameClock_.framesPerSecond();
    return rate == cachedRate_ ? cachedPeriod_ : slotPeriodFor(rate);
}

// A frame clock that starts (or starts again) begins a slot at the moment the model follows
// it; while it runs, slots follow one another at its rate. The next boundary as following the
// clock now (at `period`, running or not) would set it:
uint64_t McAsp::pendingNextSlotFixed(uint64_t period, bool running) const {
    if (running && period != 0 && !clockRunning_)
        return (clock_.cycle << kFixedShift) + period;
    return nextSlotFixed_;
}

// Follows the frame clock (`running` as it is now); returns its slot period.
uint64_t McAsp::followClock(bool running) {
    double rate = frameClock_.framesPerSecond();
    if (rate != cachedRate_) {
        cachedRate_ = rate;
        cachedPeriod_ = slotPeriodFor(rate);
    }
    nextSlotFixed_ = pendingNextSlotFixed(cachedPeriod_, running);
    clockRunning_ = running && cachedPeriod_ != 0;
    return cachedPeriod_;
}

uint32_t McAsp::srctl(unsigned serializer) const {
    return registers_[srctlOffset(serializer)];
}

// Which serializers transmit and which receive, from their SRCTL (kept for the slot work).
void McAsp::updateSerializerModes() {
    transmitters_ = receivers_ = 0;
    for (unsigned s = 0; s < kSerializerCount; ++s) {
        if ((srctl(s) & kSrmodMask) == kSrmodTransmit)
            transmitters_ |= 1u << s;
        if ((srctl(s) & kSrmodMask) == kSrmodReceive)
            receivers_ |= 1u << s;
    }
}

bool McAsp::transmitRunning() const {
    return (registers_[kGblctl] & (kXsmrst | kXfrst)) == (kXsmrst | kXfrst);
}
bool McAsp::receiveRunning() const {
    return (registers_[kGblctl] & (kRsmrst | kRfrst)) == (kRsmrst | kRfrst);
}

uint64_t McAsp::nextEventCycle() const {
    if (pacing_ != SlotPacing::paced || !frameClock_.running() ||
        !(transmitRunning() || receiveRunning()))
        return kNever;
    return (pendingNextSlotFixed(slotPeriodFixed(), true) + (1u << kFixedShift) - 1) >> kFixedShift;
}

// The frame clock runs whether or not the McASP listens; while nobody listens the slot
// boundaries are skipped in one step so that the phase of the clock is kept.
void McAsp::advanceTo(uint64_t cycle) {
    const bool running = frameClock_.running();
    const uint64_t period = followClock(running);
    if (pacing_ != SlotPacing::paced || !running || period == 0)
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
    unsigned bits = slotBits(registers_[kXfmt]);
    uint32_t rotated = rotateRight(word & registers_[kXmask],
                                   ((registers_[kXfmt] >> kFmtRotShift) & kFmtRotMask) * 4);
    if (registers_[kXfmt] & kFmtReverse)
        return bits >= 32 ? rotated : rotated >> (32 - bits);
    return bits >= 32 ? rotated : rotated & ((1u << bits) - 1);
}

uint32_t McAsp::formatReceive(uint32_t wire) const {
    unsigned bits = slotBits(registers_[kRfmt]);
    uint32_t placed = (registers_[kRfmt] & kFmtReverse) && bits < 32 ? wire << (32 - bits) : wire;
    return rotateRight(placed, ((registers_[kRfmt] >> kFmtRotShift) & kFmtRotMask) * 4) &
           registers_[kRmask];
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
        for (uint32_t serializers = transmitters_; serializers; serializers &= serializers - 1) {
            const unsigned s = static_cast<unsigned>(std::countr_zero(serializers));
            if (endpoint_)
                endpoint_->transmitSlot(s, slot, formatTransmit(xshift_[s]));
            if (xbufFull_ & (1u << s)) {
                xshift_[s] = xbuf_[s];
                xbufFull_ &= ~(1u << s);
            } else {
                xshift_[s] = 0;
                registers_[kXstat] |= kStatUnderrunOverrun;
                ++underruns_;
            }
        }
        registers_[kXstat] = withErr(registers_[kXstat] | kStatData);
    }
    if (receiveRunning() && !receiveWaitsForFrame_) {
        for (uint32_t serializers = receivers_; serializers; serializers &= serializers - 1) {
            const unsigned s = static_cast<unsigned>(std::countr_zero(serializers));
            if (rbufFull_ & (1u << s))
                registers_[kRstat] |= kStatUnderrunOverrun;
            rbuf_[s] = formatReceive(endpoint_ ? endpoint_->receiveSlot(s, slot) : 0);
            rbufFull_ |= 1u << s;
        }
        registers_[kRstat] = withErr(registers_[kRstat] | kStatData);
    }
    if (frameBegins)
        transmitWaitsForFrame_ = receiveWaitsForFrame_ = false;
}

// Releasing the transmit state machine moves a waiting XBUF word into the shift register at
// once, so that the word written before release goes out in the first slot.
void McAsp::writeGlobal(uint32_t value, uint32_t bits) {
    uint32_t previous = registers_[kGblctl];
    clock_.horizon = clock_.cycle; // the slot schedule may start or stop
    bool wasTransmitting = transmitRunning();
    bool wasReceiving = receiveRunning();
    registers_[kGblctl] = (registers_[kGblctl] & ~bits) | (value & bits);
    uint32_t rising = ~previous & registers_[kGblctl];
    uint32_t falling = previous & ~registers_[kGblctl];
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
    if (falling & kXsrclr) {
        xbufFull_ = 0;
        for (unsigned s = 0; s < kSerializerCount; ++s)
            xbuf_[s] = xshift_[s] = 0;
    }
    if (falling & kRsrclr) {
        rbufFull_ = 0;
        for (unsigned s = 0; s < kSerializerCount; ++s)
            rbuf_[s] = 0;
    }
    if (rising & kXsrclr)
        registers_[kXstat] |= kStatData;
    if (rising & kXsmrst) {
        for (unsigned s = 0; s < kSerializerCount; ++s) {
            if (xbufFull_ & (1u << s))
                xshift_[s] = xbuf_[s];
        }
        xbufFull_ = 0;
        registers_[kXstat] |= kStatData;
    }
}

// The status registers first: the program polls them on every slot.
BusStatus McAsp::read32(uint32_t offset, uint32_t& value) {
    switch (offset) {
    case kXstat:
    case kRstat:
        // In fast pacing a slot falls due the moment the program waits for one.
        if (pacing_ == SlotPacing::fast) {
            bool waiting = offset == kXstat ? transmitRunning() && !(registers_[kXstat] & kStatData)
                                            : receiveRunning() && !(registers_[kRstat] & kStatData);
            if (waiting)
                slotBoundary();
        }
        value = registers_[offset];
        return BusStatus::ok;
    case kPdin:
    case kPdclr:
        value = registers_[kPdout];
        return BusStatus::ok;
    case kRgblctl:
    case kXgblctl:
        value = registers_[kGblctl];
        return BusStatus::ok;
    case kRslot:
    case kXslot:
        value = slot_;
        return BusStatus::ok;
    default:
        break;
    }
    if (inSerializerBlock(offset, kRbuf0)) {
        unsigned s = (offset - kRbuf0) / 4;
        value = rbuf_[s];
        rbufFull_ &= ~(1u << s);
        if (!rbufFull_)
            registers_[kRstat] &= ~kStatData;
        return BusStatus::ok;
    }
    if (inSerializerBlock(offset, kSrctl0)) {
        unsigned s = (offset - kSrctl0) / 4;
        value = srctl(s);
        if ((srctl(s) & kSrmodMask) == kSrmodTransmit && !(xbufFull_ & (1u << s)) &&
            (registers_[kGblctl] & kXsrclr))
            value |= kSrctlXrdy;
        if ((srctl(s) & kSrmodMask) == kSrmodReceive && (rbufFull_ & (1u << s)))
            value |= kSrctlRrdy;
        return BusStatus::ok;
    }
    if (inSerializerBlock(offset, kXbuf0)) {
        value = xbuf_[(offset - kXbuf0) / 4];
        return BusStatus::ok;
    }
    return registers_.read(offset, value);
}

BusStatus McAsp::write32(uint32_t offset, uint32_t value) {
    if (inSerializerBlock(offset, kXbuf0)) {
        unsigned s = (offset - kXbuf0) / 4;
        xbuf_[s] = value;
        xbufFull_ |= 1u << s;
        if ((xbufFull_ & transmitters_) == transmitters_)
            registers_[kXstat] &= ~kStatData;
        return BusStatus::ok;
    }
    if (inSerializerBlock(offset, kRbuf0))
        return BusStatus::ok; // receive buffers are read-only
    if (inSerializerBlock(offset, kSrctl0)) {
        registers_.write(offset, value);
        updateSerializerModes();
        return BusStatus::ok;
    }
    switch (offset) {
    case kPdin: // PDSET
        registers_[kPdout] |= value;
        return BusStatus::ok;
    case kPdclr:
        registers_[kPdout] &= ~value;
        return BusStatus::ok;
    case kGblctl:
        writeGlobal(value, kReceiveBits | kTransmitBits);
        return BusStatus::ok;
    case kRgblctl:
        writeGlobal(value, kReceiveBits);
        return BusStatus::ok;
    case kXgblctl:
        writeGlobal(value, kTransmitBits);
        return BusStatus::ok;
    case kRstat:
    case kXstat:
        registers_[offset] = withErr(registers_[offset] & ~(value & kStatWriteOneToClear));
        return BusStatus::ok;
    case kRslot:
    case kXslot:
        return BusStatus::ok; // read-only
    default:
        return registers_.write(offset, value);
    }
}

} // namespace sim
