#include "board/JackEndpoint.h"

#include "board/JackCalls.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace sim {

namespace {

// Frames each ring holds: six seconds, so that a board that falls behind (a loaded host)
// loses no input frame, only the output frames that come too late.
constexpr size_t kRingFrames = 262144;
// How long (in 100 us steps) the board waits for an input frame that has not come yet: as
// long as JACK takes for it (a loaded host), but not for ever (a server that hangs).
constexpr int kInputWaits = 20000;
constexpr const char* kPortNames[2][2] = {{"in_1", "in_2"}, {"out_1", "out_2"}};

// JACK's samples to the codec's 16-bit frames and back, with the runtime's scaling:
// x 32768 rounded toward zero, saturated (NaN gives 0); /32768 back, which is exact.
int16_t toSample(float x) TARN_NONBLOCKING {
    const float v = x * 32768.0f;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return v == v ? int16_t(v) : 0;
}

float fromSample(int16_t s) TARN_NONBLOCKING {
    return float(s) / 32768.0f;
}

// Wrapping comparison of JACK frame times: a earlier than b.
bool before(uint32_t a, uint32_t b) TARN_NONBLOCKING {
    return int32_t(a - b) < 0;
}

void silent(const char*) {}

} // namespace

JackEndpoint::JackEndpoint() : toBoard_(kRingFrames), fromBoard_(kRingFrames) {}

JackEndpoint::~JackEndpoint() {
    close();
}

bool JackEndpoint::open(const std::string& name, unsigned blockFrames, bool inputPorts, bool midi,
                        std::string& error) {
    // libjack's own messages (a missing server, retries) would repeat ours.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) {
        char text[128];
        snprintf(text, sizeof text, "cannot open the JACK client '%s' (status 0x%x)", name.c_str(),
                 unsigned(status));
        error = (status & JackServerFailed) ? "no JACK server is running" : text;
        return false;
    }
    const jack_nframes_t rate = jack_get_sample_rate(client_);
    if (rate != jack_nframes_t(kBoardSampleRate)) {
        error = "the JACK server runs at " + std::to_string(rate) + " Hz; the board runs at " +
                std::to_string(kBoardSampleRate) + " Hz only";
        close();
        return false;
    }
    for (int c = 0; c < 2; ++c) {
        if (inputPorts)
            in_[c] = jack_port_register(client_, kPortNames[0][c], JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);
        out_[c] = jack_port_register(client_, kPortNames[1][c], JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsOutput, 0);
        if ((inputPorts && !in_[c]) || !out_[c]) {
            error = "cannot register the JACK client's ports";
            close();
            return false;
        }
    }
    if (midi) {
        midi_ = std::make_unique<JackMidi>();
        if (!midi_->registerPorts(client_, error)) {
            close();
            return false;
        }
    }
    // Output frame t plays at t + four periods and a block: the board consumes the
    // frames of a period while the next comes, and waits at a tick for half a block.
    delay_.store(4 * uint64_t(jack_get_buffer_size(client_)) + blockFrames + 2,
                 std::memory_order_relaxed);
    jack_set_process_callback(client_, process, this);
    jack_on_info_shutdown(client_, shutdown, this);
    return true;
}

bool JackEndpoint::activate(std::string& error) {
    if (jack_activate(client_) == 0)
        return true;
    error = "cannot activate the JACK client";
    return false;
}

bool JackEndpoint::connectSystem(std::string& error) {
    const char** capture = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsPhysical | JackPortIsOutput);
    const char** playback = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsPhysical | JackPortIsInput);
    bool ok = (!hasInputPorts() || (capture && capture[0])) && playback && playback[0];
    for (int c = 0; ok && c < 2; ++c) {
        // A single capture port feeds both inputs; a single playback port takes out_1.
        if (hasInputPorts()) {
            const char* from = capture[c] ? capture[c] : capture[0];
            ok = jack_connect(client_, from, jack_port_name(in_[c])) == 0;
        }
        if (ok && playback[c])
            ok = jack_connect(client_, jack_port_name(out_[c]), playback[c]) == 0;
    }
    if (capture)
        jack_free(capture);
    if (playback)
        jack_free(playback);
    if (!ok)
        error = "cannot connect to the system's capture and playback ports";
    return ok;
}

std::vector<jack_port_t*> JackEndpoint::ports() const {
    std::vector<jack_port_t*> all;
    for (jack_port_t* port : {in_[0], in_[1], out_[0], out_[1], midi_ ? midi_->input() : nullptr,
                              midi_ ? midi_->output() : nullptr})
        if (port)
            all.push_back(port);
    return all;
}

