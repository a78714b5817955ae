/* One PRU core: its machine state as a plain struct, its control registers (PRU-local
 * 0x00022000 for PRU 0, 0x00024000 for PRU 1), its constant table, and the interpreter.
 *
 * The core executes on one of two engines with the same results. The fast engine
 * (PruFastEngine.cpp, the default) executes the instruction RAM from a pre-decoded copy
 * (decoded through the shared instruction-set table when the core is enabled); the reference
 * interpreter (PruReference) executes the raw words one at a time, the plain form the fast one
 * is tested against. Both count cycles explicitly: one per instruction, plus the latencies below
 * for memory and system-bus accesses. Loads and stores to the data RAMs and shared RAM are
 * memory copies; everything else goes through the PRU-ICSS local bus or, from 0x00080000 up,
 * the system bus. A fault (illegal instruction, unmapped access, a refused peripheral access)
 * halts the core with a message. On the fast engine, a status poll (a register read and the bit
 * tests that send the loop back to it, recognised when the program is decoded, or any read that
 * repeats exactly) is skipped ahead to the cycle its register can change, with the same end
 * state and cycle count, unless the system bus is traced.
 *
 * R30 holds the direct outputs; R31 reads the direct inputs and host interrupts 0 and 1
 * (bits 30, 31), and a write to R31 with bit 5 set raises system event 16 + bits 3..0.
 *
 * Threads: the core runs on one thread (the PRU core thread in a whole-board run). The ARM
 * side may read and write the data and shared RAMs at the same time; the core's own accesses
 * to them are relaxed atomic (aligned words whole, anything else byte by byte), so the ARM
 * side's atomic accesses never race with them. The store to the watched address (word 1 of
 * the communication block) is made with release ordering after the rest of its burst, so an
 * ARM-side acquire load that sees it also sees everything the core stored before. */
#ifndef QUELL_SIM_PRU_PRU_CORE_H
#define QUELL_SIM_PRU_PRU_CORE_H

#include "soc/BusDevice.h"
#include "soc/Clock.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

namespace pru {
enum class Op : uint8_t;
}

namespace sim::pructrl {

// Register offsets (AM335x TRM, PRU_CTRL registers).
constexpr uint32_t kControl = 0x00;  // CONTROL
constexpr uint32_t kStatus = 0x04;   // STATUS: the program counter
constexpr uint32_t kWakeupEn = 0x08; // WAKEUP_EN
constexpr uint32_t kCycle = 0x0C;    // CYCLE
constexpr uint32_t kStall = 0x10;    // STALL
constexpr uint32_t kCtbir0 = 0x20;   // CTBIR0: C24 and C25 block indexes
constexpr uint32_t kCtbir1 = 0x24;   // CTBIR1: C26 and C27 block indexes
constexpr uint32_t kCtppr0 = 0x28;   // CTPPR0: C28 and C29 pointers
constexpr uint32_t kCtppr1 = 0x2C;   // CTPPR1: C30 and C31 pointers
constexpr uint32_t kSize = 0x400;

// CONTROL
constexpr uint32_t kSoftRstN = 1u << 0;
constexpr uint32_t kEnable = 1u << 1;
constexpr uint32_t kSleeping = 1u << 2;
constexpr uint32_t kCounterEnable = 1u << 3;
constexpr uint32_t kSingleStep = 1u << 8;
constexpr uint32_t kRunstate = 1u << 15;
constexpr unsigned kPcResetShift = 16;

// Reset values.
constexpr uint32_t kControlReset = kSoftRstN;

// CYCLE stops at its largest count instead of wrapping.
constexpr uint32_t kCycleMax = 0xFFFFFFFF;

// Constant-table entries with programmable parts.
constexpr unsigned kC24 = 24, kC25 = 25, kC26 = 26, kC27 = 27;
constexpr unsigned kC28 = 28, kC29 = 29, kC30 = 30, kC31 = 31;
constexpr unsigned kConstantCount = 32;

} // namespace sim::pructrl

