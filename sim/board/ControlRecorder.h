/* Writes every control change as it reached the board, in the control file's format
 * (board/ControlFile.h), so that --sim-controls replays the run. Core thread; the file is
 * the caller's. */
#ifndef QUELL_SIM_BOARD_CONTROL_RECORDER_H
#define QUELL_SIM_BOARD_CONTROL_RECORDER_H

#include "board/ControlFile.h"
#include "board/ControlQueue.h"

#include <cstdio>

namespace sim {

class ControlRecorder : public ControlTarget {
public:
    /* Writes the header at once. */
    explicit ControlRecorder(FILE* file) : file_(file) { fputs(kControlFileHeader, file_); }
    void apply(const ControlEvent& event) override { fputs(controlLine(event).c_str(), file_); }

private:
    FILE* file_;
};

} // namespace sim

#endif
