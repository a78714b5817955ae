// The PRU-ICSS from the ARM side: bring-up, the audio task's block loop, and the way down.
//
// Before the program runs, the communication block and the areas are set up through volatile
// accesses. While it runs, PRU memory is shared with it, and every access from this side is a
// relaxed atomic word access (SharedWords.h): word 1 (the active half) is loaded with acquire
// ordering, because the program writes it after the half's data, and the stop request is
// stored with release ordering. A half's samples are copied between PRU memory and a buffer of
// this side's and converted there with the vector routines of FormatConvert, so a late block
// overlaps the program's accesses as on the board without a data race on the host. The
// context's digital words are the half itself, in shared RAM: render reads and writes them
// as plain memory, which only word 1's acquire load orders after the program's writes.

#include "PRU.h"

#include "AuxiliaryTask.h"
#include "ConvertSamples.h"
#include "GPIOcontrol.h"
#include "PRUcode.h"
#include "PruSharedMemory.h"
#include "RTAudio.h"
#include "SharedWords.h"

#include <native/task.h>
#include <prussdrv.h>
#include <rtdk.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// The driver's interrupt-controller record and ours are one layout.
static_assert(sizeof(tpruss_intc_initdata) == PruSharedMemory::kIntcInitRecordBytes);
static_assert(offsetof(tpruss_intc_initdata, systemEventToChannel) ==
              offsetof(PruSharedMemory::IntcInitRecord, systemEventToChannel));
static_assert(offsetof(tpruss_intc_initdata, channelToHost) ==
              offsetof(PruSharedMemory::IntcInitRecord, channelToHost));
static_assert(offsetof(tpruss_intc_initdata, hostEnableMask) ==
              offsetof(PruSharedMemory::IntcInitRecord, hostEnableMask));

namespace psm = PruSharedMemory;

const int16_t digitalPins[16] = {66, 67, 69, 68, 45, 44, 60, 50, 47, 46, 51, 65, 86, 88, 87, 89};

namespace {

constexpr unsigned kHostEventOutput = psm::kEventOutputPru0;
constexpr unsigned kHaltEvent = psm::kEventPru0ToArm;
constexpr unsigned kAudioChannels = 2;
// Half a sample period at 44100 Hz, in nanoseconds.
constexpr uint32_t kHalfSampleNs = 11338;
// The wait for the program to halt, per analog frame of a half.
constexpr RTIME kHaltWaitPerAnalogFrameNs = 8 * kHalfSampleNs;
constexpr float kExpanderOutputOffset = 1.0f;
constexpr double kExpanderOutputScale = 0.465;
// 2 pi x 10 Hz: the expander inputs' high-pass corner.
constexpr double kExpanderCornerRadians = 62.83185307179586;
constexpr uint32_t kLowHalf = 0x0000FFFF;
// Channels an expander mask can select: inputs in its low half, outputs in its high half.
constexpr uint32_t kExpanderMaskBits = 16;
constexpr char kChannelMismatch[] =
    "Error: TODO: a different number of channels for inputs and outputs is not yet supported";

// Consecutive blocks in which the cape button has read pressed.
unsigned gButtonPressedCount = 0;

// The sleep between two polls of word 1. It blocks by design: it is the audio task's one
// wait, the real-time extension's own sleep, which keeps the task under the real-time
// scheduler (on the host it waits for the simulator in lock-step mode). The per-block path
// accepts it through a cast, since the board system's declaration carries no effect.
typedef int (*RealtimeSleep)(RTIME delay) TARN_NONBLOCKING;
void sleepBetweenPolls(RTIME delay) TARN_NONBLOCKING {
    static_cast<RealtimeSleep>(&rt_task_sleep)(delay);
}

template <typename T> T* allocateZeroed(size_t count) {
    return new (std::nothrow) T[count]();
}

template <typename T> void release(T*& array) {
    delete[] array;
    array = nullptr;
}

// The digital half as the context's plain words: render works on them in place, after word
// 1's acquire load, and the program comes back to them only one half later.
uint32_t* plainWords(volatile uint32_t* words) TARN_NONBLOCKING {
    return const_cast<uint32_t*>(words);
}

void fillWords(volatile uint32_t* words, size_t count, uint32_t value) {
    for (size_t n = 0; n < count; ++n)
        tarn::storeSharedWord(words + n, value);
}

// Sets up one converter chip select as a high output; false after a verbose message.
bool claimSyncPin(unsigned pin, const char* name) {
    const bool verbose = gRTAudioVerbose != 0;
    if (gpio_export(pin) != 0 && verbose)
        printf("Warning: couldn't export %s sync pin\n", name);
    if (gpio_set_dir(pin, 1) != 0) {
        if (verbose)
            printf("Couldn't set direction on %s sync pin\n", name);
        return false;
    }
    if (gpio_set_value(pin, 1) != 0) {
        if (verbose)
            printf("Couldn't set value on %s sync pin\n", name);
        return false;
    }
    return true;
}

uint32_t multiplexerCode(int muxChannels) {
    switch (muxChannels) {
    case 2:
        return psm::kMux2;
    case 4:
        return psm::kMux4;
    default:
        return psm::kMux8;
    }
}

} // namespace

