/*
 * Plays and records stereo audio on JACK's own time line. The test thread opens the client,
 * connects it in one direction and so arms the process callback, which takes its first armed cycle
 * as frame 0 and places each later cycle by JACK's frame time, not by counting cycles. When the
 * last frame's time has passed, the callback sets the done flag, after which the recording and its
 * coverage can be read from the test thread.
 */
#include "JackRecorder.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// The condition is tested before the clock, so it gets at least one try even with zero seconds.
bool waitFor(double seconds, auto condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// The recording holds two samples per frame, the coverage one entry. Both start at 0, which is
// what a skipped frame keeps.
JackRecorder::JackRecorder(std::vector<int16_t> signal, size_t frames)
    : signal_(std::move(signal)), recording_(2 * frames, 0), covered_(frames, 0) {}

JackRecorder::~JackRecorder() {
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

bool JackRecorder::open(const std::string& server, std::string& error) {
    jack_status_t status{};
    client_ = jack_client_open("recorder", JackOptions(JackNoStartServer | JackServerName), &status,
                               server.c_str());
    if (!client_) {
        error = "cannot open the recorder client";
        return false;
    }
    const char* names[2][2] = {{"play_1", "play_2"}, {"record_1", "record_2"}};
    for (int c = 0; c < 2; ++c) {
        out_[c] =
            jack_port_register(client_, names[0][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in_[c] =
            jack_port_register(client_, names[1][c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // Set before activation, since JACK takes no new process callback on an active client.
    jack_set_process_callback(client_, process, this);
    if (jack_activate(client_) != 0) {
        error = "cannot activate the recorder client";
        return false;
    }
    return true;
}

bool JackRecorder::connect(const std::string& peer, double seconds, bool toPlay,
                           bool connectItself) {
    const std::string ins[2] = {peer + ":in_1", peer + ":in_2"};
    const std::string outs[2] = {peer + ":out_1", peer + ":out_2"};
    // Each try starts again from the first channel, and both must be connected in the same pass.
    // An attempt made before the peer's ports exist simply fails and is repeated.
    bool connected = waitFor(seconds, [&] {
        for (int c = 0; c < 2; ++c) {
            if (connectItself) {
                if (toPlay)
                    jack_connect(client_, jack_port_name(out_[c]), ins[c].c_str());
                else
                    jack_connect(client_, outs[c].c_str(), jack_port_name(in_[c]));
            }
            bool ok = toPlay ? jack_port_connected_to(out_[c], ins[c].c_str())
                             : jack_port_connected_to(in_[c], outs[c].c_str());
            if (!ok)
                return false;
        }
        return true;
    });
    if (connected)
        armed_.store(true, std::memory_order_release);
    return connected;
}

bool JackRecorder::waitUntilRecorded(double seconds) {
    return waitFor(seconds, [&] { return done_.load(std::memory_order_acquire); });
}

// An unknown port and an unconnected one both give an empty list. The client must be open.
std::vector<std::string> JackRecorder::connections(const std::string& port) {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    if (!p)
        return names;
    const char** all = jack_port_get_all_connections(client_, p);
    for (const char** n = all; n && *n; ++n)
        names.emplace_back(*n);
    // JACK allocates the array, and the names have been copied out of it by now.
    if (all)
        jack_free(all);
    return names;
}

int JackRecorder::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackRecorder*>(arg);
    float* play[2];
    const float* record[2];
    for (int c = 0; c < 2; ++c) {
        play[c] = static_cast<float*>(jack_port_get_buffer(self->out_[c], frames));
        record[c] = static_cast<const float*>(jack_port_get_buffer(self->in_[c], frames));
    }
    const bool armed = self->armed_.load(std::memory_order_acquire);
    const size_t total = self->recording_.size() / 2;
    const jack_nframes_t now = jack_last_frame_time(self->client_);
    if (armed && !self->started_) {
        self->started_ = true;
        self->startTime_.store(now, std::memory_order_release);
    }
    // With a start at 1000, a cycle at 1128 has base 128. If the cycle at 1064 was skipped, frames
    // 64 to 127 stay uncovered and the signal resumes at its frame 128. The cast to 32 bits keeps
    // the difference right when the frame time wraps.
    const size_t base = self->started_ ? uint32_t(now - self->startTime_.load()) : 0;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const size_t k = base + i;
        for (int c = 0; c < 2; ++c) {
            // Silence is written too, before arming and past the signal's end, because JACK does
            // not clear an audio output buffer.
            play[c][i] = armed && 2 * k + c < self->signal_.size()
                             ? float(self->signal_[2 * k + c]) / 32768.0f
                             : 0.0f;
            if (armed && k < total) {
                // Reverses the scaling used for playing: 16384 goes out as 0.5 and comes back as
                // 16384.
                self->recording_[2 * k + c] = int16_t(std::lrint(record[c][i] * 32768.0f));
                self->covered_[k] = 1;
            }
        }
    }
    // With 100 frames to record and 64-frame cycles, the second cycle completes it: 64 + 64 >=
    // 100. The release makes the samples written above visible to the thread that sees the flag.
    if (armed && base + frames >= total)
        self->done_.store(true, std::memory_order_release);
    return 0;
}
