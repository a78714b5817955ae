// The simulated board's audio input: any bytes as an audio file held in memory. A file is
// either refused with a one-line reason or gives whole stereo frames.
#include "FuzzSupport.h"
#include "board/AudioFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::StereoFrames audio;
    std::string error;
    if (!sim::decodeAudio(data, size, audio, error)) {
        fuzz::require(!error.empty(), "a refusal says why");
        return 0;
    }
    fuzz::require(audio.samples.size() % 2 == 0, "whole stereo frames");
    return 0;
}
