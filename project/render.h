/* The effect: the runtime's setup/render/cleanup callbacks (declared in Tarn.h) and the
 * six knobs that set the compressor's parameters from analog inputs 0 to 5.
 *
 * setup and cleanup run on the main thread while no audio task runs; render and every
 * knob update run on the audio task.
 */
#ifndef QUELL_PROJECT_RENDER_H
#define QUELL_PROJECT_RENDER_H

#include "RealtimeSafe.h"
#include "Tarn.h"
#include "squeezer.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KNOB_COUNT 6

/* One potentiometer: its analog channel held at the audio rate, smoothed by two one-pole
 * low-pass stages, and an activity state that lets only a moving knob set its parameter. */
typedef struct knobs_t {
    float sample_rate;
    float sample_period;
    int block_size;
    int channel;
    bool active;
    int hold_count;
    int hold_blocks;
    float* samples;
    float smooth_coef;
    int check_blocks;
    float threshold;
    float stage1;
    float value;
    float last_value;
    int block_count;
} knobs_t;

/* Times in seconds. Returns NULL when out of memory or block_size is below 1. `previous`
 * plays no part. */
knobs_t* make_knob(knobs_t* previous, int channel, int block_size, float sample_rate,
                   float check_time, float hold_time, float smooth_time, float threshold);
void knob_destructor(knobs_t* knob);

/* Smooths this block's samples and updates the activity state, printing the transitions. */
void knob_filter_run(knobs_t* knob) TARN_NONBLOCKING;

/* The per-block update of one knob: reads its analog channel, filters, advances the start-up
 * countdown and, once that has expired and while the knob moves, sets its parameter.
 * A knob whose channel the context does not have reads nothing and sets nothing. */
void format_analog_buffer(TarnContext* context, knobs_t* knob) TARN_NONBLOCKING;

/* Copies one channel of the interleaved audio input into dest (audioFrameCount floats). */
void format_audio_buffer(TarnContext* context, float* dest, int channel) TARN_NONBLOCKING;

extern float* ch0;
extern float* ch1;
extern feedback_compressor_t* gCompressor;
extern knobs_t** kp;
extern unsigned int gAudioFramesPerAnalogFrame;
extern int gStartup_Control_Delay;

#ifdef __cplusplus
}
#endif

#endif