std::vector<std::string> JackEndpoint::connections(jack_port_t* port) const {
    std::vector<std::string> names;
    const char** all = jack_port_get_all_connections(client_, port);
    for (const char** n = all; n && *n; ++n)
        names.emplace_back(*n);
    if (all)
        jack_free(all);
    return names;
}

// An exact name first (a regular expression would also match longer names), then the first
// match of the expression, in the server's order.
std::string JackEndpoint::peerFor(jack_port_t* own, const std::string& wanted) const {
    const unsigned long direction =
        (jack_port_flags(own) & JackPortIsInput) ? JackPortIsOutput : JackPortIsInput;
    const std::string type = jack_port_type(own);
    auto fits = [&](const jack_port_t* p) {
        return p && (jack_port_flags(p) & direction) && type == jack_port_type(p) &&
               !jack_port_is_mine(client_, p);
    };
    if (fits(jack_port_by_name(client_, wanted.c_str())))
        return wanted;
    std::string found;
    const char** names = jack_get_ports(client_, wanted.c_str(), type.c_str(), direction);
    for (const char** n = names; n && *n && found.empty(); ++n)
        if (fits(jack_port_by_name(client_, *n)))
            found = *n;
    if (names)
        jack_free(names);
    return found;
}

bool JackEndpoint::connect(const std::vector<std::string>& peers, std::string& error) {
    const std::vector<jack_port_t*> own = ports();
    if (peers.size() > own.size()) {
        error = std::to_string(peers.size()) + " ports given, but the client has " +
                std::to_string(own.size()) + ":";
        for (jack_port_t* port : own)
            error += std::string(port == own[0] ? " " : ", ") + jack_port_name(port);
        return false;
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i].empty())
            continue;
        const bool input = jack_port_flags(own[i]) & JackPortIsInput;
        const std::string peer = peerFor(own[i], peers[i]);
        // Already connected (by someone else, a moment before) is connected.
        const int result = peer.empty() ? -1
                           : input ? jack_connect(client_, peer.c_str(), jack_port_name(own[i]))
                                   : jack_connect(client_, jack_port_name(own[i]), peer.c_str());
        const bool connected = result == 0 || result == EEXIST;
        if (peer.empty()) {
            const bool audio = std::string(jack_port_type(own[i])) == JACK_DEFAULT_AUDIO_TYPE;
            error = "'" + peers[i] + "' matches no JACK " + (audio ? "audio " : "MIDI ") +
                    (input ? "output" : "input") + " port (for " + jack_port_name(own[i]) + ")";
            return false;
        }
        if (!connected) {
            error = std::string("cannot connect ") + jack_port_name(own[i]) + " to '" + peer + "'";
            return false;
        }
    }
    return true;
}

unsigned JackEndpoint::period() const {
    return client_ ? jack_get_buffer_size(client_) : 0;
}