namespace sim {

class PruIcss;
class SystemBus;

// Latencies in core cycles. The core takes one cycle per instruction; a load or store adds
// the memory's access time. The system-bus figures are estimates of the OCP master port's
// round trip to an L4 peripheral (reads wait for the answer, writes are posted).
namespace prutiming {
constexpr uint64_t kLocalAccessCycles = 2; // first word from or to a PRU-ICSS memory
constexpr uint64_t kLocalWordCycles = 1;   // each further 32-bit word of a burst
constexpr uint64_t kBusReadCycles = 40;    // each 32-bit word read over the system bus
constexpr uint64_t kBusWriteCycles = 4;    // each 32-bit word written over the system bus
} // namespace prutiming

// The machine state of one core.
struct PruState {
    uint32_t regs[32];
    uint32_t pc; // instruction address (words)
    bool carry;
    uint64_t cycles; // since power-on
    // The hardware loop: when the next instruction would be at `loopEnd`, it goes back to
    // `loopStart` while `loopRemaining` passes are left.
    uint32_t loopStart;
    uint32_t loopEnd; // kNoLoop when no loop is active
    uint32_t loopRemaining;
};
constexpr uint32_t kNoLoop = 0xFFFFFFFF;

// What a core tells the rest of the system. Every call is made on the core's thread.
class PruObserver {
public:
    virtual ~PruObserver() = default;
    // The core stored `value` at the watched local address (see PruCore::setWatch).
    virtual void watchedStore(uint32_t address, uint32_t value) { (void)address, (void)value; }
    // The core raised `event` through R31.
    virtual void eventRaised(unsigned event) { (void)event; }
    virtual void outputsChanged(uint32_t r30) { (void)r30; }
    // The core executed HALT or stopped on a fault.
    virtual void halted() {}
};

// The interpreter a core executes on (see the top of this file).
enum class PruEngine : uint8_t {
    fast,      // pre-decoded handlers, fused forms, poll skipping
    reference, // PruReference: one instruction at a time from the raw words
};

enum class CoreStop : uint8_t {
    limit,     // the cycle limit was reached
    access,    // returned after an access that changed a model's schedule (Clock::horizon)
    halted,    // HALT executed
    fault,     // see PruCore::faultMessage()
    disabled,  // CONTROL.ENABLE is clear
    sleeping,  // SLP with no wake condition yet
    requested, // requestStop()
};

class PruCore : public BusDevice {
public:
    PruCore(PruIcss& icss, unsigned index, Clock& clock);
    ~PruCore() override;

    unsigned index() const { return index_; }
    const char* name() const override { return name_; }
    PruState& state() { return state_; }
    const PruState& state() const { return state_; }

    // Soft reset: registers cleared, PC at the reset address, constant table at reset.
    void reset();
    // Starts the core at `pc` (as CONTROL with ENABLE and the reset PC would).
    void start(uint32_t pc);
    bool enabled() const { return control_ & pructrl::kEnable; }
    bool faulted() const { return fault_[0] != 0; }
    const char* faultMessage() const { return fault_; }

    // Core thread: runs until the core's cycle count reaches `limit` or it stops for another
    // reason.
    CoreStop run(uint64_t limit);
    // Any thread, never waits: makes the current or next run() return CoreStop::requested
    // at its next peripheral access or slice end (the core itself keeps its state).
    void requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }

    void setObserver(PruObserver* observer) { observer_ = observer; }
    // A local data address whose 32-bit word is watched (kNoWatch: none).
    void setWatch(uint32_t address) { watch_ = address; }
    static constexpr uint32_t kNoWatch = 0xFFFFFFFF;

    // The inputs on R31 bits 0..29 and the host interrupts on bits 30, 31.
    void setDirectInputs(uint32_t bits);
    void setHostInterrupts(uint32_t pendingHosts);
    uint32_t directOutputs() const { return state_.regs[30]; }

    // The address constant-table entry `entry` stands for now.
    uint32_t constant(unsigned entry) const { return constants_[entry]; }

    // Control registers.
    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;

    // Decodes the instruction RAM again; enabling the core does it too.
    void predecode();

    // Core thread, between runs: the engine the next run() executes on.
    void setEngine(PruEngine engine) { engine_ = engine; }
    PruEngine engine() const { return engine_; }

    // Benchmarks: what the fast engine did while counting was on (a second build of its loop,
    // so that the normal one pays nothing): instructions dispatched, each of a fused form's
    // counted, and its out-of-line loads and stores, whose time it marks as the bus's
    // (soc/SimPart.h).
    struct EngineCounts {
        uint64_t instructions = 0;
        uint64_t accesses = 0;
    };
    void setCounting(bool on) { countingEngine_ = on; }
    const EngineCounts& counts() const { return counts_; }

    // Scratch-pad bank 0..2 (XIN/XOUT devices 10 to 12), r0..r29.
    const uint32_t* scratchPad(unsigned bank) const { return scratch_[bank]; }

private:
    friend class PruReference;
    // The fast engine (PruFastEngine.cpp): the pre-decoded program, the threaded loop, the
    // word accesses it makes inline, and the poll skipping.
    struct Decoded;
    struct BusSite;
    CoreStop execute(uint64_t limit);
    // Hidden: the loop's dispatch table, a static of a template, is then reached directly
    // rather than through the global offset table at every dispatch.
    template <bool kCounting> [[gnu::visibility("hidden")]] CoreStop executeFast(uint64_t limit);
    void decodeAt(unsigned pc);
    void markLoopTail(uint32_t end);
    void findPolls();
    void fuse(unsigned pc);
    bool loadSkippingRepeats(uint32_t address, unsigned regByte, unsigned length);
    bool loadSystemWord(uint32_t address, unsigned regByte);
    bool storeSystemWord(uint32_t address, unsigned regByte);
    bool storeSystemWordInline(uint32_t address, unsigned regByte);
    bool skipPoll(const BusSite& site, uint32_t address, uint32_t value, uint64_t issued);
    void skipIdlePolls(SystemBus& bus, uint32_t address, uint64_t issued);

