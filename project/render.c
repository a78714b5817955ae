/*
 * Sums the first two input channels to mono, runs the sum through a feedback compressor in place
 * and writes the result to the first two output channels, while six analog inputs steer the
 * compressor's parameters. setup checks the analog layout, then allocates the mix buffers, the
 * compressor and the knobs into the globals below; render works on them block by block and cleanup
 * frees them. Within a block the knobs are updated before the compressor runs, so a changed
 * parameter already shapes that block. The compressor starts from fixed settings, and a knob takes
 * over its parameter once a start-up countdown has ended and the knob is moving.
 */
#include "render.h"

#include "rtdk.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Holds input channel 0 first, then the mono sum that the compressor overwrites with its output. */
float* ch0 = NULL;
float* ch1 = NULL;
feedback_compressor_t* gCompressor = NULL;
/* Stays NULL when analog input is disabled, which is how render knows to skip the knobs. */
knobs_t** kp = NULL;
/* 0 without knobs. hold_analog_input divides by it, so it must be at least 1 whenever kp is set. */
unsigned int gAudioFramesPerAnalogFrame = 0;
/* Above 0 it is the number of knob updates still to wait, 0 means expired but not yet announced,
   and -1 means announced. */
int gStartup_Control_Delay = 0;

/* The values serve both as indices into kKnobRanges and as analog channel numbers, because
   make_knobs passes the index as the channel. */
enum {
    kKnobThreshold,
    kKnobRatio,
    kKnobAttack,
    kKnobRelease,
    kKnobOutGain,
    kKnobMix,
};

static const float kKnobCheckTime = 0.15f;
static const float kKnobHoldTime = 1.0f;
static const float kKnobSmoothTime = 0.01f;
/* Compared with the change in the smoothed value between two checks, so a turn slower than this
   per check does not wake the knob. */
static const float kKnobActivityThreshold = 0.015f;
/* The start-up countdown begins at the audio rate times this and counts one knob update at a
 * time: six per block, so 88200 updates last about 5.3 s at 44100 Hz and 16-frame blocks. */
static const double kStartupDelayKnobUpdatesPerHertz = 2.0;

/* What each knob sets, and the parameter's values at knob positions 0 and 1, between which
 * the knob's value maps linearly. */
typedef void (*knob_setter_t)(feedback_compressor_t* compressor, float value) TARN_NONBLOCKING;
typedef struct {
    knob_setter_t set;
    float at_zero;
    float at_one;
} knob_range_t;

static const knob_range_t kKnobRanges[KNOB_COUNT] = {
    [kKnobThreshold] = {feedback_compressor_set_threshold, -60.0f, -3.0f}, /* dB */
    [kKnobRatio] = {feedback_compressor_set_ratio, 1.0f, 20.0f},
    [kKnobAttack] = {feedback_compressor_set_attack, 1.0f, 1000.0f},    /* ms */
    [kKnobRelease] = {feedback_compressor_set_release, 10.0f, 1000.0f}, /* ms */
    [kKnobOutGain] = {feedback_compressor_set_out_gain, -60.0f, 0.0f},  /* dB */
    [kKnobMix] = {feedback_compressor_set_mix, 0.125f, 1.0f},           /* never fully dry */
};

/* ---- knobs ---- */

knobs_t* make_knob(knobs_t* previous, int channel, int block_size, float sample_rate,
                   float check_time, float hold_time, float smooth_time, float threshold) {
    (void)previous;
    /* Also protects the divisions by block_size below. */
    if (block_size < 1)
        return NULL;
    knobs_t* knob = malloc(sizeof *knob);
    if (!knob)
        return NULL;
    knob->samples = calloc((size_t)block_size, sizeof *knob->samples);
    if (!knob->samples) {
        free(knob);
        return NULL;
    }
    knob->sample_rate = sample_rate;
    knob->sample_period = 1.0f / sample_rate;
    knob->block_size = block_size;
    knob->channel = channel;
    /* One-pole coefficient that lets a difference decay to 1/e in smooth_time: at 44100 Hz and
       0.01 s it is about 0.9977. */
    knob->smooth_coef = expf(-knob->sample_period / smooth_time);
    /* Times become whole blocks because knob_filter_run counts blocks: at 44100 Hz and 16 frames,
       0.15 s gives 6615 / 16 = 413. A result of 0 makes the check run in each block. */
    knob->check_blocks = (int)(sample_rate * check_time) / block_size;
    knob->hold_blocks = (int)(sample_rate * hold_time) / block_size;
    knob->threshold = threshold;
    knob->stage1 = 0.0f;
    knob->value = 0.0f;
    /* Starting from 0 makes a knob that rests above the threshold look moved at its first check.
       At 44100 Hz and 16 frames the start-up delay outlasts that check and its hold of 2756
       blocks, so the initial settings survive until a real movement. */
    knob->last_value = 0.0f;
    knob->block_count = 0;
    knob->hold_count = 0;
    knob->active = false;
    return knob;
}

