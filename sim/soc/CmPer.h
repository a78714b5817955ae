/* CM_PER, the clock module of the peripheral power domain: the module clock control
 * registers of the peripherals the PRU firmware uses. A module whose MODULEMODE is not
 * "enabled" reads IDLEST "disabled"; the McSPI model refuses register accesses then, as the
 * interconnect would fault them on the device. */
#ifndef QUELL_SIM_SOC_CM_PER_H
#define QUELL_SIM_SOC_CM_PER_H

#include "soc/BusDevice.h"
#include "soc/RegisterBank.h"

#include <cstdint>

namespace sim::cmper {

constexpr uint32_t kBase = 0x44E00000;
constexpr uint32_t kSize = 0x400;

// Register offsets (AM335x TRM, CM_PER registers).
constexpr uint32_t kL4lsClkstctrl = 0x000;  // CM_PER_L4LS_CLKSTCTRL
constexpr uint32_t kMcasp0Clkctrl = 0x034;  // CM_PER_MCASP0_CLKCTRL
constexpr uint32_t kSpi0Clkctrl = 0x04C;    // CM_PER_SPI0_CLKCTRL
constexpr uint32_t kGpio1Clkctrl = 0x0AC;   // CM_PER_GPIO1_CLKCTRL
constexpr uint32_t kGpio2Clkctrl = 0x0B0;   // CM_PER_GPIO2_CLKCTRL
constexpr uint32_t kGpio3Clkctrl = 0x0B4;   // CM_PER_GPIO3_CLKCTRL
constexpr uint32_t kPruIcssClkctrl = 0x0E8; // CM_PER_PRU_ICSS_CLKCTRL

// CM_PER_*_CLKCTRL
constexpr uint32_t kModuleModeMask = 0x3;
constexpr uint32_t kModuleModeDisabled = 0x0;
constexpr uint32_t kModuleModeEnable = 0x2;
constexpr unsigned kIdlestShift = 16;
constexpr uint32_t kIdlestMask = 0x3u << kIdlestShift;
constexpr uint32_t kIdlestFunctional = 0x0;
constexpr uint32_t kIdlestDisabled = 0x3;

// Reset values.
constexpr uint32_t kL4lsClkstctrlReset = 0x00000102;
constexpr uint32_t kClkctrlReset = 0x00030000; // module disabled

} // namespace sim::cmper

namespace sim {

class CmPer : public BusDevice {
public:
    CmPer();
    const char* name() const override { return "CM_PER"; }
    void reset() { registers_.reset(); }
    // Sets a module's MODULEMODE to enabled, as the kernel has done for the modules it uses
    // by the time the PRU program starts.
    void enableModule(uint32_t clkctrlOffset);
    bool moduleEnabled(uint32_t clkctrlOffset) const {
        return clkctrlOffset != cmper::kL4lsClkstctrl && registers_.has(clkctrlOffset) &&
               enables(registers_[clkctrlOffset]);
    }
    // A module's CLKCTRL word, where it stays for the model's life: for models that check
    // their clock on every access. `clkctrlOffset` is one of the CLKCTRL registers.
    const uint32_t& clockControl(uint32_t clkctrlOffset) const { return registers_[clkctrlOffset]; }
    static bool enables(uint32_t clkctrl) {
        return (clkctrl & cmper::kModuleModeMask) == cmper::kModuleModeEnable;
    }

    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;

private:
    RegisterBank registers_;
};

} // namespace sim

#endif
