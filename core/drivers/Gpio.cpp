#include "Gpio.h"

#include "DeviceAccess.h"
#include "GPIOcontrol.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>

using namespace tarn::am335x_gpio;

const uint32_t GPIO_ADDRESSES[kBankCount] = {0x44E07000, 0x4804C000, 0x481AC000, 0x481AE000};

namespace {
constexpr unsigned kHighestGpio = kBankCount * kPinsPerBank - 1;
}

Gpio::~Gpio() {
    release();
}

void Gpio::release() {
    if (bankRegisters) {
        tarn::device::munmap(const_cast<uint32_t*>(bankRegisters), kWindowLength);
        bankRegisters = nullptr;
    }
    if (gpioNumber != -1)
        gpio_unexport(static_cast<unsigned>(gpioNumber));
    if (memFd != -1)
        tarn::device::close(memFd);
    gpioNumber = -1;
    memFd = -1;
}

int Gpio::open(unsigned gpio, unsigned direction) {
    if (gpio > kHighestGpio)
        return -1;
    release();
    gpioNumber = static_cast<int>(gpio);
    gpio_export(gpio); // fails harmlessly when the pin is already exported
    if (gpio_set_dir(gpio, static_cast<int>(direction)) < 0)
        return -1;

    memFd = tarn::device::open("/dev/mem", O_RDWR);
    pinMask = 1u << (gpio % kPinsPerBank);
    void* window = tarn::device::mmap(nullptr, kWindowLength, PROT_READ | PROT_WRITE, MAP_SHARED,
                                      memFd, GPIO_ADDRESSES[gpio / kPinsPerBank]);
    if (window == MAP_FAILED) {
        fprintf(stderr, "Unable to map GPIO pin %u\n", gpio);
        // Nothing may read through a window that does not exist: the pin is not held.
        if (memFd != -1)
            tarn::device::close(memFd);
        memFd = -1;
        return -2;
    }
    bankRegisters = static_cast<volatile uint32_t*>(window);

    // A short pulse on the output latch that ends at the level the pin had.
    bool wasHigh = read();
    set();
    clear();
    if (wasHigh)
        set();
    else
        clear();
    return 0;
}
