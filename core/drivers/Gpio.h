/* One AM335x GPIO pin reached through its bank's registers mapped from /dev/mem, so that
 * reading or driving it costs one memory access. The runtime uses it for the cape button.
 *
 * open() and the destructor: main thread, at start-up and shutdown (they block in sysfs).
 * read(), set() and clear(): any thread, real-time ones included, once open() returned 0. */
#ifndef QUELL_CORE_DRIVERS_GPIO_H
#define QUELL_CORE_DRIVERS_GPIO_H

#include "RealtimeSafe.h"
#include "SharedWords.h"

#include <cstddef>
#include <cstdint>

namespace tarn::am335x_gpio {
constexpr unsigned kPinsPerBank = 32;
constexpr unsigned kBankCount = 4;
// GPIO_DATAIN: one bit per pin, the pin's level.
constexpr size_t kDataIn = 0x138;
// GPIO_CLEARDATAOUT: writing a pin's bit drives it low.
constexpr size_t kClearDataOut = 0x190;
// GPIO_SETDATAOUT: writing a pin's bit drives it high.
constexpr size_t kSetDataOut = 0x194;
// The mapped window reaches GPIO_SETDATAOUT.
constexpr size_t kWindowLength = 0x198;
} // namespace tarn::am335x_gpio

/* Physical base address of each GPIO bank; index = GPIO number / 32. */
extern const uint32_t GPIO_ADDRESSES[tarn::am335x_gpio::kBankCount];

class Gpio {
public:
    Gpio() = default;
    ~Gpio();
    Gpio(const Gpio&) = delete;
    Gpio& operator=(const Gpio&) = delete;

    /* Sets the pin's direction through sysfs (1 = output, anything else input) and maps its
     * bank. 0 on success; -1 for a GPIO above 127 or a failed direction; -2 when the bank
     * cannot be mapped, which leaves the pin not held (memFd -1, no registers). */
    int open(unsigned gpio, unsigned direction);

    bool isHeld() const TARN_NONBLOCKING { return memFd != -1; }
    // Each register access is one aligned 32-bit load or store, as the bank needs, and a
    // shared-memory access (SharedWords.h) because the bank changes under the reader: the
    // hardware on the board, the simulator's thread on the host.
    bool read() const TARN_NONBLOCKING {
        return (tarn::loadSharedWord(&reg(tarn::am335x_gpio::kDataIn)) & pinMask) != 0;
    }
    void set() TARN_NONBLOCKING {
        tarn::storeSharedWord(&reg(tarn::am335x_gpio::kSetDataOut), pinMask);
    }
    void clear() TARN_NONBLOCKING {
        tarn::storeSharedWord(&reg(tarn::am335x_gpio::kClearDataOut), pinMask);
    }

    int gpioNumber = -1;
    int memFd = -1;
    uint32_t pinMask = 0;
    volatile uint32_t* bankRegisters = nullptr;

private:
    volatile uint32_t& reg(size_t offset) const TARN_NONBLOCKING {
        return bankRegisters[offset / sizeof(uint32_t)];
    }
    void release();
};

#endif
