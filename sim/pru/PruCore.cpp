#include "pru/PruCore.h"

#include "pru/PruCoreInternals.h"
#include "pru/PruFastEngine.h"
#include "pru/PruIcss.h"
#include "pru/PruReference.h"
#include "pru_isa/Isa.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {

using namespace pructrl;
using namespace prucore;
using pru::Op;

namespace {

// Fixed constant-table entries C0..C23 (AM335x TRM, PRU constants table).
constexpr uint32_t kFixedConstants[24] = {
    0x00020000, // C0  PRU-ICSS INTC
    0x48040000, // C1  DMTIMER2
    0x4802A000, // C2  I2C1
    0x00030000, // C3  PRU-ICSS eCAP
    0x00026000, // C4  PRU-ICSS CFG
    0x48060000, // C5  MMCHS 0
    0x48030000, // C6  McSPI 0
    0x00028000, // C7  PRU-ICSS UART0
    0x46000000, // C8  McASP0 DMA
    0x4A100000, // C9  GEMAC
    0x48318000, // C10 reserved
    0x48022000, // C11 UART1
    0x48024000, // C12 UART2
    0x48310000, // C13 reserved
    0x481CC000, // C14 DCAN0
    0x481D0000, // C15 DCAN1
    0x481A0000, // C16 McSPI 1
    0x4819C000, // C17 I2C2
    0x48300000, // C18 ePWM1SS
    0x48302000, // C19 ePWM2SS
    0x48304000, // C20 ePWM3SS
    0x00032400, // C21 PRU-ICSS MDIO
    0x480C8000, // C22 Mailbox 0
    0x480CA000, // C23 Spinlock
};
// Programmable entries: the fixed part and where the index or pointer lands.
constexpr uint32_t kC24Base = 0x00000000; // own data RAM, + C24_BLK_INDEX << 8
constexpr uint32_t kC25Base = 0x00002000; // other data RAM, + C25_BLK_INDEX << 8
constexpr uint32_t kC26Base = 0x0002E000; // IEP, + C26_BLK_INDEX << 8
constexpr uint32_t kC27Base = 0x00032000; // MII_RT, + C27_BLK_INDEX << 8
constexpr uint32_t kC29Base = 0x49000000; // TPCC, pointer in bits 23..8
constexpr uint32_t kC30Base = 0x40000000; // L3 OCMC, pointer in bits 23..8
constexpr uint32_t kC31Base = 0x80000000; // EMIF0 DDR, pointer in bits 23..8
constexpr unsigned kBlockShift = 8;
constexpr uint32_t kBlockMask = 0xFF;
constexpr uint32_t kPointerMask = 0xFFFF;

} // namespace

// Out of line, as memcpy would be: inline they cost the interpreter loop registers.
void prucore::copyFromRam(uint8_t* to, const uint8_t* mem, unsigned length) {
    unsigned i = 0;
    if (reinterpret_cast<uintptr_t>(mem) % 4 == 0)
        for (; i + 4 <= length; i += 4) {
            uint32_t word = loadRamWord(mem + i);
            std::memcpy(to + i, &word, 4);
        }
    for (; i < length; ++i)
        to[i] =
            std::atomic_ref<uint8_t>(const_cast<uint8_t&>(mem[i])).load(std::memory_order_relaxed);
}

void prucore::copyToRam(uint8_t* mem, const uint8_t* from, unsigned length) {
    unsigned i = 0;
    if (reinterpret_cast<uintptr_t>(mem) % 4 == 0)
        for (; i + 4 <= length; i += 4) {
            uint32_t word;
            std::memcpy(&word, from + i, 4);
            storeRamWord(mem + i, word);
        }
    for (; i < length; ++i)
        std::atomic_ref<uint8_t>(mem[i]).store(from[i], std::memory_order_relaxed);
}

PruCore::PruCore(PruIcss& icss, unsigned index, Clock& clock)
    : icss_(icss), index_(index), clock_(clock), systemBus_(icss.systemBus()),
      syscfg_(icss.cfg().syscfg()), program_(new Decoded[kProgramWords + 1]),
      sites_(new BusSite[kProgramWords + 1]) {
    std::snprintf(name_, sizeof name_, "PRU%u_CTRL", index);
    reset();
    predecode();
}

PruCore::~PruCore() = default;

