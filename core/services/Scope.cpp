// The scope joined from its parts: settings applied on the audio task, captures built on the
// rebuild task and handed over, the search on the trigger task, frames out on the send task.

#include "Scope.h"

#include "AuxiliaryTask.h"
#include "OSCClient.h"
#include "OSCPattern.h"
#include "OSCServer.h"
#include "ScopeCapture.h"
#include "ScopeHandOver.h"
#include "ScopePorts.h"
#include "ScopeSender.h"
#include "ScopeSettings.h"
#include "ScopeSetupAnswer.h"
#include "SpscRing.h"
#include "Tarn.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <unistd.h>

using tarn::scope::CaptureHandOver;
using tarn::scope::CaptureShape;
using tarn::scope::ScopeCapture;
using tarn::scope::ScopeSettings;
using tarn::scope::SettingChange;

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kSetupReplyTimeoutMs = 1000;
constexpr int kTriggerPriority = 93;
constexpr int kSendPriority = 94;
constexpr int kRebuildPriority = 92;
constexpr unsigned kPollUs = 1000;
// The trigger task is woken after this many stored frames, plus one.
constexpr int kTriggerBatch = 16;
// Requests and settings waiting for a task that has not yet taken the earlier ones.
constexpr size_t kPending = 8;

} // namespace

struct Scope::Parts {
    OSCServer server;
    OSCClient client;
    tarn::scope::ScopeSender sender;
    tarn::scope::ScopeSetupAnswer setupAnswer;
    tarn::scope::ScopeFormat format;
    int numSliders = 0;
    std::unique_ptr<std::atomic<float>[]> sliders;
    // Chosen by the effect with setPorts; else the defaults at setup.
    std::optional<tarn::scope::ScopePorts> chosenPorts;
    AuxiliaryTask triggerTask = nullptr;
    AuxiliaryTask sendTask = nullptr;
    AuxiliaryTask rebuildTask = nullptr;

    std::atomic<bool> started{false};

    // The audio task's (setup's, before audio runs).
    OSCMessage incoming; // a message may take 16 KB: kept off the audio task's stack
    bool settingUp = true;
    ScopeSettings settings;
    // The capture logged into: the one the last start asked for, once it has arrived.
    ScopeCapture* capture = nullptr;
    unsigned requested = 0;
    bool requestWaiting = false;  // the last start's request found the ring full
    bool settingsWaiting = false; // a change the trigger task has not been given yet
    int downSampleCount = 1;
    int logCount = 0;

    tarn::SpscRing<CaptureShape> requests{kPending};      // audio -> rebuild
    tarn::SpscRing<ScopeSettings> liveSettings{kPending}; // audio -> trigger
    CaptureHandOver handOver;

    // The trigger task's.
    ScopeSettings triggerSettings;

    void setup(unsigned channels, float rate, int sliderCount);
    OSCMessage setupMessage() const;
    void runHandshake();
    void start(bool now);
    void requestCapture() TARN_NONBLOCKING;
    void beginCapture() TARN_NONBLOCKING;
    void takeCapture() TARN_NONBLOCKING;
    void offerSettings() TARN_NONBLOCKING;
    bool prelog() TARN_NONBLOCKING;
    void storeFrame(const float* values, float first, va_list* rest) TARN_NONBLOCKING;
    void postlog() TARN_NONBLOCKING;
    bool trigger() TARN_NONBLOCKING;
    void parseMessage(const OSCMessage& message) TARN_NONBLOCKING;
    void askForSetup() TARN_NONBLOCKING;
    void applySettingChange(SettingChange change) TARN_NONBLOCKING;

    static void triggerTaskBody(void* parts);
    static void sendTaskBody(void* parts);
    static void rebuildTaskBody(void* parts);
};

void Scope::Parts::setup(unsigned channels, float rate, int sliderCount) {
    format = {channels, rate};
    numSliders = sliderCount > 0 ? sliderCount : 0;

    // The control socket takes datagrams from this machine only. It is read here first;
    // the receive task starts after the handshake, so that the queue has one producer.
    const tarn::scope::ScopePorts ports = chosenPorts.value_or(tarn::scope::defaultPorts());
    server.bind(ports.control, kLoopback);
    client.setup(ports.client, kLoopback, false);
    sender.setup(ports.frame);
    setupAnswer.prepare(ports.client, setupMessage());

    triggerTask = Tarn_createAuxiliaryTask(&Parts::triggerTaskBody, kTriggerPriority,
                                           "scopeTriggerTask", this, false);
    sendTask = Tarn_createAuxiliaryTask(&Parts::sendTaskBody, kSendPriority, "scopeSendBufferTask",
                                        this, false);
    rebuildTask = Tarn_createAuxiliaryTask(&Parts::rebuildTaskBody, kRebuildPriority,
                                           "scopePlotModeTask", this, false);

    sliders = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(numSliders));
    for (int i = 0; i < numSliders; ++i)
        sliders[i].store(0.0f);

    // Started here, off the audio task, which later only wakes them.
    for (AuxiliaryTask task : {triggerTask, sendTask, rebuildTask}) {
        if (task)
            Tarn_startAuxiliaryTask(task);
    }

    runHandshake();
    server.createAuxTasks();
}

