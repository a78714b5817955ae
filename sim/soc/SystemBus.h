/* The AM335x system bus as the PRU's master port sees it: a map from physical address
 * windows to peripheral models. Every access either reaches a model's register or fails with
 * a message naming the address, so a firmware fault stops the simulation instead of passing
 * unnoticed. An optional trace hook sees every completed access (firmware tests check the
 * exact register sequences with it). */
#ifndef QUELL_SIM_SOC_SYSTEM_BUS_H
#define QUELL_SIM_SOC_SYSTEM_BUS_H

#include "soc/BusDevice.h"
#include "soc/Clock.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

struct BusAccess {
    uint64_t cycle;
    uint32_t address;
    uint32_t value;
    bool write;
};

class SystemBus {
public:
    using TraceHook = std::function<void(const BusAccess&)>;

    // `clock` stamps the traced accesses; it may be null (cycle 0).
    explicit SystemBus(const Clock* clock = nullptr) : clock_(clock) {}

    // Maps `device` at [base, base + size); windows must not overlap.
    void map(uint32_t base, uint32_t size, BusDevice& device);

    // Aligned 32-bit accesses. On failure they return false and faultMessage() says why.
    bool read32(uint32_t address, uint32_t& value);
    bool write32(uint32_t address, uint32_t value);
    // An access of `length` bytes (a PRU burst); it must be 32-bit aligned and a whole number
    // of words, because a narrower access would have to touch a register more than once.
    bool read(uint32_t address, uint8_t* data, unsigned length);
    bool write(uint32_t address, const uint8_t* data, unsigned length);

    const char* faultMessage() const { return fault_; }
    void setTraceHook(TraceHook hook) { trace_ = std::move(hook); }
    bool tracing() const { return static_cast<bool>(trace_); }
    // See BusDevice::stableUntil; 0 for an address no model holds.
    uint64_t stableUntil(uint32_t address) const;

private:
    struct Window {
        uint32_t base;
        uint32_t size;
        BusDevice* device;
    };
    const Window* find(uint32_t address) const;
    bool accessWord(uint32_t address, uint32_t& value, bool write);
    bool fail(const char* what, uint32_t address, const Window* window, const char* reason);
    bool fail(const char* what, uint32_t address, const Window* window, BusStatus status);

    const Clock* clock_;
    std::vector<Window> windows_;
    mutable size_t last_ = 0;
    TraceHook trace_;
    char fault_[192] = "";
};

} // namespace sim

#endif