void PruCore::reset() {
    uint64_t cycles = state_.cycles;
    state_ = PruState{};
    state_.cycles = cycles;
    state_.pc = control_ >> kPcResetShift;
    state_.loopEnd = kNoLoop;
    state_.regs[kR31] = (inputs_ & kDirectInputMask) | hostBits_;
    ctbir0_ = ctbir1_ = ctppr0_ = ctppr1_ = 0;
    sleeping_ = false;
    fault_[0] = 0;
    mpyMode_ = 0;
    mpyAccumulator_ = 0;
    mpyWrittenAt_[0] = mpyWrittenAt_[1] = kNever;
    counted_ = 0;
    countFrom_ = state_.cycles;
    refreshConstants();
}

uint32_t PruCore::cycleCount() const {
    uint64_t count = counted_ + (counting_ ? state_.cycles - countFrom_ : 0);
    return count < kCycleMax ? static_cast<uint32_t>(count) : kCycleMax;
}

// Called whenever CONTROL changes: the count pauses while the core is disabled or halted or
// COUNTER_ENABLE is clear, and resumes from where it was.
void PruCore::updateCounting() {
    bool counting = enabled() && (control_ & kCounterEnable);
    if (counting == counting_)
        return;
    if (counting_)
        counted_ = cycleCount();
    else
        countFrom_ = state_.cycles;
    counting_ = counting;
}

void PruCore::refreshConstants() {
    for (unsigned i = 0; i < 24; ++i)
        constants_[i] = kFixedConstants[i];
    constants_[kC24] = kC24Base + ((ctbir0_ & kBlockMask) << kBlockShift);
    constants_[kC25] = kC25Base + (((ctbir0_ >> 16) & kBlockMask) << kBlockShift);
    constants_[kC26] = kC26Base + ((ctbir1_ & kBlockMask) << kBlockShift);
    constants_[kC27] = kC27Base + (((ctbir1_ >> 16) & kBlockMask) << kBlockShift);
    constants_[kC28] = (ctppr0_ & kPointerMask) << kBlockShift;
    constants_[kC29] = kC29Base + (((ctppr0_ >> 16) & kPointerMask) << kBlockShift);
    constants_[kC30] = kC30Base + ((ctppr1_ & kPointerMask) << kBlockShift);
    constants_[kC31] = kC31Base + (((ctppr1_ >> 16) & kPointerMask) << kBlockShift);
}

void PruCore::setDirectInputs(uint32_t bits) {
    inputs_ = bits & kDirectInputMask;
    state_.regs[kR31] = inputs_ | hostBits_;
}

void PruCore::setHostInterrupts(uint32_t pendingHosts) {
    hostBits_ = ((pendingHosts & 1u) << intc::kR31Host0Bit) |
                (((pendingHosts >> 1) & 1u) << intc::kR31Host1Bit);
    state_.regs[kR31] = inputs_ | hostBits_;
}

void PruCore::start(uint32_t pc) {
    write32(kControl, (pc << kPcResetShift) | kSoftRstN);
    state_.pc = pc;
    write32(kControl, (pc << kPcResetShift) | kSoftRstN | kEnable);
}

bool PruCore::fail(const char* format, ...) {
    int n = std::snprintf(fault_, sizeof fault_, "PRU%u at 0x%04X: ", index_, state_.pc);
    va_list args;
    va_start(args, format);
    std::vsnprintf(fault_ + n, sizeof fault_ - n, format, args);
    va_end(args);
    halt();
    return false;
}

void PruCore::sleep(bool wakeOnStatus) {
    sleepWakes_ = wakeOnStatus;
    sleeping_ = true;
    control_ |= kSleeping;
}

void PruCore::halt() {
    control_ &= ~(kEnable | kRunstate);
    updateCounting();
    if (observer_)
        observer_->halted();
}

// R31 is two registers: reads show the inputs, writes go to the event interface. Only the
// bits the instruction wrote count, so a byte write cannot pick up an input bit as strobe.
void PruCore::writeR31(uint32_t written) {
    state_.regs[kR31] = inputs_ | hostBits_;
    if (!(written & kR31EventStrobe))
        return;
    unsigned event = kR31EventBase + (written & kR31EventMask);
    icss_.intc().raiseEvent(event);
    if (observer_)
        observer_->eventRaised(event);
}

void PruCore::writeSpecial(unsigned reg, uint32_t previous, uint32_t fieldMask) {
    ++accessSerial_;
    if (reg == kR31)
        writeR31(state_.regs[kR31] & fieldMask);
    else if (reg == kR30 && state_.regs[kR30] != previous && observer_)
        observer_->outputsChanged(state_.regs[kR30]);
}

