/* Oscilloscope back-end: an effect logs one value per channel per frame from its audio
 * callback; auxiliary tasks find trigger points (time domain) or compute magnitude spectra
 * (FFT), and send finished frames to a display client on this machine.
 *
 * Endpoints, all on loopback: control messages (OSC) arrive on port 8675, which is bound to
 * 127.0.0.1 only; replies go to 127.0.0.1:8676; frames go as raw datagrams to
 * 127.0.0.1:8677: numChannels x valuesPerFrame 32-bit floats in host byte order, channel 0
 * first, no header. `setPorts` changes the three ports before `setup`.
 *
 * Typical use: `setup(channels, rate, sliders)` in the effect's setup (blocks up to 1 s for
 * the client's answer), then `log(...)` once per frame from render. Settings from the client
 * take effect on the audio task at the start of `log`.
 *
 * Defaults, so that a scope started before the client's settings arrive is safe: frame
 * width 1280 points, time domain, auto trigger on channel 0, rising, level 0, no offset, no
 * hold-off, up- and down-sampling 1, FFT length 1024, linear axes.
 *
 * Settings that could not work are refused and the previous value kept: a frame width below
 * the up-sampling factor (or whose frame would not fit one UDP datagram), up- or
 * down-sampling below 1, an FFT length that is not a power of two from 16 to 65536, and a
 * trigger channel outside the channels. Hold-off and offset in samples are held within
 * 2^28 either way.
 *
 * Threads: the audio task runs log/prelog/postlog/trigger and applies settings; the trigger
 * task (93) searches and transforms; the send task (94) sends; the plot-mode task (92)
 * rebuilds the buffers. The audio, trigger and send tasks each raise a flag of their own
 * around their use of the buffers and give way while `resizing` is set; the rebuild sets
 * `resizing` and waits until all three flags are clear.
 */
#ifndef TARN_SCOPE_H
#define TARN_SCOPE_H

#include "AuxiliaryTask.h"
#include "OSCClient.h"
#include "OSCMessage.h"
#include "OSCServer.h"
#include "RealtimeSafe.h"
#include "UdpClient.h"

#include <atomic>
#include <memory>
#include <vector>

struct ScopeProbe;

class Scope {
public:
    static constexpr int kControlPort = 8675;
    static constexpr int kClientPort = 8676;
    static constexpr int kFramePort = 8677;
    static constexpr int kSetupReplyTimeoutMs = 1000;
    static constexpr int kMinFFTLength = 16;
    static constexpr int kMaxFFTLength = 65536;
    /* The largest frame that travels as one UDP datagram over IPv4. */
    static constexpr int kMaxFrameBytes = 65507;

    Scope();
    /* Releases the buffers and endpoints; does not stop the tasks (the runtime does). */
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    /* Main thread, before setup: the control, client and frame ports. */
    void setPorts(int controlPort, int clientPort, int framePort);
    /* Main thread, before audio: binds the endpoints, creates the tasks and runs the set-up
     * handshake (up to 1 s). Starts the scope when the client reported itself connected. */
    void setup(unsigned int numChannels, float sampleRate, int numSliders = 0);
    /* Rebuilds the buffers (at once when `now`, else on the plot-mode task) and starts
     * capture; nothing while started or during setup. Only start(false) is for the audio
     * task: start(true) allocates. */
    void start(bool now = false);
    void stop() TARN_NONBLOCKING;

    /* Audio task: logs one frame, numChannels values. */
    void log(const float* values) TARN_NONBLOCKING;
    /* Audio task: the same with numChannels values as arguments (each passed as a
     * floating-point value; the first is declared double because a variadic function's
     * last named parameter must not be one that promotes). */
    void log(double first, ...) TARN_NONBLOCKING;
    /* Audio task: applies queued settings; whether this frame is to be stored. */
    bool prelog() TARN_NONBLOCKING;
    /* Audio task: advances the write position; wakes the trigger task every 17 frames. */
    void postlog(int unused = 0) TARN_NONBLOCKING;
    /* Audio task, custom trigger mode: marks the current write position (less the offset)
     * as the next trigger point. False, changing nothing, outside custom mode, unless
     * armed, when stopped, while a marked point is unused, or while the buffers are
     * rebuilt. */
    bool trigger() TARN_NONBLOCKING;
    /* Whether the sample at the read position is a trigger point now. */
    bool triggered() TARN_NONBLOCKING;

    /* Trigger task. */
    static void triggerTask(void* scope);
    void triggerTimeDomain() TARN_NONBLOCKING;
    void triggerFFT() TARN_NONBLOCKING;
    void doFFT() TARN_NONBLOCKING;

