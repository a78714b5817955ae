/* One AM335x GPIO bank (GPIO0 to GPIO3): the register file the PRU firmware and the ARM side
 * program, and the levels of its 32 pins. Shared by the PRU simulator (system-bus accesses)
 * and the /dev/mem stand-in (which mirrors the bank into a real page).
 *
 * Pins: a pin whose OE bit is 0 is an output and carries its DATAOUT bit; a pin whose OE bit
 * is 1 is an input and carries the level driven from outside with driveInput() (0 until
 * driven). DATAIN reads every pin's level, outputs included, as on the device.
 *
 * Threads: not synchronised. Every call, bus accesses included, comes from the thread that
 * runs the simulation (the PRU core thread in a whole-board run); the change hook and the
 * listeners run on it. */
#ifndef QUELL_SIM_SOC_GPIO_BANK_H
#define QUELL_SIM_SOC_GPIO_BANK_H

#include "soc/BusDevice.h"
#include "soc/RegisterBank.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sim::gpio {

// Register offsets from the bank base (AM335x TRM, GPIO registers).
constexpr uint32_t kRevision = 0x000;       // GPIO_REVISION
constexpr uint32_t kSysconfig = 0x010;      // GPIO_SYSCONFIG
constexpr uint32_t kEoi = 0x020;            // GPIO_EOI
constexpr uint32_t kIrqStatusRaw0 = 0x024;  // GPIO_IRQSTATUS_RAW_0
constexpr uint32_t kIrqStatusRaw1 = 0x028;  // GPIO_IRQSTATUS_RAW_1
constexpr uint32_t kIrqStatus0 = 0x02C;     // GPIO_IRQSTATUS_0 (write 1 to clear)
constexpr uint32_t kIrqStatus1 = 0x030;     // GPIO_IRQSTATUS_1 (write 1 to clear)
constexpr uint32_t kIrqStatusSet0 = 0x034;  // GPIO_IRQSTATUS_SET_0
constexpr uint32_t kIrqStatusSet1 = 0x038;  // GPIO_IRQSTATUS_SET_1
constexpr uint32_t kIrqStatusClr0 = 0x03C;  // GPIO_IRQSTATUS_CLR_0
constexpr uint32_t kIrqStatusClr1 = 0x040;  // GPIO_IRQSTATUS_CLR_1
constexpr uint32_t kIrqWaken0 = 0x044;      // GPIO_IRQWAKEN_0
constexpr uint32_t kIrqWaken1 = 0x048;      // GPIO_IRQWAKEN_1
constexpr uint32_t kSysstatus = 0x114;      // GPIO_SYSSTATUS
constexpr uint32_t kCtrl = 0x130;           // GPIO_CTRL
constexpr uint32_t kOe = 0x134;             // GPIO_OE
constexpr uint32_t kDataIn = 0x138;         // GPIO_DATAIN
constexpr uint32_t kDataOut = 0x13C;        // GPIO_DATAOUT
constexpr uint32_t kLevelDetect0 = 0x140;   // GPIO_LEVELDETECT0
constexpr uint32_t kLevelDetect1 = 0x144;   // GPIO_LEVELDETECT1
constexpr uint32_t kRisingDetect = 0x148;   // GPIO_RISINGDETECT
constexpr uint32_t kFallingDetect = 0x14C;  // GPIO_FALLINGDETECT
constexpr uint32_t kDebounceEnable = 0x150; // GPIO_DEBOUNCENABLE
constexpr uint32_t kDebouncingTime = 0x154; // GPIO_DEBOUNCINGTIME
constexpr uint32_t kClearDataOut = 0x190;   // GPIO_CLEARDATAOUT
constexpr uint32_t kSetDataOut = 0x194;     // GPIO_SETDATAOUT

// GPIO_SYSCONFIG
constexpr uint32_t kSysconfigSoftReset = 1u << 1;
// GPIO_SYSSTATUS
constexpr uint32_t kSysstatusResetDone = 1u << 0;

// Reset values.
constexpr uint32_t kRevisionValue = 0x50600801;
constexpr uint32_t kOeReset = 0xFFFFFFFF; // every pin an input

