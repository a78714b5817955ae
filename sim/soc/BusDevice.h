/* The interface every model on the simulated system bus implements. Registers are reached
 * with aligned 32-bit accesses only; the bus refuses anything narrower or misaligned before a
 * model sees it. A model answers for each access whether it took it, so that an access to a
 * register the model does not have is reported instead of being dropped. */
#ifndef QUELL_SIM_SOC_BUS_DEVICE_H
#define QUELL_SIM_SOC_BUS_DEVICE_H

#include <cstdint>

namespace sim {

enum class BusStatus : uint8_t {
    ok,
    noRegister,    // the offset names no register of the model
    clockDisabled, // the module's clock is off (CM_PER), as a real access would fault
    refused,       // the model cannot take the access in its present state; see lastError()
};

class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual const char* name() const = 0;
    virtual BusStatus read32(uint32_t offset, uint32_t& value) = 0;
    virtual BusStatus write32(uint32_t offset, uint32_t value) = 0;
    // `count` words from `offset` on, one burst of the PRU that stays within the model's
    // window: each word as read32 or write32 would take it, in order. `done` is set to the
    // words taken before a failure (all of them on success). A model may do it in one go.
    virtual BusStatus readWords(uint32_t offset, uint32_t* words, unsigned count, unsigned& done);
    virtual BusStatus writeWords(uint32_t offset, const uint32_t* words, unsigned count,
                                 unsigned& done);
    // Why the last access was refused (BusStatus::refused only).
    virtual const char* lastError() const { return ""; }
    // A cycle before which reading `offset` again gives the value just read, as far as the
    // model knows (nothing but the model's own time changes it); 0 when it cannot say.
    virtual uint64_t stableUntil(uint32_t offset) const {
        (void)offset;
        return 0;
    }
};

} // namespace sim

#endif
