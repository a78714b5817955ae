/* A JACK MIDI client of the test's own, a keyboard and a MIDI monitor in one: its output
 * port "keys:out" plays events at fixed frames from its start, and its input port "keys:in"
 * collects the messages that arrive, each as the bytes of one JACK MIDI event. */
#ifndef QUELL_TESTS_SIM_BOARD_JACK_JACK_MIDI_PEER_H
#define QUELL_TESTS_SIM_BOARD_JACK_JACK_MIDI_PEER_H

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class JackMidiPeer {
public:
    struct Event {
        uint32_t frame; // from the start (the first cycle after connecting)
        std::vector<uint8_t> bytes;
    };

    explicit JackMidiPeer(std::vector<Event> events);
    ~JackMidiPeer();
    JackMidiPeer(const JackMidiPeer&) = delete;
    JackMidiPeer& operator=(const JackMidiPeer&) = delete;

    bool open(const std::string& server, std::string& error);
    /* Waits (up to `seconds`) for `peer`'s ports midi_in and midi_out, connects to them and
     * starts. */
    bool connect(const std::string& peer, double seconds);
    /* The JACK frame time of the start. */
    uint32_t startTime() const { return startTime_.load(std::memory_order_acquire); }
    /* Every event played so far. */
    bool allPlayed() const { return played_.load(std::memory_order_acquire) == events_.size(); }
    /* The messages received so far. */
    std::vector<std::vector<uint8_t>> received();

private:
    static int process(jack_nframes_t frames, void* self);

    std::vector<Event> events_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::atomic<bool> armed_{false};
    bool started_ = false; // process thread
    std::atomic<uint32_t> startTime_{0};
    std::atomic<size_t> played_{0};
    std::mutex mutex_; // the test's own client: a lock is fine here
    std::vector<std::vector<uint8_t>> received_;
};

#endif
