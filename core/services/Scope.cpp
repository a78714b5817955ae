// Oscilloscope back-end: capture on the audio task, trigger search and transform on the
// trigger task, frames out on the send task, buffer rebuilds on the plot-mode task.

#include "Scope.h"

#include "OSCPattern.h"
#include "Tarn.h"

#include <fftw3.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr int kTriggerPriority = 93;
constexpr int kSendPriority = 94;
constexpr int kPlotModePriority = 92;
constexpr unsigned kSendPollUs = 1000;
constexpr unsigned kRebuildWaitUs = 100000;
constexpr unsigned kRebuildPollUs = 1000;
// The trigger task is woken after this many stored frames, plus one.
constexpr int kTriggerBatch = 16;

constexpr int kDefaultFrameWidth = 1280;
constexpr int kDefaultFFTLength = 1024;

// The transform planner is not thread-safe; plans are made off the audio task only.
std::mutex gPlannerLock;

// Hold-off and offset in samples are kept within this (over an hour at 44.1 kHz), so that
// the trigger search's sums of them with frame lengths cannot overflow.
constexpr int kSampleLimit = 1 << 28;

// Ring index arithmetic that stays inside 0..width-1 for any offset.
int wrap(long long index, int width) TARN_NONBLOCKING {
    long long r = index % width;
    return static_cast<int>(r < 0 ? r + width : r);
}

int clampSamples(double samples) TARN_NONBLOCKING {
    if (!(samples == samples))
        return 0;
    if (samples > kSampleLimit)
        return kSampleLimit;
    if (samples < -kSampleLimit)
        return -kSampleLimit;
    return static_cast<int>(samples);
}

bool isPowerOfTwo(int n) TARN_NONBLOCKING {
    return n > 0 && (n & (n - 1)) == 0;
}

// Running a plan made in advance allocates nothing and waits for nothing (the realtime tests
// check it at run time); the library's declaration just does not say so.
void executePlan(void* plan) TARN_NONBLOCKING {
    TARN_UNCHECKED_BEGIN
    fftwf_execute(static_cast<fftwf_plan>(plan));
    TARN_UNCHECKED_END
}

} // namespace

enum class Scope::Setting {
    connected,
    frameWidth,
    plotMode,
    triggerMode,
    triggerChannel,
    triggerDir,
    triggerLevel,
    xOffset,
    upSampling,
    downSampling,
    holdOff,
    FFTLength,
    FFTXAxis,
    FFTYAxis,
};

namespace {
struct SettingAddress {
    const char* address;
    const char* types;
};
// In the order in which a received address is tried against them.
constexpr SettingAddress kSettings[] = {
    {"/scope-settings/connected", "i"},      {"/scope-settings/frameWidth", "i"},
    {"/scope-settings/plotMode", "i"},       {"/scope-settings/triggerMode", "i"},
    {"/scope-settings/triggerChannel", "i"}, {"/scope-settings/triggerDir", "i"},
    {"/scope-settings/triggerLevel", "f"},   {"/scope-settings/xOffset", "i"},
    {"/scope-settings/upSampling", "i"},     {"/scope-settings/downSampling", "i"},
    {"/scope-settings/holdOff", "f"},        {"/scope-settings/FFTLength", "i"},
    {"/scope-settings/FFTXAxis", "i"},       {"/scope-settings/FFTYAxis", "i"},
};
} // namespace

Scope::Scope()
    : sending(false), logging(false), searching(false), resizing(true), numChannels(0),
      sampleRate(0), connected(0), frameWidth(kDefaultFrameWidth), valuesPerFrame(0), plotMode(0),
      triggerMode(0), triggerChannel(0), triggerDir(0), triggerLevel(0.0f), xOffset(0),
      xOffsetSamples(0), upSampling(1), downSampling(1), holdOff(0.0f), sendRequested(false),
      logCount(0), channelWidth(0), downSampleCount(1), holdOffSamples(0), writePointer(0),
      readPointer(0), triggerPointer(0), customTriggerPointer(0), numSliders(0), armed(false),
      collecting(false), holding(false), countdown(0), autoTriggerCount(0), started(false),
      settingUp(true), customTriggered(false), FFTLength(0), requestedFFTLength(kDefaultFFTLength),
      FFTScale(0), FFTLogOffset(0), FFTCounter(0), FFTCollecting(true), window(nullptr),
      FFTXAxis(0), FFTYAxis(0), fftIn(nullptr), fftOut(nullptr), fftPlan(nullptr),
      triggerTaskHandle(nullptr), sendBufferTaskHandle(nullptr), plotModeTaskHandle(nullptr),
      controlPort(kControlPort), clientPort(kClientPort), framePort(kFramePort) {}

