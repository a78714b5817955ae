// The audio lifecycle: bring-up, start, stop and clean-up of the PRU, the codec, the
// amplifier and the tasks, the codec level calls, and the audio task's body.

#include "RTAudio.h"

#include "AuxiliaryTask.h"
#include "ContextLayout.h"
#include "GPIOcontrol.h"
#include "I2c_Codec.h"
#include "PRU.h"
#include "PruSharedMemory.h"
#include "math_runfast.h"

#include <rtdk.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Brings audio up, runs it and takes it down, with the state kept in these globals and in
// gContext. Tarn_initAudio checks the settings, lays out gContext, creates the PRU and codec
// drivers and calls the effect's setup. Tarn_startAudio then starts the codec, the PRU program and
// the audio task, whose body is audioLoop. Tarn_stopAudio raises gShouldStop and joins that task,
// after which Tarn_cleanupAudio calls the effect's cleanup and deletes the drivers. The calls have
// to come in that order, because the audio task uses both drivers without checking them for null.
PRU* gPRU = nullptr;
I2c_Codec* gAudioCodec = nullptr;
void* gUserData = nullptr;
bool gProcessAnalog = false;
int gAmplifierMutePin = -1;
int gAmplifierShouldBeginMuted = 0;
RT_TASK gRTAudioThread;
const char gRTAudioThreadName[] = "tarn-audio";
char gPRUFilename[TARN_TEXT_SETTING_SIZE];

namespace {

constexpr int kAudioPriority = 95;
// T_JOINABLE is what lets Tarn_stopAudio wait in rt_task_join; T_FPU lets the task use the
// floating-point unit.
constexpr int kAudioTaskMode = T_FPU | T_JOINABLE;
constexpr int kCodecBus = 2;
constexpr float kMaxPgaGainDb = 59.5f;
constexpr unsigned kMaxPeriodFrames = PruSharedMemory::kAudioMaxFrames;

// A level in dB as the codec's half-dB count: floor(2 dB + 0.5), the sum in double precision.
int halfDbCount(float decibels) {
    // A level beyond any the codec has, or not a number (the quietest then), is held within
    // ±1000 dB first, so that the conversion to int is defined; the codec clamps it again.
    constexpr float kLevelLimitDb = 1000.0f;
    // The negated comparison is also true for not-a-number, which a plain "less than" would let
    // through to the int conversion.
    if (!(decibels >= -kLevelLimitDb))
        decibels = -kLevelLimitDb;
    decibels = std::fmin(decibels, kLevelLimitDb);
    // Rounds to the nearest half dB, ties upwards: -6.3 dB gives -12.6 + 0.5 = -12.1, floored to
    // -13, which is -6.5 dB.
    return static_cast<int>(std::floor(static_cast<float>(2.0 * decibels + 0.5)));
}

// Claims the amplifier's mute line and mutes it; false when it cannot be driven.
bool muteAmplifierAtStart(const TarnInitSettings& settings) {
    const bool verbose = gRTAudioVerbose != 0;
    gAmplifierMutePin = settings.muteGpio;
    gAmplifierShouldBeginMuted = settings.startMuted;
    const unsigned pin = static_cast<unsigned>(gAmplifierMutePin);
    // A failed export only warns; whether the line can be used is decided by setting its direction
    // and value below, and a failure there ends the bring-up.
    if (gpio_export(pin) != 0 && verbose)
        printf("Warning: couldn't export amplifier mute pin %d\n", gAmplifierMutePin);
    if (gpio_set_dir(pin, 1) != 0) {
        if (verbose)
            printf("Couldn't set direction on amplifier mute pin\n");
        return false;
    }
    // The line is active low, so 0 mutes. The amplifier stays muted until Tarn_startAudio releases
    // it.
    if (gpio_set_value(pin, 0) != 0) {
        if (verbose)
            printf("Couldn't set value on amplifier mute pin\n");
        return false;
    }
    return true;
}

// The PGA gain of one channel, after the upper bound check that ends the process.
void setPgaGainOrExit(float decibels, uint16_t channel) {
    if (!(decibels <= kMaxPgaGainDb)) { // not a number is no gain either
        fprintf(stderr, "PGA gain out of range [0,59.5]\n");
        exit(1);
    }
    gAudioCodec->setPga(decibels, channel);
}

// Lays out gContext from the settings; 0, or the lifecycle's result after a message.
int layOutContext(const TarnInitSettings& settings) {
    tarn::layOutContext(settings, gContext);
    // Only decides what the effect gets to see; the frame and channel counts in gContext are laid
    // out either way.
    gProcessAnalog = settings.analogEnabled != 0;
    if (tarn::tooFewAnalogFrames(gContext)) {
        printf("Error: %d channels and period size of %u not supported.\n",
               settings.analogInChannels, gContext.analogFrameCount);
        return 1;
    }
    if (settings.interleavedBuffers == 0) {
        fprintf(stderr, "de-interleaved buffers not yet supported\n");
        exit(1);
    }
    return 0;
}

// The codec on its bus, reset and given its levels; 0, or 1 after a message.
int bringUpCodec(const TarnInitSettings& settings) {
    if (gAudioCodec->initI2C_RW(kCodecBus, settings.codecI2cAddress, -1) != 0) {
        printf("Unable to open codec I2C\n");
        return 1;
    }
    if (gAudioCodec->initCodec() != 0) {
        printf("Error: unable to initialise audio codec\n");
        return 1;
    }
    // The levels follow initCodec because that call resets the codec. The three volumes go in as
    // half-dB counts, the PGA gains as plain dB.
    gAudioCodec->setDACVolume(halfDbCount(settings.dacLevelDb));
    gAudioCodec->setADCVolume(halfDbCount(settings.adcLevelDb));
    setPgaGainOrExit(settings.pgaGainDb[0], 0);
    setPgaGainOrExit(settings.pgaGainDb[1], 1);
    gAudioCodec->setHPVolume(halfDbCount(settings.headphoneLevelDb));
    return 0;
}

} // namespace

