/* Live audio through a JACK server: a client with two input ports (the line inputs, unless
 * they come from a file) and two output ports (the line outputs), whose sample clock is the
 * board's frame clock; optionally MIDI ports too (board/JackMidi.h).
 *
 * Frames cross between JACK's process thread and the board's core thread through two
 * lock-free rings made when the client opens; the process callback never waits and never
 * allocates. Every frame carries its JACK frame time: input frame t is the one JACK captured
 * at time t, and the board's output frame of the same codec frame carries t too. The
 * callback plays output frame t at time t + outputDelay(), a fixed delay (four JACK periods
 * and the board's pace), so the latency never drifts:
 *   - an output frame not there when due is played as silence (an output underrun) and
 *     dropped when it comes, so nothing stale is ever played;
 *   - an input frame that finds its ring full is dropped (an input overrun); the board takes
 *     silence in its place, as it does for an input frame that has not come when it needs
 *     one or whose time JACK skipped (an xrun): an input underrun. The frames stay in their
 *     places in time.
 * What runs dry or over after the board has stopped (the run's end) is not counted.
 *
 * Threads: open, activate, the connections, drain, close and the report on the main thread
 * (drain once the board has stopped: the main thread then takes the core thread's side of
 * the output ring); LiveAudio's calls on the core thread; the process callback on JACK's
 * thread. */
#ifndef QUELL_SIM_BOARD_JACK_ENDPOINT_H
#define QUELL_SIM_BOARD_JACK_ENDPOINT_H

#include "board/Board.h"
#include "board/JackMidi.h"

#include "SpscRing.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

/* One stereo frame in a ring, with its JACK frame time. */
struct JackFrame {
    uint32_t time = 0;
    int16_t left = 0, right = 0;
};

class JackEndpoint : public LiveAudio {
public:
    using Counts = LiveCounts;

    JackEndpoint();
    ~JackEndpoint() override;
    JackEndpoint(const JackEndpoint&) = delete;
    JackEndpoint& operator=(const JackEndpoint&) = delete;

    /* Opens client `name` on the running server (never starting one) and registers its
     * ports: in_1 and in_2 with `inputPorts` (else the board's line inputs come from
     * elsewhere and JACK's clock alone paces it), out_1 and out_2, and midi_in and
     * midi_out with `midi`; for a board with blocks of `blockFrames`. False with `error`
     * set ("no JACK server is running", a server at another rate than the board's, ...). */
    bool open(const std::string& name, unsigned blockFrames, bool inputPorts, bool midi,
              std::string& error);
    /* Starts the process callback, which from then on hands every input frame to the board
     * (which takes the first when it starts); the MIDI ports' source must be set before. */
    bool activate(std::string& error);
    /* After activate: connects the audio inputs to the system's first two capture ports and
     * the audio outputs to its first two playback ports. */
    bool connectSystem(std::string& error);
    /* After activate: connects the client's ports, in the order of ports(), each to the
     * port its entry of `peers` names (an empty entry leaves its port alone): a full port
     * name, else a regular expression, of which the first matching port of the other
     * direction and the same type (not the client's own) is taken. False with `error`
     * naming the entry that matched nothing; no more entries than ports. */
    bool connect(const std::vector<std::string>& peers, std::string& error);
    /* The client's own ports: its audio inputs, its audio outputs, then its MIDI input and
     * output (so that the audio ports keep their places with or without MIDI). */
    std::vector<jack_port_t*> ports() const;
    /* The full names of the ports `port` is connected to. */
    std::vector<std::string> connections(jack_port_t* port) const;
    bool hasInputPorts() const { return in_[0] != nullptr; }
    /* The MIDI ports' device, or null without them. */
    JackMidi* midi() { return midi_.get(); }
    /* The server's period in frames. */
    unsigned period() const;
    /* After the board has stopped (main thread): waits, up to `seconds`, until every output
     * frame the board gave has been played or dropped. */
    void drain(double seconds);
    /* Stops the callback and closes the client; safe to repeat. */
    void close();

    /* The client's name as the server gave it. */
    std::string clientName() const;
    /* The frames from the time of a JACK input frame to the playing of the board's output
     * frame of the same codec frame; the board's pipeline (Board::latencyFrames) adds to
     * it. */
    uint64_t outputDelay() const { return delay_.load(std::memory_order_acquire); }
    /* The server shut down (or went away) while the client was open. */
    bool serverGone() const { return gone_.load(std::memory_order_acquire); }
    /* The frames lost so far; all of them after close(). */
    Counts counts() const override;
    /* The JACK frame time of the board's first input frame; false if it took none. */
    bool firstFrameTime(uint32_t& time) const {
        time = firstTime_;
        return started_;
    }

    // LiveAudio (core thread)
    bool framesReady(size_t frames) override;
    std::array<int16_t, 2> input() override;
    void output(int16_t left, int16_t right) override;

private:
    using Frame = JackFrame;

    static int process(jack_nframes_t frames, void* self) TARN_NONBLOCKING;
    static void shutdown(jack_status_t code, const char* reason, void* self);
    void takeInputs(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING;
    void giveOutputs(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING;
    void stopTheProgram();
    std::string peerFor(jack_port_t* own, const std::string& wanted) const;

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {};
    jack_port_t* out_[2] = {};
    tarn::SpscRing<Frame> toBoard_;
    tarn::SpscRing<Frame> fromBoard_;
    std::atomic<bool> gone_{false};
    std::atomic<uint64_t> delay_{0};
    std::unique_ptr<JackMidi> midi_;
    bool stopRaised_ = false;

    // Process thread.
    bool produced_ = false;       // the board has given an output frame
    uint32_t firstOut_ = 0;       // its time
    uint64_t pendingSilence_ = 0; // silent frames since the last one played
    uint64_t pendingDropped_ = 0; // input frames dropped since the last one taken
    std::atomic<uint64_t> outputUnderruns_{0};
    std::atomic<uint64_t> inputOverruns_{0};

    // Core thread.
    bool primed_ = false; // the board's first tick has come
    bool started_ = false;
    uint32_t firstTime_ = 0;
    uint32_t expected_ = 0; // the time of the next input frame the board takes
    uint32_t stamp_ = 0;    // the time of the board's current codec frame
    uint64_t inputUnderruns_ = 0;
    uint64_t outputOverruns_ = 0;
    uint64_t pendingMissing_ = 0; // input frames not there since the last one taken
};

} // namespace sim

#endif