void JackEndpoint::drain(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (client_ && !serverGone() && fromBoard_.writeAvailable() < fromBoard_.capacity() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JackEndpoint::close() {
    if (!client_)
        return;
    if (serverGone()) {
        // With its server gone, libjack's close was once seen to wait for good on a loaded
        // machine: it gets a few seconds on a thread of its own and is left behind after that.
        auto closed = std::make_shared<std::promise<void>>();
        std::future<void> done = closed->get_future();
        jack_client_t* client = client_;
        std::thread closer([client, closed] {
            jack_client_close(client);
            closed->set_value();
        });
        if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
            closer.join();
        else
            closer.detach();
        client_ = nullptr;
        return;
    }
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
}

std::string JackEndpoint::clientName() const {
    return client_ ? jack_get_client_name(client_) : "";
}

JackEndpoint::Counts JackEndpoint::counts() const {
    Counts c;
    c.outputUnderruns = outputUnderruns_.load(std::memory_order_acquire);
    c.inputOverruns = inputOverruns_.load(std::memory_order_acquire);
    c.inputUnderruns = inputUnderruns_;
    c.outputOverruns = outputOverruns_;
    return c;
}

void JackEndpoint::shutdown(jack_status_t, const char*, void* self) {
    static_cast<JackEndpoint*>(self)->gone_.store(true, std::memory_order_release);
}

// --- JACK's process thread ----------------------------------------------------------------

int JackEndpoint::process(jack_nframes_t frames, void* self) TARN_NONBLOCKING {
    auto* endpoint = static_cast<JackEndpoint*>(self);
    const jack_nframes_t start = jackrt::lastFrameTime(endpoint->client_);
    endpoint->takeInputs(frames, start);
    endpoint->giveOutputs(frames, start);
    if (endpoint->midi_)
        endpoint->midi_->process(frames);
    return 0;
}

// Without input ports the frames are silent: they carry JACK's clock alone.
void JackEndpoint::takeInputs(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING {
    const float* left =
        in_[0] ? static_cast<const float*>(jackrt::portBuffer(in_[0], frames)) : nullptr;
    const float* right =
        in_[1] ? static_cast<const float*>(jackrt::portBuffer(in_[1], frames)) : nullptr;
    for (jack_nframes_t i = 0; i < frames; ++i) {
        const Frame frame =
            left ? Frame{start + i, toSample(left[i]), toSample(right[i])} : Frame{start + i, 0, 0};
        if (!toBoard_.tryPush(frame)) {
            ++pendingDropped_;
            continue;
        }
        // The board has taken frames since: the drops were overruns, not the run's end.
        if (pendingDropped_) {
            inputOverruns_.store(inputOverruns_.load(std::memory_order_relaxed) + pendingDropped_,
                                 std::memory_order_release);
            pendingDropped_ = 0;
        }
    }
}

void JackEndpoint::giveOutputs(jack_nframes_t frames, jack_nframes_t start) TARN_NONBLOCKING {
    auto* left = static_cast<float*>(jackrt::portBuffer(out_[0], frames));
    auto* right = static_cast<float*>(jackrt::portBuffer(out_[1], frames));
    const auto delay = uint32_t(delay_.load(std::memory_order_relaxed));
    for (jack_nframes_t i = 0; i < frames; ++i) {
        left[i] = right[i] = 0.0f;
        const uint32_t due = start + i - delay;
        Frame* frame = fromBoard_.front();
        if (frame && !produced_) {
            produced_ = true;
            firstOut_ = frame->time;
        }
        bool popped = false;
        while (frame && before(frame->time, due)) { // too late: never played
            fromBoard_.pop();
            popped = true;
            frame = fromBoard_.front();
        }
        if (frame && frame->time == due) {
            left[i] = fromSample(frame->left);
            right[i] = fromSample(frame->right);
            fromBoard_.pop();
            popped = true;
        } else if (produced_ && !before(due, firstOut_)) {
            ++pendingSilence_;
        }
        // The board has produced frames since: the silence was underruns, not the run's end.
        if (popped && pendingSilence_) {
            outputUnderruns_.store(outputUnderruns_.load(std::memory_order_relaxed) +
                                       pendingSilence_,
                                   std::memory_order_release);
            pendingSilence_ = 0;
        }
    }
}

// --- The board's core thread --------------------------------------------------------------

bool JackEndpoint::framesReady(size_t frames) {
    if (!primed_) {
        // The board's first tick: it starts with the frames that have just come, not with
        // those that waited while the program started (their results would all be late).
        primed_ = true;
        const size_t waiting = toBoard_.readAvailable();
        if (waiting > frames)
            toBoard_.pop(waiting - frames);
    }
    if (serverGone()) {
        stopTheProgram();
        return true;
    }
    return toBoard_.readAvailable() >= frames;
}

std::array<int16_t, 2> JackEndpoint::input() {
    Frame* frame = toBoard_.front();
    if (!started_) {
        // Times count from the first frame taken after the board's first tick.
        if (!primed_ || !frame)
            return {0, 0};
        started_ = true;
        expected_ = firstTime_ = frame->time;
    }
    // The board paces itself at its ticks, but the frames between two ticks may run over
    // what it waited for: then the frame is a moment away, or more on a loaded host. The
    // board follows JACK's clock, so it waits.
    for (int i = 0; !frame && i < kInputWaits && !serverGone(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        frame = toBoard_.front();
    }
    while (frame && before(frame->time, expected_)) { // came too late: its place has passed
        toBoard_.pop();
        frame = toBoard_.front();
    }
    std::array<int16_t, 2> value{0, 0};
    if (frame && frame->time == expected_) {
        value = {frame->left, frame->right};
        toBoard_.pop();
        inputUnderruns_ += pendingMissing_;
        pendingMissing_ = 0;
    } else if (!frame && !serverGone()) {
        ++pendingMissing_;
    } else if (frame) {
        ++inputUnderruns_; // JACK skipped this frame's time (or it was dropped, an overrun)
    }
    stamp_ = expected_++;
    return value;
}

void JackEndpoint::output(int16_t left, int16_t right) {
    if (!started_)
        return;
    if (!fromBoard_.tryPush(Frame{stamp_, left, right}))
        ++outputOverruns_;
}

// The server has gone: the program stops as on SIGINT, once it has a handler for it (it
// installs it once audio runs).
void JackEndpoint::stopTheProgram() {
    if (stopRaised_)
        return;
    struct sigaction action{};
    sigaction(SIGINT, nullptr, &action);
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
        return;
    stopRaised_ = true;
    raise(SIGINT);
}

} // namespace sim