    // What both engines go through (PruCore.cpp).
    // After an operation done out of line (a peripheral access, an R30/R31 write), the loop
    // goes on unless a model moved its next event closer (Clock::horizon), a stop was
    // requested, or the core was disabled.
    bool mustReturn(uint64_t cycles) const {
        return clock_.horizon <= cycles || stopRequested_.load(std::memory_order_relaxed) ||
               !enabled();
    }
    bool load(uint32_t address, unsigned regByte, unsigned length);
    bool loadFromSystemBus(uint32_t address, unsigned regByte, unsigned length);
    bool store(uint32_t address, unsigned regByte, unsigned length);
    bool transfer(uint8_t op, unsigned device, unsigned regByte, unsigned length);
    void writeR31(uint32_t written);
    void writeSpecial(unsigned reg, uint32_t previous, uint32_t fieldMask);
    void afterRegisterBurst(unsigned regByte, unsigned length, uint32_t r30);
    struct OperandSnapshot {
        uint32_t a, b;
    };
    OperandSnapshot snapshotOperands() const;
    void noteOperandWrites(const OperandSnapshot& before);
    void noteOperandWrite(unsigned reg, uint32_t previous, uint64_t completed);
    uint32_t multiplierOperand(unsigned reg, uint64_t issued) const;
    uint64_t delayedProduct(uint64_t issued) const;
    bool multiplier(pru::Op op, unsigned regByte, unsigned length, uint64_t issued);
    void refreshConstants();
    uint32_t cycleCount() const;
    void updateCounting();
    bool fail(const char* format, ...);
    void sleep(bool wakeOnStatus);
    void halt();

    PruIcss& icss_;
    unsigned index_;
    Clock& clock_;
    SystemBus& systemBus_;   // icss_'s, reached without it on every system-bus access
    const uint32_t& syscfg_; // the CFG block's SYSCFG, for the master port's state
    char name_[12];
    PruState state_{};
    uint32_t inputs_ = 0;
    uint32_t hostBits_ = 0;
    uint32_t control_ = pructrl::kControlReset;
    uint32_t wakeupEn_ = 0;
    uint32_t stall_ = 0;
    uint32_t ctbir0_ = 0, ctbir1_ = 0, ctppr0_ = 0, ctppr1_ = 0;
    // CYCLE counts while the core is enabled with COUNTER_ENABLE set: `counted_` cycles
    // before the core's cycle `countFrom_`, plus those since while `counting_`.
    bool counting_ = false;
    uint64_t countFrom_ = 0;
    uint64_t counted_ = 0;
    uint32_t constants_[pructrl::kConstantCount];
    PruEngine engine_ = PruEngine::fast;
    bool sleeping_ = false;
    bool sleepWakes_ = false;
    std::atomic<bool> stopRequested_{false};
    uint64_t limit_ = 0; // of the running execute()
    uint32_t watch_ = kNoWatch;
    PruObserver* observer_ = nullptr;
    uint32_t mpyMode_ = 0;
    uint64_t mpyAccumulator_ = 0;
    // The multiplier's operands r28, r29: the value each last write replaced, and the cycle
    // that write completed.
    uint32_t mpyReplaced_[2] = {};
    uint64_t mpyWrittenAt_[2] = {~uint64_t{0}, ~uint64_t{0}};
    // Out-of-line operations so far, and the last system-bus read (see skipIdlePolls): its
    // instruction and address always, the state after it only once it has repeated.
    uint64_t accessSerial_ = 0;
    struct Poll {
        bool valid = false;
        bool snapshot = false; // the fields below hold the state after the read
        bool carry = false;
        uint32_t pc = 0;
        uint32_t address = 0;
        uint32_t loopEnd = 0;
        uint32_t loopRemaining = 0;
        uint64_t serial = 0;
        uint64_t issued = 0;
        uint32_t regs[32] = {};
    } poll_;
    uint32_t scratch_[3][30] = {};
    std::unique_ptr<Decoded[]> program_;
    std::unique_ptr<BusSite[]> sites_; // per instruction, for its system-bus accesses
    // The instructions just before some hardware loop's end address: only these, falling
    // through, can reach a loop's end, so only their handlers test for it.
    std::bitset<2048> loopTails_; // one per instruction-RAM word
    char fault_[256] = "";
    bool countingEngine_ = false;
    EngineCounts counts_;
};

} // namespace sim

#endif
