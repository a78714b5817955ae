// The scope's client: set-up answer, settings, sliders and frames over loopback UDP.

#include "ScopeClient.h"

#include "OSCPacket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quellscope {
namespace {

// Holds the client's side of the conversation with a scope: a local copy of its settings, sliders,
// channel count and sample rate, kept in step by messages both ways. open() must succeed before
// poll(), which reads control messages and frames and hands them to the listener. Settings are
// reached by name through one table that parsing, message building and announcing share. One
// non-recursive mutex guards the shared state and the sender, so it is released before any call to
// a method that locks it again and before the listener is called.
constexpr char kLoopback[] = "127.0.0.1";
constexpr int kMaxDatagram = 65536;

// Exactly one of the two member pointers is set in each row, and which one it is decides whether
// the setting is parsed and sent as a float or an int.
struct SettingField {
    const char* name;
    int Settings::* intField;
    float Settings::* floatField;
};

// In the order of the scope's settings table.
const SettingField kFields[] = {
    {"frameWidth", &Settings::frameWidth, nullptr},
    {"plotMode", &Settings::plotMode, nullptr},
    {"triggerMode", &Settings::triggerMode, nullptr},
    {"triggerChannel", &Settings::triggerChannel, nullptr},
    {"triggerDir", &Settings::triggerDir, nullptr},
    {"triggerLevel", nullptr, &Settings::triggerLevel},
    {"xOffset", &Settings::xOffset, nullptr},
    {"upSampling", &Settings::upSampling, nullptr},
    {"downSampling", &Settings::downSampling, nullptr},
    {"holdOff", nullptr, &Settings::holdOff},
    {"FFTLength", &Settings::FFTLength, nullptr},
    {"FFTXAxis", &Settings::FFTXAxis, nullptr},
    {"FFTYAxis", &Settings::FFTYAxis, nullptr},
};

const SettingField* field(const std::string& name) {
    for (const SettingField& f : kFields) {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

} // namespace

// isFloat may be null, and is left untouched when the name is unknown.
bool Settings::known(const std::string& name, bool* isFloat) {
    const SettingField* f = field(name);
    if (f && isFloat)
        *isFloat = f->floatField != nullptr;
    return f != nullptr;
}

// The whole text must be a number: for an int field \"12\" is taken, but \"12x\" and \"1e3\" stop
// at a letter and are refused. On any refusal the field keeps its value. What the number means for
// the setting is not checked here.
bool Settings::set(const std::string& name, const std::string& value) {
    const SettingField* f = field(name);
    if (!f || value.empty())
        return false;
    char* end = nullptr;
    // strtof and strtol set errno on a range error but do not clear it on success, so an old value
    // would refuse a good number.
    errno = 0;
    if (f->floatField) {
        float parsed = std::strtof(value.c_str(), &end);
        if (*end != '\0' || errno != 0)
            return false;
        this->*(f->floatField) = parsed;
    } else {
        long parsed = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || parsed < -2147483647L || parsed > 2147483647L)
            return false;
        this->*(f->intField) = static_cast<int>(parsed);
    }
    return true;
}

// An unknown name still gives a message with its address, but without an argument.
OSCMessage Settings::message(const std::string& name) const {
    const SettingField* f = field(name);
    OSCMessage m(("/scope-settings/" + name).c_str());
    if (f && f->floatField)
        m.addFloat(this->*(f->floatField));
    else if (f)
        m.addInt32(this->*(f->intField));
    return m;
}

std::vector<OSCMessage> Settings::messages() const {
    std::vector<OSCMessage> all;
    for (const SettingField& f : kFields)
        all.push_back(message(f.name));
    return all;
}

ScopeClient::ScopeClient(Ports ports, Settings settings, float sampleRate)
    : ports_(ports), settings_(settings), sampleRate_(sampleRate), buffer_(kMaxDatagram) {}

bool ScopeClient::open() {
    if (control_.init(ports_.client, kLoopback) != 1) {
        std::fprintf(stderr, "quell-scope: cannot listen on 127.0.0.1 port %d\n", ports_.client);
        return false;
    }
    if (frames_.init(ports_.frames, kLoopback) != 1) {
        std::fprintf(stderr, "quell-scope: cannot listen on 127.0.0.1 port %d\n", ports_.frames);
        return false;
    }
    sender_.setup(ports_.control, kLoopback, false);
    return true;
}

// Sends everything in one bundle: the reply marker first if this answers a handshake, then all
// settings, then the connected flag. An unsolicited announcement also asks for the set-up as long
// as none has arrived. settings() and hasSetup() lock the mutex, so the caller must not hold it.
void ScopeClient::announce(bool asReply) {
    tarn::osc::PacketWriter writer(65536);
    writer.beginBundle();
    if (asReply)
        writer.addMessage(OSCMessage("/scope-setup-reply"));
    for (const OSCMessage& m : settings().messages())
        writer.addMessage(m);
    OSCMessage connected("/scope-settings/connected");
    connected.addInt32(1);
    writer.addMessage(connected);
    if (!asReply && !hasSetup())
        writer.addMessage(OSCMessage("/scope-setup-request"));
    writer.endBundle();
    UdpClient out(ports_.control, kLoopback);
    out.send(const_cast<char*>(writer.data()), writer.size());
}

void ScopeClient::send(const OSCMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    sender_.sendMessageNow(message);
}

// The message is built under the same lock as the change, so it carries the value just stored. The
// inner scope ends before send(), which locks the mutex again and would otherwise deadlock. A
// refused value sends nothing.
bool ScopeClient::change(const std::string& name, const std::string& value) {
    OSCMessage message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!settings_.set(name, value))
            return false;
        message = settings_.message(name);
    }
    send(message);
    return true;
}

