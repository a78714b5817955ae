// Batch output: frames as text, and one frame as a PNG picture drawn by gnuplot.
#ifndef QUELL_TOOLS_QUELL_SCOPE_BATCH_H
#define QUELL_TOOLS_QUELL_SCOPE_BATCH_H

#include "ScopeClient.h"

#include <cstdio>
#include <string>

namespace quellscope {

// "# frame N channels C points P", then one line per point with each channel's value,
// then an empty line.
void writeFrameText(std::FILE* out, const Frame& frame);

// Takes the first `wanted` frames (every frame when 0), writes each to `text` when it is
// not null, and keeps the last one taken for the picture. Frames that arrive together with
// the wanted ones, after them, are left out. A text stream that fails (a closed pipe, a full
// disk) ends the batch: failed() then holds.
class BatchListener : public ScopeClient::Listener {
public:
    BatchListener(long wanted, std::FILE* text) : wanted_(wanted), text_(text) {}
    void onFrame(const Frame& frame) override;
    bool failed() const { return text_ && std::ferror(text_); }
    // The reason of the text stream's first failed write (an errno value).
    int writeError() const { return writeError_; }
    bool done() const { return (wanted_ > 0 && count >= wanted_) || failed(); }

    long count = 0;
    Frame last;

private:
    long wanted_;
    std::FILE* text_;
    int writeError_ = 0;
};

// Draws the frame with gnuplot into `path`, replacing an earlier file only once the picture
// is whole. False, with a message on standard error, when the path cannot be used, gnuplot
// fails or the picture cannot be written.
bool writeFramePng(const Frame& frame, const std::string& path);

} // namespace quellscope

#endif
