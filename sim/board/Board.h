/* The whole simulated board: the PRU-ICSS running the PRU program on a thread of its own,
 * with the cape around it (codec on I2C and McASP, SPI DAC and ADC, digital lines, button,
 * status LED, amplifier mute line) and the device files the runtime's drivers open (sysfs
 * GPIO and LEDs, /dev/mem, /dev/i2c-N). It stands behind the prussdrv calls as their
 * PrussBackend and behind tarn::device as the device-access backend.
 *
 * Time on the board is the PRU core's cycle count at 200 MHz: the codec, clock master of the
 * serial port, lets a frame of two slots fall due every 1/44100 s of cycles, so a program
 * that misses a slot underruns as on the board.
 *
 * Two ways to run:
 *   - lock-step: the simulator runs as fast as it can, and in the middle of every buffer half
 *     it waits until the audio task ("tarn-audio") has finished the block of the previous
 *     switch; no block is ever late and a run gives the same output every time;
 *   - real time: the simulator sleeps so that its time never runs ahead of the wall clock
 *     (in the middle of each buffer half and at each switch, which falls due a whole block
 *     after the one before); a block the audio task has not finished by the next switch is
 *     late, as on the board, and counted. Its thread runs at real-time priority where it may.
 * In both, the audio task wakes at each buffer switch (the lock-step hand-over of
 * tarn_host/lockstep.h, which also orders its memory accesses before the simulator's).
 *
 * The run's end: when the input has been played (or the time limit is reached) and its last
 * frame's result has come out of the line outputs, `onEnd` is called once (by default SIGINT
 * is raised, as a user would send it, once the program has a handler for it) and no further
 * output is kept. A program that stops moving audio on its own (it faults, halts without a
 * stop request or makes no buffer switch for 2 s) ends the run the same way at once, with
 * the reason in report().failure.
 *
 * Threads: construct, install and destroy on the main thread; the PrussBackend calls come
 * from the main thread and the audio task, never at the same time (the runtime's order).
 * Everything the cape's models do runs on the core thread while the core runs. */
#ifndef QUELL_SIM_BOARD_BOARD_H
#define QUELL_SIM_BOARD_BOARD_H

#include "board/AnalogScript.h"
#include "board/AudioFiles.h"
#include "board/BoardSnapshot.h"
#include "board/CodecLink.h"
#include "board/ControlQueue.h"
#include "board/Pacer.h"
#include "board/RunState.h"
#include "cape/BoardDevices.h"
#include "cape/PruBoard.h"

#include <tarn_host/pruss.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

struct DigitalDrive {
    double seconds;
    unsigned channel; // digital channel 0-15
    bool high;
};

struct ButtonChange {
    double seconds;
    bool pressed;
};

/* A live audio endpoint (sim/board/JackEndpoint): it gives the line inputs and takes the
 * line outputs, frame by frame, and sets the board's pace: at each tick the core thread
 * waits until the endpoint has the frames up to the next tick. Core thread only; no call
 * waits. */
/* Frames a live endpoint lost: played as silence (underruns) or dropped (overruns). */
struct LiveCounts {
    uint64_t outputUnderruns = 0; // output frames played as silence
    uint64_t inputUnderruns = 0;  // input frames the board took as silence
    uint64_t inputOverruns = 0;   // input frames dropped, their ring full
    uint64_t outputOverruns = 0;  // output frames dropped, their ring full
};

class LiveAudio {
public:
    virtual ~LiveAudio() = default;
    /* The frames lost so far (also on the main thread once the endpoint has closed). */
    virtual LiveCounts counts() const = 0;
    /* True once `frames` input frames wait (or the endpoint can give no more). */
    virtual bool framesReady(size_t frames) = 0;
    virtual std::array<int16_t, 2> input() = 0;
    virtual void output(int16_t left, int16_t right) = 0;
};

struct BoardConfig {
    BoardMode mode = BoardMode::lockstep;
    // The core the runtime will run the program on (the data RAM the cape's pins follow).
    unsigned pruCore = 1;
    // Audio in and out, paced by the endpoint, when set (the input and the output below
    // then play no part in the line inputs; the output still receives the line outputs).
    LiveAudio* live = nullptr;
    // Audio in: this source (read a chunk at a time on the core thread), or the built-in
    // test signal when null. With `loop`, the source plays again from its start at its end,
    // until the run is stopped (or `seconds` have passed).
    std::shared_ptr<AudioSource> input;
    bool loop = false;
    // End after this much time (seconds, 0 = no limit); with an input, the earlier of the two.
    double seconds = 0;
    std::vector<AnalogSetting> analog;
    std::vector<DigitalDrive> digital;
    std::vector<ButtonChange> button;
    // Changes of any control at their frames (a --sim-controls file).
    std::vector<ControlEvent> controls;
    // An analog multiplexer capelet: the level (0..1) of analog input `channel` when its
    // select lines (core outputs R30 bits 0-2 for inputs 0-3, bits 3-5 for inputs 4-7)
    // choose `position`. Null: no capelet, the inputs follow `analog`.
    std::function<double(unsigned position, unsigned channel)> muxLevel;
    // The board's state for the control page, on the core thread about 30 times a second
    // of board time (null: none).
    std::function<void(const BoardSnapshot&)> snapshot;
    // MIDI bytes reaching the board's MIDI input, on the core thread (null: dropped).
    std::function<void(const uint8_t* bytes, size_t count)> midi;
    // Line outputs, a few thousand frames at a time, on the core thread (null: dropped).
    std::function<void(const int16_t* frames, size_t count)> output;
    // Analog outputs, digital lines and the LED as text, written on the core thread.
    FILE* record = nullptr;
    // Every control change as it reached the board, in the control file's format.
    FILE* controlRecord = nullptr;
    // Called once, on the core thread, when the run has reached its end (null: SIGINT, once
    // the program has a handler for it).
    std::function<void()> onEnd;
};

