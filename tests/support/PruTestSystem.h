// Helpers for the simulator tests: instruction words built through the shared encoder, and a
// simulated system with a fixed frame clock that runs a program to its HALT.
#ifndef QUELL_TESTS_SUPPORT_PRU_TEST_SYSTEM_H
#define QUELL_TESTS_SUPPORT_PRU_TEST_SYSTEM_H

#include "pru/PruSystem.h"
#include "pru_isa/Isa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace prutest {

using pru::Op;
using pru::RegField;
using pru::Sel;

inline RegField r(unsigned n, Sel sel = Sel::Full) {
    return {static_cast<uint8_t>(n), sel};
}

// rd = rs1 op op2 (register)
inline uint32_t alu(Op op, RegField rd, RegField rs1, RegField rs2) {
    pru::Instruction i;
    i.op = op, i.rd = rd, i.rs1 = rs1, i.rs2 = rs2;
    return pru::encode(i);
}
// rd = rs1 op imm
inline uint32_t alu(Op op, RegField rd, RegField rs1, uint32_t imm) {
    pru::Instruction i;
    i.op = op, i.rd = rd, i.rs1 = rs1, i.immediate = true, i.imm = imm;
    return pru::encode(i);
}
inline uint32_t ldi(RegField rd, uint32_t imm) {
    pru::Instruction i;
    i.op = Op::Ldi, i.rd = rd, i.imm = imm;
    return pru::encode(i);
}
// A quick branch `offset` words away, comparing op2 (immediate) with rs1.
inline uint32_t branch(Op op, int offset, RegField rs1, uint32_t imm) {
    pru::Instruction i;
    i.op = op, i.offset = offset, i.rs1 = rs1, i.immediate = true, i.imm = imm;
    return pru::encode(i);
}
inline uint32_t branch(Op op, int offset, RegField rs1, RegField rs2) {
    pru::Instruction i;
    i.op = op, i.offset = offset, i.rs1 = rs1, i.rs2 = rs2;
    return pru::encode(i);
}
inline uint32_t jump(Op op, RegField rd, uint32_t target) {
    pru::Instruction i;
    i.op = op, i.rd = rd, i.immediate = true, i.imm = target;
    return pru::encode(i);
}
inline uint32_t jump(Op op, RegField rd, RegField target) {
    pru::Instruction i;
    i.op = op, i.rd = rd, i.rs2 = target;
    return pru::encode(i);
}
// LOOP over the next `bodyLength` instructions, `count` times (immediate 1..256).
inline uint32_t loop(int bodyLength, uint32_t count) {
    pru::Instruction i;
    i.op = Op::Loop, i.offset = bodyLength + 1, i.immediate = true, i.imm = count - 1;
    return pru::encode(i);
}
inline uint32_t loop(int bodyLength, RegField count) {
    pru::Instruction i;
    i.op = Op::Loop, i.offset = bodyLength + 1, i.rs2 = count;
    return pru::encode(i);
}
// LBBO/SBBO (`base` a register) or LBCO/SBCO (`base` a constant entry), with an immediate
// offset and a length code (pru::lengthBytes / pru::kLengthFromR0 + n).
inline uint32_t burst(Op op, unsigned startReg, unsigned startByte, unsigned base, uint32_t offset,
                      uint8_t lengthCode) {
    pru::Instruction i;
    i.op = op, i.startReg = static_cast<uint8_t>(startReg);
    i.startByte = static_cast<uint8_t>(startByte), i.base = static_cast<uint8_t>(base);
    i.immediate = true, i.imm = offset, i.length = lengthCode;
    return pru::encode(i);
}
inline uint32_t burst(Op op, unsigned startReg, unsigned base, RegField offset,
                      uint8_t lengthCode) {
    pru::Instruction i;
    i.op = op, i.startReg = static_cast<uint8_t>(startReg), i.base = static_cast<uint8_t>(base);
    i.rs2 = offset, i.length = lengthCode;
    return pru::encode(i);
}
inline uint8_t bytes(unsigned n) {
    return static_cast<uint8_t>(n - 1);
}
inline uint32_t xfer(Op op, unsigned device, unsigned startReg, unsigned startByte,
                     uint8_t lengthCode) {
    pru::Instruction i;
    i.op = op, i.imm = device, i.startReg = static_cast<uint8_t>(startReg);
    i.startByte = static_cast<uint8_t>(startByte), i.length = lengthCode;
    if (op == Op::Zero)
        i.imm = pru::kDeviceZero;
    if (op == Op::Fill)
        i.imm = pru::kDeviceFill;
    return pru::encode(i);
}
inline uint32_t halt() {
    pru::Instruction i;
    i.op = Op::Halt;
    return pru::encode(i);
}

class FixedFrameClock : public sim::FrameClockSource {
public:
    bool running() const override { return running_; }
    double framesPerSecond() const override { return rate_; }
    bool running_ = true;
    double rate_ = 44100;
};

// PRU 0 with a program in its instruction RAM, started at 0.
struct PruFixture : ::testing::Test {
    FixedFrameClock frameClock;
    sim::PruSystem system{frameClock};
    sim::PruCore& core = system.core(0);
    uint32_t* regs = core.state().regs;

    void load(const std::vector<uint32_t>& program) {
        system.icss().loadProgram(0, program.data(), static_cast<unsigned>(program.size()));
        core.reset();
    }
    // Runs until HALT (or a fault, or a million cycles).
    sim::CoreStop run() {
        core.start(core.state().pc);
        return system.runFor(0, 1000000);
    }
    uint32_t word(uint8_t* memory, uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, memory + offset, 4);
        return v;
    }
};

} // namespace prutest

#endif