/* Accepts NULL, so release_effect can walk an array that make_knobs filled only in part. */
void knob_destructor(knobs_t* knob) {
    if (!knob)
        return;
    free(knob->samples);
    free(knob);
}

void knob_filter_run(knobs_t* knob) TARN_NONBLOCKING {
    for (int i = 0; i < knob->block_size; ++i) {
        float s = knob->samples[i];
        knob->stage1 = s + (knob->stage1 - s) * knob->smooth_coef;
        /* The second stage follows the first stage's value from this same sample, so the order of
           these two lines matters. */
        knob->value = knob->stage1 + (knob->value - knob->stage1) * knob->smooth_coef;
    }
    if (++knob->block_count >= knob->check_blocks) {
        knob->block_count = 0;
        /* last_value dates from the previous check, not the previous block. A detected movement
           reloads the full hold time, so a knob that keeps turning stays active. */
        if (fabsf(knob->value - knob->last_value) > knob->threshold)
            knob->hold_count = knob->hold_blocks;
        knob->last_value = knob->value;
    }
    if (knob->hold_count >= 1) {
        if (!knob->active)
            rt_printf("KNOB is ACTIVE: %d, %f\n", knob->channel, knob->value);
        knob->active = true;
        --knob->hold_count;
    } else {
        if (knob->active)
            rt_printf("KNOB %d is INACTIVE.  Value: %f\n", knob->channel, knob->value);
        knob->active = false;
        knob->hold_count = 0;
    }
}

/* Holds each analog frame for gAudioFramesPerAnalogFrame audio frames. */
static void hold_analog_input(const TarnContext* context, knobs_t* knob) TARN_NONBLOCKING {
    unsigned int step = gAudioFramesPerAnalogFrame;
    float held = knob->samples[0];
    for (unsigned int i = 0; i < (unsigned int)knob->block_size; ++i) {
        unsigned int frame = i / step;
        /* Frames past the last analog one keep the held value. With 16 audio and 5 analog frames
           step is 3, and at i = 15 frame 5 does not exist, so frame 4's value continues. */
        if (i % step == 0 && frame < context->analogFrameCount)
            held = context->analogInBuffer[frame * context->analogInChannelCount +
                                           (unsigned int)knob->channel];
        knob->samples[i] = held;
    }
}

/* Counts one knob update off the start-up delay; returns true once it has expired. */
static bool startup_delay_expired(void) TARN_NONBLOCKING {
    if (gStartup_Control_Delay >= 1) {
        --gStartup_Control_Delay;
        return false;
    }
    /* Moving on to -1 makes the message print once. */
    if (gStartup_Control_Delay == 0) {
        rt_printf("Startup Delay Expired\n");
        gStartup_Control_Delay = -1;
    }
    return true;
}

/* Every span (at_one - at_zero) is exact in single precision, so this is v x span + at_zero
 * to the bit. Any other channel changes nothing. */
static void apply_knob(int channel, float v) TARN_NONBLOCKING {
    if (channel < 0 || channel >= KNOB_COUNT)
        return;
    const knob_range_t* range = &kKnobRanges[channel];
    /* For the threshold knob at v = 0.5 this gives 0.5 x 57 - 60 = -31.5 dB. */
    range->set(gCompressor, v * (range->at_one - range->at_zero) + range->at_zero);
}

void format_analog_buffer(TarnContext* context, knobs_t* knob) TARN_NONBLOCKING {
    /* The cast turns a negative channel into a huge number, which fails the test too. */
    bool has_channel = (unsigned int)knob->channel < context->analogInChannelCount;
    if (has_channel) {
        hold_analog_input(context, knob);
        knob_filter_run(knob);
    }
    /* The countdown must come first in this condition: short-circuiting on the other tests would
       skip counts for idle or absent knobs and lengthen the delay. */
    if (!startup_delay_expired() || !has_channel || !knob->active)
        return;
    apply_knob(knob->channel, knob->value);
}

/* ---- callbacks ---- */

void format_audio_buffer(TarnContext* context, float* dest, int channel) TARN_NONBLOCKING {
    for (unsigned int n = 0; n < context->audioFrameCount; ++n)
        dest[n] = context->audioInBuffer[n * context->audioInChannelCount + (unsigned int)channel];
}

static void release_effect(void) {
    free(ch0);
    free(ch1);
    ch0 = ch1 = NULL;
    feedback_compressor_destructor(gCompressor);
    gCompressor = NULL;
    if (kp) {
        for (int i = 0; i < KNOB_COUNT; ++i)
            knob_destructor(kp[i]);
        free(kp);
        kp = NULL;
    }
}

