/*
 * Models the interrupt controller as two 64-bit sets, raw status and enables, whose intersection
 * is routed through the channel and host maps to give the pending hosts. Register accesses, direct
 * calls and the set-up all change this same state. The pending set is cached, so code that changes
 * an input to the routing must finish with update(), which recomputes it and calls the hook if it
 * differs. Reads compute their views from the sets and maps, or fall back to the register bank.
 */
#include "pru/PruIntc.h"

#include <array>
#include <cstring>

namespace sim {

using namespace intc;

namespace {
constexpr unsigned kWordBits = 32;
constexpr unsigned kBytesPerMapRegister = 4;
constexpr uint32_t kHostMask = (1u << kHostCount) - 1;

// The second register of a pair sits 4 bytes up: SRSR1 is 0x200 + 4 = 0x204.
constexpr uint32_t pairRegister(uint32_t first, unsigned half) {
    return first + 4 * half;
}

// The index strobes (SISR to HIDISR) read 0; what their writes do is coded below.
constexpr auto kRegisters = [] {
    // The list fills slots 0 to 14, GPIR takes slot 15 and the ten HINLR registers take 16 to 25;
    // a new entry in the list must shift the later indexes too.
    std::array<RegisterEntry, 16 + kHostCount> table{{
        {kRevid, kRevidValue, kReadOnlyRegister},
        {kCr, 0, kAllBitsWritable},
        {kGer, 0, kGerEnableHintAny},
        {kGnlr, 0, kAllBitsWritable},
        {kSisr, 0, kReadOnlyRegister},
        {kSicr, 0, kReadOnlyRegister},
        {kEisr, 0, kReadOnlyRegister},
        {kEicr, 0, kReadOnlyRegister},
        {kHieisr, 0, kReadOnlyRegister},
        {kHidisr, 0, kReadOnlyRegister},
        {pairRegister(kSipr0, 0), kSiprReset, kAllBitsWritable},
        {pairRegister(kSipr0, 1), kSiprReset, kAllBitsWritable},
        {pairRegister(kSitr0, 0), 0, kAllBitsWritable},
        {pairRegister(kSitr0, 1), 0, kAllBitsWritable},
        {kHier, 0, kHostMask},
    }};
    table[15] = {kGpir, kNonePending, kReadOnlyRegister}; // a view: see read32
    for (unsigned host = 0; host < kHostCount; ++host)
        table[16 + host] = {kHinlr0 + 4 * host, kHinlrReset, kAllBitsWritable};
    return table;
}();
} // namespace

PruIntc::PruIntc() : registers_(kRegisters, kSize) {
    reset();
}

void PruIntc::reset() {
    registers_.reset();
    raw_ = enabled_ = 0;
    std::memset(channelOfEvent_, 0, sizeof channelOfEvent_);
    std::memset(hostOfChannel_, 0, sizeof hostOfChannel_);
    // The old pending set is still cached here, so a reset with hosts pending reports the drop to
    // 0 through the hook.
    update();
}

void PruIntc::configure(std::span<const int8_t> events, std::span<const IntcMapping> eventToChannel,
                        std::span<const IntcMapping> channelToHost, uint32_t hostMask) {
    // Only status and enables are cleared; map entries that the lists do not name keep their
    // earlier values.
    raw_ = enabled_ = 0;
    for (IntcMapping m : eventToChannel) {
        if (m.from < 0)
            break;
        // An entry whose source is out of range is skipped and the list goes on, while a negative
        // one ends it.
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
        // The 64-bit one is needed for events above 31. Numbers wrap at 64, so 70 enables event 6.
        enabled_ |= uint64_t{1} << (unsigned(e) % kEventCount);
    }
    registers_[kHier] = hostMask & kHostMask;
    registers_[kGer] = kGerEnableHintAny;
    update();
}

void PruIntc::raiseEvent(unsigned event) {
    // The event is recorded even while disabled, so enabling it later makes it pending at once.
    raw_ |= uint64_t{1} << (event % kEventCount);
    update();
}

void PruIntc::clearEvent(unsigned event) {
    raw_ &= ~(uint64_t{1} << (event % kEventCount));
    update();
}

// Lower event numbers have higher priority within a host, as with the reset priorities.
int PruIntc::highestPending(unsigned host) const {
    if (!(registers_[kGer] & kGerEnableHintAny) || !((registers_[kHier] >> host) & 1u))
        return -1;
    uint64_t active = raw_ & enabled_;
    for (unsigned e = 0; e < kEventCount; ++e) {
        if (!((active >> e) & 1u))
            continue;
        unsigned channel = channelOfEvent_[e];
        // CMR writes can store any byte as a channel, so it is checked before it indexes the host
        // map. A host byte of 10 or more simply matches no host.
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
    // A further event on a host that is already pending leaves the set unchanged and makes no
    // call.
    if (pending == pendingHosts_)
        return;
    // Stored before the call, so a hook that reads pendingHosts() or clears an event works from
    // the new set.
    pendingHosts_ = pending;
    if (hostHook_)
        hostHook_(pending);
}

BusStatus PruIntc::read32(uint32_t offset, uint32_t& value) {
    if (offset >= kCmr0 && offset < kCmr0 + kEventCount) {
        // One read covers four events: offset 0x404 returns the channel bytes of events 4 to 7.
        // The copy relies on the offset being aligned.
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
    // Offset 0x200 / 4 is even and gives 0, 0x204 / 4 is odd and gives 1.
    unsigned half = (offset / 4) & 1u; // the second register of a 0/1 pair
    switch (offset) {
    // Unlike the per-host search, this scan does not consult the maps, GER or HIER.
    case kGpir: {
        value = kNonePending;
        uint64_t active = raw_ & enabled_;
        for (unsigned e = 0; e < kEventCount; ++e)
            if ((active >> e) & 1u) {
                value = e;
                break;
            }
        return BusStatus::ok;
    }
    case pairRegister(kSrsr0, 0):
    case pairRegister(kSrsr0, 1):
        value = static_cast<uint32_t>(raw_ >> (kWordBits * half));
        return BusStatus::ok;
    case pairRegister(kSecr0, 0):
    case pairRegister(kSecr0, 1):
        // Disabled events are masked out here, though SRSR still shows them.
        value = static_cast<uint32_t>((raw_ & enabled_) >> (kWordBits * half));
        return BusStatus::ok;
    case pairRegister(kEsr0, 0):
    case pairRegister(kEsr0, 1):
    case pairRegister(kEcr0, 0):
    case pairRegister(kEcr0, 1):
        value = static_cast<uint32_t>(enabled_ >> (kWordBits * half));
        return BusStatus::ok;
    default:
        return registers_.read(offset, value);
    }
}

// The maps, the strobes, the status and enable sets and the global and host enables change
// which host interrupts are pending.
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
    if (offset >= kHipir0 && offset < kHipir0 + 4 * kHostCount)
        return BusStatus::ok; // read-only
    unsigned half = (offset / 4) & 1u;
    // Moves the written bits to their half of the set: writing 1 to SECR1 clears event 32, not
    // event 0.
    uint64_t bits = uint64_t{value} << (kWordBits * half);
    uint64_t indexBit = uint64_t{1} << (value % kEventCount);
    switch (offset) {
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
        // Host indexes wrap at 10, so writing 12 enables host 2.
        registers_[kHier] |= 1u << (value % kHostCount);
        break;
    case kHidisr:
        registers_[kHier] &= ~(1u << (value % kHostCount));
        break;
    case pairRegister(kSrsr0, 0):
    case pairRegister(kSrsr0, 1):
        raw_ |= bits;
        break;
    case pairRegister(kSecr0, 0):
    case pairRegister(kSecr0, 1):
        // Clears the raw status even of disabled events, and leaves the enables as they are.
        raw_ &= ~bits;
        break;
    case pairRegister(kEsr0, 0):
    case pairRegister(kEsr0, 1):
        enabled_ |= bits;
        break;
    case pairRegister(kEcr0, 0):
    case pairRegister(kEcr0, 1):
        enabled_ &= ~bits;
        break;
    case kGer:
    case kHier:
        registers_.write(offset, value);
        break;
    default:
        // These registers do not feed the routing, so the bank's status is returned without an
        // update.
        return registers_.write(offset, value);
    }
    update();
    return BusStatus::ok;
}

} // namespace sim
