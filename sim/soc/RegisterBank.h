#pragma once
// The plain registers of a peripheral model, from one table: each register's offset, its value
// after reset and the bits a bus write stores (the others keep their value; a mask of 0 makes
// the register read-only). The model hand-codes only the registers whose accesses do more
// than store and return (write-one-to-clear status, views of other state, buffers, strobes)
// and asks the bank for the rest.

#include "soc/BusDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace sim {

struct RegisterSpec {
    uint32_t offset;
    uint32_t reset;
    uint32_t writable;
};

inline constexpr uint32_t kAllBitsWritable = 0xFFFFFFFFu;
inline constexpr uint32_t kReadOnlyRegister = 0;

class RegisterBank {
public:
    // `table` outlives the bank (a constant table of the model); every offset is 4-aligned
    // and below `windowBytes`.
    RegisterBank(std::span<const RegisterSpec> table, uint32_t windowBytes)
        : table_(table), values_(table.size()), indexOfWord_(windowBytes / 4, kNone) {
        for (size_t i = 0; i < table.size(); ++i)
            indexOfWord_[table[i].offset / 4] = static_cast<int16_t>(i);
        reset();
    }

    // Every register to its reset value.
    void reset() {
        for (size_t i = 0; i < table_.size(); ++i)
            values_[i] = table_[i].reset;
    }

    bool has(uint32_t offset) const { return index(offset) != kNone; }

    // The register at `offset`, which the table must hold: for the model's own use, with no
    // write mask applied.
    uint32_t operator[](uint32_t offset) const { return values_[checkedIndex(offset)]; }
    uint32_t& operator[](uint32_t offset) { return values_[checkedIndex(offset)]; }

    // A bus access to a plain register: noRegister for an offset the table does not hold.
    BusStatus read(uint32_t offset, uint32_t& value) const {
        int i = index(offset);
        if (i == kNone)
            return BusStatus::noRegister;
        value = values_[i];
        return BusStatus::ok;
    }
    BusStatus write(uint32_t offset, uint32_t value) {
        int i = index(offset);
        if (i == kNone)
            return BusStatus::noRegister;
        uint32_t writable = table_[i].writable;
        values_[i] = (values_[i] & ~writable) | (value & writable);
        return BusStatus::ok;
    }

private:
    static constexpr int16_t kNone = -1;

    int index(uint32_t offset) const {
        uint32_t word = offset / 4;
        return offset % 4 == 0 && word < indexOfWord_.size() ? indexOfWord_[word] : kNone;
    }
    int checkedIndex(uint32_t offset) const {
        int i = index(offset);
        if (i == kNone) {
            std::fprintf(stderr, "RegisterBank: no register at offset 0x%x\n", offset);
            std::abort();
        }
        return i;
    }

    std::span<const RegisterSpec> table_;
    std::vector<uint32_t> values_;
    std::vector<int16_t> indexOfWord_;
};

} // namespace sim
