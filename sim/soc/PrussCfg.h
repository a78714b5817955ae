/* The PRU-ICSS CFG register block (PRU-local 0x00026000, constant-table entry C4). SYSCFG's
 * STANDBY_INIT holds the OCP master port in standby: while it is set the cores cannot reach
 * the system bus, so the core model refuses such accesses. */
#ifndef QUELL_SIM_SOC_PRUSS_CFG_H
#define QUELL_SIM_SOC_PRUSS_CFG_H

#include "soc/BusDevice.h"
#include "soc/RegisterBank.h"

#include <cstdint>

namespace sim::prusscfg {

constexpr uint32_t kLocalBase = 0x00026000;
constexpr uint32_t kSize = 0x2000;

// Register offsets (AM335x TRM, PRUSS_CFG registers).
constexpr uint32_t kRevid = 0x00;  // REVID
constexpr uint32_t kSyscfg = 0x04; // SYSCFG
constexpr uint32_t kGpcfg0 = 0x08; // GPCFG0
constexpr uint32_t kGpcfg1 = 0x0C; // GPCFG1
constexpr uint32_t kCgr = 0x10;    // CGR
constexpr uint32_t kIsrp = 0x14;   // ISRP
constexpr uint32_t kIsp = 0x18;    // ISP
constexpr uint32_t kIesp = 0x1C;   // IESP
constexpr uint32_t kIecp = 0x20;   // IECP
constexpr uint32_t kPmao = 0x28;   // PMAO
constexpr uint32_t kMiiRt = 0x2C;  // MII_RT
constexpr uint32_t kIepclk = 0x30; // IEPCLK
constexpr uint32_t kSpp = 0x34;    // SPP
constexpr uint32_t kPinMx = 0x40;  // PIN_MX

// SYSCFG
constexpr uint32_t kIdleModeMask = 0x3;
constexpr uint32_t kStandbyModeMask = 0x3u << 2;
constexpr uint32_t kStandbyInit = 1u << 4;
constexpr uint32_t kSubMwait = 1u << 5; // read-only: 0 = ready for transactions

// Reset values.
constexpr uint32_t kRevidValue = 0x47000000;
constexpr uint32_t kSyscfgReset = 0x1A; // smart idle, smart standby, STANDBY_INIT set
constexpr uint32_t kCgrReset = 0x00024924;
constexpr uint32_t kMiiRtReset = 0x1;
constexpr uint32_t kIepclkReset = 0x0;

} // namespace sim::prusscfg

namespace sim {

class PrussCfg : public BusDevice {
public:
    PrussCfg();
    const char* name() const override { return "PRUSS_CFG"; }
    void reset() { registers_.reset(); }
    bool masterPortEnabled() const {
        return !(registers_[prusscfg::kSyscfg] & prusscfg::kStandbyInit);
    }
    // SYSCFG, where it stays for the model's life: for a core that checks the master port on
    // every system-bus access.
    const uint32_t& syscfg() const { return registers_[prusscfg::kSyscfg]; }

    BusStatus read32(uint32_t offset, uint32_t& value) override {
        return registers_.read(offset, value);
    }
    BusStatus write32(uint32_t offset, uint32_t value) override {
        return registers_.write(offset, value);
    }

private:
    RegisterBank registers_;
};

} // namespace sim

#endif