// After a burst or transfer into the register file: R31's written bytes go to the event
// interface, a change of R30 to the observer.
// Nothing to do for a burst that ends below R30 (callers on hot paths test that first).
void PruCore::afterRegisterBurst(unsigned regByte, unsigned length, uint32_t r30) {
    unsigned end = regByte + length;
    if (end > kR31 * 4) {
        unsigned first = regByte > kR31 * 4 ? regByte - kR31 * 4 : 0;
        uint32_t mask = 0;
        for (unsigned b = first; b < end - kR31 * 4; ++b)
            mask |= 0xFFu << (8 * b);
        writeR31(state_.regs[kR31] & mask);
    }
    if (end > kR30 * 4 && regByte < kR31 * 4)
        writeSpecial(kR30, r30, ~0u);
}

bool PruCore::load(uint32_t address, unsigned regByte, unsigned length) {
    ++accessSerial_;
    if (regByte + length > kRegisterFileBytes)
        return fail("burst of %u bytes from &r%u.b%u runs past r31", length, regByte / 4,
                    regByte % 4);
    if (address >= icss::kSystemBusStart)
        return loadFromSystemBus(address, regByte, length);
    auto* regs = reinterpret_cast<uint8_t*>(state_.regs);
    uint32_t r30 = state_.regs[kR30];
    OperandSnapshot operands = snapshotOperands();
    if (uint8_t* mem = icss_.localMemory(index_, address, length)) {
        copyFromRam(regs + regByte, mem, length);
    } else {
        uint8_t buffer[pru::kMaxBurstBytes + 4];
        clock_.cycle = state_.cycles;
        SystemBus& bus = icss_.localBus();
        if (!bus.read(address, buffer, length))
            return fail("%s", bus.faultMessage());
        std::memcpy(regs + regByte, buffer, length);
    }
    state_.cycles += localBurstCycles(length);
    noteOperandWrites(operands);
    if (regByte + length > kR30 * 4)
        afterRegisterBurst(regByte, length, r30);
    return true;
}

// The peripherals' registers: the hot path of a program that polls and feeds them, so a
// single aligned register goes without the burst's loop and copy.
bool PruCore::loadFromSystemBus(uint32_t address, unsigned regByte, unsigned length) {
    if (!icss_.cfg().masterPortEnabled())
        return fail("load from 0x%08X while SYSCFG STANDBY_INIT holds the master port", address);
    auto* regs = reinterpret_cast<uint8_t*>(state_.regs);
    uint32_t r30 = state_.regs[kR30];
    OperandSnapshot operands = snapshotOperands();
    clock_.cycle = state_.cycles;
    SystemBus& bus = icss_.systemBus();
    if (length == 4 && address % 4 == 0) {
        uint32_t word;
        if (!bus.read32(address, word))
            return fail("%s", bus.faultMessage());
        std::memcpy(regs + regByte, &word, 4);
    } else {
        uint8_t buffer[pru::kMaxBurstBytes + 4];
        if (!bus.read(address, buffer, length))
            return fail("%s", bus.faultMessage());
        std::memcpy(regs + regByte, buffer, length);
    }
    state_.cycles += uint64_t{(length + 3) / 4} * prutiming::kBusReadCycles;
    noteOperandWrites(operands);
    if (regByte + length > kR30 * 4)
        afterRegisterBurst(regByte, length, r30);
    return true;
}

// The multiplier samples its operands every cycle and a read returns the product of those of
// one cycle earlier: a write to r28 or r29 in the instruction just before the read does not
// count yet. Each write of an operand keeps the value it replaced and the cycle it completed.
void PruCore::noteOperandWrite(unsigned reg, uint32_t previous, uint64_t completed) {
    unsigned i = reg - kMpyOperandA;
    if (state_.regs[reg] == previous)
        return;
    mpyReplaced_[i] = previous;
    mpyWrittenAt_[i] = completed;
}

PruCore::OperandSnapshot PruCore::snapshotOperands() const {
    return {state_.regs[kMpyOperandA], state_.regs[kMpyOperandB]};
}

void PruCore::noteOperandWrites(const OperandSnapshot& before) {
    noteOperandWrite(kMpyOperandA, before.a, state_.cycles);
    noteOperandWrite(kMpyOperandB, before.b, state_.cycles);
}

// Operand `reg` as the multiplier saw it in the cycle before `issued`.
uint32_t PruCore::multiplierOperand(unsigned reg, uint64_t issued) const {
    unsigned i = reg - kMpyOperandA;
    return mpyWrittenAt_[i] == issued ? mpyReplaced_[i] : state_.regs[reg];
}

uint64_t PruCore::delayedProduct(uint64_t issued) const {
    return uint64_t{multiplierOperand(kMpyOperandA, issued)} *
           multiplierOperand(kMpyOperandB, issued);
}