PRU::PRU(InternalTarnContext* context) : contextRecord(context) {}

PRU::~PRU() {
    if (pruRunning) {
        prussdrv_pru_disable(static_cast<unsigned>(pruCore));
        pruRunning = false;
    }
    if (driverOpen) {
        prussdrv_exit();
        driverOpen = false;
    }
    if (gpioPrepared)
        cleanupGPIO();
    // Whatever the loop has not freed (it never ran, or ended early).
    freeBuffers();
}

int PRU::prepareGPIO(int claimLed) {
    InternalTarnContext& c = *contextRecord;
    if (c.analogFrameCount != 0) {
        if (!claimSyncPin(kPruGPIODACSyncPin, "DAC") || !claimSyncPin(kPruGPIOADCSyncPin, "ADC"))
            return -1;
        analogActive = true;
    }
    if (c.digitalFrameCount != 0) {
        const unsigned channels = std::min<unsigned>(c.digitalChannelCount, psm::kDigitalChannels);
        for (unsigned k = 0; k < channels; ++k) {
            const unsigned pin = static_cast<unsigned>(digitalPins[k]);
            if (gpio_export(pin) != 0 && gRTAudioVerbose)
                fprintf(stderr, "Warning: couldn't export digital GPIO pin %u\n", pin);
            if (gpio_set_dir(pin, 0) != 0) {
                if (gRTAudioVerbose)
                    fprintf(stderr, "Error: Couldn't set direction on digital GPIO pin %u\n", pin);
                return -1;
            }
        }
        digitalActive = true;
    }
    if (claimLed) {
        led_set_trigger(kUserLed, "none");
        ledClaimed = true;
    }
    gpioPrepared = true;
    return 0;
}

