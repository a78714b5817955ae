/* The block context laid out from the start-up settings: the counts, rates, masks and flags
 * that Tarn_initAudio gives the effect, without buffers. One layout for the runtime and for
 * whatever runs an effect without it (the offline renderer, an effect's unit tests). */
#ifndef QUELL_CORE_RUNTIME_CONTEXT_LAYOUT_H
#define QUELL_CORE_RUNTIME_CONTEXT_LAYOUT_H

#include "Tarn.h"

namespace tarn {

constexpr float kContextAudioRate = 44100.0f;
constexpr unsigned kContextAudioChannels = 2;

/* Analog channel counts the runtime runs: 2, 4 or 8. */
bool validAnalogChannelCount(int channels);

/* Clears `context` and fills every field but the buffers and muxChannelCount from `settings`
 * (analog counts as the hardware runs them, even when the effect is not offered analog).
 * The settings' analog channel count must be valid; interleavedBuffers is not looked at. */
void layOutContext(const TarnInitSettings& settings, InternalTarnContext& context);

/* True when the laid-out analog frames are too few for the channel count: the PRU needs
 * two frames a block with 4 channels or fewer, four with 2. */
bool tooFewAnalogFrames(const InternalTarnContext& context);

} // namespace tarn

#endif