Scope::~Scope() {
    dealloc();
}

void Scope::setPorts(int control, int client, int frame) {
    controlPort = control;
    clientPort = client;
    framePort = frame;
}

void Scope::setup(unsigned int channels, float rate, int sliders) {
    numChannels = channels;
    sampleRate = rate;
    numSliders = sliders > 0 ? sliders : 0;

    // The control socket takes datagrams from this machine only. It is read here first;
    // the receive task starts after the handshake, so that the queue has one producer.
    oscServer.bind(controlPort, kLoopback);
    oscClient.setup(clientPort, kLoopback, false);
    dataClient.setServer(kLoopback);
    dataClient.setPort(framePort);

    triggerTaskHandle = Tarn_createAuxiliaryTask(&Scope::triggerTask, kTriggerPriority,
                                                 "scopeTriggerTask", this, false);
    sendBufferTaskHandle = Tarn_createAuxiliaryTask(&Scope::sendBufferTask, kSendPriority,
                                                    "scopeSendBufferTask", this, false);
    plotModeTaskHandle = Tarn_createAuxiliaryTask(&Scope::plotModeTask, kPlotModePriority,
                                                  "scopePlotModeTask", this, false);

    sliderValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(numSliders));
    for (int i = 0; i < numSliders; ++i)
        sliderValues[i].store(0.0f);

    // Started here, off the audio task, which later only wakes them.
    for (AuxiliaryTask task : {triggerTaskHandle, sendBufferTaskHandle, plotModeTaskHandle}) {
        if (task)
            Tarn_startAuxiliaryTask(task);
    }

    runHandshake();
    oscServer.createAuxTasks();
}

void Scope::runHandshake() {
    oscClient.sendMessageNow(oscClient.messageFactory.to("/scope-setup")
                                 .add(static_cast<int>(numChannels))
                                 .add(sampleRate)
                                 .add(numSliders)
                                 .end());
    oscServer.receiveMessageNow(kSetupReplyTimeoutMs);
    bool replied = false;
    while (!replied && oscServer.messageWaiting())
        replied = std::strcmp(oscServer.popMessage().address(), "/scope-setup-reply") == 0;
    if (replied) {
        while (oscServer.messageWaiting())
            parseMessage(oscServer.popMessage());
    }
    settingUp.store(false);
    if (replied && connected != 0)
        start(true);
}

void Scope::start(bool now) {
    if (!now) {
        startOnPlotModeTask();
        return;
    }
    if (started.load() || settingUp.load())
        return;
    setPlotMode();
    beginCapture();
}

void Scope::startOnPlotModeTask() TARN_NONBLOCKING {
    if (started.load() || settingUp.load())
        return;
    // Nothing logs or searches until the plot-mode task has rebuilt the buffers.
    resizing.store(true);
    rebuildRequests.fetch_add(1);
    if (plotModeTaskHandle)
        Tarn_scheduleAuxiliaryTask(plotModeTaskHandle);
    beginCapture();
}

void Scope::beginCapture() TARN_NONBLOCKING {
    started.store(true);
    sendRequested.store(false);
    if (sendBufferTaskHandle)
        Tarn_scheduleAuxiliaryTask(sendBufferTaskHandle);
    logCount = 0;
}

void Scope::stop() TARN_NONBLOCKING {
    started.store(false);
}

// Sets the task's flag unless a rebuild has begun. The rebuild sets `resizing` before it
// reads the flags, and a task sets its flag before it reads `resizing` (all sequentially
// consistent), so one of the two always sees the other.
bool Scope::enter(std::atomic<bool>& flag) TARN_NONBLOCKING {
    flag.store(true);
    if (resizing.load()) {
        flag.store(false);
        return false;
    }
    return true;
}