int PRU::initialise(int pruNumber, int /*analogFrames*/, int /*analogChannels*/, int muxChannels,
                    bool monitorButton) {
    InternalTarnContext& c = *contextRecord;
    if (!gpioPrepared) {
        rt_printf("initialise() called before GPIO enabled\n");
        return 1;
    }

    pruCore = pruNumber;
    tpruss_intc_initdata interruptSetup;
    static_assert(sizeof interruptSetup == sizeof psm::kIntcInitRecord);
    std::memcpy(&interruptSetup, &psm::kIntcInitRecord, sizeof interruptSetup);
    prussdrv_init();
    if (prussdrv_open(kHostEventOutput) != 0) {
        rt_printf("Failed to open PRU driver\n");
        return 1;
    }
    prussdrv_pruintc_init(&interruptSetup);

    void* sharedRam = nullptr;
    void* dataRam = nullptr;
    if (prussdrv_map_prumem(psm::kSharedRamMapId, &sharedRam) != 0 ||
        (analogActive &&
         prussdrv_map_prumem(psm::dataRamMapId(static_cast<unsigned>(pruCore)), &dataRam) != 0)) {
        rt_printf("Failed to map PRU memory\n");
        return 1;
    }
    auto* shared = static_cast<volatile uint8_t*>(sharedRam);
    commBlock = reinterpret_cast<volatile uint32_t*>(shared + psm::kCommBlockOffset);
    audioOutArea = reinterpret_cast<volatile int16_t*>(shared + psm::kAudioAreaOffset);
    audioInArea = audioOutArea + c.audioFrameCount * 4;
    if (analogActive) {
        analogOutArea = static_cast<volatile uint16_t*>(dataRam);
        analogInArea = analogOutArea + c.analogFrameCount * c.analogInChannelCount * 2;
    } else {
        analogOutArea = nullptr;
        analogInArea = nullptr;
    }
    digitalArea = digitalActive
                      ? reinterpret_cast<volatile uint32_t*>(shared + psm::kDigitalHalf0Offset)
                      : nullptr;

    // Only the words the ARM owns: the frame counter (8) and the multiplexer position (14)
    // are the program's.
    for (unsigned word : {psm::kWordStopRequest, psm::kWordActiveHalf, psm::kWordReserved3,
                          psm::kWordReserved4, psm::kWordReserved5})
        commBlock[word] = 0;
    commBlock[psm::kWordAnalogFrames] = c.analogFrameCount;
    commBlock[psm::kWordPruNumber] = static_cast<uint32_t>(pruCore);

    if (muxChannels == 0) {
        commBlock[psm::kWordMuxCode] = psm::kMuxOff;
        c.muxChannelCount = 0;
    } else if (muxChannels == 2 || muxChannels == 4 || muxChannels == 8) {
        commBlock[psm::kWordMuxCode] = multiplexerCode(muxChannels);
        c.muxChannelCount = static_cast<uint32_t>(muxChannels);
        if (c.analogInChannelCount != 8) {
            rt_printf("Error: multiplexer capelet can only be used with 8 analog channels.\n");
            return 1;
        }
    } else {
        rt_printf("Error: %d is not a valid number of multiplexer channels (options: 0 = off, 2, "
                  "4, 8).\n",
                  muxChannels);
        return 1;
    }

    commBlock[psm::kWordLedBank] = ledClaimed ? psm::kLedBankGpio1 : 0;
    commBlock[psm::kWordLedMask] = ledClaimed ? psm::kLedMaskUser3 : 0;
    if (analogActive) {
        commBlock[psm::kWordAnalogEnable] = 1;
        if (c.analogInChannelCount != c.analogOutChannelCount) {
            rt_printf("%s\n", kChannelMismatch);
            return 1;
        }
        commBlock[psm::kWordAnalogChannels] = c.analogInChannelCount;
    } else {
        commBlock[psm::kWordAnalogEnable] = 0;
        commBlock[psm::kWordAnalogChannels] = 0;
    }
    commBlock[psm::kWordDigitalEnable] = digitalActive ? 1 : 0;

    if (analogActive)
        fillWords(reinterpret_cast<volatile uint32_t*>(analogOutArea), psm::kDataRamSize / 4, 0);
    if (digitalActive)
        fillWords(digitalArea, (psm::kAudioAreaOffset - psm::kDigitalHalf0Offset) / 4,
                  psm::kDigitalInitWord);
    fillWords(reinterpret_cast<volatile uint32_t*>(audioOutArea), psm::kAudioAreaBytes / 4, 0);

    if (monitorButton)
        capeButton.open(kCapeButtonPin, 0);

    // Every buffer starts cleared, so an output render leaves alone starts at 0.
    c.audioInBuffer = allocateZeroed<float>(c.audioFrameCount * kAudioChannels);
    c.audioOutBuffer = allocateZeroed<float>(c.audioFrameCount * kAudioChannels);
    if (!c.audioInBuffer || !c.audioOutBuffer) {
        rt_printf("Error: couldn't allocate audio buffers\n");
        return 1;
    }

    if (analogActive) {
        c.analogInBuffer = allocateZeroed<float>(c.analogFrameCount * c.analogInChannelCount);
        c.analogOutBuffer = allocateZeroed<float>(c.analogFrameCount * c.analogOutChannelCount);
        heldAnalogOut = allocateZeroed<float>(c.analogOutChannelCount);
        if (!c.analogInBuffer || !c.analogOutBuffer || !heldAnalogOut) {
            rt_printf("Error: couldn't allocate analog buffers\n");
            return 1;
        }
        c.muxStartChannel = 0;
        if (c.muxChannelCount != 0) {
            c.muxAnalogInBuffer = allocateZeroed<float>(c.muxChannelCount * c.analogInChannelCount);
            if (!c.muxAnalogInBuffer) {
                rt_printf("Error: couldn't allocate audio buffers\n");
                return 1;
            }
        } else {
            c.muxAnalogInBuffer = nullptr;
        }
        if ((c.expanderChannelMask & kLowHalf) != 0) {
            expanderInPrev = allocateZeroed<float>(c.analogInChannelCount);
            expanderOutPrev = allocateZeroed<float>(c.analogInChannelCount);
            if (!expanderInPrev || !expanderOutPrev) {
                rt_printf("Error: couldn't allocate audio expander history buffers\n");
                return 1;
            }
            expanderCoefficient =
                static_cast<float>(1.0 / (kExpanderCornerRadians / c.analogRate + 1.0));
        }
    } else {
        c.muxChannelCount = 0;
        c.muxStartChannel = 0;
        c.muxAnalogInBuffer = nullptr;
    }

    halfSamples = allocateZeroed<uint16_t>(
        std::max(c.audioFrameCount * kAudioChannels, c.analogFrameCount * c.analogInChannelCount));
    if (!halfSamples) {
        rt_printf("Error: couldn't allocate audio buffers\n");
        return 1;
    }

    digitalHalf0 = digitalArea;
    digitalHalf1 = digitalArea ? digitalArea + psm::kDigitalMaxFrames : nullptr;
    if (digitalActive) {
        heldDigital = new (std::nothrow) uint32_t[c.digitalFrameCount];
        if (!heldDigital) {
            rt_printf("Error: couldn't allocate digital buffers\n");
            return 1;
        }
        std::fill(heldDigital, heldDigital + c.digitalFrameCount, psm::kDigitalInitWord);
    }
    c.digitalWords = plainWords(digitalHalf0);

    driverOpen = true;
    return 0;
}

