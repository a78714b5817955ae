/* Mono feedback compressor: the detector follows the peak envelope of the input
 * multiplied by the previous sample's gain, that is the level of the compressed signal.
 *
 * Built on its own into a relocatable object; the per-sample gain uses expf_neon_hfp,
 * which the program linking it provides. The effect's callbacks own one instance. All
 * calls on one record come from one thread at a time; tick_n runs on the audio task.
 */
#ifndef QUELL_PROJECT_SQUEEZER_H
#define QUELL_PROJECT_SQUEEZER_H

#include "RealtimeSafe.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* tick_n's result for a compressor that is bypassed and already flushed. */
#define FEEDBACK_COMPRESSOR_BYPASSED 256

typedef struct feedback_compressor_t {
    float sample_rate;
    float sample_period;
    int block_size;
    bool bypass;
    bool bypass_flushed;
    bool linear_transfer;
    float threshold_db;
    float ratio;
    float attack_time;
    float release_time;
    float out_gain;
    float attack_coef;
    float attack_coef_now;
    float release_coef;
    float fast_attack_coef;
    float overshoot_level;
    float slope;
    float gain_offset;
    float linear_offset;
    float neg_slope;
    float linear_ceiling;
    float threshold;
    float makeup_out_gain;
    float floor_db;
    float gain_floor;
    float makeup_gain;
    float wet;
    float dry;
    float detector_coef;
    float hold_samples;
    bool soft_knee;
    float knee_threshold;
    float knee_half;
    float knee_inverse;
    float gain;
    float smoothed_level;
    float detector_level;
    float peaks[4];
    int peak_index;
    int hold_count;
} feedback_compressor_t;

/* Returns a new compressor (NULL when out of memory), bypassed, with threshold -36 dB,
 * ratio 8, attack 50 ms, release 75 ms, output gain -6 dB, soft knee, exponential curve,
 * fully wet. `previous` plays no part. */
feedback_compressor_t* make_feedback_compressor(feedback_compressor_t* previous, float sample_rate,
                                                int block_size);
void feedback_compressor_destructor(feedback_compressor_t* c);

/* Recomputes the gain curve from threshold, ratio, knee and transfer function. When the
 * makeup gain is exactly 1 (ratio 1 or threshold 0 dB) the curve is flat: unity gain. */
void feedback_compressor_update_parameters(feedback_compressor_t* c) TARN_NONBLOCKING;

/* Processes block_size samples of buf in place. Returns block_size when active, 1 for the
 * block that flushes the state after a bypass request (buf untouched), and
 * FEEDBACK_COMPRESSOR_BYPASSED while bypassed (buf untouched). */
int feedback_compressor_tick_n(feedback_compressor_t* c, float* buf) TARN_NONBLOCKING;

/* The setters clamp silently. They run on the audio task when a knob moves. */
/* dB, at most 0; no lower bound. */
void feedback_compressor_set_threshold(feedback_compressor_t* c, float db) TARN_NONBLOCKING;
/* 1 to 20. */
void feedback_compressor_set_ratio(feedback_compressor_t* c, float ratio) TARN_NONBLOCKING;
/* 0.1 to 1000 ms. */
void feedback_compressor_set_attack(feedback_compressor_t* c, float ms) TARN_NONBLOCKING;
/* 10 to 1000 ms; leaves the attack coefficient in use alone. */
void feedback_compressor_set_release(feedback_compressor_t* c, float ms) TARN_NONBLOCKING;
/* -60 to 20 dB. */
void feedback_compressor_set_out_gain(feedback_compressor_t* c, float db) TARN_NONBLOCKING;
/* 0 (dry) to 1 (wet). */
void feedback_compressor_set_mix(feedback_compressor_t* c, float mix) TARN_NONBLOCKING;
void feedback_compressor_set_knee(feedback_compressor_t* c, bool soft) TARN_NONBLOCKING;
void feedback_compressor_set_transfer_function(feedback_compressor_t* c,
                                               bool linear) TARN_NONBLOCKING;

/* true: requests bypass (the next tick_n flushes the state) and returns 1. false on a
 * bypassed compressor: resumes processing and returns 0; on an active one it acts as true. */
int feedback_compressor_set_bypass(feedback_compressor_t* c, bool bypass) TARN_NONBLOCKING;

#ifdef __cplusplus
}
#endif

#endif
