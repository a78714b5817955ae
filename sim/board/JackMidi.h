/* The board's MIDI through JACK: a MIDI input port whose events arrive at the raw MIDI
 * input of every port the runtime opens (hw:1,0,0 and any other name), and a MIDI output
 * port that carries every message the runtime writes to them. It stands behind
 * MidiRawDevice::alsa() while the board runs (--sim-jack-midi), as the scripted device of
 * --sim-midi does.
 *
 * An input event reaches the runtime once the board has clocked the codec frame of its
 * JACK frame time, so a note lands at the frame it was played at, in the board's time.
 * Output bytes are framed into whole messages (running status, system-exclusive up to
 * kMaxMessageBytes) and played at the start of the next JACK period.
 *
 * Bytes cross between JACK's process thread and the runtime's MIDI tasks through two
 * lock-free rings; what finds a ring full is dropped and counted.
 *
 * Threads: registerPorts and counts on the main thread; process on JACK's process thread;
 * the MidiRawDevice calls on the runtime's MIDI tasks (input calls on the input task, output
 * calls on the output task). */
#ifndef QUELL_SIM_BOARD_JACK_MIDI_H
#define QUELL_SIM_BOARD_JACK_MIDI_H

#include "board/MidiFramer.h"

#include "MidiRawDevice.h"
#include "RealtimeSafe.h"
#include "SpscRing.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

/* A byte from the MIDI input port, with the JACK frame time of its event. */
struct JackMidiByte {
    uint32_t time = 0;
    uint8_t byte = 0;
};

class JackMidi : public MidiRawDevice {
public:
    struct Counts {
        uint64_t inputDropped = 0;  // bytes from the input port that found their ring full
        uint64_t outputDropped = 0; // messages for the output port that found theirs full,
                                    // or did not fit one JACK period's buffer
    };

    /* `reached(t)`: the board has clocked the codec frame of JACK frame time t. */
    explicit JackMidi(std::function<bool(uint32_t time)> reached);

    /* Registers the ports midi_in and midi_out on `client`; false with `error` set. */
    bool registerPorts(jack_client_t* client, std::string& error);
    jack_port_t* input() const { return in_; }
    jack_port_t* output() const { return out_; }
    Counts counts() const;

    /* JACK's process thread, once per period of `frames` starting at JACK frame time
     * `start`: takes the input port's events and plays the output's waiting messages. */
    void process(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING;

    // MidiRawDevice
    int open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char* name, int mode) override;
    int close(snd_rawmidi_t*) override { return 0; }
    int drain(snd_rawmidi_t*) override { return 0; }
    int pollDescriptorsCount(snd_rawmidi_t*) override { return 1; }
    int pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors, unsigned space) override;
    int pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                               unsigned short* revents) override;
    int poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) override;
    ssize_t read(snd_rawmidi_t*, void* buffer, size_t size) override;
    ssize_t write(snd_rawmidi_t*, const void* bytes, size_t size) override;

private:
    bool due();
    void takeInput(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING;
    void giveOutput(jack_nframes_t frames) TARN_NONBLOCKING;

    std::function<bool(uint32_t)> reached_;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    tarn::SpscRing<JackMidiByte> fromJack_; // process thread -> input task
    tarn::SpscRing<MidiMessage> toJack_; // output task -> process thread
    MidiFramer framer_;                  // output task
    std::atomic<uint64_t> inputDropped_{0}; // process thread
    std::atomic<uint64_t> outputDropped_{0};  // process thread: too large for a buffer
    std::atomic<uint64_t> outputOverflow_{0}; // output task: the ring full
};

} // namespace sim

#endif