    /* Send task: sends requested frames while the stop flag is clear. */
    static void sendBufferTask(void* scope);
    /* Calling task: sends the frame now (not while the buffers are rebuilt). */
    void sendBuffer();
    void scheduleSendBufferTask() TARN_NONBLOCKING;

    /* Plot-mode task: from its first wake-up until the stop flag, rebuilds the buffers
     * whenever a start has asked for it. */
    static void plotModeTask(void* scope);
    /* Plot-mode task (or start(true)): rebuilds the buffers for the current settings. */
    void setPlotMode();
    void setXParams() TARN_NONBLOCKING;
    /* Releases the transform's buffers and plan. */
    void dealloc();

    /* Audio task (or the handshake): applies one control message. */
    void parseMessage(const OSCMessage& message) TARN_NONBLOCKING;

    /* Effect's code, not the audio task (it sends): stores the value of slider `index` and
     * tells the client its range, step, value and name. An index outside the table is
     * ignored. */
    void setSlider(int index, float min, float max, float step, float value, const char* name);
    /* Any thread: slider `index`'s value; 0 for an index outside the table. */
    float getSliderValue(int index) TARN_NONBLOCKING;

    bool isStarted() const TARN_NONBLOCKING { return started.load(); }

private:
    friend struct ScopeProbe;

    enum class Setting;
    /* Audio task: start(false), the rebuild left to the plot-mode task. */
    void startOnPlotModeTask() TARN_NONBLOCKING;
    void beginCapture() TARN_NONBLOCKING;
    void applySetting(Setting setting, const OSCMessage& message) TARN_NONBLOCKING;
    bool enter(std::atomic<bool>& flag) TARN_NONBLOCKING;
    void storeFrame(const float* values, float first, void* rest) TARN_NONBLOCKING;
    void triggerHere() TARN_NONBLOCKING;
    void copyFrame() TARN_NONBLOCKING;
    bool frameWidthFits(int width, int up) const TARN_NONBLOCKING;
    void runHandshake();
    void buildFFT(int length);

    OSCServer oscServer;
    OSCClient oscClient;
    UdpClient dataClient;

    // Each task's own flag: set while it uses the buffers.
    std::atomic<bool> sending;   // send task
    std::atomic<bool> logging;   // audio task
    std::atomic<bool> searching; // trigger task (search, copy and transform)
    std::atomic<bool> resizing;

    unsigned int numChannels;
    float sampleRate;
    int connected;
    std::atomic<int> frameWidth;
    int valuesPerFrame;
    std::atomic<int> plotMode;
    std::atomic<int> triggerMode;
    std::atomic<int> triggerChannel;
    std::atomic<int> triggerDir;
    std::atomic<float> triggerLevel;
    std::atomic<int> xOffset;
    std::atomic<int> xOffsetSamples;
    std::atomic<int> upSampling;
    std::atomic<int> downSampling;
    std::atomic<float> holdOff;
    std::atomic<bool> sendRequested;
    int logCount;
    int channelWidth;
    std::atomic<int> downSampleCount;
    std::atomic<int> holdOffSamples;
    std::vector<float> ringBuffer;
    std::vector<float> frameBuffer;
    std::atomic<int> writePointer;
    int readPointer;
    int triggerPointer;
    std::atomic<int> customTriggerPointer;
    int numSliders;
    std::unique_ptr<std::atomic<float>[]> sliderValues;
    std::atomic<bool> armed;
    bool collecting;
    bool holding;
    int countdown;
    int autoTriggerCount;
    std::atomic<bool> started;
    std::atomic<bool> settingUp;
    std::atomic<bool> customTriggered;
    int FFTLength;
    std::atomic<int> requestedFFTLength;
    float FFTScale;
    float FFTLogOffset;
    int FFTCounter;
    bool FFTCollecting;
    float* window;
    std::atomic<int> FFTXAxis;
    std::atomic<int> FFTYAxis;
    void* fftIn;  // fftwf_complex[FFTLength]
    void* fftOut; // fftwf_complex[FFTLength]
    void* fftPlan;

    // Rebuilds asked for by start (any task) and done by the plot-mode task.
    std::atomic<unsigned> rebuildRequests{0};
    unsigned rebuildsDone = 0;

    AuxiliaryTask triggerTaskHandle;
    AuxiliaryTask sendBufferTaskHandle;
    AuxiliaryTask plotModeTaskHandle;

    int controlPort;
    int clientPort;
    int framePort;
};

#endif
