/*
 * Puts the text together from a RunDescription and returns it; nothing is printed here. A JACK
 * client, when set, decides the first line, adds a line for each of its ports and changes the name
 * of the output end of the latency.
 */
#include "board/StartBlock.h"

#include <cstdio>

namespace sim {

namespace {

std::string portLine(const JackEndpoint& jack, jack_port_t* port) {
    const bool input = jack_port_flags(port) & JackPortIsInput;
    std::string line = std::string("  ") + jack_port_name(port);
    const std::vector<std::string> peers = jack.connections(port);
    if (peers.empty())
        return line + " (not connected)\n";
    // The arrow follows the audio: an input port is fed by its peers, an output port feeds them.
    line += input ? " <- " : " -> ";
    for (size_t i = 0; i < peers.size(); ++i)
        line += (i ? ", " : "") + peers[i];
    return line + "\n";
}

} // namespace

std::string startBlock(const RunDescription& run) {
    char text[256];
    std::string block;
    const char* pace =
        run.mode == BoardMode::lockstep ? "lock-step with the audio task" : "a late block is lost";
    if (run.jack) {
        snprintf(text, sizeof text,
                 "Board: live on JACK's clock (client %s, %u-frame periods), %s\n",
                 run.jack->clientName().c_str(), run.jack->period(), pace);
        block = text;
        for (jack_port_t* port : run.jack->ports())
            block += portLine(*run.jack, port);
    } else {
        block = "Board: real time, on the wall clock\n";
    }
    // File input takes precedence over JACK, so a live run played from a file names the file as
    // the start of the latency.
    const char* from = run.fileInput ? "the input file"
                       : run.jack    ? "the input ports"
                                     : "the line inputs";
    const char* to = run.jack ? "the output ports" : "the line outputs";
    // The cast makes the argument match %llu whichever integer type uint64_t is on the platform.
    snprintf(text, sizeof text, "  latency: %llu frames (%.1f ms) from %s to %s\n",
             (unsigned long long)run.latencyFrames,
             double(run.latencyFrames) * 1000.0 / kBoardSampleRate, from, to);
    block += text;
    if (!run.page.empty())
        block += "  control page: " + run.page + "\n";
    return block + "  Ctrl-C stops\n";
}

} // namespace sim
