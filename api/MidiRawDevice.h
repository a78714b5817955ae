/* The few raw MIDI device calls that a MIDI port's tasks make, behind one small interface.
 *
 * The board's implementation (MidiRawDevice::alsa()) forwards each call to ALSA's raw MIDI
 * interface and to poll(2); tests hand a port a scripted device instead. Every call has the
 * signature and the result convention of the ALSA call it stands for (negative errno values
 * on failure; poll's -1 with errno set).
 */
#ifndef QUELL_API_MIDI_RAW_DEVICE_H
#define QUELL_API_MIDI_RAW_DEVICE_H

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/types.h>

class MidiRawDevice {
public:
    virtual ~MidiRawDevice() = default;

    /* snd_rawmidi_open: either handle pointer may be null. */
    virtual int open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char* name, int mode) = 0;
    virtual int close(snd_rawmidi_t* handle) = 0;
    virtual int drain(snd_rawmidi_t* handle) = 0;
    virtual int pollDescriptorsCount(snd_rawmidi_t* handle) = 0;
    virtual int pollDescriptors(snd_rawmidi_t* handle, struct pollfd* descriptors,
                                unsigned space) = 0;
    virtual int pollDescriptorsRevents(snd_rawmidi_t* handle, struct pollfd* descriptors,
                                       unsigned count, unsigned short* revents) = 0;
    /* poll(2) on the descriptors, for the input task's device and the output task's pipe. */
    virtual int poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t read(snd_rawmidi_t* handle, void* buffer, size_t size) = 0;
    virtual ssize_t write(snd_rawmidi_t* handle, const void* buffer, size_t size) = 0;

    /* The board's devices, through ALSA; on the host, the simulated board's MIDI devices
     * while it has installed them. */
    static MidiRawDevice& alsa();
    /* Host: puts `device` behind alsa() (null: ALSA again) and returns the one it replaces.
     * Main thread, before any port opens. */
    static MidiRawDevice* install(MidiRawDevice* device);
};

#endif