extern "C" int Tarn_initAudio(TarnInitSettings* settings, void* userData) {
    RT_TASK other;
    // Looks for the audio task of another process by its registered name. Without blocking, a
    // missing name comes back as an error at once instead of being waited for.
    const int found = rt_task_bind(&other, gRTAudioThreadName, TM_NONBLOCK);
    if (found == 0) {
        printf("Error: Tarn is already running in another process. Cannot start.\n");
#ifdef TARN_HOST_EXPLAIN_TAKEN_BOARD
        tarn_host_explain_taken_board();
#endif
        rt_task_unbind(&other);
        return -1;
    }
    // These two codes mean that the name is not registered, which is the wanted case; any other
    // error leaves the question open, so the start is refused.
    if (found != -ETIMEDOUT && found != -EWOULDBLOCK) {
        printf("Error %d occurred determining if another Tarn task is running.\n", found);
        return -1;
    }
    // As unsigned, a negative number becomes huge (-1 turns into 4294967295), so one comparison
    // leaves just 0 and 1.
    if (static_cast<unsigned>(settings->pruIndex) >= 2) {
        printf("Invalid PRU number %d\n", settings->pruIndex);
        return -1;
    }
    if (settings->pruIndex != 1 && settings->muxChannels != 0) {
        printf("Incompatible settings: multiplexer can only be run using PRU 1\n");
        return -1;
    }
    // The PRU's audio halves hold at most this many frames. Compared as unsigned, so that a
    // negative period (which the layout would take as a huge one) is refused too.
    if (static_cast<unsigned>(settings->periodFrames) > kMaxPeriodFrames) {
        printf("Error: period size of %d not supported (maximum %u).\n", settings->periodFrames,
               kMaxPeriodFrames);
        return 1;
    }

    enable_runfast();
    // Lets threads that call rt_printf get their print buffer on first use, without an explicit
    // initialisation in each.
    rt_print_auto_init(1);
    gRTAudioVerbose = settings->verboseLevel;
    snprintf(gPRUFilename, sizeof gPRUFilename, "%s", settings->pruCodeFile);
    gUserData = userData;
    // Starts from an empty record, so nothing from an earlier run in this process reaches the new
    // layout.
    gContext = InternalTarnContext{};

    if (gRTAudioVerbose) {
        printf("Starting with period size %d; analog %s\n", settings->periodFrames,
               settings->analogEnabled ? "enabled" : "disabled");
        printf("DAC level %gdB; ADC level %gdB; headphone level %gdB\n",
               static_cast<double>(settings->dacLevelDb), static_cast<double>(settings->adcLevelDb),
               static_cast<double>(settings->headphoneLevelDb));
        if (settings->startMuted)
            printf("Beginning with speaker muted\n");
    }

    // A negative number means that there is no mute line; gAmplifierMutePin then stays at -1 and
    // Tarn_muteSpeakers refuses.
    if (settings->muteGpio >= 0 && !muteAmplifierAtStart(*settings))
        return -1;

    if (settings->analogInChannels != settings->analogOutChannels) {
        printf("Error: TODO: a different number of channels for inputs and outputs is not yet "
               "supported\n");
        return 1;
    }
    if (!tarn::validAnalogChannelCount(settings->analogInChannels)) {
        printf("Invalid number of analog channels: %d. Valid values are 2, 4, 8.\n",
               settings->analogInChannels);
        return -1;
    }
    if (int result = layOutContext(*settings); result != 0)
        return result;

    // The driver works on gContext itself, so the layout has to be complete here. Error returns
    // from this point on leave both objects in place; Tarn_cleanupAudio is what deletes them.
    gPRU = new PRU(&gContext);
    gAudioCodec = new I2c_Codec();
    if (gPRU->prepareGPIO(settings->ledEnabled) != 0) {
        printf("Error: unable to prepare GPIO for PRU audio\n");
        return 1;
    }
    if (gPRU->initialise(settings->pruIndex, static_cast<int>(gContext.analogFrameCount),
                         settings->analogInChannels, settings->muxChannels,
                         settings->buttonMonitorEnabled != 0) != 0) {
        printf("Error: unable to initialise PRU\n");
        return 1;
    }
    if (int result = bringUpCodec(*settings); result != 0)
        return result;

    // setup sees no analog I/O when the effect is not offered it; the PRU keeps the real
    // values (the block loop hides them from render again).
    const uint32_t analogFrames = gContext.analogFrameCount;
    const uint32_t analogIn = gContext.analogInChannelCount;
    const uint32_t analogOut = gContext.analogOutChannelCount;
    if (!gProcessAnalog) {
        gContext.analogFrameCount = 0;
        gContext.analogInChannelCount = 0;
        gContext.analogOutChannelCount = 0;
    }
    const bool ready = setup(reinterpret_cast<TarnContext*>(&gContext), userData);
    // Restored before the result is looked at, so the real counts are back after a failed setup
    // too. Whatever setup itself wrote to these three fields is lost.
    gContext.analogFrameCount = analogFrames;
    gContext.analogInChannelCount = analogIn;
    gContext.analogOutChannelCount = analogOut;
    if (!ready) {
        printf("Couldn't initialise audio rendering\n");
        return 1;
    }
    return 0;
}

