// The scope's client: answers the scope's set-up with the viewer's settings, asks a scope
// that was set up before it started for its set-up, sends setting and slider changes, and
// receives frames. One thread polls; any thread may change settings.
#ifndef QUELL_TOOLS_QUELL_SCOPE_SCOPE_CLIENT_H
#define QUELL_TOOLS_QUELL_SCOPE_SCOPE_CLIENT_H

#include "OSCClient.h"
#include "OSCMessage.h"
#include "UdpServer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quellscope {

struct Ports {
    int control = 8675; // the scope listens here
    int client = 8676;  // we listen here for the scope's messages
    int frames = 8677;  // we listen here for frames
};

// What the viewer asks of the scope. Names are the scope's setting names.
struct Settings {
    int frameWidth = 1280;
    int plotMode = 0;
    int triggerMode = 0;
    int triggerChannel = 0;
    int triggerDir = 0;
    float triggerLevel = 0.0f;
    int xOffset = 0;
    int upSampling = 1;
    int downSampling = 1;
    float holdOff = 0.0f;
    int FFTLength = 1024;
    int FFTXAxis = 0;
    int FFTYAxis = 0;

    // Sets one by name from text; false for an unknown name or a value that does not parse.
    bool set(const std::string& name, const std::string& value);
    // Whether `name` is a setting and takes a float.
    static bool known(const std::string& name, bool* isFloat = nullptr);
    // The setting as the OSC message that carries it.
    OSCMessage message(const std::string& name) const;
    // All settings, in the order the scope lists them.
    std::vector<OSCMessage> messages() const;
};

struct Slider {
    int index = 0;
    float min = 0, max = 1, step = 0.01f, value = 0;
    std::string name;
};

struct Frame {
    uint64_t number = 0;
    int channels = 1;
    int points = 0;
    float sampleRate = 0;
    Settings settings;         // as asked when the frame arrived
    std::vector<float> values; // channel after channel
};

class ScopeClient {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onSetup(int /*channels*/, float /*rate*/, int /*sliders*/) {}
        virtual void onSlider(const Slider&) {}
        virtual void onFrame(const Frame&) {}
    };

    // `sampleRate` (0 when unknown) stands for the scope's until its set-up tells its own: a
    // scope set up before the viewer started tells it only when asked, if it answers at all.
    ScopeClient(Ports ports, Settings settings, float sampleRate = 0);
    // Binds both listening ports on 127.0.0.1; false with a message on standard error.
    bool open();
    // Sends every setting and "connected" 1, as the answer to a set-up or unasked; unasked,
    // while no set-up has come, also "/scope-setup-request", which a running scope answers
    // with its set-up.
    void announce(bool asReply);
    // Waits up to timeoutMs for the scope's messages and frames and handles them.
    void poll(int timeoutMs, Listener& listener);

    // Any thread: change one setting (false when unknown or unparsable) or a slider.
    bool change(const std::string& name, const std::string& value);
    void changeSlider(int index, float value);

    Settings settings() const;
    std::vector<Slider> sliders() const;
    int channels() const;
    float sampleRate() const;
    // Whether a set-up has come, from a handshake or as the answer to a request.
    bool hasSetup() const;

private:
    void handleControl(const OSCMessage& message, bool bundled, Listener& listener);
    void handleFrame(const char* data, int size, Listener& listener);
    void send(const OSCMessage& message);

    Ports ports_;
    mutable std::mutex mutex_;
    Settings settings_;
    std::vector<Slider> sliders_;
    int channels_ = 0;
    float sampleRate_ = 0;
    bool hasSetup_ = false;
    uint64_t frameCount_ = 0;
    UdpServer control_;
    UdpServer frames_;
    OSCClient sender_;
    std::vector<char> buffer_;
};

} // namespace quellscope

#endif
