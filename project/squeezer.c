/*
 * Compresses audio with a feedback design: the level that sets the gain is the detected input peak
 * times the gain of the previous sample. For each sample the code takes a windowed peak, smooths
 * it, clamps it to the working range, applies attack or release, bends it through the knee and
 * turns it into a gain. The setters store user values and recompute the derived coefficients, so
 * the sample loop needs no powf or log. The state lives in the struct without a lock, so setters
 * and ticks must not run at the same time.
 */
#include "squeezer.h"

#include "math_expf.h"

#include <math.h>
#include <stdlib.h>

static const float kDefaultThresholdDb = -36.0f;
static const float kDefaultRatio = 8.0f;
static const float kDefaultAttackTime = 0.05f;
static const float kDefaultReleaseTime = 0.075f;
static const float kDefaultOutGain = 0.5011872f; /* -6 dB */
static const float kFastAttackTime = 0.001f;
static const float kDetectorTime = 0.008f;
static const float kPeakSubWindowTime = 0.0025f;
static const float kFloorDb = 60.0f;
static const float kKneeLoweringDb = 3.0f;
static const double kLinearCeilingSpan = 1.414;
static const int kPeakWindows = 4;

static float clampf(float x, float low, float high) TARN_NONBLOCKING {
    return x < low ? low : (x > high ? high : x);
}

static float db_to_linear(float db) TARN_NONBLOCKING {
    return powf(10.0f, db / 20.0f);
}

feedback_compressor_t* make_feedback_compressor(feedback_compressor_t* previous, float sample_rate,
                                                int block_size) {
    (void)previous;
    feedback_compressor_t* c = malloc(sizeof *c);
    if (!c)
        return NULL;
    c->sample_rate = sample_rate;
    c->sample_period = 1.0f / sample_rate;
    c->block_size = block_size;
    c->linear_transfer = false;
    c->threshold_db = kDefaultThresholdDb;
    c->ratio = kDefaultRatio;
    c->attack_time = kDefaultAttackTime;
    c->release_time = kDefaultReleaseTime;
    c->out_gain = kDefaultOutGain;
    c->overshoot_level = 1.0f;
    c->floor_db = kFloorDb;
    c->wet = 1.0f;
    c->dry = 0.0f;
    c->soft_knee = true;
    c->attack_coef = expf(-1.0f / (kDefaultAttackTime * sample_rate));
    c->attack_coef_now = c->attack_coef;
    c->fast_attack_coef = expf(-c->sample_period / kFastAttackTime);
    c->release_coef = expf(-c->sample_period / c->release_time);
    c->detector_coef = expf(-c->sample_period / kDetectorTime);
    c->hold_samples = (float)lrintf(sample_rate * kPeakSubWindowTime);
    /* This call reads the threshold, ratio, output gain, knee and curve choice, and malloc leaves
       the struct uninitialised, so those fields must be set before it. */
    feedback_compressor_update_parameters(c);
    c->gain_floor = powf(10.0f, -c->floor_db / 20.0f);
    c->gain = 1.0f;
    c->smoothed_level = 0.0f;
    c->detector_level = 0.0f;
    for (int i = 0; i < kPeakWindows; ++i)
        c->peaks[i] = 0.0f;
    c->peak_index = 0;
    c->hold_count = 0;
    c->bypass = true;
    c->bypass_flushed = true;
    return c;
}

void feedback_compressor_destructor(feedback_compressor_t* c) {
    free(c);
}

