/* The runtime's side of the PRU-ICSS: claims the lines and the status LED the PRU program
 * drives, opens the PRU driver and lays out PRU memory (include/PruSharedMemory.h), allocates
 * the block context's buffers, loads and starts the program, runs the audio task's block loop
 * and undoes all of it at the end. One instance, `gPRU`, owned by the audio lifecycle.
 *
 * Threads: construction, prepareGPIO, initialise, start, exitPRUSS and the destructor on the
 * main thread while no audio task runs; loop, disable and cleanupGPIO on the audio task. The
 * PRU program and the block loop meet only in PRU memory, in the order the program writes it:
 * a half's input samples, then communication word 1 (read here with acquire ordering). */
#ifndef QUELL_CORE_RUNTIME_PRU_H
#define QUELL_CORE_RUNTIME_PRU_H

#include "Gpio.h"
#include "RealtimeSafe.h"
#include "Tarn.h"

#include <cstdint>

/* The interrupt handle the block loop is given; it uses none (always null). */
struct rt_intr_placeholder;

/* Linux GPIO number of each digital channel (index = channel). */
extern const int16_t digitalPins[16];

class PRU {
public:
    static constexpr int kPruGPIODACSyncPin = 5;  // GPIO0_5: chip select of the SPI DAC
    static constexpr int kPruGPIOADCSyncPin = 48; // GPIO1_16: chip select of the SPI ADC
    static constexpr int kCapeButtonPin = 115;
    static constexpr unsigned kUserLed = 3;
    // Consecutive pressed blocks after which the button stops the program (the 11th quits).
    static constexpr unsigned kButtonPressedBlocks = 10;

    explicit PRU(InternalTarnContext* context);
    ~PRU();
    PRU(const PRU&) = delete;
    PRU& operator=(const PRU&) = delete;

    /* Claims the converters' chip selects and the digital lines (as inputs) through sysfs and,
     * when claimLed is non-zero, user LED 3. 0, or -1 when a line cannot be set. */
    int prepareGPIO(int claimLed);
    /* Opens the driver, writes the communication block, clears the halves, opens the cape
     * button when monitorButton, and allocates the context's buffers. analogFrames and
     * analogChannels are not used: the context's values are. 0, or 1 after a message. */
    int initialise(int pruNumber, int analogFrames, int analogChannels, int muxChannels,
                   bool monitorButton);
    /* Loads and starts the program: the image file `path`, or the embedded one when empty.
     * 0, or 1 after a message. */
    int start(const char* path);
    /* Audio task: runs blocks until the stop flag is set, then asks the program to stop and
     * frees the context's buffers. userData goes to every render. */
    void loop(rt_intr_placeholder* interruptHandle, void* userData);
    /* Halts the core. */
    void disable();
    /* Releases what prepareGPIO claimed; always 0. */
    int cleanupGPIO();
    /* Closes the driver if initialise opened it; always 0. */
    int exitPRUSS();
    /* Blocks until the program announces its end (at once when it is not running). */
    void waitForFinish();

    InternalTarnContext* contextRecord;
    int pruCore = 1;
    bool driverOpen = false;
    bool pruRunning = false;
    bool analogActive = false;
    bool digitalActive = false;
    bool gpioPrepared = false;
    bool ledClaimed = false;

    volatile uint32_t* commBlock = nullptr;
    volatile uint16_t* analogOutArea = nullptr;
    volatile uint16_t* analogInArea = nullptr;
    volatile uint32_t* digitalArea = nullptr;
    volatile int16_t* audioOutArea = nullptr;
    volatile int16_t* audioInArea = nullptr;

    float* heldAnalogOut = nullptr;
    volatile uint32_t* digitalHalf0 = nullptr;
    volatile uint32_t* digitalHalf1 = nullptr;
    uint32_t* heldDigital = nullptr;
    // A half's samples on this side, between PRU memory and the conversions.
    uint16_t* halfSamples = nullptr;
    float* expanderInPrev = nullptr;
    float* expanderOutPrev = nullptr;
    float expanderCoefficient = 0;

    Gpio capeButton;

private:
    enum class BlockOutcome { done, stop, buttonQuit, channelMismatch };

    /* The per-block path: no allocation, no lock, and one wait, the sleep between polls. */
    BlockOutcome runBlock(uint32_t& lastHalf, uint32_t pollInterval,
                          void* userData) TARN_NONBLOCKING;
    bool waitForSwitch(uint32_t lastHalf, uint32_t pollInterval) TARN_NONBLOCKING;
    bool buttonHeldLongEnough() TARN_NONBLOCKING;
    void readAnalogInputs(unsigned half) TARN_NONBLOCKING;
    void rebuildDigitalWords() TARN_NONBLOCKING;
    void writeAnalogOutputs(unsigned half) TARN_NONBLOCKING;
    uint32_t activeHalf() const TARN_NONBLOCKING;
    void freeBuffers();
};

#endif
