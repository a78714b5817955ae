/* The Tarn runtime's public records: the block context, the start-up settings and the
 * effect's three callbacks. Usable from C and C++.
 *
 * The runtime writes the context through InternalTarnContext; the effect receives the
 * same memory as TarnContext, whose fields are read-only apart from the contents of the
 * output buffers (and the digital words, whose output levels an effect may set). Both
 * structs share one layout, checked field by field in core/RTAudio.cpp.
 */
#ifndef QUELL_API_TARN_H
#define QUELL_API_TARN_H

#include "RealtimeSafe.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of contextFlags. */
#define TARN_FLAG_INTERLEAVED (1u << 0)            /* buffers are interleaved; always set */
#define TARN_FLAG_ANALOG_OUTPUTS_PERSIST (1u << 1) /* analog outputs hold from block to block */

/* The effect's view of the block context. */
typedef struct TarnContext {
    const float* const audioInBuffer;
    float* const audioOutBuffer;
    const float* const analogInBuffer;
    float* const analogOutBuffer;
    uint32_t* const digitalWords;

    const uint32_t audioFrameCount;
    const uint32_t audioInChannelCount;
    const uint32_t audioOutChannelCount;
    const float audioRate;

    const uint32_t analogFrameCount;
    const uint32_t analogInChannelCount;
    const uint32_t analogOutChannelCount;
    const float analogRate;

    const uint32_t digitalFrameCount;
    const uint32_t digitalChannelCount;
    const float digitalRate;

    const uint64_t elapsedAudioFrames;

    const uint32_t muxChannelCount;
    const uint32_t muxStartChannel;
    const float* const muxAnalogInBuffer;

    const uint32_t expanderChannelMask;
    const uint32_t contextFlags;
} TarnContext;

/* The runtime's view of the same record. */
typedef struct InternalTarnContext {
    float* audioInBuffer;
    float* audioOutBuffer;
    float* analogInBuffer;
    float* analogOutBuffer;
    uint32_t* digitalWords;

    uint32_t audioFrameCount;
    uint32_t audioInChannelCount;
    uint32_t audioOutChannelCount;
    float audioRate;

    uint32_t analogFrameCount;
    uint32_t analogInChannelCount;
    uint32_t analogOutChannelCount;
    float analogRate;

    uint32_t digitalFrameCount;
    uint32_t digitalChannelCount;
    float digitalRate;

    uint64_t elapsedAudioFrames;

    uint32_t muxChannelCount;
    uint32_t muxStartChannel;
    float* muxAnalogInBuffer;

    uint32_t expanderChannelMask;
    uint32_t contextFlags;
} InternalTarnContext;

#define TARN_TEXT_SETTING_SIZE 256

/* Start-up settings, filled by Tarn_defaultSettings and the command line. */
typedef struct TarnInitSettings {
    int periodFrames;
    int analogEnabled;
    int digitalEnabled;
    int audioInChannels;
    int audioOutChannels;
    int analogInChannels;
    int analogOutChannels;
    int digitalChannels;
    int startMuted;
    float dacLevelDb;
    float adcLevelDb;
    float pgaGainDb[2];
    float headphoneLevelDb;
    int muxChannels;
    int expanderInputMask;
    int expanderOutputMask;
    int pruIndex;
    char pruCodeFile[TARN_TEXT_SETTING_SIZE];
    int verboseLevel;
    int ledEnabled;
    int buttonMonitorEnabled;
    int interleavedBuffers;
    int analogOutputsHold;
    int codecI2cAddress;
    int muteGpio;
    int receivePort;
    int transmitPort;
    char serverName[TARN_TEXT_SETTING_SIZE];
} TarnInitSettings;

/* Writes every field of *settings with its default. Of the two text fields only the
 * default string and its NUL are written; the rest of each array keeps what it held. */
void Tarn_defaultSettings(TarnInitSettings* settings);

/* The block context; one instance with static lifetime. */
extern InternalTarnContext gContext;

/* Stop flag: 0 = run, 1 = stop. A plain int that every loop re-reads on each pass. */
extern int gShouldStop;

/* Any thread: the stop flag, loaded afresh on every call (never cached in a register). */
static inline int Tarn_shouldStop(void) TARN_NONBLOCKING {
    return __atomic_load_n(&gShouldStop, __ATOMIC_ACQUIRE);
}

/* Verbosity: start-up, shutdown and driver messages print when non-zero; task-loop
 * messages only when it is exactly 1. */
extern int gRTAudioVerbose;

/* The audio lifecycle, on the main thread, in this order: */

/* Checks the settings, lays out gContext, brings up the PRU driver and the codec and calls
 * setup. 0 on success; -1 or 1 after a message (another instance running, bad settings, a
 * device that failed). A PGA gain above 59.5 dB or de-interleaved buffers end the process
 * with exit status 1. */
int Tarn_initAudio(TarnInitSettings* settings, void* userData);
/* Starts the codec, the PRU program, the amplifier, the audio task and the auxiliary tasks.
 * 0; -1 on failure; -2 when an auxiliary task fails to start. */
int Tarn_startAudio(void);
/* Sets the stop flag and waits for the audio task and the auxiliary tasks to end. */
void Tarn_stopAudio(void);
/* Calls cleanup and releases the hardware and the tasks. */
void Tarn_cleanupAudio(void);

/* Sets gRTAudioVerbose; returns the level. */
int Tarn_setVerboseLevel(int level);
/* Codec levels in dB, as half-dB counts floor(2 dB + 0.5); -1 without a codec, else the
 * codec's result. Main thread, also while audio runs. */
int Tarn_setDACLevel(float decibels);
int Tarn_setADCLevel(float decibels);
int Tarn_setHeadphoneLevel(float decibels);
/* ADC programmable gain of channel 0 (left) or 1 (right). */
int Tarn_setPgaGain(float decibels, int channel);
/* Drives the amplifier's mute line (active low): non-zero mutes. -1 without a mute line. */
int Tarn_muteSpeakers(int mute);

/* The effect's callbacks, with fixed names. `render` runs on the audio task. */
bool setup(TarnContext* context, void* userData);
void render(TarnContext* context, void* userData) TARN_NONBLOCKING;
void cleanup(TarnContext* context, void* userData);

#ifdef __cplusplus
}
#endif

#endif
