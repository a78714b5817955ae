/*
 * Plays timed MIDI events into a JACK graph and collects what comes back. The test thread opens
 * the client and connects it, which arms the process callback; the first armed cycle fixes the
 * start time, and event frames count from there. Atomics carry the arming, start time and progress
 * between the two threads, while a mutex guards the received messages.
 */
#include "JackMidiPeer.h"

#include <jack/midiport.h>

#include <chrono>
#include <thread>

JackMidiPeer::JackMidiPeer(std::vector<Event> events) : events_(std::move(events)) {}

JackMidiPeer::~JackMidiPeer() {
    // Deactivating first ends the callbacks, which use this object's members.
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

bool JackMidiPeer::open(const std::string& server, std::string& error) {
    jack_status_t status{};
    client_ = jack_client_open("keys", JackOptions(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (!client_) {
        error = "cannot open the MIDI client";
        return false;
    }
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, process, this);
    // The callback uses both ports unchecked, so they must exist before activation. On failure the
    // client stays open for the destructor to close.
    if (!out_ || !in_ || jack_activate(client_) != 0) {
        error = "cannot start the MIDI client";
        return false;
    }
    return true;
}

bool JackMidiPeer::connect(const std::string& peer, double seconds) {
    const std::string midiIn = peer + ":midi_in", midiOut = peer + ":midi_out";
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The results are ignored because the peer's ports may not exist yet and a retry may find
        // a link already made; the check below decides.
        jack_connect(client_, jack_port_name(out_), midiIn.c_str());
        jack_connect(client_, midiOut.c_str(), jack_port_name(in_));
        if (jack_port_connected_to(out_, midiIn.c_str()) &&
            jack_port_connected_to(in_, midiOut.c_str())) {
            // Armed only once both links stand, so no event is played before the peer can hear it.
            armed_.store(true, std::memory_order_release);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::vector<uint8_t>> JackMidiPeer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

int JackMidiPeer::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiPeer*>(arg);
    void* out = jack_port_get_buffer(self->out_, frames);
    void* in = jack_port_get_buffer(self->in_, frames);
    // A MIDI output buffer must be cleared in every cycle before events are written, also while
    // unarmed.
    jack_midi_clear_buffer(out);
    const uint32_t count = jack_midi_get_event_count(in);
    // Messages are kept even before arming. The lock is taken only in cycles that bring some.
    if (count > 0) {
        std::lock_guard lock(self->mutex_);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) == 0)
                self->received_.emplace_back(event.buffer, event.buffer + event.size);
        }
    }
    if (!self->armed_.load(std::memory_order_acquire))
        return 0;
    const jack_nframes_t now = jack_last_frame_time(self->client_);
    if (!self->started_) {
        self->started_ = true;
        self->startTime_.store(now, std::memory_order_release);
    }
    // Unsigned subtraction stays right when JACK's frame time wraps.
    const uint32_t base = now - self->startTime_.load(std::memory_order_relaxed);
    size_t next = self->played_.load(std::memory_order_relaxed);
    // Events must be sorted by frame, as the loop stops at the first one not yet due. With base
    // 128 and 64 frames, an event at 130 gets offset 2; one at 120, left over from a skipped
    // cycle, gets offset 0.
    while (next < self->events_.size() && self->events_[next].frame < base + frames) {
        const Event& e = self->events_[next];
        const jack_nframes_t offset = e.frame > base ? e.frame - base : 0;
        jack_midi_event_write(out, offset, e.bytes.data(), e.bytes.size());
        ++next;
    }
    self->played_.store(next, std::memory_order_release);
    return 0;
}
