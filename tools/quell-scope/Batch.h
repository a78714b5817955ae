// Batch output: frames as text, and one frame as a PNG picture drawn by gnuplot.
#ifndef QUELL_SCOPE_BATCH_H
#define QUELL_SCOPE_BATCH_H

#include "ScopeClient.h"

#include <cstdio>
#include <string>

namespace quellscope {

// "# frame N channels C points P", then one line per point with each channel's value,
// then an empty line.
void writeFrameText(std::FILE* out, const Frame& frame);

// Draws the frame with gnuplot into `path`. False, with a message on standard error, when
// the path cannot be used or gnuplot fails.
bool writeFramePng(const Frame& frame, const std::string& path);

} // namespace quellscope

#endif