static bool configure_compressor(const TarnContext* context) {
    gCompressor =
        make_feedback_compressor(gCompressor, context->audioRate, (int)context->audioFrameCount);
    if (!gCompressor)
        return false;
    feedback_compressor_set_threshold(gCompressor, -42.0f);
    feedback_compressor_set_ratio(gCompressor, 4.0f);
    feedback_compressor_set_attack(gCompressor, 250.0f);
    feedback_compressor_set_release(gCompressor, 75.0f);
    feedback_compressor_set_out_gain(gCompressor, -9.0f);
    /* Requesting and then lifting bypass leaves an active compressor with fresh state. */
    feedback_compressor_set_bypass(gCompressor, true);
    /* False resumes a bypassed compressor but requests bypass on an active one, so this call
       depends on the request just before it. */
    feedback_compressor_set_bypass(gCompressor, false);
    return true;
}

static bool make_knobs(const TarnContext* context) {
    /* Zeroed entries let release_effect run safely over the array if a later make_knob fails. */
    kp = calloc(KNOB_COUNT, sizeof *kp);
    if (!kp)
        return false;
    for (int i = 0; i < KNOB_COUNT; ++i) {
        kp[i] = make_knob(kp[i], i, (int)context->audioFrameCount, context->audioRate,
                          kKnobCheckTime, kKnobHoldTime, kKnobSmoothTime, kKnobActivityThreshold);
        if (!kp[i])
            return false;
    }
    return true;
}

/* What the user can change: a block carries 4 x period / channels analog frames, so with
 * 8 channels a period of at least 2 gives one per block, and with 2 channels every period
 * gives twice as many analog frames as audio frames. */
static void print_layout_remedy(const TarnContext* context) {
    const unsigned channels = context->analogInChannelCount;
    if (context->analogFrameCount == 0 && channels != 0)
        fprintf(stderr, "with %u analog channels, use a period of at least %u (--period)\n",
                channels, (channels + 3) / 4);
    else
        fprintf(stderr,
                "with %u analog channels every period gives more, use 4 or 8 "
                "(--analog-channels)\n",
                channels);
}

/* The knobs need at least one analog frame per block and no more analog frames than audio
 * frames; analog disabled (no channels) runs the compressor without knobs. */
static bool check_analog_layout(const TarnContext* context, bool* with_knobs) {
    *with_knobs = context->analogInChannelCount != 0 || context->analogFrameCount != 0;
    if (!*with_knobs) {
        fprintf(stderr, "Analog inputs disabled: running without knobs, the compressor keeps "
                        "its settings\n");
        return true;
    }
    /* The zero test comes first to keep the division valid. The quotient is 0 when analog frames
       outnumber audio frames, as in 16 / 32. */
    if (context->analogFrameCount == 0 ||
        context->audioFrameCount / context->analogFrameCount == 0) {
        fprintf(stderr,
                "Cannot read the knobs: %u analog frames per block of %u audio frames (need at "
                "least one, and no more than audio frames): ",
                context->analogFrameCount, context->audioFrameCount);
        print_layout_remedy(context);
        return false;
    }
    return true;
}

bool setup(TarnContext* context, void* userData) {
    (void)userData;
    bool with_knobs;
    if (!check_analog_layout(context, &with_knobs))
        return false;
    ch0 = calloc(context->audioFrameCount, sizeof *ch0);
    ch1 = calloc(context->audioFrameCount, sizeof *ch1);
    /* calloc may return NULL for zero elements, which is not a failure here. */
    bool made = (ch0 && ch1) || context->audioFrameCount == 0;
    /* The chain stops at the first failure, and the shared release below then frees what was
       already made. */
    made = made && configure_compressor(context);
    made = made && (!with_knobs || make_knobs(context));
    if (!made) {
        fprintf(stderr, "Cannot allocate the effect's buffers, compressor or knobs\n");
        release_effect();
        return false;
    }
    gAudioFramesPerAnalogFrame =
        with_knobs ? context->audioFrameCount / context->analogFrameCount : 0;
    gStartup_Control_Delay = (int)((double)context->audioRate * kStartupDelayKnobUpdatesPerHertz);
    return true;
}

void render(TarnContext* context, void* userData) TARN_NONBLOCKING {
    (void)userData;
    unsigned int frames = context->audioFrameCount;
    unsigned int in_channels = context->audioInChannelCount;
    unsigned int out_channels = context->audioOutChannelCount;
    for (unsigned int n = 0; n < frames; ++n) {
        ch1[n] = context->audioInBuffer[n * in_channels + 1];
        ch0[n] = context->audioInBuffer[n * in_channels];
    }
    if (kp)
        for (int i = 0; i < KNOB_COUNT; ++i)
            format_analog_buffer(context, kp[i]);
    /* A plain sum without halving: two inputs at 1.0 reach the compressor as 2.0. */
    for (unsigned int n = 0; n < frames; ++n)
        ch0[n] = ch0[n] + ch1[n];
    /* Processes the block size given in setup, so audioFrameCount must not change between setup
       and render. */
    feedback_compressor_tick_n(gCompressor, ch0);
    for (unsigned int n = 0; n < frames; ++n) {
        context->audioOutBuffer[n * out_channels] = ch0[n];
        context->audioOutBuffer[n * out_channels + 1] = ch0[n];
    }
}

void cleanup(TarnContext* context, void* userData) {
    (void)context;
    (void)userData;
    release_effect();
}
