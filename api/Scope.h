/* Oscilloscope back-end: an effect logs one value per channel per frame from its audio
 * callback; auxiliary tasks find trigger points (time domain) or compute magnitude spectra
 * (FFT), and send finished frames to a display client on this machine.
 *
 * Endpoints, all on loopback: control messages (OSC) arrive on port 8675, which is bound to
 * 127.0.0.1 only; replies go to 127.0.0.1:8676; frames go as raw datagrams to
 * 127.0.0.1:8677: numChannels x valuesPerFrame 32-bit floats in host byte order, channel 0
 * first, no header. `setPorts` changes the three ports before `setup`; on the simulated
 * board, so does its --sim-scope-ports option for every scope of the program.
 *
 * Typical use: `setup(channels, rate, sliders)` in the effect's setup (blocks up to 1 s for
 * the client's answer), then `log(...)` once per frame from render. Settings from the client
 * take effect on the audio task at the start of `log`.
 *
 * A client that starts after the set-up asks for it with "/scope-setup-request" (arguments not
 * read); the scope sends "/scope-setup" again, in a bundle of its own (the handshake's is
 * bare), from the rebuild task once `log` has taken the request.
 *
 * Defaults, so that a scope started before the client's settings arrive is safe: frame
 * width 1280 points, time domain, auto trigger on channel 0, rising, level 0, no offset, no
 * hold-off, up- and down-sampling 1, FFT length 1024, linear axes. Settings that could not
 * work are refused and the previous value kept: a frame width below the up-sampling factor
 * (or whose frame would not fit one UDP datagram), up- or down-sampling below 1, an FFT
 * length that is not a power of two from 16 to 65536, and a trigger channel outside the
 * channels.
 *
 * Threads: the audio task logs and applies settings; the trigger task (priority 93) searches
 * and transforms; the send task (94) sends; the rebuild task (92) builds a new capture when a
 * setting changes its sizes, which the audio task then takes over without waiting, and sends
 * the answer to a request for the set-up.
 */
#ifndef QUELL_API_SCOPE_H
#define QUELL_API_SCOPE_H

#include "OSCMessage.h"
#include "RealtimeSafe.h"

#include <memory>

class Scope {
public:
    static constexpr int kControlPort = 8675;
    static constexpr int kClientPort = 8676;
    static constexpr int kFramePort = 8677;

    Scope();
    /* Releases the captures and endpoints; does not stop the tasks (the runtime does). */
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    /* Main thread, before setup: the control, client and frame ports. */
    void setPorts(int controlPort, int clientPort, int framePort);
    /* Main thread, before audio: binds the endpoints, creates the tasks and runs the set-up
     * handshake (up to 1 s). Starts the scope when the client reported itself connected. */
    void setup(unsigned int numChannels, float sampleRate, int numSliders = 0);
    /* Starts capture with a new capture for the current settings; nothing while started or
     * during setup. start(false) is for the audio task: the rebuild task builds the capture.
     * start(true) builds it at once and allocates: for setup, before audio runs. */
    void start(bool now = false);
    /* Audio task, never waits: stops capture and sending. */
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
     * armed, when stopped, while a marked point is unused, or while a new capture is being
     * built. */
    bool trigger() TARN_NONBLOCKING;

    /* Audio task (or the handshake): applies one control message. */
    void parseMessage(const OSCMessage& message) TARN_NONBLOCKING;

    /* Effect's code, not the audio task (it sends): stores the value of slider `index` and
     * tells the client its range, step, value and name. An index outside the table is
     * ignored. */
    void setSlider(int index, float min, float max, float step, float value, const char* name);
    /* Any thread: slider `index`'s value; 0 for an index outside the table. */
    float getSliderValue(int index) TARN_NONBLOCKING;

    /* Any thread. */
    bool isStarted() const TARN_NONBLOCKING;

private:
    struct Parts;
    // The endpoints, settings, captures and tasks (Scope.cpp); one pointer away from the
    // audio task, which touches nothing else of the object.
    const std::unique_ptr<Parts> parts;
};

#endif
