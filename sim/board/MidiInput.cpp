#include "board/MidiInput.h"

#include <chrono>
#include <poll.h>
#include <thread>

namespace sim {

namespace {
// A handle the ports hold; the device keeps no state per handle.
snd_rawmidi_t* const kHandle = reinterpret_cast<snd_rawmidi_t*>(uintptr_t(1));
} // namespace

void BoardMidiInput::deliver(const uint8_t* bytes, size_t count) {
    if (!bytes_.tryPushAll(bytes, count))
        dropped_.fetch_add(count, std::memory_order_relaxed);
}

int BoardMidiInput::open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char*, int) {
    if (output)
        return -ENODEV;
    if (input)
        *input = kHandle;
    return 0;
}

int BoardMidiInput::pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors, unsigned space) {
    if (space < 1)
        return 0;
    descriptors[0] = {-1, POLLIN, 0};
    return 1;
}

int BoardMidiInput::pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                                           unsigned short* revents) {
    *revents = waiting() ? POLLIN : 0;
    return 0;
}

// Waits in steps of a millisecond of wall time until bytes wait or the time is up.
int BoardMidiInput::poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) {
    for (int waited = 0; !waiting() && waited < timeoutMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ready = waiting();
    if (count > 0)
        descriptors[0].revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
}

ssize_t BoardMidiInput::read(snd_rawmidi_t*, void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    while (n < size && bytes_.tryPop(out[n]))
        ++n;
    return n > 0 ? ssize_t(n) : -EAGAIN;
}

} // namespace sim
