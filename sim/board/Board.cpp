#include "board/Board.h"
#include "board/ControlRecorder.h"
#include "board/CoreThread.h"

#include "PruSharedMemory.h"

#include <tarn_host/lockstep.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>

namespace sim {

namespace psm = PruSharedMemory;

namespace {

constexpr double kCoreHz = 200e6;
constexpr const char* kAudioTaskName = "tarn-audio";
// Line-output frames handed on at a time.
constexpr size_t kOutputChunkFrames = 4096;
// Input frames read from the source at a time.
constexpr size_t kInputChunkFrames = 4096;
// Simulated time without a buffer switch after which the program is taken to be stuck: the
// run then ends, the audio task goes back to wall-clock sleeps and the simulator to the wall
// clock until the runtime disables the core.
constexpr double kStuckSeconds = 2.0;
// Frames between two snapshots for the control page (30 a second).
constexpr uint64_t kSnapshotFrames = kBoardSampleRate / 30;
// Host interrupts 2 to 9 are the driver's event outputs 0 to 7.
constexpr unsigned kFirstArmHost = 2;
constexpr unsigned kEventOutputs = 8;
constexpr unsigned kAmplifierMuteGpio = BoardDevices::kAmplifierMuteGpio;
// Cycles the program needs after storing word 1 to finish its buffer switch.
constexpr uint64_t kSwitchTailCycles = 200;

// A setting's time counts from the frame nearest to it.
uint64_t frameAt(double seconds) {
    return uint64_t(std::llround(seconds * kBoardSampleRate));
}

// The files' settings as changes at their frames, in the order the board applies them.
std::vector<ControlEvent> scheduledControls(const BoardConfig& config) {
    std::vector<ControlEvent> events;
    for (const AnalogSetting& a : config.analog) {
        ControlEvent e;
        e.frame = frameAt(a.seconds);
        e.kind = ControlKind::analog;
        e.channel = uint8_t(a.channel);
        e.value = a.value;
        events.push_back(e);
    }
    for (const DigitalDrive& d : config.digital) {
        ControlEvent e;
        e.frame = frameAt(d.seconds);
        e.kind = ControlKind::digital;
        e.channel = uint8_t(d.channel);
        e.value = d.high ? 1 : 0;
        events.push_back(e);
    }
    for (const ButtonChange& b : config.button) {
        ControlEvent e;
        e.frame = frameAt(b.seconds);
        e.kind = ControlKind::button;
        e.value = b.pressed ? 1 : 0;
        events.push_back(e);
    }
    events.insert(events.end(), config.controls.begin(), config.controls.end());
    return events;
}

// The larger of a peak and a sample's level.
void holdPeak(float& peak, int16_t sample) {
    peak = std::max(peak, float(std::abs(int(sample))) / 32768.0f);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

// The drivers' device calls go to the board's models; every write may have moved the
// amplifier mute line, which the core thread reads through an atomic flag.
class Board::Access : public tarn::DeviceAccess {
public:
    explicit Access(Board& board) : board_(board), inner_(board.devices_.access) {}
    int open(const char* path, int flags) override { return inner_.open(path, flags); }
    ssize_t read(int fd, void* buffer, size_t count) override {
        return inner_.read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override {
        ssize_t result = inner_.write(fd, buffer, count);
        const SysfsGpio::Pin* pin = board_.devices_.sysfs.pin(kAmplifierMuteGpio);
        // Active low: an exported output driven to 0 mutes the amplifier.
        board_.muted_.store(pin && pin->output && pin->outputLevel == 0, std::memory_order_relaxed);
        return result;
    }
    int ioctl(int fd, unsigned long request, unsigned long argument) override {
        return inner_.ioctl(fd, request, argument);
    }
    void* mmap(void* address, size_t length, int protection, int flags, int fd,
               off_t offset) override {
        return inner_.mmap(address, length, protection, flags, fd, offset);
    }
    int munmap(void* address, size_t length) override { return inner_.munmap(address, length); }
    int close(int fd) override { return inner_.close(fd); }
    int usleep(unsigned microseconds) override { return inner_.usleep(microseconds); }

private:
    Board& board_;
    SimDeviceAccess& inner_;
};

class Board::Observer : public PruObserver {
public:
    explicit Observer(Board& board) : board_(board) {}
    void watchedStore(uint32_t, uint32_t value) override { board_.atSwitch(value); }
    void outputsChanged(uint32_t r30) override { board_.selectMux(r30); }

private:
    Board& board_;
};

std::array<int16_t, 2> testSignalFrame(uint64_t n) {
    constexpr double kToneHz = 440.0;
    constexpr uint64_t kStepFrames = kBoardSampleRate / 2;
    const double level = (n / kStepFrames) % 2 == 0 ? 0.0316227766 : 0.501187234; // -30, -6 dB
    const double phase = 2.0 * M_PI * kToneHz * double(n % kBoardSampleRate) / kBoardSampleRate;
    auto sample = int16_t(std::lrint(level * std::sin(phase) * 32767.0));
    return {sample, sample};
}

Board::Board(BoardConfig config)
    : config_(std::move(config)), pru_(config_.pruCore, clock_),
      devices_(DevMem::Banks{&pru_.system.gpio(0), &pru_.system.gpio(1), &pru_.system.gpio(2),
                             &pru_.system.gpio(3)}),
      codecAudio_(
          devices_.codec, [this] { return nextInput(); },
          [this](const Aic3xCodec::Outputs& out) { takeOutput(out); }),
      access_(std::make_unique<Access>(*this)), observer_(std::make_unique<Observer>(*this)) {
    pru_.system.mcasp().setEndpoint(&codecAudio_);
    pru_.dac.keepLog(false);
    pru_.adc.keepLog(false);
    pru_.system.icss().setHostInterruptHook([this](uint32_t pending) { hostInterrupts(pending); });
    outBuffer_.reserve(kOutputChunkFrames * 2);
    controls_.schedule(scheduledControls(config_));
    if (config_.controlRecord) {
        controlRecorder_ = std::make_unique<ControlRecorder>(config_.controlRecord);
        controls_.setObserver(controlRecorder_.get());
    }
    inChunk_.resize(kInputChunkFrames * 2);
}

tarn::DeviceAccess* Board::deviceAccess() {
    return access_.get();
}

Board::~Board() {
    stopCore();
    if (uninstaller_)
        uninstaller_(*this);
    pru_.system.icss().setHostInterruptHook(nullptr);
}

BoardReport Board::report() {
    BoardReport r;
    r.framesOut = run_.framesOut;
    r.switches = run_.switches;
    r.lateBlocks = pacer_ ? pacer_->lateBlocks() : 0;
    r.underruns = pru_.system.mcasp().underrunCount();
    r.simulatedSeconds =
        double(pru_.system.core(runningCore_).state().cycles - run_.startCycle) / kCoreHz;
    r.wallSeconds = run_.wallSeconds;
    r.coreCpuSeconds = run_.coreCpuSeconds;
    r.waitSeconds = pacer_ ? pacer_->waitSeconds() : 0;
    r.reachedEnd = run_.ended;
    r.fault = run_.fault;
    r.failure = run_.failure;
    return r;
}

// --- PrussBackend -------------------------------------------------------------------------

int Board::open(unsigned hostEvent) {
    if (hostEvent >= kEventOutputs)
        return -1;
    opened_ = true;
    return 0;
}

int Board::initInterruptController(const void* record) {
    if (!opened_ || !record)
        return -1;
    psm::IntcInitRecord r;
    std::memcpy(&r, record, sizeof r);
    std::vector<IntcMapping> toChannel, toHost;
    for (const psm::IntcMapping& m : r.systemEventToChannel)
        toChannel.push_back({m.from, m.to});
    for (const psm::IntcMapping& m : r.channelToHost)
        toHost.push_back({m.from, m.to});
    pru_.system.icss().intc().configure(r.enabledSystemEvents, toChannel, toHost, r.hostEnableMask);
    return 0;
}

void* Board::memory(unsigned id) {
    if (!opened_)
        return nullptr;
    PruIcss& icss = pru_.system.icss();
    if (id == psm::kDataRam0MapId || id == psm::kDataRam1MapId)
        return icss.dataRam(id);
    if (id == psm::kSharedRamMapId)
        return icss.sharedRam();
    return nullptr;
}

int Board::clearEvent(unsigned hostEvent, unsigned systemEvent) {
    if (!opened_ || hostEvent >= kEventOutputs || systemEvent >= intc::kEventCount)
        return -1;
    pru_.system.icss().intc().clearEvent(systemEvent);
    return 0;
}

int Board::execute(unsigned core, const uint32_t* words, size_t count) {
    if (!opened_ || core >= icss::kCoreCount || thread_.joinable() || count == 0 ||
        count > icss::kInstructionRamBytes / 4)
        return -1;
    PruIcss& icss = pru_.system.icss();
    runningCore_ = core;
    icss.loadProgram(core, words, unsigned(count));
    PruCore& pru = icss.core(core);
    pru.reset();
    pru.setObserver(observer_.get());
    pru.setWatch(psm::kSharedRamPruAddress + psm::wordOffset(psm::kWordActiveHalf));

    // The block geometry the program will use, from the communication block the ARM wrote.
    const auto* comm = reinterpret_cast<const uint32_t*>(icss.sharedRam());
    uint32_t channels =
        psm::firmwareChannelCount(comm[psm::kWordAnalogEnable], comm[psm::kWordAnalogChannels]);
    uint64_t frames = uint64_t(comm[psm::kWordAnalogFrames]) * channels / 4;
    if (frames == 0 || frames > psm::kAudioMaxFrames)
        frames = 16; // a program that cannot run: ticks at some pace all the same
    run_ = RunState{};
    run_.halfCycles = uint64_t(std::llround(double(frames) * kCoreHz / kBoardSampleRate));
    // A block's inputs are complete at its buffer switch and its outputs play from the
    // switch after the next; the serial port adds one frame (a sample written to XBUF goes
    // out at the next frame, a received one was sent during the frame before).
    latencyFrames_ = 2 * frames + 1;

    uint64_t limit = UINT64_MAX;
    if (config_.input && !config_.loop)
        limit = config_.input->frames();
    if (config_.seconds > 0)
        limit =
            std::min<uint64_t>(limit, uint64_t(std::llround(config_.seconds * kBoardSampleRate)));
    run_.inputEnd = limit;
    framesClocked_.store(0, std::memory_order_relaxed);
    pacer_ = makePacer(config_.mode, config_.live, run_, *this);
    controls_.rewind();
    outBuffer_.clear();
    if (config_.input)
        config_.input->rewind();

    // The codec's clock tree is programmed before the program starts and stays so while it
    // runs (the runtime stops the codec only after the core); reading it once saves working
    // out the PLL at every slot.
    clock_.clocksRunning = devices_.codec.masterClocksRunning();
    clock_.rate = devices_.codec.frameRate();
    pru.start(0);
    run_.startCycle = run_.lastSwitchCycle = pru.state().cycles;
    run_.nextTick = run_.startCycle + run_.halfCycles / 2;
    // Levels at time 0 hold from the program's first conversion on.
    controls_.applyFrame(0, *this);
    selectMux(pru.directOutputs());
    if (config_.record)
        recordChanges(true);
    tarn_lockstep_begin(kAudioTaskName);
    if (keepsTimeWithTheWorld())
        tarn_lockstep_clocked();
    run_.lockstepOn = true;
    stopRequested_.store(false);
    thread_ = std::thread([this] { runCore(); });
    return 0;
}

int Board::disable(unsigned core) {
    if (core >= icss::kCoreCount)
        return -1;
    if (core == runningCore_)
        stopCore();
    // CONTROL with ENABLE clear (and the soft reset not asserted): the core stays halted.
    pru_.system.core(core).write32(pructrl::kControl, pructrl::kSoftRstN);
    return 0;
}

unsigned Board::waitEvent(unsigned hostEvent) {
    if (hostEvent >= kEventOutputs)
        return 0;
    std::unique_lock lock(eventMutex_);
    unsigned seen = eventCounts_[hostEvent];
    eventWake_.wait(lock, [&] { return eventCounts_[hostEvent] != seen; });
    return eventCounts_[hostEvent];
}

int Board::close() {
    stopCore();
    opened_ = false;
    return 0;
}

void Board::hostInterrupts(uint32_t pending) {
    std::lock_guard lock(eventMutex_);
    uint32_t rising = pending & ~pendingHosts_;
    pendingHosts_ = pending;
    for (unsigned out = 0; out < kEventOutputs; ++out)
        if (rising & (1u << (kFirstArmHost + out)))
            ++eventCounts_[out];
    if (rising)
        eventWake_.notify_all();
}

// --- The core thread ----------------------------------------------------------------------

void Board::stopCore() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(sleepMutex_);
        stopRequested_.store(true);
    }
    sleepWake_.notify_all();
    tarn_lockstep_end(); // a core thread waiting for the audio task goes on
    pru_.system.core(runningCore_).requestStop();
    thread_.join();
}

// Real time and live audio: the board's time is the wall clock's or the endpoint's.
bool Board::keepsTimeWithTheWorld() const {
    return config_.mode == BoardMode::realtime || config_.live;
}

void Board::runCore() {
    if (keepsTimeWithTheWorld())
        scheduleCoreThreadLikeThePru();
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    run_.wallStart = run_.wallOrigin = wallStart;
    PruCore& pru = pru_.system.core(runningCore_);
    while (!stopRequested_.load()) {
        const uint64_t target =
            run_.publishPending ? std::min(run_.nextTick, run_.publishAt) : run_.nextTick;
        CoreStop stop = pru_.system.runUntil(runningCore_, target);
        if (stop == CoreStop::limit) {
            const uint64_t now = pru.state().cycles;
            if (run_.publishPending && now >= run_.publishAt)
                publishSwitch();
            if (now >= run_.nextTick) {
                atTick();
                run_.nextTick += std::max<uint64_t>(1, run_.halfCycles / 2);
            }
            continue;
        }
        if (stop == CoreStop::requested)
            continue;
        if (stop == CoreStop::fault) {
            run_.fault = pru.faultMessage();
            stopMovingAudio("the PRU core stopped on a fault: " + run_.fault);
        } else if (stop == CoreStop::halted && !stopRequestedByArm()) {
            stopMovingAudio("the PRU program halted without a stop request");
        }
        break; // halted, faulted or disabled
    }
    tarn_lockstep_end();
    run_.lockstepOn = false;
    flushOutput();
    if (config_.record)
        fflush(config_.record);
    if (config_.controlRecord)
        fflush(config_.controlRecord);
    run_.coreCpuSeconds = threadCpuSeconds() - cpuStart;
    run_.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
}

double Board::boardSeconds() {
    return double(pru_.system.core(runningCore_).state().cycles - run_.startCycle) / kCoreHz;
}

double Board::secondsSinceSwitch() {
    return double(pru_.system.core(runningCore_).state().cycles - run_.lastSwitchCycle) / kCoreHz;
}

void Board::sleepUntil(std::chrono::steady_clock::time_point due) {
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_until(lock, due, [this] { return stopRequested_.load(); });
}

// Buffer switch k, right after the program stored word 1 (inside the core's run).
void Board::atSwitch(uint32_t) {
    if (run_.publishPending)
        publishSwitch(); // a half cut very short by a restart
    const uint64_t k = ++run_.switches;
    run_.lastSwitchCycle = pru_.system.core(runningCore_).state().cycles;
    run_.previousSwitchFrames = run_.switchFrames;
    run_.switchFrames = run_.framesIn;
    // What the page, OSC and live MIDI sent since the last switch acts from here on.
    controls_.drain(run_.switchFrames);
    if (config_.snapshot && run_.framesIn >= run_.nextSnapshotFrame) {
        publishSnapshot();
        run_.nextSnapshotFrame = run_.framesIn + kSnapshotFrames;
    }
    pacer_->atSwitch(k);
    if (run_.endPending) // a half too short for a tick of its own
        signalEnd();
    // The program finishes its switch (frame counter, LED, the stop request) before the
    // audio task may look: so its read of the stop request comes before the task's write.
    run_.publishPending = true;
    run_.publishAt = run_.lastSwitchCycle + kSwitchTailCycles;
    // The hand-over falls in the middle of every half, whatever the drift between the
    // frame clock and the half-block steps.
    run_.nextTick = run_.lastSwitchCycle + std::max<uint64_t>(1, run_.halfCycles / 2);
    pru_.system.core(runningCore_).requestStop();
}

void Board::publishSwitch() {
    run_.publishPending = false;
    run_.published = run_.switches;
    if (run_.lockstepOn)
        tarn_lockstep_switch(run_.switches);
}

// The end of the run, once: the caller's, or SIGINT as a user would send it. SIGINT waits
// until the program has its handler in place (it installs it only once audio runs), so that
// a run shorter than the start-up does not end the process.
void Board::signalEnd() {
    if (config_.onEnd) {
        run_.endPending = false;
        config_.onEnd();
        return;
    }
    struct sigaction action{};
    sigaction(SIGINT, nullptr, &action);
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
        return;
    run_.endPending = false;
    raise(SIGINT); // on this thread: the handler has run when raise returns
}

// The stop request (word 0) the ARM side stores before it lets the program halt.
bool Board::stopRequestedByArm() {
    const auto* comm = reinterpret_cast<const uint32_t*>(pru_.system.icss().sharedRam());
    return __atomic_load_n(&comm[psm::kWordStopRequest], __ATOMIC_ACQUIRE) != 0;
}

// The program no longer moves audio: the run cannot go on, and ends now.
void Board::stopMovingAudio(std::string why) {
    run_.failure = std::move(why);
    run_.endPending = true;
    signalEnd();
}

// In the middle of each half (and every half block while no switch comes).
void Board::atTick() {
    pacer_->meet();
    if (run_.endPending)
        signalEnd();
    if (secondsSinceSwitch() > kStuckSeconds && run_.failure.empty()) {
        tarn_lockstep_end();
        run_.lockstepOn = false;
        stopMovingAudio("no buffer switch for 2 s of simulated time");
    }
    pacer_->keepTime();
}

// The /dev/mem pages and the button change only here, while the audio task does not read
// them (it has finished its block and waits for the next switch). A button change counts
// from the hand-over whose boundary (in input frames) is at or after its frame, so a press
// lasting n blocks' worth of frames is seen by exactly n blocks.
void Board::exchangeWithArm(uint64_t boundary) {
    controls_.applyHandOver(boundary, *this);
    devices_.devmem.sync();
}

// The late block's outputs play from now on for one block: the record says where.
void Board::blockLate() {
    if (config_.record)
        fprintf(config_.record, "%.6f late-block 0 1\n", double(run_.framesOut) / kBoardSampleRate);
}

void Board::apply(const ControlEvent& event) {
    switch (event.kind) {
    case ControlKind::analog:
        pru_.adc.setInput(event.channel, analogCode(event.value));
        run_.analogLevel[event.channel] = float(event.value);
        break;
    case ControlKind::digital:
        pru_.pins.driveDigital(event.channel, event.value != 0);
        break;
    case ControlKind::button:
        pru_.pins.setButtonPressed(event.value != 0);
        run_.buttonPressed = event.value != 0;
        break;
    case ControlKind::midi:
        if (config_.midi)
            config_.midi(event.bytes, event.size);
        break;
    }
}

// --- Endpoints (core thread, once per frame) ---------------------------------------------

void Board::selectMux(uint32_t r30) {
    if (!config_.muxLevel)
        return;
    for (unsigned c = 0; c < kAnalogInputs; ++c) {
        unsigned position = (c < 4 ? r30 : r30 >> 3) & 7u;
        pru_.adc.setInput(c, analogCode(config_.muxLevel(position, c)));
    }
}

std::array<int16_t, 2> Board::nextInput() {
    const std::array<int16_t, 2> frame = inputFrame();
    if (config_.snapshot) {
        holdPeak(run_.inPeak[0], frame[0]);
        holdPeak(run_.inPeak[1], frame[1]);
    }
    return frame;
}

std::array<int16_t, 2> Board::inputFrame() {
    const uint64_t n = run_.framesIn++;
    framesClocked_.store(run_.framesIn, std::memory_order_relaxed);
    controls_.applyFrame(n, *this);
    // A live endpoint sets the pace and stamps the frame even when the line inputs come
    // from the source.
    const std::array<int16_t, 2> live =
        config_.live ? config_.live->input() : std::array<int16_t, 2>{};
    if (n >= run_.inputEnd)
        return {0, 0};
    if (config_.input)
        return nextSourceFrame();
    return config_.live ? live : testSignalFrame(n);
}

// The source's next frame, from the chunk read ahead; a pass that has ended starts again
// when looping (a source of no frames stays silent).
std::array<int16_t, 2> Board::nextSourceFrame() {
    if (run_.inputNext == run_.inputHeld) {
        AudioSource& source = *config_.input;
        if (config_.loop && run_.inputPass == source.frames() && source.frames() > 0) {
            source.rewind();
            run_.inputPass = 0;
        }
        const uint64_t left = source.frames() - std::min(run_.inputPass, source.frames());
        run_.inputHeld =
            left > 0 ? size_t(std::min<uint64_t>(left, kInputChunkFrames)) : kInputChunkFrames;
        source.read(inChunk_.data(), run_.inputHeld);
        run_.inputPass += run_.inputHeld;
        run_.inputNext = 0;
    }
    const size_t at = 2 * run_.inputNext++;
    return {inChunk_[at], inChunk_[at + 1]};
}

void Board::takeOutput(const Aic3xCodec::Outputs& out) {
    if (config_.record)
        recordChanges(false);
    const bool muted = muted_.load(std::memory_order_relaxed);
    if (config_.snapshot) {
        holdPeak(run_.outPeak[0], muted ? 0 : out.lineLeft);
        holdPeak(run_.outPeak[1], muted ? 0 : out.lineRight);
    }
    if (config_.live) // plays on until the program stops
        config_.live->output(muted ? 0 : out.lineLeft, muted ? 0 : out.lineRight);
    if (run_.ended)
        return;
    outBuffer_.push_back(muted ? 0 : out.lineLeft);
    outBuffer_.push_back(muted ? 0 : out.lineRight);
    ++run_.framesOut;
    if (outBuffer_.size() >= kOutputChunkFrames * 2)
        flushOutput();
    if (run_.inputEnd != UINT64_MAX && run_.framesOut >= run_.inputEnd + latencyFrames_) {
        run_.ended = true;
        flushOutput();
        run_.endPending = true;
        // In lock-step the end is raised at the next hand-over, once the audio task waits:
        // raised now, it would meet the task before or after its look at the stop flag as the
        // host's timing falls, and the run would end a block earlier or later.
        if (!run_.lockstepOn)
            signalEnd();
    }
}

void Board::flushOutput() {
    if (!outBuffer_.empty() && config_.output)
        config_.output(outBuffer_.data(), outBuffer_.size() / 2);
    outBuffer_.clear();
}

void Board::publishSnapshot() {
    BoardSnapshot s;
    s.frame = run_.framesIn;
    s.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_.wallOrigin).count();
    s.realtime = config_.mode == BoardMode::realtime;
    s.lateBlocks = pacer_->lateBlocks();
    if (config_.live) {
        s.live = true;
        const LiveCounts c = config_.live->counts();
        s.jackUnderrunsOut = c.outputUnderruns;
        s.jackUnderrunsIn = c.inputUnderruns;
        s.jackOverrunsIn = c.inputOverruns;
        s.jackOverrunsOut = c.outputOverruns;
    }
    for (unsigned c = 0; c < kAnalogInputs; ++c)
        s.analogIn[c] = run_.analogLevel[c];
    for (unsigned c = 0; c < dac::kChannelCount; ++c)
        s.analogOut[c] = pru_.dac.analogOut(c);
    for (unsigned k = 0; k < cape::kDigitalChannelCount; ++k) {
        s.digitalLevels |= uint32_t(pru_.pins.digitalLevel(k)) << k;
        s.digitalOutputs |= uint32_t(pru_.pins.digitalIsOutput(k)) << k;
    }
    s.led = pru_.pins.ledOn();
    s.button = run_.buttonPressed;
    for (unsigned c = 0; c < 2; ++c) {
        s.inPeak[c] = run_.inPeak[c];
        s.outPeak[c] = run_.outPeak[c];
        run_.inPeak[c] = run_.outPeak[c] = 0;
    }
    config_.snapshot(s);
}

void Board::recordChanges(bool first) {
    FILE* f = config_.record;
    const double t = double(run_.framesOut) / kBoardSampleRate;
    for (unsigned c = 0; c < dac::kChannelCount; ++c) {
        uint16_t code = pru_.dac.analogOut(c);
        if (first || code != run_.recordedDac[c])
            fprintf(f, "%.6f analog-out %u %.6f\n", t, c, code / 65535.0);
        run_.recordedDac[c] = code;
    }
    uint32_t levels = 0;
    for (unsigned k = 0; k < cape::kDigitalChannelCount; ++k)
        levels |= uint32_t(pru_.pins.digitalLevel(k)) << k;
    for (unsigned k = 0; k < cape::kDigitalChannelCount; ++k)
        if (first || ((levels ^ run_.recordedDigital) >> k & 1u))
            fprintf(f, "%.6f digital %u %u\n", t, k, levels >> k & 1u);
    run_.recordedDigital = levels;
    bool led = pru_.pins.ledOn();
    if (first || led != run_.recordedLed)
        fprintf(f, "%.6f led 0 %d\n", t, led ? 1 : 0);
    run_.recordedLed = led;
}

} // namespace sim
