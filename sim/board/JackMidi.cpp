#include "board/JackMidi.h"

#include "board/JackCalls.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace sim {

namespace {

// Bytes received and messages for the output port the rings hold: far more than a keyboard
// sends in a period.
constexpr size_t kInputRingBytes = 8192;
constexpr size_t kOutputRingMessages = 512;
// The one handle every port holds; the device keeps no state per handle.
snd_rawmidi_t* const kHandle = reinterpret_cast<snd_rawmidi_t*>(uintptr_t(2));
// The input's poll descriptor: no file behind it.
constexpr int kNoFile = -1;

// A counter with one writer.
void add(std::atomic<uint64_t>& count, uint64_t n) TARN_NONBLOCKING {
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

} // namespace

JackMidi::JackMidi() : received_(kInputRingBytes), toJack_(kOutputRingMessages) {}

bool JackMidi::registerPorts(jack_client_t* client, std::string& error) {
    in_ = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (in_ && out_)
        return true;
    error = "cannot register the JACK client's MIDI ports";
    return false;
}

JackMidi::Counts JackMidi::counts() const {
    return {inputDropped_.load(std::memory_order_acquire) + (source_ ? source_->dropped() : 0),
            outputDropped_.load(std::memory_order_acquire) +
                outputOverflow_.load(std::memory_order_acquire)};
}

// --- JACK's process thread ----------------------------------------------------------------

void JackMidi::process(jack_nframes_t frames) TARN_NONBLOCKING {
    takeInput(frames);
    giveOutput(frames);
}

// Each event goes to the control queue in pieces of a control change's size (a whole
// channel message is one); the source counts what it drops.
void JackMidi::takeInput(jack_nframes_t frames) TARN_NONBLOCKING {
    void* buffer = jackrt::portBuffer(in_, frames);
    const uint32_t events = jackrt::midiEventCount(buffer);
    for (uint32_t e = 0; e < events && source_; ++e) {
        jack_midi_event_t event;
        if (!jackrt::midiEvent(&event, buffer, e))
            continue;
        ControlEvent change;
        change.kind = ControlKind::midi;
        for (size_t at = 0; at < event.size; at += sizeof change.bytes) {
            change.size = uint8_t(std::min(event.size - at, sizeof change.bytes));
            for (size_t i = 0; i < change.size; ++i)
                change.bytes[i] = event.buffer[at + i];
            source_->push(change);
        }
    }
}

// Messages that do not fit this period's buffer wait for the next; one that does not fit
// an empty buffer never will, and is dropped.
void JackMidi::giveOutput(jack_nframes_t frames) TARN_NONBLOCKING {
    void* buffer = jackrt::portBuffer(out_, frames);
    jackrt::midiClear(buffer);
    bool empty = true;
    while (const MidiMessage* message = toJack_.front()) {
        if (jackrt::midiWrite(buffer, 0, message->bytes, message->size)) {
            empty = false;
        } else if (!empty) {
            break;
        } else {
            add(outputDropped_, 1);
        }
        toJack_.pop();
    }
}

// --- The runtime's MIDI tasks -------------------------------------------------------------

int JackMidi::open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char*, int) {
    if (input)
        *input = kHandle;
    if (output)
        *output = kHandle;
    return 0;
}

int JackMidi::pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors, unsigned space) {
    if (space < 1)
        return 0;
    descriptors[0] = {kNoFile, POLLIN, 0};
    return 1;
}

void JackMidi::receive(const uint8_t* bytes, size_t count) {
    bool dropped = false;
    for (size_t i = 0; i < count; ++i)
        dropped = !received_.tryPush(bytes[i]) || dropped;
    if (dropped)
        add(inputDropped_, 1);
}

int JackMidi::pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                                     unsigned short* revents) {
    *revents = received_.front() ? POLLIN : 0;
    return 0;
}

// The input task waits for received bytes in steps of a millisecond; the output task polls
// its message pipe, a real file.
int JackMidi::poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) {
    if (count == 0 || descriptors[0].fd != kNoFile)
        return ::poll(descriptors, count, timeoutMs);
    for (int waited = 0; !received_.front() && waited < timeoutMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ready = received_.front() != nullptr;
    descriptors[0].revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
}

ssize_t JackMidi::read(snd_rawmidi_t*, void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    for (uint8_t byte; n < size && received_.tryPop(byte); ++n)
        out[n] = byte;
    return n > 0 ? ssize_t(n) : -EAGAIN;
}

ssize_t JackMidi::write(snd_rawmidi_t*, const void* bytes, size_t size) {
    framer_.feed(static_cast<const uint8_t*>(bytes), size, [this](const MidiMessage& message) {
        if (!toJack_.tryPush(message))
            add(outputOverflow_, 1);
    });
    return ssize_t(size);
}

} // namespace sim