int PRU::start(const char* path) {
    // The directions and output levels setup gave the first block's digital words, taken
    // before the program runs: from then on it writes input levels into half 0, which the
    // held words do not use, and the ARM side reads that half only after word 1 says so.
    InternalTarnContext& c = *contextRecord;
    if (digitalActive && heldDigital && c.digitalWords)
        tarn::copyWordsFromShared(digitalHalf0, heldDigital, c.digitalFrameCount);
    prussdrv_pru_clear_event(kHostEventOutput, kHaltEvent);
    if (path && path[0] != '\0') {
        if (gRTAudioVerbose)
            rt_printf("Using PRU code from %s\n", path);
        if (prussdrv_exec_program(pruCore, path) != 0) {
            rt_printf("Failed to execute PRU code from %s\n", path);
            return 1;
        }
    } else {
        if (gRTAudioVerbose)
            rt_printf("Using embedded PRU code\n");
        if (prussdrv_exec_code(pruCore, PRUcode, static_cast<int>(PRUcodeBytes)) != 0) {
            rt_printf("Failed to execute PRU code\n");
            return 1;
        }
    }
    pruRunning = true;
    return 0;
}

void PRU::disable() {
    prussdrv_pru_disable(static_cast<unsigned>(pruCore));
    pruRunning = false;
}

int PRU::exitPRUSS() {
    if (driverOpen)
        prussdrv_exit();
    driverOpen = false;
    return 0;
}

void PRU::waitForFinish() {
    if (!pruRunning)
        return;
    prussdrv_pru_wait_event(kHostEventOutput);
    prussdrv_pru_clear_event(kHostEventOutput, kHaltEvent);
}

int PRU::cleanupGPIO() {
    if (!gpioPrepared)
        return 0;
    if (analogActive) {
        gpio_unexport(kPruGPIODACSyncPin);
        gpio_unexport(kPruGPIOADCSyncPin);
    }
    if (digitalActive) {
        const unsigned channels =
            std::min<unsigned>(contextRecord->digitalChannelCount, psm::kDigitalChannels);
        for (unsigned k = 0; k < channels; ++k)
            gpio_unexport(static_cast<unsigned>(digitalPins[k]));
    }
    if (ledClaimed)
        led_set_trigger(kUserLed, "mmc1");
    gpioPrepared = false;
    return 0;
}

// --- The block loop -----------------------------------------------------------------------

uint32_t PRU::activeHalf() const {
    return __atomic_load_n(&commBlock[psm::kWordActiveHalf], __ATOMIC_ACQUIRE);
}

