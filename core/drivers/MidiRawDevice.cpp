// The board's raw MIDI devices: each call forwarded to ALSA (and poll to the system).

#include "MidiRawDevice.h"

namespace {
// Holds no state, so one instance can serve all callers; ALSA's negative error codes pass through
// unchanged.
class AlsaRawDevice : public MidiRawDevice {
public:
    int open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char* name, int mode) override {
        return snd_rawmidi_open(input, output, name, mode);
    }
    int close(snd_rawmidi_t* handle) override { return snd_rawmidi_close(handle); }
    int drain(snd_rawmidi_t* handle) override { return snd_rawmidi_drain(handle); }
    int pollDescriptorsCount(snd_rawmidi_t* handle) override {
        return snd_rawmidi_poll_descriptors_count(handle);
    }
    int pollDescriptors(snd_rawmidi_t* handle, struct pollfd* descriptors,
                        unsigned space) override {
        return snd_rawmidi_poll_descriptors(handle, descriptors, space);
    }
    int pollDescriptorsRevents(snd_rawmidi_t* handle, struct pollfd* descriptors, unsigned count,
                               unsigned short* revents) override {
        return snd_rawmidi_poll_descriptors_revents(handle, descriptors, count, revents);
    }
    int poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) override {
        // The leading :: is required: an unqualified call would find this member and recurse
        // forever.
        return ::poll(descriptors, count, timeoutMs);
    }
    ssize_t read(snd_rawmidi_t* handle, void* buffer, size_t size) override {
        return snd_rawmidi_read(handle, buffer, size);
    }
    ssize_t write(snd_rawmidi_t* handle, const void* buffer, size_t size) override {
        return snd_rawmidi_write(handle, buffer, size);
    }
};
} // namespace

namespace {
// Null selects the ALSA device. The pointer is neither owned nor synchronised, so an installed
// device must outlive its use and be swapped while no other thread calls alsa().
MidiRawDevice* gInstalled = nullptr;
} // namespace

// The choice is made on each call, so a reference obtained before install() still points to the
// earlier device.
MidiRawDevice& MidiRawDevice::alsa() {
    static AlsaRawDevice device;
    return gInstalled ? *gInstalled : device;
}

// Returns the former override, null if there was none, so passing that result back restores the
// earlier state.
MidiRawDevice* MidiRawDevice::install(MidiRawDevice* device) {
    MidiRawDevice* previous = gInstalled;
    gInstalled = device;
    return previous;
}