bool Scope::prelog() TARN_NONBLOCKING {
    while (oscServer.messageWaiting())
        parseMessage(oscServer.popMessage());
    if (!started.load())
        return false;
    int down = downSampling.load();
    if (plotMode.load() != 0 || down < 2)
        return true;
    // The rebuild resets the count from its own task.
    int count = downSampleCount.load(std::memory_order_relaxed);
    if (count < down) {
        downSampleCount.store(count + 1, std::memory_order_relaxed);
        return false;
    }
    downSampleCount.store(1, std::memory_order_relaxed);
    return true;
}

void Scope::log(const float* values) TARN_NONBLOCKING {
    if (!prelog())
        return;
    storeFrame(values, 0.0f, nullptr);
}

void Scope::log(double first, ...) TARN_NONBLOCKING {
    if (!prelog())
        return;
    va_list rest;
    va_start(rest, first);
    storeFrame(nullptr, static_cast<float>(first), &rest);
    va_end(rest);
}

// One value per channel from `values`, or from `first` and the variadic `rest`.
void Scope::storeFrame(const float* values, float first, void* rest) TARN_NONBLOCKING {
    if (!enter(logging))
        return;
    int w = channelWidth;
    int position = writePointer.load(std::memory_order_relaxed);
    float* ring = ringBuffer.data();
    for (unsigned c = 0; c < numChannels; ++c) {
        float value;
        if (values)
            value = values[c];
        else
            value =
                c == 0 ? first : static_cast<float>(va_arg(*static_cast<va_list*>(rest), double));
        ring[c * w + position] = value;
    }
    postlog(0);
    logging.store(false);
}

void Scope::postlog(int) TARN_NONBLOCKING {
    writePointer.store(wrap(writePointer.load(std::memory_order_relaxed) + 1, channelWidth),
                       std::memory_order_release);
    if (logCount++ >= kTriggerBatch) {
        logCount = 0;
        if (triggerTaskHandle)
            Tarn_scheduleAuxiliaryTask(triggerTaskHandle);
    }
}

// Under the audio task's own flag, like logging: a mark made while the rebuild resets the
// trigger state could outlive the reset with a position outside the new ring.
bool Scope::trigger() TARN_NONBLOCKING {
    if (triggerMode.load() != 2 || customTriggered.load() || !armed.load() || !started.load())
        return false;
    if (!enter(logging))
        return false;
    customTriggerPointer.store(
        wrap(static_cast<long long>(writePointer.load()) - xOffset.load(), channelWidth));
    customTriggered.store(true);
    logging.store(false);
    return true;
}

bool Scope::triggered() TARN_NONBLOCKING {
    int mode = triggerMode.load();
    if (mode == 2)
        return customTriggered.load() && readPointer == customTriggerPointer.load();
    if (mode != 0 && mode != 1)
        return false;
    int w = channelWidth;
    const float* channel = ringBuffer.data() + triggerChannel.load() * w;
    float previous = channel[wrap(readPointer - 1, w)];
    float current = channel[readPointer];
    float level = triggerLevel.load();
    if (triggerDir.load() == 0)
        return previous < level && current >= level;
    return previous > level && current <= level;
}

void Scope::triggerTask(void* scope) {
    auto* self = static_cast<Scope*>(scope);
    if (!self->enter(self->searching))
        return;
    int mode = self->plotMode.load();
    if (mode == 0)
        self->triggerTimeDomain();
    else if (mode == 1)
        self->triggerFFT();
    self->searching.store(false);
}

void Scope::triggerHere() TARN_NONBLOCKING {
    int fl = valuesPerFrame;
    int offset = xOffsetSamples.load();
    armed.store(false);
    collecting = true;
    triggerPointer = wrap(readPointer - offset, channelWidth);
    countdown = static_cast<int>(static_cast<float>(fl) * 0.5f - static_cast<float>(offset));
    autoTriggerCount = 0;
}

void Scope::copyFrame() TARN_NONBLOCKING {
    int fl = valuesPerFrame;
    int w = channelWidth;
    int start = wrap(triggerPointer - static_cast<int>(static_cast<float>(fl) * 0.5f), w);
    const float* ring = ringBuffer.data();
    float* frame = frameBuffer.data();
    for (unsigned c = 0; c < numChannels; ++c) {
        const float* channel = ring + c * w;
        float* out = frame + c * fl;
        for (int i = 0; i < fl; ++i)
            out[i] = channel[(start + i) % w];
    }
}

