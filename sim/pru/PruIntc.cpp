#include "pru/PruIntc.h"

#include <cstring>

namespace sim {

using namespace intc;

namespace {
constexpr unsigned kWordBits = 32;
constexpr unsigned kBytesPerMapRegister = 4;
} // namespace

void PruIntc::reset() {
    raw_ = enabled_ = 0;
    std::memset(channelOfEvent_, 0, sizeof channelOfEvent_);
    std::memset(hostOfChannel_, 0, sizeof hostOfChannel_);
    hostEnabled_ = ger_ = cr_ = gnlr_ = 0;
    sipr_[0] = sipr_[1] = kSiprReset;
    sitr_[0] = sitr_[1] = 0;
    for (uint32_t& h : hinlr_)
        h = kHinlrReset;
    update();
}

void PruIntc::configure(std::span<const int8_t> events, std::span<const IntcMapping> eventToChannel,
                        std::span<const IntcMapping> channelToHost, uint32_t hostMask) {
    raw_ = enabled_ = 0;
    for (IntcMapping m : eventToChannel) {
        if (m.from < 0)
            break;
        if (unsigned(m.from) < kEventCount)
            channelOfEvent_[m.from] = static_cast<uint8_t>(m.to);
    }
    for (IntcMapping m : channelToHost) {
        if (m.from < 0)
            break;
        if (unsigned(m.from) < kChannelCount)
            hostOfChannel_[m.from] = static_cast<uint8_t>(m.to);
    }
    for (int8_t e : events) {
        if (e < 0)
            break;
        enabled_ |= uint64_t{1} << (unsigned(e) % kEventCount);
    }
    hostEnabled_ = hostMask & ((1u << kHostCount) - 1);
    ger_ = kGerEnableHintAny;
    update();
}

void PruIntc::raiseEvent(unsigned event) {
    raw_ |= uint64_t{1} << (event % kEventCount);
    update();
}

void PruIntc::clearEvent(unsigned event) {
    raw_ &= ~(uint64_t{1} << (event % kEventCount));
    update();
}

// Lower event numbers have higher priority within a host, as with the reset priorities.
int PruIntc::highestPending(unsigned host) const {
    if (!(ger_ & kGerEnableHintAny) || !((hostEnabled_ >> host) & 1u))
        return -1;
    uint64_t active = raw_ & enabled_;
    for (unsigned e = 0; e < kEventCount; ++e) {
        if (!((active >> e) & 1u))
            continue;
        unsigned channel = channelOfEvent_[e];
        if (channel < kChannelCount && hostOfChannel_[channel] == host)
            return static_cast<int>(e);
    }
    return -1;
}

void PruIntc::update() {
    uint32_t pending = 0;
    for (unsigned h = 0; h < kHostCount; ++h)
        if (highestPending(h) >= 0)
            pending |= 1u << h;
    if (pending == pendingHosts_)
        return;
    pendingHosts_ = pending;
    if (hostHook_)
        hostHook_(pending);
}

BusStatus PruIntc::read32(uint32_t offset, uint32_t& value) {
    if (offset >= kCmr0 && offset < kCmr0 + kEventCount) {
        std::memcpy(&value, channelOfEvent_ + (offset - kCmr0), kBytesPerMapRegister);
        return BusStatus::ok;
    }
    if (offset >= kHmr0 && offset < kHmr0 + sizeof hostOfChannel_) {
        std::memcpy(&value, hostOfChannel_ + (offset - kHmr0), kBytesPerMapRegister);
        return BusStatus::ok;
    }
    if (offset >= kHipir0 && offset < kHipir0 + 4 * kHostCount) {
        int e = highestPending((offset - kHipir0) / 4);
        value = e < 0 ? kNonePending : static_cast<uint32_t>(e);
        return BusStatus::ok;
    }
    if (offset >= kHinlr0 && offset < kHinlr0 + 4 * kHostCount) {
        value = hinlr_[(offset - kHinlr0) / 4];
        return BusStatus::ok;
    }
    unsigned half = (offset / 4) & 1u; // the second register of a 0/1 pair
    switch (offset) {
    case kRevid:
        value = kRevidValue;
        break;
    case kCr:
        value = cr_;
        break;
    case kGer:
        value = ger_;
        break;
    case kGnlr:
        value = gnlr_;
        break;
    case kSisr:
    case kSicr:
    case kEisr:
    case kEicr:
    case kHieisr:
    case kHidisr:
        value = 0;
        break;
    case kGpir: {
        value = kNonePending;
        uint64_t active = raw_ & enabled_;
        for (unsigned e = 0; e < kEventCount; ++e)
            if ((active >> e) & 1u) {
                value = e;
                break;
            }
        break;
    }
    case kSrsr0:
    case kSrsr0 + 4:
        value = static_cast<uint32_t>(raw_ >> (kWordBits * half));
        break;
    case kSecr0:
    case kSecr0 + 4:
        value = static_cast<uint32_t>((raw_ & enabled_) >> (kWordBits * half));
        break;
    case kEsr0:
    case kEsr0 + 4:
    case kEcr0:
    case kEcr0 + 4:
        value = static_cast<uint32_t>(enabled_ >> (kWordBits * half));
        break;
    case kSipr0:
    case kSipr0 + 4:
        value = sipr_[half];
        break;
    case kSitr0:
    case kSitr0 + 4:
        value = sitr_[half];
        break;
    case kHier:
        value = hostEnabled_;
        break;
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

BusStatus PruIntc::write32(uint32_t offset, uint32_t value) {
    if (offset >= kCmr0 && offset < kCmr0 + kEventCount) {
        std::memcpy(channelOfEvent_ + (offset - kCmr0), &value, kBytesPerMapRegister);
        update();
        return BusStatus::ok;
    }
    if (offset >= kHmr0 && offset < kHmr0 + sizeof hostOfChannel_) {
        std::memcpy(hostOfChannel_ + (offset - kHmr0), &value, kBytesPerMapRegister);
        update();
        return BusStatus::ok;
    }
    if (offset >= kHinlr0 && offset < kHinlr0 + 4 * kHostCount) {
        hinlr_[(offset - kHinlr0) / 4] = value;
        return BusStatus::ok;
    }
    if (offset >= kHipir0 && offset < kHipir0 + 4 * kHostCount)
        return BusStatus::ok; // read-only
    unsigned half = (offset / 4) & 1u;
    uint64_t bits = uint64_t{value} << (kWordBits * half);
    uint64_t indexBit = uint64_t{1} << (value % kEventCount);
    switch (offset) {
    case kRevid:
    case kGpir:
        return BusStatus::ok; // read-only
    case kCr:
        cr_ = value;
        return BusStatus::ok;
    case kGer:
        ger_ = value & kGerEnableHintAny;
        break;
    case kGnlr:
        gnlr_ = value;
        return BusStatus::ok;
    case kSisr:
        raw_ |= indexBit;
        break;
    case kSicr:
        raw_ &= ~indexBit;
        break;
    case kEisr:
        enabled_ |= indexBit;
        break;
    case kEicr:
        enabled_ &= ~indexBit;
        break;
    case kHieisr:
        hostEnabled_ |= 1u << (value % kHostCount);
        break;
    case kHidisr:
        hostEnabled_ &= ~(1u << (value % kHostCount));
        break;
    case kSrsr0:
    case kSrsr0 + 4:
        raw_ |= bits;
        break;
    case kSecr0:
    case kSecr0 + 4:
        raw_ &= ~bits;
        break;
    case kEsr0:
    case kEsr0 + 4:
        enabled_ |= bits;
        break;
    case kEcr0:
    case kEcr0 + 4:
        enabled_ &= ~bits;
        break;
    case kSipr0:
    case kSipr0 + 4:
        sipr_[half] = value;
        return BusStatus::ok;
    case kSitr0:
    case kSitr0 + 4:
        sitr_[half] = value;
        return BusStatus::ok;
    case kHier:
        hostEnabled_ = value & ((1u << kHostCount) - 1);
        break;
    default:
        return BusStatus::noRegister;
    }
    update();
    return BusStatus::ok;
}

} // namespace sim
