// The offline renderer's command line: argument vectors (NUL-separated words). A command
// line is either refused with a message or gives options within their bounds.
#include "FuzzSupport.h"
#include "RenderOptions.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ArgumentVector args("quell-render", data, size, 32);
    quell::RenderOptions options;
    std::string error;
    if (!quell::parseRenderOptions(args.argc(), args.argv(), options, error)) {
        fuzz::require(!error.empty(), "a refusal has a message");
        return 0;
    }
    fuzz::require(error.empty(), "no message on success");
    fuzz::require(options.blockFrames >= quell::kMinBlockFrames &&
                      options.blockFrames <= quell::kMaxBlockFrames,
                  "block within bounds");
    for (const quell::KnobSetting& knob : options.knobs) {
        fuzz::require(knob.start >= 0.0f && knob.start <= 1.0f, "knob rests within 0 to 1");
        fuzz::require(knob.target >= 0.0f && knob.target <= 1.0f, "knob moves within 0 to 1");
        fuzz::require(std::isfinite(knob.moveTime) && knob.moveTime >= 0.0, "move time >= 0");
    }
    fuzz::require(options.help || (!options.input.empty() || args.argc() > 2),
                  "two files unless help");
    return 0;
}