void feedback_compressor_update_parameters(feedback_compressor_t* c) TARN_NONBLOCKING {
    float t = c->threshold_db;
    float r = c->ratio;
    c->threshold = db_to_linear(t);
    if (c->soft_knee) {
        c->knee_threshold = c->threshold;
        c->knee_half = 0.5f * c->knee_threshold;
        c->knee_inverse = 1.0f / c->knee_threshold;
        /* From here on the threshold is the lowered one, so a soft knee begins 3 dB below the
           nominal setting. */
        c->threshold = db_to_linear(t - kKneeLoweringDb);
    }
    float m = db_to_linear(t / r - t);
    c->makeup_gain = m;
    c->makeup_out_gain = m * c->out_gain;

    /* On the linear curve without a knee, this slope makes a full-scale level of 1.0 settle at
       gain 1/m, since 1 - k(1/m - threshold) = 1/m; the makeup gain then restores it to 1.0. With
       the defaults (-36 dB, ratio 8, soft knee) m is 31.5 dB or about 37.6, the threshold 0.0112
       and k about 63.3. */
    double k = ((double)m - 1.0) / (1.0 - (double)(m * c->threshold));
    /* A makeup gain of 1 leaves k at 0 (or 0/0), where k ln k has no value; the sound
     * reading of "nothing to make up" is no compression. */
    if (!(k > 0.0 && isfinite(k))) {
        /* A zero slope makes gain_for return 1 for both curves: exp(0), or 0 x y + 1. */
        c->slope = 0.0f;
        c->neg_slope = 0.0f;
        c->gain_offset = 0.0f;
        c->linear_offset = 1.0f;
        c->linear_ceiling = 1.0f;
        return;
    }
    /* The exponential curve is steeper for the default settings: 63.3 becomes about 262. */
    if (!c->linear_transfer)
        k = k * log(k);
    c->slope = (float)k;
    c->neg_slope = -c->slope;
    /* The curve's offsets come from k itself, not from its rounded copy in slope. */
    c->gain_offset = (float)(k * c->threshold);
    c->linear_offset = (float)(k * c->threshold + 1.0);
    /* The linear curve reaches gain 0 at threshold + 1/k; the ceiling lies a little past that
       point. */
    c->linear_ceiling = (float)((double)c->threshold + kLinearCeilingSpan / k);
}

static void flush_state(feedback_compressor_t* c) TARN_NONBLOCKING {
    c->hold_count = 0;
    c->gain = 1.0f;
    c->smoothed_level = 0.0f;
    c->detector_level = 0.0f;
    c->attack_coef_now = c->attack_coef;
    c->bypass_flushed = true;
}

static float window_peak(feedback_compressor_t* c, float magnitude) TARN_NONBLOCKING {
    if (magnitude > c->peaks[c->peak_index])
        c->peaks[c->peak_index] = magnitude;
    /* The count runs from 0 to hold_samples before the switch, so at 44100 Hz (110) a sub-window
       spans 111 samples. The next slot holds the oldest peak and is cleared for reuse, so a peak
       stays in the maximum for three to four sub-windows, roughly 7.5 to 10 ms. */
    if ((float)c->hold_count < c->hold_samples) {
        ++c->hold_count;
    } else {
        c->peak_index = (c->peak_index + 1) % kPeakWindows;
        c->hold_count = 0;
        c->peaks[c->peak_index] = 0.0f;
    }
    float peak = 0.0f;
    for (int i = 0; i < kPeakWindows; ++i)
        if (c->peaks[i] > peak)
            peak = c->peaks[i];
    return peak;
}

static float clamp_level(const feedback_compressor_t* c, float v) TARN_NONBLOCKING {
    if (v < c->threshold)
        return c->threshold;
    if (c->linear_transfer)
        return v < c->linear_ceiling ? v : c->linear_ceiling;
    return v > 1.0f ? 1.0f : v;
}

static float knee(const feedback_compressor_t* c, float level) TARN_NONBLOCKING {
    if (!c->soft_knee)
        return level;
    float d = level - c->threshold;
    /* This equals threshold + d x d / knee_threshold. At d = knee_half both branches rise by a
       quarter of knee_threshold with slope 1, so the curve has no jump or corner there. */
    if (d < c->knee_half)
        return c->threshold + d * (1.0f - c->knee_inverse * (c->knee_threshold - d));
    return c->threshold + d - 0.25f * c->knee_threshold;
}

static float gain_for(const feedback_compressor_t* c, float y) TARN_NONBLOCKING {
    /* Both forms give 1 at y = threshold. With the default settings a level near 1.0 puts the
       exponent around -260, where expf_neon_hfp returns 0, and the floor of 0.001 (-60 dB) takes
       over. */
    float g = c->linear_transfer ? y * c->neg_slope + c->linear_offset
                                 : expf_neon_hfp(c->gain_offset + y * c->neg_slope);
    if (g < c->gain_floor)
        return c->gain_floor;
    return g > 1.0f ? 1.0f : g;
}

/* Speeds the attack up while the output overshoots, in proportion to the overshoot. */
static void adapt_attack(feedback_compressor_t* c, float out) TARN_NONBLOCKING {
    /* The output arrives here before clamping, so it can exceed 1.0. An excess of 0.25 blends a
       quarter of the fast coefficient with three quarters of the normal one, and the result
       applies from the next sample. */
    float e = fabsf(out) - c->overshoot_level;
    if (e > 1.0f)
        c->attack_coef_now = c->fast_attack_coef;
    else if (e > 0.0f)
        c->attack_coef_now =
            (float)((double)e * c->fast_attack_coef + (1.0 - (double)e) * c->attack_coef);
    else
        c->attack_coef_now = c->attack_coef;
}

