/* The codec model as the McASP sees it on the board: clock master of the serial port (the
 * frame clock runs while the codec's master clocks run, at its word-clock rate) and the far
 * end of the two data lines (each frame's two slots go through its DAC path, and received
 * frames come through its ADC path). Where frames come from and go to is the caller's. */
#ifndef QUELL_SIM_BOARD_CODEC_LINK_H
#define QUELL_SIM_BOARD_CODEC_LINK_H

#include "cape/Aic3xCodec.h"
#include "soc/McAsp.h"

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

class CodecFrameClock : public FrameClockSource {
public:
    explicit CodecFrameClock(const Aic3xCodec& codec) : codec_(codec) {}
    bool running() const override { return codec_.masterClocksRunning(); }
    double framesPerSecond() const override { return codec_.frameRate(); }

private:
    const Aic3xCodec& codec_;
};

class CodecAudio : public SerialAudioEndpoint {
public:
    // The MIC3 inputs of the next frame (left, right).
    using Source = std::function<std::array<int16_t, 2>()>;
    // The codec's outputs for a frame the McASP sent.
    using Sink = std::function<void(const Aic3xCodec::Outputs&)>;

    CodecAudio(const Aic3xCodec& codec, Source source, Sink sink)
        : codec_(codec), source_(std::move(source)), sink_(std::move(sink)) {}

    // Slot 0 is the left channel, slot 1 the right; a frame is complete with its slot 1.
    void transmitSlot(unsigned serializer, unsigned slot, uint32_t bits) override;
    uint32_t receiveSlot(unsigned serializer, unsigned slot) override;

private:
    const Aic3xCodec& codec_;
    Source source_;
    Sink sink_;
    int16_t outLeft_ = 0;
    std::array<int16_t, 2> in_{};
};

} // namespace sim

#endif