struct BoardReport {
    uint64_t framesOut = 0;  // line-output frames kept
    uint64_t switches = 0;   // buffer switches
    uint64_t lateBlocks = 0; // real time: blocks not finished by the next switch
    uint64_t underruns = 0;  // McASP transmit underruns
    double simulatedSeconds = 0;
    double wallSeconds = 0;    // from the program's start to its halt or disable
    double coreCpuSeconds = 0; // CPU time of the core thread
    double waitSeconds = 0;    // lock-step: time the core thread waited for the audio task
    bool reachedEnd = false;   // the run's end was reached
    std::string fault;         // why the core stopped on a fault, if it did
    // Why the program stopped moving audio on its own (a fault, a halt nobody asked for, no
    // buffer switch for 2 s of simulated time), empty if it did not; the run's end was then
    // signalled at once.
    std::string failure;
};

class Board : public tarn_host::PrussBackend, private PacedBoard, private ControlTarget {
public:
    explicit Board(BoardConfig config);
    ~Board() override;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    /* Installs the board behind prussdrv and tarn::device (main thread), and removes it. */
    void install();
    void uninstall();

    /* After the core has stopped: what happened. */
    BoardReport report();
    /* Codec frames the board has clocked so far (any thread; a moment behind the core). */
    uint64_t framesClocked() const { return framesClocked_.load(std::memory_order_relaxed); }
    /* The pipeline's delay from a codec input frame to the line output frame of its result,
     * known once the program runs: two blocks and one frame (the serial port's buffer). */
    uint64_t latencyFrames() const { return latencyFrames_; }

    // PrussBackend
    int open(unsigned hostEvent) override;
    int initInterruptController(const void* record) override;
    void* memory(unsigned id) override;
    int clearEvent(unsigned hostEvent, unsigned systemEvent) override;
    int execute(unsigned core, const uint32_t* words, size_t count) override;
    int disable(unsigned core) override;
    unsigned waitEvent(unsigned hostEvent) override;
    int close() override;

    /* The device-access backend the board installs (for tests that install it alone). */
    tarn::DeviceAccess* deviceAccess();
    PruBoard& pru() { return pru_; }
    BoardDevices& devices() { return devices_; }
    /* The board's control queue: sources are added on the main thread before the run. */
    ControlQueue& controls() { return controls_; }

private:
    class Access;
    class Observer;
    // The codec's bit and word clocks as they were when the program started.
    class CodecClock : public FrameClockSource {
    public:
        bool running() const override { return clocksRunning; }
        double framesPerSecond() const override { return rate; }
        bool clocksRunning = false;
        double rate = 0;
    };

    void runCore();
    bool keepsTimeWithTheWorld() const;
    void stopCore();
    void atSwitch(uint32_t activeHalf);
    void publishSwitch();
    void atTick();
    void selectMux(uint32_t r30);
    void signalEnd();
    bool stopRequestedByArm();
    double secondsSinceSwitch();
    void stopMovingAudio(std::string why);
    std::array<int16_t, 2> nextInput();
    std::array<int16_t, 2> nextSourceFrame();
    std::array<int16_t, 2> inputFrame();
    void takeOutput(const Aic3xCodec::Outputs& out);
    void flushOutput();
    void recordChanges(bool first);
    void publishSnapshot();
    void hostInterrupts(uint32_t pending);

    // PacedBoard
    double boardSeconds() override;
    void exchangeWithArm(uint64_t boundary) override;
    void sleepUntil(std::chrono::steady_clock::time_point due) override;
    bool stopRequested() override { return stopRequested_.load(); }
    void blockLate() override;
    // ControlTarget: a change reaching the board.
    void apply(const ControlEvent& event) override;

    BoardConfig config_;
    CodecClock clock_;
    PruBoard pru_;
    BoardDevices devices_;
    CodecAudio codecAudio_;
    std::unique_ptr<Access> access_;
    std::unique_ptr<Observer> observer_;
    tarn::DeviceAccess* previousAccess_ = nullptr;
    tarn_host::PrussBackend* previousBackend_ = nullptr;
    bool installed_ = false;
    // Set by install(), so that only programs that install the board need the prussdrv
    // stand-in.
    void (*uninstaller_)(Board&) = nullptr;
    bool opened_ = false;
    ControlQueue controls_;
    std::unique_ptr<ControlTarget> controlRecorder_;

    // Core thread.
    std::thread thread_;
    unsigned runningCore_ = 0;
    std::atomic<bool> stopRequested_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
    RunState run_;
    std::unique_ptr<Pacer> pacer_;
    uint64_t latencyFrames_ = 0;
    std::atomic<uint64_t> framesClocked_{0};
    std::vector<int16_t> outBuffer_;
    // Input frames read ahead from the source (the run's place in it: RunState).
    std::vector<int16_t> inChunk_;
    // Mute line, published by the device-access layer after each write (main thread).
    std::atomic<bool> muted_{false};

    // Host event outputs (host interrupts 2 to 9): how often each has fired.
    std::mutex eventMutex_;
    std::condition_variable eventWake_;
    uint32_t pendingHosts_ = 0;
    unsigned eventCounts_[8] = {};
};

/* The built-in test signal's frame `n`: a 440 Hz tone whose level alternates between
 * -30 dBFS and -6 dBFS every half second, the same on both channels. */
std::array<int16_t, 2> testSignalFrame(uint64_t n);

} // namespace sim

#endif
