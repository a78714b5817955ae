/* The plain registers of a peripheral model, from one table: each register's offset, its value
 * after reset and the bits a bus write stores (the others keep their value; a mask of 0 makes
 * the register read-only). The model hand-codes only the registers whose accesses do more
 * than store and return (write-one-to-clear status, views of other state, buffers, strobes)
 * and asks the bank for the rest. */
#ifndef QUELL_SIM_SOC_REGISTER_BANK_H
#define QUELL_SIM_SOC_REGISTER_BANK_H

#include "soc/BusDevice.h"

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct RegisterEntry {
    uint32_t offset;
    uint32_t reset;
    uint32_t writable;
};

inline constexpr uint32_t kAllBitsWritable = 0xFFFFFFFFu;
inline constexpr uint32_t kReadOnlyRegister = 0;

class RegisterBank {
public:
    // `table` outlives the bank (a constant table of the model); every offset is 4-aligned
    // and below `windowBytes`. The values are kept by word offset, so that the model's own
    // accesses cost one load.
    RegisterBank(std::span<const RegisterEntry> table, uint32_t windowBytes)
        : table_(table), values_(windowBytes / 4), entryOfWord_(windowBytes / 4, kNone) {
        for (size_t i = 0; i < table.size(); ++i)
            entryOfWord_[table[i].offset / 4] = static_cast<int16_t>(i);
        reset();
    }

    // Every register to its reset value.
    void reset() {
        for (const RegisterEntry& entry : table_)
            values_[entry.offset / 4] = entry.reset;
    }

    bool has(uint32_t offset) const { return indexOf(offset) != kNone; }

    // The register at `offset`, which the table must hold (checked where assertions are on):
    // for the model's own use, with no write mask applied.
    const uint32_t& operator[](uint32_t offset) const {
        assert(has(offset));
        return values_[offset / 4];
    }
    uint32_t& operator[](uint32_t offset) {
        assert(has(offset));
        return values_[offset / 4];
    }

    // A bus access to a plain register: noRegister for an offset the table does not hold.
    BusStatus read(uint32_t offset, uint32_t& value) const {
        if (indexOf(offset) == kNone)
            return BusStatus::noRegister;
        value = values_[offset / 4];
        return BusStatus::ok;
    }
    BusStatus write(uint32_t offset, uint32_t value) {
        int i = indexOf(offset);
        if (i == kNone)
            return BusStatus::noRegister;
        uint32_t writable = table_[i].writable;
        uint32_t& stored = values_[offset / 4];
        stored = (stored & ~writable) | (value & writable);
        return BusStatus::ok;
    }

private:
    static constexpr int16_t kNone = -1;

    int indexOf(uint32_t offset) const {
        uint32_t word = offset / 4;
        return offset % 4 == 0 && word < entryOfWord_.size() ? entryOfWord_[word] : kNone;
    }

    std::span<const RegisterEntry> table_;
    std::vector<uint32_t> values_;
    std::vector<int16_t> entryOfWord_;
};

} // namespace sim

#endif