extern "C" int Tarn_startAudio(void) {
    // This only creates the task; it does not run until rt_task_start below, once the codec and
    // the PRU are going.
    int error =
        rt_task_create(&gRTAudioThread, gRTAudioThreadName, 0, kAudioPriority, kAudioTaskMode);
    if (error != 0) {
        printf("Error: unable to create Xenomai audio thread: %s\n", strerror(-error));
        return -1;
    }
    if (!gAudioCodec || gAudioCodec->startAudio(0) != 0) {
        fprintf(stderr, "Error: unable to start I2C audio codec\n");
        return -1;
    }
    if (!gPRU || gPRU->start(gPRUFilename) != 0) {
        fprintf(stderr, "Error: unable to start PRU from %s\n", gPRUFilename);
        return -1;
    }
    // The amplifier is released only after the codec and the PRU program have started, and stays
    // muted when the settings ask for that.
    if (!gAmplifierShouldBeginMuted && Tarn_muteSpeakers(0) != 0 && gRTAudioVerbose)
        rt_printf("Warning: couldn't set value (high) on amplifier mute pin\n");
    // Must come before the task starts: a flag left at 1 by an earlier Tarn_stopAudio would end
    // the block loop straight away.
    __atomic_store_n(&gShouldStop, 0, __ATOMIC_RELEASE);
    error = rt_task_start(&gRTAudioThread, audioLoop, nullptr);
    if (error != 0) {
        printf("Error: unable to start Xenomai audio thread: %s\n", strerror(-error));
        return -1;
    }
    // The audio task is already running here, so -2 tells the caller that there is something to
    // stop, unlike the -1 returns above.
    if (Tarn_startAllAuxiliaryTasks() != 0)
        return -2;
    return 0;
}