// XIN/XOUT with device 0. XOUT of r25 sets the mode: bit 0 selects multiply-and-accumulate, bit
// 1 clears the accumulator; otherwise, in that mode, the write adds the product to it. XIN from
// r26 on reads the product (or the accumulator) in r26/r27 and the operands in r28/r29.
bool PruCore::multiplier(Op op, unsigned regByte, unsigned length, uint64_t issued) {
    auto* regs = reinterpret_cast<uint8_t*>(state_.regs);
    if (op == Op::Xout && regByte == kMpyModeReg * 4) {
        mpyMode_ = state_.regs[kMpyModeReg] & (length < 4 ? (1u << (8 * length)) - 1 : ~0u);
        if (mpyMode_ & kMpyClearAccumulator)
            mpyAccumulator_ = 0;
        else if (mpyMode_ & kMpyModeMac)
            mpyAccumulator_ += delayedProduct(issued);
        return true;
    }
    if (op == Op::Xin && regByte >= kMpyProductReg * 4) {
        uint64_t product = mpyMode_ & kMpyModeMac ? mpyAccumulator_ : delayedProduct(issued);
        uint32_t view[4] = {static_cast<uint32_t>(product), static_cast<uint32_t>(product >> 32),
                            state_.regs[kMpyOperandA], state_.regs[kMpyOperandB]};
        unsigned from = regByte - kMpyProductReg * 4;
        if (from + length > sizeof view)
            return fail("multiplier transfer of %u bytes from &r%u.b%u runs past r29", length,
                        regByte / 4, regByte % 4);
        std::memcpy(regs + regByte, reinterpret_cast<uint8_t*>(view) + from, length);
        return true;
    }
    return fail("multiplier transfer from &r%u.b%u is not modelled", regByte / 4, regByte % 4);
}

bool PruCore::store(uint32_t address, unsigned regByte, unsigned length) {
    ++accessSerial_;
    if (regByte + length > kRegisterFileBytes)
        return fail("burst of %u bytes from &r%u.b%u runs past r31", length, regByte / 4,
                    regByte % 4);
    const auto* regs = reinterpret_cast<const uint8_t*>(state_.regs);
    uint64_t words = (length + 3) / 4;
    bool system = address >= icss::kSystemBusStart;
    if (uint8_t* mem = system ? nullptr : icss_.localMemory(index_, address, length)) {
        uint32_t watchOffset = watch_ - address;
        if (watchOffset < length && watchOffset + 4 <= length && watch_ % 4 == 0) {
            // Everything but the watched word first, then the word itself with release.
            copyToRam(mem, regs + regByte, watchOffset);
            copyToRam(mem + watchOffset + 4, regs + regByte + watchOffset + 4,
                      length - watchOffset - 4);
            uint32_t value;
            std::memcpy(&value, regs + regByte + watchOffset, 4);
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(mem + watchOffset))
                .store(value, std::memory_order_release);
            state_.cycles += localBurstCycles(length);
            if (observer_)
                observer_->watchedStore(watch_, value);
            return true;
        }
        copyToRam(mem, regs + regByte, length);
        state_.cycles += localBurstCycles(length);
        return true;
    }
    if (system && !icss_.cfg().masterPortEnabled())
        return fail("store to 0x%08X while SYSCFG STANDBY_INIT holds the master port", address);
    clock_.cycle = state_.cycles;
    SystemBus& bus = system ? icss_.systemBus() : icss_.localBus();
    bool ok;
    if (length == 4 && address % 4 == 0) { // one aligned register, the common case
        uint32_t word;
        std::memcpy(&word, regs + regByte, 4);
        ok = bus.write32(address, word);
    } else {
        ok = bus.write(address, regs + regByte, length);
    }
    if (!ok)
        return fail("%s", bus.faultMessage());
    state_.cycles += system ? 1 + words * prutiming::kBusWriteCycles : localBurstCycles(length);
    // A core may have written its own control registers (constant table, CONTROL).
    return true;
}

