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
#include <deque>
#include <functional>
#include <memory>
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
    // An address window and the model behind it. A window stays where it is for the bus's
    // lifetime, so a caller may keep a pointer to one as its guess for its next access.
    struct Window {
        uint32_t base;
        uint32_t size;
        BusDevice* device;
    };
    using WindowHint = const Window*;

    // `clock` stamps the traced accesses; it may be null (cycle 0).
    explicit SystemBus(const Clock* clock = nullptr) : clock_(clock) {}

    // Maps `device` at [base, base + size); windows must not overlap.
    void map(uint32_t base, uint32_t size, BusDevice& device);

    // Aligned 32-bit accesses. On failure they return false and faultMessage() says why.
    bool read32(uint32_t address, uint32_t& value) { return accessWord(address, value, false); }
    bool write32(uint32_t address, uint32_t value) { return accessWord(address, value, true); }
    // The same with the caller's own guess of the window (null at first), checked and, on a
    // miss, replaced by the window found: a program's instruction mostly reaches one model.
    // Always inline: the PRU core reaches its peripherals through these.
    [[gnu::always_inline]] bool read32(uint32_t address, uint32_t& value, WindowHint& hint) {
        return accessWord(address, value, false, hint);
    }
    [[gnu::always_inline]] bool write32(uint32_t address, uint32_t value, WindowHint& hint) {
        return accessWord(address, value, true, hint);
    }
    // The same with the caller's own copy of the window it reached last, which saves the
    // window's lookup through a pointer: the PRU core keeps one per instruction. Empty at
    // first; a miss finds the window and copies it. A copy keeps the model it was taken with
    // (take copies after setProfiling).
    struct WindowCopy {
        uint32_t base = 0;
        uint32_t size = 0;
        BusDevice* device = nullptr;
    };
    [[gnu::always_inline]] bool read32(uint32_t address, uint32_t& value, WindowCopy& copy) {
        return accessWord(address, value, false, copy);
    }
    [[gnu::always_inline]] bool write32(uint32_t address, uint32_t value, WindowCopy& copy) {
        return accessWord(address, value, true, copy);
    }
    // An access of `length` bytes (a PRU burst); it must be 32-bit aligned and a whole number
    // of words, because a narrower access would have to touch a register more than once.
    // A burst within one model's window reaches it in one call (BusDevice::readWords).
    bool read(uint32_t address, uint8_t* data, unsigned length);
    bool write(uint32_t address, const uint8_t* data, unsigned length);

    const char* faultMessage() const { return fault_; }
    void setTraceHook(TraceHook hook) { trace_ = std::move(hook); }

    // Benchmarks: while profiling, every access that reaches a model is counted and the time
    // in the model marked as such (soc/SimPart.h); each window's model is then reached through
    // a stand-in that does this, so the bus costs nothing extra otherwise. Windows are to be
    // mapped before.
    struct Profile {
        uint64_t accesses = 0;
    };
    void setProfiling(bool on);
    const Profile& profile() const { return profile_; }
    bool tracing() const { return static_cast<bool>(trace_); }
    // See BusDevice::stableUntil; 0 for an address no model holds.
    uint64_t stableUntil(uint32_t address) const;
    // The same for an address just reached through `copy`.
    uint64_t stableUntil(uint32_t address, const WindowCopy& copy) const {
        if (address - copy.base < copy.size) [[likely]]
            return copy.device->stableUntil(address - copy.base);
        return stableUntil(address);
    }
    // The same for an address just reached through `hint`.
    uint64_t stableUntil(uint32_t address, WindowHint hint) const {
        if (hint && address - hint->base < hint->size) [[likely]]
            return hint->device->stableUntil(address - hint->base);
        return stableUntil(address);
    }

private:
    // The window of the 4 KB page an access last found is kept in a small table keyed by the
    // page, so that a program alternating between a few models finds each one at once.
    static constexpr unsigned kPageShift = 12;
    static constexpr unsigned kPageHints = 16;
    static unsigned hintOf(uint32_t address) {
        uint32_t page = address >> kPageShift;
        return (page ^ (page >> 4) ^ (page >> 8)) % kPageHints;
    }
    const Window* find(uint32_t address) const {
        const Window* hint = hints_[hintOf(address)];
        if (hint && address - hint->base < hint->size) [[likely]]
            return hint;
        return search(address);
    }
    const Window* search(uint32_t address) const;
    // find() for a caller's hint that missed, kept out of its hot path.
    const Window* findOutOfLine(uint32_t address) const;
    // Inline: the PRU reaches its peripherals through this on every register access.
    bool accessWord(uint32_t address, uint32_t& value, bool write) {
        return reach(find(address), address, value, write);
    }
    [[gnu::always_inline]] bool accessWord(uint32_t address, uint32_t& value, bool write,
                                           WindowHint& hint) {
        const Window* w = hint;
        if (!w || address - w->base >= w->size) [[unlikely]]
            hint = w = findOutOfLine(address);
        return reach(w, address, value, write);
    }
    [[gnu::always_inline]] bool accessWord(uint32_t address, uint32_t& value, bool write,
                                           WindowCopy& copy) {
        uint32_t offset = address - copy.base;
        if (offset >= copy.size || address % 4) [[unlikely]]
            return accessWordMissed(address, value, write, copy);
        BusStatus status =
            write ? copy.device->write32(offset, value) : copy.device->read32(offset, value);
        if (status != BusStatus::ok) [[unlikely]]
            return fail(write ? "bus write" : "bus read", address, findOutOfLine(address), status);
        if (trace_) [[unlikely]]
            trace(address, value, write);
        return true;
    }
    // accessWord() for a copy that missed, kept out of its hot path.
    bool accessWordMissed(uint32_t address, uint32_t& value, bool write, WindowCopy& copy);
    [[gnu::always_inline]] bool reach(const Window* w, uint32_t address, uint32_t& value,
                                      bool write) {
        if (!w || address % 4) [[unlikely]]
            return refuseWord(address, w, write);
        uint32_t offset = address - w->base;
        BusStatus status =
            write ? w->device->write32(offset, value) : w->device->read32(offset, value);
        if (status != BusStatus::ok) [[unlikely]]
            return fail(write ? "bus write" : "bus read", address, w, status);
        if (trace_) [[unlikely]]
            trace(address, value, write);
        return true;
    }
    void trace(uint32_t address, uint32_t value, bool write) const;
    static constexpr unsigned kBurstChunkWords = 32;
    bool refuseBurst(const char* what, uint32_t address, unsigned length);
    bool refuseWord(uint32_t address, const Window* window, bool write);
    bool fail(const char* what, uint32_t address, const Window* window, const char* reason);
    bool fail(const char* what, uint32_t address, const Window* window, BusStatus status);

    class ProfiledDevice;
    const Clock* clock_;
    std::deque<Window> windows_;                       // a deque: map() never moves a window
    std::vector<std::unique_ptr<BusDevice>> profiled_; // one per window while profiling
    Profile profile_;
    mutable const Window* hints_[kPageHints] = {};
    TraceHook trace_;
    char fault_[192] = "";
};

} // namespace sim

#endif