OSCMessage Scope::Parts::setupMessage() const {
    OSCMessage message("/scope-setup");
    message.addInt32(static_cast<int>(format.channels))
        .addFloat(format.sampleRate)
        .addInt32(numSliders);
    return message;
}

void Scope::Parts::runHandshake() {
    client.sendMessageNow(setupMessage());
    server.receiveMessageNow(kSetupReplyTimeoutMs);
    bool replied = false;
    while (!replied && server.popMessage(incoming))
        replied = std::strcmp(incoming.address(), "/scope-setup-reply") == 0;
    if (replied) {
        while (server.popMessage(incoming))
            parseMessage(incoming);
    }
    settingUp = false;
    if (replied && settings.connected != 0)
        start(true);
}

void Scope::Parts::start(bool now) {
    if (!now) {
        requestCapture();
        return;
    }
    if (started.load() || settingUp)
        return;
    capture = nullptr;
    handOver.publish(std::make_unique<ScopeCapture>(
        tarn::scope::shapeFor(settings, format.channels, ++requested)));
    takeCapture();
    beginCapture();
}

// start(false): the rebuild task builds the capture; nothing is logged until it arrives.
void Scope::Parts::requestCapture() TARN_NONBLOCKING {
    if (started.load() || settingUp)
        return;
    capture = nullptr;
    ++requested;
    requestWaiting = true;
    takeCapture();
    beginCapture();
}

void Scope::Parts::beginCapture() TARN_NONBLOCKING {
    started.store(true);
    if (sendTask)
        Tarn_scheduleAuxiliaryTask(sendTask);
    logCount = 0;
}

// Sends a request that found the ring full, and takes the capture asked for once it is built.
void Scope::Parts::takeCapture() TARN_NONBLOCKING {
    if (requestWaiting &&
        requests.tryPush(tarn::scope::shapeFor(settings, format.channels, requested))) {
        requestWaiting = false;
        if (rebuildTask)
            Tarn_scheduleAuxiliaryTask(rebuildTask);
    }
    ScopeCapture* newest = handOver.adoptOnAudio();
    if (!capture && newest && newest->shape().request == requested) {
        capture = newest;
        downSampleCount = 1;
    }
}

void Scope::Parts::offerSettings() TARN_NONBLOCKING {
    if (settingsWaiting && liveSettings.tryPush(settings))
        settingsWaiting = false;
}

bool Scope::Parts::prelog() TARN_NONBLOCKING {
    while (server.popMessage(incoming))
        parseMessage(incoming);
    takeCapture();
    offerSettings();
    if (!started.load())
        return false;
    return tarn::scope::storesFrame(downSampleCount, settings.plotMode, settings.downSampling);
}

// One value per channel from `values`, or from `first` and the variadic `rest`.
void Scope::Parts::storeFrame(const float* values, float first, va_list* rest) TARN_NONBLOCKING {
    if (!capture)
        return;
    for (unsigned c = 0; c < format.channels; ++c) {
        float value;
        if (values)
            value = values[c];
        else
            value = c == 0 ? first : static_cast<float>(va_arg(*rest, double));
        capture->write(c, value);
    }
    postlog();
}

void Scope::Parts::postlog() TARN_NONBLOCKING {
    if (!capture)
        return;
    capture->advance();
    if (logCount++ >= kTriggerBatch) {
        logCount = 0;
        if (triggerTask)
            Tarn_scheduleAuxiliaryTask(triggerTask);
    }
}

bool Scope::Parts::trigger() TARN_NONBLOCKING {
    if (settings.triggerMode != 2 || !started.load() || !capture)
        return false;
    return capture->mark(tarn::scope::wrapIndex(
        static_cast<long long>(capture->writeIndex()) - settings.xOffset, capture->width()));
}

void Scope::Parts::parseMessage(const OSCMessage& message) TARN_NONBLOCKING {
    const char* address = message.address();
    if (tarn::osc::patternMatchesPrefix(address, "/scope-settings/")) {
        applySettingChange(tarn::scope::applySetting(settings, message, format));
        return;
    }
    if (tarn::osc::patternMatches(address, "/scope-setup-request")) {
        askForSetup();
        return;
    }
    if (tarn::osc::patternMatchesPrefix(address, "/scope-sliders/")) {
        if (tarn::osc::patternMatches(address, "/scope-sliders/value") && message.hasTypes("if")) {
            int index = message.int32Arg(0);
            if (index >= 0 && index < numSliders)
                sliders[index].store(message.floatArg(1));
        }
    }
}

