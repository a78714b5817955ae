// Command line of the offline renderer (the same for every effect's NAME-render).
#ifndef QUELL_TOOLS_QUELL_RENDER_RENDER_OPTIONS_H
#define QUELL_TOOLS_QUELL_RENDER_RENDER_OPTIONS_H

#include <array>
#include <string>

namespace quell {

constexpr int kKnobs = 6;
// The effect reads its knobs once per analog frame, and a block carries half as many analog
// frames as audio frames: a block of one frame has none, which its setup refuses.
constexpr int kMinBlockFrames = 2;
constexpr int kMaxBlockFrames = 2048;

// A potentiometer that rests at `start` and, if it moves, jumps to `target` at `moveTime`.
struct KnobSetting {
    float start = 0.0f;
    bool moves = false;
    double moveTime = 0.0;
    float target = 0.0f;

    bool movedAt(double seconds) const { return moves && seconds >= moveTime; }
};

struct RenderOptions {
    int blockFrames = 16;
    std::array<KnobSetting, kKnobs> knobs{};
    std::string input;
    std::string output;
    bool help = false;
};

// Fills `options` from argv; on a bad command line returns false with `error` set to a
// one-line message.
bool parseRenderOptions(int argc, const char* const* argv, RenderOptions& options,
                        std::string& error);

// The --help text of the renderer named `program`.
std::string renderUsage(const std::string& program);

} // namespace quell

#endif
