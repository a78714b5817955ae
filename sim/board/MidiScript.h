/* The simulated board's MIDI device: the bytes of a time-stamped file arrive at the raw
 * MIDI input of every port (hw:1,0,0 and any other name) when the board's clock reaches
 * their time, as from a keyboard plugged into the board. It stands behind
 * MidiRawDevice::alsa() while the board runs (--sim-midi); output is refused (-ENODEV).
 *
 * The file: one message a line, "SECONDS BYTE ...": the time from the start of the run and
 * the bytes in hexadecimal; times must not decrease; '#' starts a comment. Example, the A
 * above middle C (440 Hz) for half a second:
 *
 *     0.2  90 45 64     # note on, channel 0, note 69, velocity 100
 *     0.7  80 45 00     # note off
 */
#ifndef QUELL_SIM_BOARD_MIDI_SCRIPT_H
#define QUELL_SIM_BOARD_MIDI_SCRIPT_H

#include "MidiRawDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/* Bytes that arrive at a time: a line "SECONDS BYTE ..." of the MIDI file (and of the
 * touch file, sim/board/TouchScript.h). */
struct TimedBytes {
    uint64_t frame; // codec frame of its time
    std::vector<uint8_t> bytes;
};

/* Parses such a file's text; on a malformed line false with `error` "line N: reason". */
bool parseByteScript(std::string_view text, std::vector<TimedBytes>& events, std::string& error);
bool readByteScript(const std::string& path, std::vector<TimedBytes>& events, std::string& error);

class ScriptedMidiDevice : public MidiRawDevice {
public:
    /* `frames` gives the board's clock: the codec frames clocked so far. */
    ScriptedMidiDevice(std::vector<TimedBytes> events, std::function<uint64_t()> frames);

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
    bool due() const;

    std::vector<TimedBytes> events_;
    std::function<uint64_t()> frames_;
    // One reader (the port's input task).
    size_t next_ = 0, offset_ = 0;
};

} // namespace sim

#endif