void Scope::triggerTimeDomain() TARN_NONBLOCKING {
    int w = channelWidth;
    int fl = valuesPerFrame;
    int end = writePointer.load(std::memory_order_acquire);
    while (readPointer != end) {
        float holdLength =
            static_cast<float>(fl) * 0.5f + static_cast<float>(holdOffSamples.load());
        if (armed.load()) {
            if (triggered())
                triggerHere();
            else if (triggerMode.load() == 0 && autoTriggerCount++ > fl + holdOffSamples.load())
                triggerHere();
        } else if (collecting) {
            if (--countdown <= 0) {
                // A frame still waiting for the send task is not overwritten under it;
                // this one is dropped instead.
                if (!sendRequested.load()) {
                    copyFrame();
                    sendRequested.store(true);
                }
                collecting = false;
                holding = true;
                countdown = static_cast<int>(holdLength);
                end = writePointer.load(std::memory_order_acquire);
            }
        } else if (holding) {
            if (countdown-- < 2) {
                holding = false;
                armed.store(true);
                customTriggered.store(false);
            } else if (static_cast<float>(countdown) > holdLength) {
                countdown = static_cast<int>(holdLength);
            }
        }
        readPointer = wrap(readPointer + 1, w);
    }
}

void Scope::triggerFFT() TARN_NONBLOCKING {
    int w = channelWidth;
    int end = writePointer.load(std::memory_order_acquire);
    while (readPointer != end) {
        int count = FFTCounter++;
        if (FFTCollecting) {
            if (count >= FFTLength) {
                FFTCollecting = false;
                doFFT();
                end = writePointer.load(std::memory_order_acquire);
            }
        } else if (count >= FFTLength + holdOffSamples.load()) {
            FFTCounter = 0;
            FFTCollecting = true;
        }
        readPointer = wrap(readPointer + 1, w);
    }
}

void Scope::doFFT() TARN_NONBLOCKING {
    // Nothing while rebuilding, nor while the last spectrum still waits for the send task.
    if (resizing.load() || fftPlan == nullptr || sendRequested.load())
        return;
    const int n = FFTLength;
    const int fl = valuesPerFrame;
    const int w = channelWidth;
    const int half = n / 2;
    const float ratio = static_cast<float>(half) /
                        (static_cast<float>(downSampling.load()) * static_cast<float>(fl));
    const float k = std::log(static_cast<float>(fl)) / static_cast<float>(fl);
    const int xAxis = FFTXAxis.load();
    const int yAxis = FFTYAxis.load();
    auto* in = static_cast<fftwf_complex*>(fftIn);
    auto* out = static_cast<fftwf_complex*>(fftOut);

    auto power = [&](int b)
                     TARN_NONBLOCKING { return out[b][0] * out[b][0] + out[b][1] * out[b][1]; };
    auto convert = [&](float m) TARN_NONBLOCKING {
        return yAxis == 0 ? FFTScale * std::sqrt(m) : 10.0f * std::log10(m) + FFTLogOffset;
    };

    for (unsigned c = 0; c < numChannels; ++c) {
        const float* channel = ringBuffer.data() + c * w;
        for (int i = 0; i < n; ++i) {
            in[i][0] = channel[wrap(readPointer - n + i, w)] * window[i];
            in[i][1] = 0.0f;
        }
        executePlan(fftPlan);
        float* frame = frameBuffer.data() + c * fl;
        for (int x = 0; x < fl; ++x) {
            float fx = static_cast<float>(x);
            if (ratio < 1.0f) {
                float p = xAxis == 0 ? ratio * fx : ratio * std::exp(k * fx);
                int b = static_cast<int>(p);
                float vb = convert(power(b));
                float vNext = convert(power(b + 1));
                frame[x] = vb + (p - static_cast<float>(b)) * (vNext - vb);
            } else {
                int lo, hi;
                if (xAxis == 0) {
                    lo = static_cast<int>(ratio * fx - ratio * 0.5f) + 1;
                    hi = static_cast<int>(ratio * fx + ratio * 0.5f);
                } else {
                    lo = static_cast<int>(ratio * std::exp(k * (fx - 0.5f)));
                    hi = static_cast<int>(ratio * std::exp(k * (fx + 0.5f)));
                }
                if (hi > half)
                    hi = half;
                if (lo < 0)
                    lo = 0;
                float largest = 0.0f;
                for (int b = lo; b <= hi; ++b) {
                    float m = power(b);
                    if (m > largest)
                        largest = m;
                }
                frame[x] = convert(largest);
            }
        }
    }
    sendRequested.store(true);
}

