/* A JACK client of the test's own: two output ports that play a signal into a peer's inputs
 * or two input ports that record the peer's outputs (two clients for both, so that the graph
 * has no loop and runs player, peer, recorder in one cycle): frame k of the signal or of the
 * recording has JACK frame time startTime() + k. Times JACK skips (an xrun
 * of a loaded host) are neither played nor recorded; covered() tells which were. */
#ifndef QUELL_TESTS_SIM_BOARD_JACK_JACK_RECORDER_H
#define QUELL_TESTS_SIM_BOARD_JACK_JACK_RECORDER_H

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackRecorder {
public:
    /* `signal`: interleaved 16-bit stereo frames, played once and followed by silence;
     * `frames`: how many frames to record. */
    JackRecorder(std::vector<int16_t> signal, size_t frames);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool open(const std::string& server, std::string& error);
    /* Waits (up to `seconds`) for `peer`'s ports in_1 and in_2 (to play) or out_1 and out_2
     * (to record), connects to them (or, without `connectItself`, waits until the peer has
     * connected them) and starts. */
    bool connect(const std::string& peer, double seconds, bool toPlay, bool connectItself = true);
    /* Waits (up to `seconds`) until the recording is complete. */
    bool waitUntilRecorded(double seconds);
    /* The recording, interleaved 16-bit stereo (the peer's samples x 32768). */
    const std::vector<int16_t>& recording() const { return recording_; }
    /* 1 for each frame of the signal or recording whose time had a cycle. */
    const std::vector<uint8_t>& covered() const { return covered_; }
    /* The JACK frame time of the first frame played and recorded. */
    uint32_t startTime() const { return startTime_.load(std::memory_order_acquire); }
    /* Connections of one of the peer's ports, by full name. */
    std::vector<std::string> connections(const std::string& port);

private:
    static int process(jack_nframes_t frames, void* self);

    std::vector<int16_t> signal_;
    std::vector<int16_t> recording_;
    std::vector<uint8_t> covered_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_[2] = {};
    jack_port_t* in_[2] = {};
    std::atomic<bool> armed_{false};
    std::atomic<bool> done_{false};
    bool started_ = false; // process thread
    std::atomic<uint32_t> startTime_{0};
};

#endif
