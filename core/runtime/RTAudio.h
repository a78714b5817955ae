/* The audio lifecycle's globals and the audio task's body (the lifecycle calls themselves are
 * declared in Tarn.h). Written by the lifecycle on the main thread while no audio task runs;
 * read by the audio task. */
#ifndef QUELL_CORE_RUNTIME_RT_AUDIO_H
#define QUELL_CORE_RUNTIME_RT_AUDIO_H

#include "Tarn.h"

#include <native/task.h>

class PRU;
class I2c_Codec;

/* The PRU driver and the codec driver, created by Tarn_initAudio, deleted by
 * Tarn_cleanupAudio; null otherwise. */
extern PRU* gPRU;
extern I2c_Codec* gAudioCodec;
/* The effect's user data, handed to setup, render and cleanup. */
extern void* gUserData;
/* The effect is offered analog inputs and outputs. */
extern bool gProcessAnalog;
/* GPIO number of the amplifier's mute line (active low); -1 for none. */
extern int gAmplifierMutePin;
/* Leave the amplifier muted when audio starts. */
extern int gAmplifierShouldBeginMuted;
/* The audio task and the name it is registered under. */
extern RT_TASK gRTAudioThread;
extern const char gRTAudioThreadName[];
/* The PRU program image file; empty for the embedded program. */
extern char gPRUFilename[TARN_TEXT_SETTING_SIZE];

/* The audio task's body: the block loop, then the PRU, the codec and the lines are stopped. */
void audioLoop(void* unused);

#endif
