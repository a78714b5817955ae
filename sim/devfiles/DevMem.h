/* "/dev/mem" on the simulated board: the four GPIO banks' register windows as real pages.
 *
 * The ARM side reads and writes a mapped bank with plain loads and stores that no model
 * sees, so each bank has a page of its own that this model keeps current: the bank's
 * GPIO_DATAIN, GPIO_DATAOUT and GPIO_OE words are mirrored into it whenever a pin changes
 * and on every sync(), and the GPIO_SETDATAOUT and GPIO_CLEARDATAOUT words the ARM side
 * wrote are applied to the bank (set first, then clear) and cleared by sync(). The
 * simulator calls sync() at least once per buffer half; so a set and a clear of one pin
 * between two syncs act as one set followed by one clear.
 *
 * Only mappings at a bank's base address, no longer than a page, exist; anything else fails
 * with EPERM, as a kernel that restricts /dev/mem refuses it.
 * Threads: sync() and the banks' mirroring run on the thread that runs the simulation;
 * the pages' words are written with relaxed atomic stores, one aligned word each, as the
 * bus would. */
#ifndef QUELL_SIM_DEVFILES_DEV_MEM_H
#define QUELL_SIM_DEVFILES_DEV_MEM_H

#include "devfiles/SimDeviceAccess.h"
#include "soc/GpioBank.h"

#include <array>
#include <cstdint>

namespace sim {

class DevMem : public DeviceNodes {
public:
    using Banks = std::array<GpioBank*, gpio::kBankCount>;

    explicit DevMem(const Banks& banks);
    ~DevMem() override;
    DevMem(const DevMem&) = delete;
    DevMem& operator=(const DevMem&) = delete;

    bool owns(const std::string& path) const override { return path == "/dev/mem"; }
    std::unique_ptr<DeviceFile> open(const std::string& path, int flags, int* error) override;

    /* Applies the pending set and clear words, then mirrors every bank. */
    void sync();
    /* The page standing for bank `index`, as the ARM side sees it. */
    uint32_t* page(unsigned index) const { return pages_[index]; }

private:
    void mirror(unsigned index);

    Banks banks_;
    std::array<uint32_t*, gpio::kBankCount> pages_{};
};

} // namespace sim

#endif