void PRU::loop(rt_intr_placeholder* /*interruptHandle*/, void* userData) {
    InternalTarnContext& c = *contextRecord;
    if (c.analogInChannelCount != c.analogOutChannelCount) {
        puts(kChannelMismatch);
        return;
    }
    const uint32_t analogFrames = c.analogFrameCount;
    const uint32_t channels = c.analogInChannelCount;
    if (analogActive && (c.contextFlags & TARN_FLAG_ANALOG_OUTPUTS_PERSIST) && channels != 0 &&
        analogFrames != 0)
        std::copy_n(c.analogOutBuffer + (analogFrames - 1) * channels, channels, heldAnalogOut);
    // The digital words as setup left them were taken by start(), before the program ran.
    if (!gProcessAnalog) {
        c.analogFrameCount = 0;
        c.analogInChannelCount = 0;
        c.analogOutChannelCount = 0;
    }
    // A quarter of a block, from the values the program works with.
    const uint32_t pollInterval = (channels / 2) * analogFrames * kHalfSampleNs / 4;
    // A press counts from this run's first block.
    gButtonPressedCount = 0;

    uint32_t lastHalf = 0;
    while (!Tarn_shouldStop()) {
        BlockOutcome outcome = runBlock(lastHalf, pollInterval, userData);
        if (outcome == BlockOutcome::channelMismatch) {
            puts(kChannelMismatch);
            return;
        }
        if (outcome == BlockOutcome::buttonQuit) {
            puts("Button pressed, quitting");
            break;
        }
        if (outcome == BlockOutcome::stop)
            break;
    }

    __atomic_store_n(&commBlock[psm::kWordStopRequest], 1u, __ATOMIC_RELEASE);
    rt_task_sleep(static_cast<RTIME>(c.analogFrameCount) * kHaltWaitPerAnalogFrameNs);
    freeBuffers();
}

void PRU::freeBuffers() {
    InternalTarnContext& c = *contextRecord;
    release(c.audioInBuffer);
    release(c.audioOutBuffer);
    release(c.analogInBuffer);
    release(c.analogOutBuffer);
    release(c.muxAnalogInBuffer);
    release(heldAnalogOut);
    release(expanderInPrev);
    release(expanderOutPrev);
    release(heldDigital);
    release(halfSamples);
    // The digital words live in PRU shared RAM.
    c.digitalWords = nullptr;
}

bool PRU::waitForSwitch(uint32_t lastHalf, uint32_t pollInterval) {
    while (activeHalf() == lastHalf) {
        sleepBetweenPolls(pollInterval);
        if (Tarn_shouldStop())
            return true;
    }
    return false;
}

bool PRU::buttonHeldLongEnough() {
    if (capeButton.read()) {
        gButtonPressedCount = 0;
        return false;
    }
    if (gButtonPressedCount++ < kButtonPressedBlocks)
        return false;
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    return true;
}

PRU::BlockOutcome PRU::runBlock(uint32_t& lastHalf, uint32_t pollInterval, void* userData) {
    InternalTarnContext& c = *contextRecord;
    const bool stopSeen = waitForSwitch(lastHalf, pollInterval);
    lastHalf = activeHalf();
    if (capeButton.isHeld() && buttonHeldLongEnough())
        return BlockOutcome::buttonQuit;
    if (stopSeen)
        return BlockOutcome::stop;

    // Word 1 names the half the program has begun to fill; the other one is complete.
    unsigned half = 0;
    if (lastHalf != 1) {
        if (c.audioInChannelCount != c.audioOutChannelCount ||
            c.analogInChannelCount != c.analogOutChannelCount)
            return BlockOutcome::channelMismatch;
        half = 1;
    }
    if (digitalActive)
        c.digitalWords = plainWords(half == 0 ? digitalHalf0 : digitalHalf1);
    const bool digitalFrames = digitalActive && c.digitalFrameCount != 0;

    const uint32_t frames = c.audioFrameCount;
    auto* const audioSamples = reinterpret_cast<int16_t*>(halfSamples);
    tarn::copyFromShared(audioInArea + half * frames * c.audioInChannelCount, audioSamples,
                         frames * kAudioChannels);
    tarn::convertSamples(int16_to_float_audio, frames * kAudioChannels, audioSamples,
                         c.audioInBuffer);
    if (analogActive)
        readAnalogInputs(half);
    if (digitalFrames)
        rebuildDigitalWords();

    render(reinterpret_cast<TarnContext*>(&c), userData);

    if (analogActive)
        writeAnalogOutputs(half);
    if (digitalFrames)
        tarn::copyWordsFromShared(c.digitalWords, heldDigital, c.digitalFrameCount);
    tarn::convertSamples(float_to_int16_audio, frames * c.audioOutChannelCount, c.audioOutBuffer,
                         audioSamples);
    tarn::copyToShared(audioSamples, audioOutArea + half * frames * c.audioOutChannelCount,
                       frames * c.audioOutChannelCount);
    c.elapsedAudioFrames += frames;
    Tarn_autoScheduleAuxiliaryTasks();
    return BlockOutcome::done;
}