// XIN/XOUT/XCHG with the multiplier (device 0) and the scratch-pad banks (10 to 12), and
// ZERO/FILL, which the table encodes as transfers from devices that read all zeros or ones.
bool PruCore::transfer(uint8_t op, unsigned device, unsigned regByte, unsigned length) {
    ++accessSerial_;
    if (regByte + length > kRegisterFileBytes)
        return fail("transfer of %u bytes from &r%u.b%u runs past r31", length, regByte / 4,
                    regByte % 4);
    auto* regs = reinterpret_cast<uint8_t*>(state_.regs);
    Op o = static_cast<Op>(op);
    uint32_t r30 = state_.regs[kR30];
    OperandSnapshot operands = snapshotOperands();
    if (o == Op::Zero || o == Op::Fill) {
        std::memset(regs + regByte, o == Op::Zero ? 0x00 : 0xFF, length);
    } else if (device >= kDeviceScratchFirst && device <= kDeviceScratchLast) {
        if (regByte + length > kScratchRegisters * 4)
            return fail("scratch-pad transfer of %u bytes from &r%u.b%u runs past r29", length,
                        regByte / 4, regByte % 4);
        auto* bank = reinterpret_cast<uint8_t*>(scratch_[device - kDeviceScratchFirst]);
        if (o == Op::Xin) {
            std::memcpy(regs + regByte, bank + regByte, length);
        } else if (o == Op::Xout) {
            std::memcpy(bank + regByte, regs + regByte, length);
        } else {
            uint8_t tmp[kRegisterFileBytes];
            std::memcpy(tmp, bank + regByte, length);
            std::memcpy(bank + regByte, regs + regByte, length);
            std::memcpy(regs + regByte, tmp, length);
        }
    } else if (device == kDeviceMultiplier) {
        // The transfer's own cycle is already counted: it was issued one cycle earlier.
        if (!multiplier(o, regByte, length, state_.cycles - 1))
            return false;
    } else {
        return fail("transfer device %u is not modelled", device);
    }
    noteOperandWrites(operands);
    afterRegisterBurst(regByte, length, r30);
    return true;
}

CoreStop PruCore::run(uint64_t limit) {
    for (;;) {
        if (faulted())
            return CoreStop::fault;
        if (!enabled())
            return CoreStop::disabled;
        if (state_.cycles >= limit)
            return CoreStop::limit;
        if (sleeping_) {
            if (!sleepWakes_ || !(state_.regs[kR31] & wakeupEn_)) {
                state_.cycles = limit;
                return CoreStop::sleeping;
            }
            sleeping_ = false;
            control_ &= ~kSleeping;
        }
        CoreStop stop =
            engine_ == PruEngine::fast ? execute(limit) : PruReference(*this).execute(limit);
        if (stopRequested_.exchange(false, std::memory_order_relaxed))
            return CoreStop::requested;
        if (stop != CoreStop::limit)
            return stop;
    }
}

BusStatus PruCore::read32(uint32_t offset, uint32_t& value) {
    switch (offset) {
    case kControl:
        // The counter clears COUNTER_ENABLE itself when it reaches its largest count.
        if (cycleCount() == kCycleMax) {
            control_ &= ~kCounterEnable;
            updateCounting();
        }
        value = control_ | (enabled() ? kRunstate : 0) | (sleeping_ ? kSleeping : 0);
        break;
    case kStatus:
        value = state_.pc;
        break;
    case kWakeupEn:
        value = wakeupEn_;
        break;
    case kCycle:
        value = cycleCount();
        break;
    case kStall:
        value = stall_;
        break;
    case kCtbir0:
        value = ctbir0_;
        break;
    case kCtbir1:
        value = ctbir1_;
        break;
    case kCtppr0:
        value = ctppr0_;
        break;
    case kCtppr1:
        value = ctppr1_;
        break;
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

BusStatus PruCore::write32(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kControl: {
        bool wasEnabled = enabled();
        control_ = value & ~(kRunstate | kSleeping);
        // Writing 0 to SLEEPING wakes a sleeping core; writing 1 does nothing.
        if (!(value & kSleeping))
            sleeping_ = false;
        if (!(value & kSoftRstN)) {
            reset();
            control_ |= kSoftRstN;
        }
        // Enabling decodes the instruction RAM afresh: the ARM side may have written it.
        if (!wasEnabled && enabled()) {
            predecode();
            fault_[0] = 0;
        }
        updateCounting();
        break;
    }
    case kWakeupEn:
        wakeupEn_ = value;
        break;
    case kCycle:
        if (!counting_) // writable only while the counter is stopped
            counted_ = value;
        break;
    case kStall:
        break; // read-only
    case kCtbir0:
        ctbir0_ = value;
        refreshConstants();
        break;
    case kCtbir1:
        ctbir1_ = value;
        refreshConstants();
        break;
    case kCtppr0:
        ctppr0_ = value;
        refreshConstants();
        break;
    case kCtppr1:
        ctppr1_ = value;
        refreshConstants();
        break;
    case kStatus:
        break; // read-only
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

} // namespace sim