// A client that started after the handshake asks for the set-up; the rebuild task answers.
void Scope::Parts::askForSetup() TARN_NONBLOCKING {
    setupAnswer.ask();
    if (rebuildTask)
        Tarn_scheduleAuxiliaryTask(rebuildTask);
}

void Scope::Parts::applySettingChange(SettingChange change) TARN_NONBLOCKING {
    if (change == SettingChange::ignored)
        return;
    settingsWaiting = true;
    offerSettings();
    switch (change) {
    case SettingChange::restart:
        started.store(false);
        requestCapture();
        break;
    case SettingChange::connect:
        requestCapture();
        break;
    case SettingChange::disconnect:
        started.store(false);
        break;
    case SettingChange::stored:
    case SettingChange::ignored:
        break;
    }
}

void Scope::Parts::triggerTaskBody(void* argument) {
    auto* parts = static_cast<Parts*>(argument);
    while (parts->liveSettings.tryPop(parts->triggerSettings)) {
    }
    if (ScopeCapture* capture = parts->handOver.adoptOnTrigger())
        capture->search(parts->triggerSettings);
}

// The loop outlives a stop, so that a start right after one never finds it ending and loses
// its wake-up; while stopped it only polls.
void Scope::Parts::sendTaskBody(void* argument) {
    auto* parts = static_cast<Parts*>(argument);
    while (!Tarn_shouldStop()) {
        ScopeCapture* capture = parts->handOver.adoptOnSend();
        if (capture && parts->started.load())
            parts->sender.sendFinished(*capture);
        usleep(kPollUs);
    }
}

// From its first wake-up until the stop flag, answers a client's request for the set-up,
// builds a capture for the newest request and frees the captures every task has left. Waking
// it while it runs is lost, so it polls.
void Scope::Parts::rebuildTaskBody(void* argument) {
    auto* parts = static_cast<Parts*>(argument);
    while (!Tarn_shouldStop()) {
        parts->setupAnswer.answerIfAsked();
        parts->handOver.collect();
        CaptureShape shape;
        bool asked = false;
        while (parts->requests.tryPop(shape))
            asked = true;
        if (asked)
            parts->handOver.publish(std::make_unique<ScopeCapture>(shape));
        else
            usleep(kPollUs);
    }
}

Scope::Scope() : parts(std::make_unique<Parts>()) {}

Scope::~Scope() = default;

void Scope::setPorts(int control, int client, int frame) {
    parts->chosenPorts = tarn::scope::ScopePorts{control, client, frame};
}

void Scope::setup(unsigned int numChannels, float sampleRate, int numSliders) {
    parts->setup(numChannels, sampleRate, numSliders);
}

void Scope::start(bool now) {
    parts->start(now);
}

void Scope::stop() TARN_NONBLOCKING {
    parts->started.store(false);
}

bool Scope::prelog() TARN_NONBLOCKING {
    return parts->prelog();
}

void Scope::log(const float* values) TARN_NONBLOCKING {
    if (parts->prelog())
        parts->storeFrame(values, 0.0f, nullptr);
}

void Scope::log(double first, ...) TARN_NONBLOCKING {
    if (!parts->prelog())
        return;
    va_list rest;
    va_start(rest, first);
    parts->storeFrame(nullptr, static_cast<float>(first), &rest);
    va_end(rest);
}

void Scope::postlog(int) TARN_NONBLOCKING {
    parts->postlog();
}

bool Scope::trigger() TARN_NONBLOCKING {
    return parts->trigger();
}

void Scope::parseMessage(const OSCMessage& message) TARN_NONBLOCKING {
    parts->parseMessage(message);
}

void Scope::setSlider(int index, float min, float max, float step, float value, const char* name) {
    if (index < 0 || index >= parts->numSliders)
        return;
    parts->sliders[index].store(value);
    parts->client.sendMessageNow(parts->client.messageFactory.to("/scope-slider")
                                     .add(index)
                                     .add(min)
                                     .add(max)
                                     .add(step)
                                     .add(value)
                                     .add(name ? name : "")
                                     .end());
}

float Scope::getSliderValue(int index) TARN_NONBLOCKING {
    if (index < 0 || index >= parts->numSliders)
        return 0.0f;
    return parts->sliders[index].load();
}

bool Scope::isStarted() const TARN_NONBLOCKING {
    return parts->started.load();
}