// Size of each bank's register window, one 4 KB page.
constexpr uint32_t kBankSize = 0x1000;
constexpr unsigned kBankCount = 4;
constexpr unsigned kPinsPerBank = 32;
// Physical base addresses of GPIO0 to GPIO3.
constexpr uint32_t kBankBase[kBankCount] = {0x44E07000, 0x4804C000, 0x481AC000, 0x481AE000};

} // namespace sim::gpio

namespace sim {

class GpioBank : public BusDevice {
public:
    // Called after any pin changes level, with the bits that changed.
    using ChangeHook = std::function<void(const GpioBank& bank, uint32_t changed)>;
    // A device model watching some of the pins (a chip select, the /dev/mem mirror): called
    // with its context and the bits that changed, whenever one of the bits it watches did.
    using ChangeFunction = void (*)(void* context, const GpioBank& bank, uint32_t changed);

    explicit GpioBank(unsigned index);

    unsigned index() const { return index_; }
    const char* name() const override { return name_; }
    // Puts every register at its reset value; the outside drive of the pins is kept.
    void reset();

    // The level of every pin (bit n = pin n).
    uint32_t pinLevels() const { return levels_; }
    // The word pinLevels() reads, for a model that watches a pin without a call.
    const uint32_t& pinLevelsWord() const { return levels_; }
    bool pinLevel(unsigned bit) const { return (levels_ >> bit) & 1u; }
    // Drives pin `bit` from outside (a button, a sensor). Takes effect while the pin is an
    // input; remembered while it is an output.
    void driveInput(unsigned bit, bool high);
    // Drives every pin in `mask` to its bit in `levels`.
    void driveInputs(uint32_t mask, uint32_t levels);

    uint32_t outputEnable() const { return registers_[gpio::kOe]; }
    uint32_t dataOut() const { return registers_[gpio::kDataOut]; }

    void setChangeHook(ChangeHook hook) { changeHook_ = std::move(hook); }
    // Further observers of level changes, called after the change hook, in the order added,
    // when a bit of `watched` changed. A listener stays until removed with its context.
    void addChangeListener(uint32_t watched, ChangeFunction function, void* context) {
        listeners_.push_back({watched, function, context});
    }
    void removeChangeListeners(const void* context);
    // A page (the /dev/mem stand-in's) whose GPIO_DATAIN, GPIO_DATAOUT and GPIO_OE words the
    // bank stores, as relaxed atomic words, whenever a pin changes level; null for none.
    void setMirror(uint32_t* page) { mirror_ = page; }
    // Stores those three words into `page` now.
    void mirrorInto(uint32_t* page) const;
    // Number of level changes seen so far, for polling instead of the hook.
    uint64_t changeCount() const { return changeCount_; }

    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;

private:
    struct Listener {
        uint32_t watched;
        ChangeFunction function;
        void* context;
    };
    void updateLevels();
    // Keeps the detection masks below in step with the four detection registers.
    void noteDetection();
    void detectEvents(uint32_t previous);
    [[gnu::noinline]] void notifyChange(uint32_t changed);

    unsigned index_;
    char name_[8];
    // The plain registers, and the storage behind the views and strobes: OE, DATAOUT (also
    // behind SETDATAOUT and CLEARDATAOUT), IRQSTATUS_RAW_n (also behind IRQSTATUS_n) and
    // IRQSTATUS_SET_n (the enables, also behind IRQSTATUS_CLR_n).
    RegisterBank registers_;
    uint32_t driven_ = 0;
    // LEVELDETECT0 | LEVELDETECT1 and RISINGDETECT | FALLINGDETECT: what decides whether a
    // level update has events to detect.
    uint32_t levelDetect_ = 0;
    uint32_t edgeDetect_ = 0;
    uint32_t levels_ = 0;
    uint64_t changeCount_ = 0;
    ChangeHook changeHook_;
    std::vector<Listener> listeners_;
    uint32_t* mirror_ = nullptr;
};

} // namespace sim

#endif