void audioLoop(void*) {
    if (gRTAudioVerbose == 1)
        rt_printf("_________________Audio Thread!\n");
    gPRU->loop(nullptr, gUserData);
    // The core is halted before cleanupGPIO gives the lines back, since the PRU program drives
    // them for as long as it runs.
    gPRU->disable();
    gAudioCodec->stopAudio();
    gPRU->cleanupGPIO();
    if (gRTAudioVerbose == 1)
        rt_printf("audio thread ended\n");
}

extern "C" void Tarn_stopAudio(void) {
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    if (gRTAudioVerbose)
        printf("Stopping audio...\n");
    // Waits until audioLoop has returned. Only then are the auxiliary tasks stopped, so a render
    // still in progress does not lose them halfway through.
    rt_task_join(&gRTAudioThread);
    Tarn_stopAllAuxiliaryTasks();
}

extern "C" void Tarn_cleanupAudio(void) {
    // Runs first, while the drivers still exist. After a normal run the block loop has already
    // freed the context's buffers, so the effect should release its own data here and leave those
    // alone.
    cleanup(reinterpret_cast<TarnContext*>(&gContext), gUserData);
    disable_runfast();
    if (gPRU)
        gPRU->exitPRUSS();
    Tarn_deleteAllAuxiliaryTasks();
    rt_task_delete(&gRTAudioThread);
    gRTAudioThread = RT_TASK{};
    delete gPRU;
    gPRU = nullptr;
    delete gAudioCodec;
    gAudioCodec = nullptr;
    if (gAmplifierMutePin >= 0)
        gpio_unexport(static_cast<unsigned>(gAmplifierMutePin));
    // Tarn_initAudio sets this pin and the muted flag only when a mute line is configured, so
    // without the reset a later run with no such line would inherit the old values.
    gAmplifierMutePin = -1;
    gAmplifierShouldBeginMuted = 0;
}

extern "C" int Tarn_setVerboseLevel(int level) {
    gRTAudioVerbose = level;
    return level;
}

// Like the other level calls, returns -1 while no codec driver exists, that is before
// Tarn_initAudio has created it or after Tarn_cleanupAudio.
extern "C" int Tarn_setDACLevel(float decibels) {
    return gAudioCodec ? gAudioCodec->setDACVolume(halfDbCount(decibels)) : -1;
}

extern "C" int Tarn_setADCLevel(float decibels) {
    return gAudioCodec ? gAudioCodec->setADCVolume(halfDbCount(decibels)) : -1;
}

extern "C" int Tarn_setHeadphoneLevel(float decibels) {
    return gAudioCodec ? gAudioCodec->setHPVolume(halfDbCount(decibels)) : -1;
}

extern "C" int Tarn_setPgaGain(float decibels, int channel) {
    // The gain goes to the driver in dB, not as a half-dB count, and without the bound check that
    // ends the process during bring-up.
    return gAudioCodec ? gAudioCodec->setPga(decibels, static_cast<uint16_t>(channel)) : -1;
}

extern "C" int Tarn_muteSpeakers(int mute) {
    if (gAmplifierMutePin < 0)
        return -1;
    return gpio_set_value(static_cast<unsigned>(gAmplifierMutePin), mute ? 0 : 1);
}