void PRU::readAnalogInputs(unsigned half) {
    InternalTarnContext& c = *contextRecord;
    const uint32_t frames = c.analogFrameCount;
    const uint32_t channels = c.analogInChannelCount;

    if (const uint32_t positions = c.muxChannelCount; positions != 0) {
        // The select value the program drove at the switch begins the current half; the
        // buffer still holds the previous block's frames, which end one position before it.
        const uint32_t word = tarn::loadSharedWord(commBlock + psm::kWordMuxPosition);
        const uint32_t last = (word - 1 - (frames % 8) + positions) % positions;
        c.muxStartChannel = (last + 1) % positions;
        if (c.muxAnalogInBuffer && frames >= 1 && channels != 0) {
            uint32_t row = last;
            for (uint32_t k = 0; k < positions && k < frames; ++k) {
                std::copy_n(c.analogInBuffer + (frames - 1 - k) * channels, channels,
                            c.muxAnalogInBuffer + row * channels);
                row = row == 0 ? positions - 1 : row - 1;
            }
        }
    }

    tarn::copyFromShared(analogInArea + half * frames * channels, halfSamples, frames * channels);
    tarn::convertSamples(int16_to_float_analog, frames * channels, halfSamples, c.analogInBuffer);

    const uint32_t inputMask = c.expanderChannelMask & kLowHalf;
    if (inputMask != 0 && channels != 0) {
        for (uint32_t ch = 0; ch < channels && ch < kExpanderMaskBits; ++ch) {
            if (!(inputMask & (1u << ch)))
                continue;
            for (uint32_t n = 0; n < frames; ++n) {
                float& sample = c.analogInBuffer[n * channels + ch];
                const float x = sample;
                const float y =
                    expanderCoefficient * ((expanderOutPrev[ch] + x) - expanderInPrev[ch]);
                expanderInPrev[ch] = x;
                expanderOutPrev[ch] = y;
                sample = y + y;
            }
        }
    }

    const uint32_t outputs = c.analogOutChannelCount;
    if (!(c.contextFlags & TARN_FLAG_ANALOG_OUTPUTS_PERSIST)) {
        std::fill_n(c.analogOutBuffer, frames * outputs, 0.0f);
    } else {
        for (uint32_t n = 0; n < frames; ++n)
            std::copy_n(heldAnalogOut, outputs, c.analogOutBuffer + n * outputs);
    }
}

void PRU::rebuildDigitalWords() {
    InternalTarnContext& c = *contextRecord;
    uint32_t* const words = c.digitalWords;
    const uint32_t previousLast = heldDigital[c.digitalFrameCount - 1];
    for (uint32_t n = 0; n < c.digitalFrameCount; ++n) {
        const uint32_t inputs = heldDigital[n] & psm::kDigitalDirectionMask;
        const uint32_t outputs = ~inputs & psm::kDigitalDirectionMask;
        const uint32_t sampled = tarn::loadSharedWord(words + n);
        tarn::storeSharedWord(words + n, inputs | (sampled & (inputs << psm::kDigitalLevelShift)) |
                                             (previousLast & (outputs << psm::kDigitalLevelShift)));
    }
}

void PRU::writeAnalogOutputs(unsigned half) {
    InternalTarnContext& c = *contextRecord;
    const uint32_t frames = c.analogFrameCount;
    const uint32_t outputs = c.analogOutChannelCount;
    if ((c.contextFlags & TARN_FLAG_ANALOG_OUTPUTS_PERSIST) && outputs != 0 && frames != 0)
        std::copy_n(c.analogOutBuffer + (frames - 1) * outputs, outputs, heldAnalogOut);

    const uint32_t outputMask = c.expanderChannelMask >> 16;
    if (outputMask != 0 && outputs != 0) {
        for (uint32_t ch = 0; ch < outputs && ch < kExpanderMaskBits; ++ch) {
            if (!(outputMask & (1u << ch)))
                continue;
            for (uint32_t n = 0; n < frames; ++n) {
                float& sample = c.analogOutBuffer[n * outputs + ch];
                sample = static_cast<float>(static_cast<double>(sample + kExpanderOutputOffset) *
                                            kExpanderOutputScale);
            }
        }
    }

    tarn::convertSamples(float_to_int16_analog, frames * outputs, c.analogOutBuffer, halfSamples);
    tarn::copyToShared(halfSamples, analogOutArea + half * frames * c.analogInChannelCount,
                       frames * outputs);
}
