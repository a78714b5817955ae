/* The simulated board's MIDI input: the bytes the control queue delivers (from a --sim-midi
 * or --sim-controls file, OSC's /board/midi, live MIDI) arrive at the raw MIDI input of
 * every port (hw:1,0,0 and any other name) at the frame they reach the board, as from a
 * keyboard plugged into it. It stands behind MidiRawDevice::alsa() while the board runs;
 * output is refused (-ENODEV).
 *
 * Threads: `deliver` on the board's core thread; the device's calls on the one port task
 * that reads it. The bytes cross in a tarn::SpscRing; a full ring drops them and counts. */
#ifndef QUELL_SIM_BOARD_MIDI_INPUT_H
#define QUELL_SIM_BOARD_MIDI_INPUT_H

#include "MidiRawDevice.h"
#include "SpscRing.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace sim {

class BoardMidiInput : public MidiRawDevice {
public:
    static constexpr size_t kCapacity = 65536;

    BoardMidiInput() : bytes_(kCapacity) {}

    /* Core thread: `count` bytes reach the input now. */
    void deliver(const uint8_t* bytes, size_t count);
    /* Any thread: bytes dropped, the reader too slow. */
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    int open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char* name, int mode) override;
    int close(snd_rawmidi_t*) override { return 0; }
    int drain(snd_rawmidi_t*) override { return 0; }
    int pollDescriptorsCount(snd_rawmidi_t*) override { return 1; }
    int pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors, unsigned space) override;
    int pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                               unsigned short* revents) override;
    int poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) override;
    ssize_t read(snd_rawmidi_t*, void* buffer, size_t size) override;
    ssize_t write(snd_rawmidi_t*, const void*, size_t) override { return -ENODEV; }

private:
    bool waiting() { return bytes_.front() != nullptr; }

    tarn::SpscRing<uint8_t> bytes_;
    std::atomic<uint64_t> dropped_{0};
};

} // namespace sim

#endif