void Scope::sendBufferTask(void* scope) {
    auto* self = static_cast<Scope*>(scope);
    // The loop outlives a stop, so that a start right after one never finds it ending and
    // loses its wake-up; while stopped it only polls.
    while (!Tarn_shouldStop()) {
        if (self->started.load() && self->sendRequested.load()) {
            self->sendBuffer();
            self->sendRequested.store(false);
        }
        usleep(kSendPollUs);
    }
}

void Scope::sendBuffer() {
    if (!enter(sending))
        return;
    dataClient.send(frameBuffer.data(), static_cast<int>(frameBuffer.size() * sizeof(float)));
    sending.store(false);
}

void Scope::scheduleSendBufferTask() TARN_NONBLOCKING {
    sendRequested.store(true);
}

// The task stays in its loop after the first wake-up and rebuilds whenever a start asked for
// it since the last rebuild: a wake-up that found it still busy with an earlier rebuild would
// otherwise be lost, leaving `resizing` set and the scope stalled.
void Scope::plotModeTask(void* scope) {
    auto* self = static_cast<Scope*>(scope);
    while (!Tarn_shouldStop()) {
        unsigned wanted = self->rebuildRequests.load();
        if (wanted != self->rebuildsDone) {
            self->rebuildsDone = wanted;
            self->setPlotMode();
        } else {
            usleep(kRebuildPollUs);
        }
    }
}

void Scope::setPlotMode() {
    if (settingUp.load())
        return;
    resizing.store(true);
    while (!Tarn_shouldStop() && (logging.load() || sending.load() || searching.load()))
        usleep(kRebuildWaitUs);

    FFTLength = requestedFFTLength.load();
    FFTScale = 2.0f / static_cast<float>(FFTLength);
    FFTLogOffset = 20.0f * std::log10(FFTScale);
    valuesPerFrame = frameWidth.load() / upSampling.load();
    int mode = plotMode.load();
    // The spectrum's ring holds two transform lengths, so that the audio task never writes
    // into the window the trigger task is reading.
    channelWidth = mode != 0 ? 2 * FFTLength : 4 * valuesPerFrame;
    ringBuffer.resize(static_cast<size_t>(channelWidth) * numChannels);
    frameBuffer.resize(static_cast<size_t>(valuesPerFrame) * numChannels);

    triggerPointer = 0;
    armed.store(true);
    collecting = false;
    holding = false;
    countdown = 0;
    downSampleCount.store(1, std::memory_order_relaxed);
    autoTriggerCount = 0;
    customTriggered.store(false);
    // The ring may have shrunk: both positions start again inside it.
    writePointer.store(0);
    readPointer = 0;
    sendRequested.store(false);

    if (mode == 1)
        buildFFT(FFTLength);
    resizing.store(false);
}

void Scope::buildFFT(int length) {
    dealloc();
    std::lock_guard<std::mutex> planner(gPlannerLock);
    auto* in = fftwf_alloc_complex(static_cast<size_t>(length));
    auto* out = fftwf_alloc_complex(static_cast<size_t>(length));
    fftIn = in;
    fftOut = out;
    fftPlan = fftwf_plan_dft_1d(length, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    window = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<size_t>(length)));
    double span = static_cast<double>(static_cast<float>(length - 1));
    for (int i = 0; i < length; ++i) {
        float phase = static_cast<float>(static_cast<double>(i) * 2.0 * M_PI / span);
        window[i] = (1.0f - std::cos(phase)) * 0.5f * 2.0f;
    }
    FFTCounter = 0;
    FFTCollecting = true;
}

void Scope::dealloc() {
    std::lock_guard<std::mutex> planner(gPlannerLock);
    if (fftPlan)
        fftwf_destroy_plan(static_cast<fftwf_plan>(fftPlan));
    fftwf_free(fftIn);
    fftwf_free(fftOut);
    fftwf_free(window);
    fftPlan = nullptr;
    fftIn = nullptr;
    fftOut = nullptr;
    window = nullptr;
}

