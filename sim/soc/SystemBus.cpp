#include "soc/SystemBus.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {
constexpr unsigned kWordBytes = 4;

const char* statusText(BusStatus status) {
    switch (status) {
    case BusStatus::noRegister:
        return "no register at that offset";
    case BusStatus::clockDisabled:
        return "module clock disabled";
    default:
        return "refused";
    }
}
} // namespace

void SystemBus::map(uint32_t base, uint32_t size, BusDevice& device) {
    windows_.push_back({base, size, &device});
}

// Programs poll one register at a time, so the last window found is tried first.
const SystemBus::Window* SystemBus::find(uint32_t address) const {
    if (last_ < windows_.size() && address - windows_[last_].base < windows_[last_].size)
        return &windows_[last_];
    for (size_t i = 0; i < windows_.size(); ++i)
        if (address - windows_[i].base < windows_[i].size) {
            last_ = i;
            return &windows_[i];
        }
    return nullptr;
}

bool SystemBus::fail(const char* what, uint32_t address, const Window* window, const char* reason) {
    if (!window)
        std::snprintf(fault_, sizeof fault_, "%s at 0x%08X: no device there", what, address);
    else
        std::snprintf(fault_, sizeof fault_, "%s at 0x%08X (%s + 0x%03X): %s", what, address,
                      window->device->name(), address - window->base, reason);
    return false;
}

bool SystemBus::fail(const char* what, uint32_t address, const Window* window, BusStatus status) {
    return fail(what, address, window,
                status == BusStatus::refused ? window->device->lastError() : statusText(status));
}

uint64_t SystemBus::stableUntil(uint32_t address) const {
    const Window* w = find(address);
    return w ? w->device->stableUntil(address - w->base) : 0;
}

// One aligned word to or from the model that holds `address`; every failure names it.
bool SystemBus::accessWord(uint32_t address, uint32_t& value, bool write) {
    const char* what = write ? "bus write" : "bus read";
    const Window* w = find(address);
    if (!w)
        return fail(what, address, w, "");
    if (address % kWordBytes)
        return fail(what, address, w, "not 32-bit aligned");
    uint32_t offset = address - w->base;
    BusStatus status = write ? w->device->write32(offset, value) : w->device->read32(offset, value);
    if (status != BusStatus::ok)
        return fail(what, address, w, status);
    if (trace_)
        trace_({clock_ ? clock_->cycle : 0, address, value, write});
    return true;
}

bool SystemBus::read32(uint32_t address, uint32_t& value) {
    return accessWord(address, value, false);
}

bool SystemBus::write32(uint32_t address, uint32_t value) {
    return accessWord(address, value, true);
}

bool SystemBus::read(uint32_t address, uint8_t* data, unsigned length) {
    if (address % kWordBytes || length % kWordBytes) {
        std::snprintf(fault_, sizeof fault_,
                      "bus read of %u bytes at 0x%08X: peripheral registers take whole aligned "
                      "32-bit accesses",
                      length, address);
        return false;
    }
    for (unsigned i = 0; i < length; i += kWordBytes) {
        uint32_t word;
        if (!read32(address + i, word))
            return false;
        std::memcpy(data + i, &word, kWordBytes);
    }
    return true;
}

bool SystemBus::write(uint32_t address, const uint8_t* data, unsigned length) {
    if (address % kWordBytes || length % kWordBytes) {
        std::snprintf(fault_, sizeof fault_,
                      "bus write of %u bytes at 0x%08X: peripheral registers take whole aligned "
                      "32-bit accesses",
                      length, address);
        return false;
    }
    for (unsigned i = 0; i < length; i += kWordBytes) {
        uint32_t word;
        std::memcpy(&word, data + i, kWordBytes);
        if (!write32(address + i, word))
            return false;
    }
    return true;
}

} // namespace sim