static float process_sample(feedback_compressor_t* c, float x) TARN_NONBLOCKING {
    float peak = window_peak(c, fabsf(x));
    c->detector_level = peak + (c->detector_level - peak) * c->detector_coef;
    /* c->gain is still the previous sample's gain here, which closes the feedback loop; it is
       replaced only after gain_for has run. */
    float level = clamp_level(c, c->gain * c->detector_level);
    float a = level > c->smoothed_level ? c->attack_coef_now : c->release_coef;
    c->smoothed_level = level + (c->smoothed_level - level) * a;
    float g = gain_for(c, knee(c, c->smoothed_level));
    c->gain = g;
    /* Makeup and output gain act on the wet part only; the dry part stays at input level. */
    float out = c->wet * c->makeup_out_gain * g * x + x * c->dry;
    adapt_attack(c, out);
    return clampf(out, -1.0f, 1.0f);
}

int feedback_compressor_tick_n(feedback_compressor_t* c, float* buf) TARN_NONBLOCKING {
    /* The first bypassed block resets the state and returns 1, later ones return
       FEEDBACK_COMPRESSOR_BYPASSED; both leave buf as it is. */
    if (c->bypass) {
        if (c->bypass_flushed)
            return FEEDBACK_COMPRESSOR_BYPASSED;
        flush_state(c);
        return 1;
    }
    for (int i = 0; i < c->block_size; ++i)
        buf[i] = process_sample(c, buf[i]);
    return c->block_size;
}

void feedback_compressor_set_threshold(feedback_compressor_t* c, float db) TARN_NONBLOCKING {
    /* Positive values become 0 dB, where the makeup gain is 1 and the curve falls back to no
       compression. */
    c->threshold_db = db < 0.0f ? db : 0.0f;
    feedback_compressor_update_parameters(c);
}

void feedback_compressor_set_ratio(feedback_compressor_t* c, float ratio) TARN_NONBLOCKING {
    c->ratio = clampf(ratio, 1.0f, 20.0f);
    feedback_compressor_update_parameters(c);
}

void feedback_compressor_set_attack(feedback_compressor_t* c, float ms) TARN_NONBLOCKING {
    c->attack_time = clampf(ms, 0.1f, 1000.0f) * 0.001f;
    c->attack_coef = expf(-c->sample_period / c->attack_time);
    c->attack_coef_now = c->attack_coef;
}

void feedback_compressor_set_release(feedback_compressor_t* c, float ms) TARN_NONBLOCKING {
    c->release_time = clampf(ms, 10.0f, 1000.0f) * 0.001f;
    c->release_coef = expf(-c->sample_period / c->release_time);
}

void feedback_compressor_set_out_gain(feedback_compressor_t* c, float db) TARN_NONBLOCKING {
    float g = clampf(db, -c->floor_db, 20.0f);
    c->out_gain = db_to_linear(g);
    /* Overshoot starts 6 dB above the output gain but at full scale at the latest: -9 dB gives -3
       dB, about 0.708, while -6 dB or more gives 1.0. */
    float overshoot = db_to_linear(g + 6.0f);
    c->overshoot_level = overshoot < 1.0f ? overshoot : 1.0f;
    c->makeup_out_gain = c->out_gain * c->makeup_gain;
}

void feedback_compressor_set_mix(feedback_compressor_t* c, float mix) TARN_NONBLOCKING {
    c->wet = clampf(mix, 0.0f, 1.0f);
    c->dry = 1.0f - c->wet;
}

void feedback_compressor_set_knee(feedback_compressor_t* c, bool soft) TARN_NONBLOCKING {
    c->soft_knee = soft;
    feedback_compressor_update_parameters(c);
}

void feedback_compressor_set_transfer_function(feedback_compressor_t* c,
                                               bool linear) TARN_NONBLOCKING {
    c->linear_transfer = linear;
    feedback_compressor_update_parameters(c);
}

int feedback_compressor_set_bypass(feedback_compressor_t* c, bool bypass) TARN_NONBLOCKING {
    if (!bypass && c->bypass) {
        c->bypass = false;
        return 0;
    }
    c->bypass = true;
    c->bypass_flushed = false;
    return 1;
}