// The value is sent even when no known slider has this index; then just the local list stays as it
// was.
void ScopeClient::changeSlider(int index, float value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slider& s : sliders_) {
            if (s.index == index)
                s.value = value;
        }
    }
    OSCMessage m("/scope-sliders/value");
    m.addInt32(index).addFloat(value);
    send(m);
}

// This and the getters below return copies, so the caller can use the result without the lock
// while poll() goes on changing the state.
Settings ScopeClient::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

std::vector<Slider> ScopeClient::sliders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sliders_;
}

int ScopeClient::channels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return channels_;
}

float ScopeClient::sampleRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleRate_;
}

bool ScopeClient::hasSetup() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasSetup_;
}

// Handles at most one control packet per call, waiting up to timeoutMs for it, then reads frames
// until none is left. Control goes first, so a set-up that has just arrived already applies to the
// frames read after it. Both sockets share buffer_, so each packet is dealt with before the next
// read.
void ScopeClient::poll(int timeoutMs, Listener& listener) {
    if (control_.waitUntilReady(true, timeoutMs) > 0) {
        int size = control_.read(buffer_.data(), kMaxDatagram, false);
        // An OSC bundle begins with eight bytes, \"#bundle\" and its terminating zero, which the
        // comparison includes. The size test comes first, so that a failed or short read is not
        // compared.
        bool bundled = size >= 8 && std::memcmp(buffer_.data(), "#bundle", 8) == 0;
        struct Collected {
            std::vector<OSCMessage> messages;
        } collected;
        tarn::osc::decodePacket(
            buffer_.data(), size,
            [](const OSCMessage& m, void* user) {
                static_cast<Collected*>(user)->messages.push_back(m);
            },
            &collected);
        for (const OSCMessage& m : collected.messages)
            handleControl(m, bundled, listener);
    }
    for (;;) {
        int size = frames_.read(buffer_.data(), kMaxDatagram, false);
        if (size <= 0)
            break;
        handleFrame(buffer_.data(), size, listener);
    }
}

// A bare "/scope-setup" is a scope's handshake, waiting for the reply; one in a bundle answers
// our request, from a running scope that the reply's settings would only restart.
void ScopeClient::handleControl(const OSCMessage& m, bool bundled, Listener& listener) {
    // The type check comes before the arguments are read; a message with another address or other
    // types is ignored.
    if (std::strcmp(m.address(), "/scope-setup") == 0 && m.hasTypes("ifi")) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channels_ = m.int32Arg(0);
            sampleRate_ = m.floatArg(1);
            hasSetup_ = true;
            if (!bundled)
                sliders_.clear();
        }
        // Outside the locked scope, because announce() takes the mutex itself.
        if (!bundled)
            announce(true);
        listener.onSetup(m.int32Arg(0), m.floatArg(1), m.int32Arg(2));
    } else if (std::strcmp(m.address(), "/scope-slider") == 0 && m.hasTypes("iffffs")) {
        Slider s{m.int32Arg(0), m.floatArg(1), m.floatArg(2),
                 m.floatArg(3), m.floatArg(4), m.stringArg(5)};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bool replaced = false;
            // A slider announced again replaces the entry with its index and keeps its place, so
            // the list gains no duplicates.
            for (Slider& existing : sliders_) {
                if (existing.index == s.index) {
                    existing = s;
                    replaced = true;
                }
            }
            if (!replaced)
                sliders_.push_back(s);
        }
        listener.onSlider(s);
    }
}

// The datagram is bare floats with no header, so the channel count has to be worked out from its
// size. A size that is not a multiple of 4 is dropped without using up a frame number.
void ScopeClient::handleFrame(const char* data, int size, Listener& listener) {
    if (size % 4 != 0)
        return;
    Frame frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frame.number = ++frameCount_;
        frame.settings = settings_;
        frame.sampleRate = sampleRate_;
        int values = size / 4;
        // The set-up's channel count wins if it divides the values evenly. Otherwise the settings
        // decide: frameWidth 1024 with upSampling 2 means 512 points per channel, so 1024 values
        // make 2 channels. If neither fits, all values count as one channel, so the divisor below
        // is at least 1.
        int perChannel = settings_.upSampling > 0 ? settings_.frameWidth / settings_.upSampling : 0;
        if (channels_ > 0 && values % channels_ == 0)
            frame.channels = channels_;
        else if (perChannel > 0 && values % perChannel == 0)
            frame.channels = values / perChannel;
        else
            frame.channels = 1;
        frame.points = values / frame.channels;
    }
    frame.values.resize(static_cast<size_t>(size / 4));
    std::memcpy(frame.values.data(), data, static_cast<size_t>(size));
    listener.onFrame(frame);
}

} // namespace quellscope
