/* The few lines quell prints when a real-time or live run starts: how the board runs (its
 * mode, JACK's client and the connections of its ports), the latency from the inputs to the
 * outputs, the control page's address, and how to stop it. */
#ifndef QUELL_SIM_BOARD_START_BLOCK_H
#define QUELL_SIM_BOARD_START_BLOCK_H

#include "board/Board.h"
#include "board/JackEndpoint.h"

#include <cstdint>
#include <string>

namespace sim {

struct RunDescription {
    BoardMode mode = BoardMode::realtime;
    const JackEndpoint* jack = nullptr; // live through this client, when set
    bool fileInput = false;             // the line inputs come from --sim-input
    uint64_t latencyFrames = 0;         // from an input frame to its result at the outputs
    std::string page;                   // the control page's address, when there is one
};

/* The block, one line each, every line ending in a newline. */
std::string startBlock(const RunDescription& run);

} // namespace sim

#endif
