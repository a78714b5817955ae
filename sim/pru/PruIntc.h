/* The PRU-ICSS interrupt controller (PRU-local 0x00020000, constant-table entry C0): 64
 * system events, each mapped to one of 10 channels, each channel to one of 10 host
 * interrupts. Hosts 0 and 1 appear to the cores as R31 bits 30 and 31; hosts 2 to 9 go to
 * the ARM, where the PRU driver exposes them as event outputs 0 to 7. */
#ifndef QUELL_SIM_PRU_PRU_INTC_H
#define QUELL_SIM_PRU_PRU_INTC_H

#include "soc/BusDevice.h"
#include "soc/RegisterBank.h"

#include <cstdint>
#include <functional>
#include <span>

namespace sim::intc {

constexpr uint32_t kLocalBase = 0x00020000;
constexpr uint32_t kSize = 0x2000;

// Register offsets (AM335x TRM, PRUSS_INTC registers).
constexpr uint32_t kRevid = 0x000;   // REVID
constexpr uint32_t kCr = 0x004;      // CR
constexpr uint32_t kGer = 0x010;     // GER
constexpr uint32_t kGnlr = 0x01C;    // GNLR
constexpr uint32_t kSisr = 0x020;    // SISR: write an event index to set it
constexpr uint32_t kSicr = 0x024;    // SICR: write an event index to clear it
constexpr uint32_t kEisr = 0x028;    // EISR: write an event index to enable it
constexpr uint32_t kEicr = 0x02C;    // EICR: write an event index to disable it
constexpr uint32_t kHieisr = 0x034;  // HIEISR: write a host index to enable it
constexpr uint32_t kHidisr = 0x038;  // HIDISR: write a host index to disable it
constexpr uint32_t kGpir = 0x080;    // GPIR
constexpr uint32_t kSrsr0 = 0x200;   // SRSR0, SRSR1: raw status (write 1 to set)
constexpr uint32_t kSecr0 = 0x280;   // SECR0, SECR1: enabled status (write 1 to clear)
constexpr uint32_t kEsr0 = 0x300;    // ESR0, ESR1: enable set
constexpr uint32_t kEcr0 = 0x380;    // ECR0, ECR1: enable clear
constexpr uint32_t kCmr0 = 0x400;    // CMR0..CMR15: one channel byte per event
constexpr uint32_t kHmr0 = 0x800;    // HMR0..HMR2: one host byte per channel
constexpr uint32_t kHipir0 = 0x900;  // HIPIR0..HIPIR9
constexpr uint32_t kSipr0 = 0xD00;   // SIPR0, SIPR1: polarity
constexpr uint32_t kSitr0 = 0xD80;   // SITR0, SITR1: type
constexpr uint32_t kHinlr0 = 0x1100; // HINLR0..HINLR9
constexpr uint32_t kHier = 0x1500;   // HIER

// GER
constexpr uint32_t kGerEnableHintAny = 1u << 0;
// GPIR / HIPIRn
constexpr uint32_t kNonePending = 1u << 31;
constexpr uint32_t kIndexMask = 0x3FF;

constexpr unsigned kEventCount = 64;
constexpr unsigned kChannelCount = 10;
constexpr unsigned kHostCount = 10;

// Reset values.
constexpr uint32_t kRevidValue = 0x4E82A900;
constexpr uint32_t kSiprReset = 0xFFFFFFFF; // active high
constexpr uint32_t kHinlrReset = 0x100;

// The PRU core's R31 bits that show host interrupts 0 and 1.
constexpr unsigned kR31Host0Bit = 30;
constexpr unsigned kR31Host1Bit = 31;

} // namespace sim::intc

namespace sim {

// One entry of an event-to-channel or channel-to-host list; a negative `from` ends a list.
struct IntcMapping {
    int16_t from;
    int16_t to;
};

class PruIntc : public BusDevice {
public:
    // Called whenever the set of pending host interrupts changes.
    using HostHook = std::function<void(uint32_t pendingHosts)>;

    PruIntc();
    const char* name() const override { return "PRUSS_INTC"; }
    void reset();

    // Programs the controller as the PRU driver's set-up does: every event cleared and
    // disabled, each listed event mapped to its channel and each channel to its host, the
    // events of `events` (ended by a negative entry) and the hosts of `hostMask` enabled, and
    // the global enable set.
    void configure(std::span<const int8_t> events, std::span<const IntcMapping> eventToChannel,
                   std::span<const IntcMapping> channelToHost, uint32_t hostMask);

    // A peripheral or a core raises (or the ARM clears) system event `event`.
    void raiseEvent(unsigned event);
    void clearEvent(unsigned event);
    bool eventPending(unsigned event) const { return (raw_ >> event) & 1u; }
    // Bit h set: host interrupt h is pending.
    uint32_t pendingHosts() const { return pendingHosts_; }
    void setHostHook(HostHook hook) { hostHook_ = std::move(hook); }

    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;

private:
    void update();
    int highestPending(unsigned host) const;

    // The plain registers, GER and HIER (the host enables) included. The event status and
    // enables (behind SRSRn, SECRn, ESRn, ECRn and the index strobes) and the channel and host
    // maps (CMRn, HMRn, one byte per entry) are kept below.
    RegisterBank registers_;
    uint64_t raw_ = 0;
    uint64_t enabled_ = 0;
    uint8_t channelOfEvent_[intc::kEventCount];
    uint8_t hostOfChannel_[intc::kChannelCount + 2]; // HMR2 holds 4 bytes, 2 unused
    uint32_t pendingHosts_ = 0;
    HostHook hostHook_;
};

} // namespace sim

#endif