void Scope::setXParams() TARN_NONBLOCKING {
    int mode = plotMode.load();
    double samplesPerMs =
        static_cast<double>(sampleRate) * 0.001 * static_cast<double>(holdOff.load());
    if (mode == 0)
        holdOffSamples.store(clampSamples(samplesPerMs / downSampling.load()));
    else if (mode == 1)
        holdOffSamples.store(clampSamples(samplesPerMs * upSampling.load()));
    xOffsetSamples.store(clampSamples(xOffset.load() / upSampling.load()));
}

bool Scope::frameWidthFits(int width, int up) const TARN_NONBLOCKING {
    if (up < 1 || width < up)
        return false;
    long long bytes = static_cast<long long>(width / up) * numChannels * sizeof(float);
    return bytes <= kMaxFrameBytes;
}

void Scope::parseMessage(const OSCMessage& message) TARN_NONBLOCKING {
    const char* address = message.address();
    if (tarn::osc::patternMatchesPrefix(address, "/scope-settings/")) {
        for (size_t i = 0; i < sizeof(kSettings) / sizeof(kSettings[0]); ++i) {
            if (tarn::osc::patternMatches(address, kSettings[i].address) &&
                message.hasTypes(kSettings[i].types)) {
                applySetting(static_cast<Setting>(i), message);
                return;
            }
        }
        return;
    }
    if (tarn::osc::patternMatchesPrefix(address, "/scope-sliders/")) {
        if (tarn::osc::patternMatches(address, "/scope-sliders/value") && message.hasTypes("if")) {
            int index = message.int32Arg(0);
            if (index >= 0 && index < numSliders)
                sliderValues[index].store(message.floatArg(1));
        }
    }
}

void Scope::applySetting(Setting setting, const OSCMessage& message) TARN_NONBLOCKING {
    int value = message.int32Arg(0);
    switch (setting) {
    case Setting::connected:
        if (value == 1 && connected == 0)
            startOnPlotModeTask();
        else if (value == 0 && connected == 1)
            stop();
        connected = value;
        break;
    case Setting::frameWidth:
        if (!frameWidthFits(value, upSampling.load()))
            break;
        stop();
        frameWidth.store(value);
        startOnPlotModeTask();
        break;
    case Setting::plotMode:
        stop();
        plotMode.store(value);
        setXParams();
        startOnPlotModeTask();
        break;
    case Setting::triggerMode:
        triggerMode.store(value);
        break;
    case Setting::triggerChannel:
        if (value >= 0 && static_cast<unsigned>(value) < numChannels)
            triggerChannel.store(value);
        break;
    case Setting::triggerDir:
        triggerDir.store(value);
        break;
    case Setting::triggerLevel:
        triggerLevel.store(message.floatArg(0));
        break;
    case Setting::xOffset:
        xOffset.store(value);
        setXParams();
        break;
    case Setting::upSampling:
        if (!frameWidthFits(frameWidth.load(), value))
            break;
        stop();
        upSampling.store(value);
        setXParams();
        startOnPlotModeTask();
        break;
    case Setting::downSampling:
        if (value < 1)
            break;
        downSampling.store(value);
        setXParams();
        break;
    case Setting::holdOff:
        holdOff.store(message.floatArg(0));
        setXParams();
        break;
    case Setting::FFTLength:
        if (!isPowerOfTwo(value) || value < kMinFFTLength || value > kMaxFFTLength)
            break;
        stop();
        requestedFFTLength.store(value);
        startOnPlotModeTask();
        break;
    case Setting::FFTXAxis:
        FFTXAxis.store(value);
        break;
    case Setting::FFTYAxis:
        FFTYAxis.store(value);
        break;
    }
}

void Scope::setSlider(int index, float min, float max, float step, float value, const char* name) {
    if (index < 0 || index >= numSliders)
        return;
    sliderValues[index].store(value);
    oscClient.sendMessageNow(oscClient.messageFactory.to("/scope-slider")
                                 .add(index)
                                 .add(min)
                                 .add(max)
                                 .add(step)
                                 .add(value)
                                 .add(name ? name : "")
                                 .end());
}

float Scope::getSliderValue(int index) TARN_NONBLOCKING {
    if (index < 0 || index >= numSliders)
        return 0.0f;
    return sliderValues[index].load();
}
