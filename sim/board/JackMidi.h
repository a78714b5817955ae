/* The board's MIDI through JACK: a MIDI input port whose events reach the raw MIDI input
 * of every port the runtime opens (hw:1,0,0 and any other name), and a MIDI output port
 * that carries every message the runtime writes to them. It stands behind
 * MidiRawDevice::alsa() while the board runs (--sim-jack-midi), as the scripted device of
 * --sim-midi does.
 *
 * Input events go into the board's control queue as MIDI changes (through a ControlSource
 * of their own), so they reach the board at a defined frame, the one a control recorder
 * writes; the board hands them back (`receive`) when it reaches that frame, and the
 * runtime's input task reads them from there. Output bytes are framed into whole messages
 * (running status, system-exclusive up to kMaxMessageBytes) and played at the start of the
 * next JACK period.
 *
 * Each hand-over between threads is a lock-free ring; what finds one full is dropped and
 * counted.
 *
 * Threads: registerPorts, setSource and counts on the main thread (setSource before the
 * client is activated); process on JACK's process thread; receive on the board's core
 * thread; the MidiRawDevice calls on the runtime's MIDI tasks (input calls on the input
 * task, output calls on the output task). */
#ifndef QUELL_SIM_BOARD_JACK_MIDI_H
#define QUELL_SIM_BOARD_JACK_MIDI_H

#include "board/ControlQueue.h"
#include "board/MidiFramer.h"

#include "MidiRawDevice.h"
#include "RealtimeSafe.h"
#include "SpscRing.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace sim {

class JackMidi : public MidiRawDevice {
public:
    struct Counts {
        uint64_t inputDropped = 0;  // changes from the input port (a message, or three bytes
                                    // of a longer one) that found a ring full
        uint64_t outputDropped = 0; // messages for the output port that found theirs full,
                                    // or did not fit one JACK period's buffer
    };

    JackMidi();

    /* Registers the ports midi_in and midi_out on `client`; false with `error` set. */
    bool registerPorts(jack_client_t* client, std::string& error);
    /* Where the input port's events go: the board's control queue. */
    void setSource(ControlSource* source) { source_ = source; }
    jack_port_t* input() const { return in_; }
    jack_port_t* output() const { return out_; }
    Counts counts() const;

    /* JACK's process thread, once per period of `frames` starting at JACK frame time
     * `start`: takes the input port's events and plays the output's waiting messages. */
    void process(jack_nframes_t frames) TARN_NONBLOCKING;
    /* The board's core thread: MIDI bytes that have reached the board's MIDI input. */
    void receive(const uint8_t* bytes, size_t count);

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
    void takeInput(jack_nframes_t frames) TARN_NONBLOCKING;
    void giveOutput(jack_nframes_t frames) TARN_NONBLOCKING;

    ControlSource* source_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    tarn::SpscRing<uint8_t> received_;        // core thread -> input task
    tarn::SpscRing<MidiMessage> toJack_;      // output task -> process thread
    MidiFramer framer_;                       // output task
    std::atomic<uint64_t> inputDropped_{0};   // core thread: the received ring full
    std::atomic<uint64_t> outputDropped_{0};  // process thread: too large for a buffer
    std::atomic<uint64_t> outputOverflow_{0}; // output task: the ring full
};

} // namespace sim

#endif
