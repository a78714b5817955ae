/* Runs an effect's callbacks from a unit test, without the runtime's audio task or a board:
 * a context laid out from start-up settings as the runtime lays it out, the effect's `setup`,
 * then blocks whose inputs the test writes and whose outputs it reads, then `cleanup`. It
 * checks nothing itself, so it serves GoogleTest and plain asserts alike:
 *
 *     tarn::EffectHarness effect;                 // Tarn_defaultSettings: 16-frame blocks
 *     assert(effect.setup());
 *     effect.audioIn(0, 0) = 0.5f;                // frame 0, left
 *     effect.setAnalogIn(0, 0.25f);               // analog input 0, every frame of the block
 *     effect.render();
 *     assert(effect.audioOut(0, 0) == 0.5f);
 *     effect.cleanup();                           // or let the destructor call it
 *
 * One harness per process at a time: the effect's callbacks are the program's globals. */
#ifndef QUELL_TOOLS_EFFECT_HARNESS_EFFECT_HARNESS_H
#define QUELL_TOOLS_EFFECT_HARNESS_EFFECT_HARNESS_H

#include "Tarn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class EffectHarness {
public:
    /* Tarn_defaultSettings, or `settings`; `userData` goes to every callback. */
    EffectHarness();
    explicit EffectHarness(const TarnInitSettings& settings, void* userData = nullptr);
    /* Calls cleanup if setup succeeded and cleanup has not run. */
    ~EffectHarness();
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    /* Why the settings cannot run on the runtime (empty when they can). */
    const std::string& error() const { return error_; }

    /* The effect's setup; false when it refuses or the settings cannot run (error()). */
    bool setup();
    /* One block over the input buffers as the test left them: the analog outputs start as the
     * runtime starts them (the previous block's last values when they persist, else 0), then
     * the effect's render, then elapsedAudioFrames advances by a block. */
    void render();
    /* The buffers leave the context (null pointers, as the runtime hands it over), then the
     * effect's cleanup. */
    void cleanup();

    /* The context the effect sees. */
    const TarnContext& context() const;
    uint32_t frames() const { return context_.audioFrameCount; }

    /* The block's buffers, interleaved by the context's channel counts. */
    float* audioIn() { return audioIn_.data(); }
    const float* audioOut() const { return audioOut_.data(); }
    float* analogIn() { return analogIn_.data(); }
    const float* analogOut() const { return analogOut_.data(); }
    uint32_t* digital() { return digital_.data(); }

    float& audioIn(uint32_t frame, uint32_t channel);
    float audioOut(uint32_t frame, uint32_t channel) const;
    /* Analog input `channel` at `value` in every analog frame of the block. */
    void setAnalogIn(uint32_t channel, float value);
    float analogOut(uint32_t frame, uint32_t channel) const;
    /* Digital line `channel` an input at `high` in every frame of the block. */
    void setDigitalIn(uint32_t channel, bool high);
    /* The level of digital line `channel` in `frame` (an output's, once render set it). */
    bool digitalLevel(uint32_t frame, uint32_t channel) const;

    /* Renders interleaved stereo audio block by block (the last block padded with silence)
     * and returns the output of the frames given; analog and digital inputs stay as set. */
    std::vector<float> process(const std::vector<float>& stereo);

private:
    void attachBuffers();
    TarnContext* effectView() { return reinterpret_cast<TarnContext*>(&context_); }

    InternalTarnContext context_{};
    void* userData_ = nullptr;
    std::string error_;
    bool setUp_ = false;
    std::vector<float> audioIn_, audioOut_, analogIn_, analogOut_, heldAnalogOut_;
    std::vector<uint32_t> digital_;
};

} // namespace tarn

#endif
