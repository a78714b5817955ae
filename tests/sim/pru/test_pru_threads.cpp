// The hand-over between the PRU core thread and the ARM side: the core stores a half's data,
// then word 1 (release); the ARM side, on another thread, sees the data once it sees the word.
// The core thread waits in the watched-store callback until the ARM side has taken the half,
// as the lock-step mode does.

#include "PruTestSystem.h"

#include <atomic>
#include <thread>

using namespace prutest;
using sim::CoreStop;

namespace {

constexpr uint32_t kWord1 = 0x10004;
constexpr unsigned kHalves = 200;

struct LockStep : sim::PruObserver {
    std::atomic<uint32_t> acknowledged{0};
    void watchedStore(uint32_t, uint32_t value) override {
        while (acknowledged.load(std::memory_order_acquire) != value)
            std::this_thread::yield();
    }
};

} // namespace

TEST_F(PruFixture, ArmSideSeesTheHalfOnceItSeesWord1) {
    LockStep lockStep;
    core.setObserver(&lockStep);
    core.setWatch(kWord1);
    // r1 = 0x10000; for k = 1..200: shared words 0x20..0x23 = k, k+1, k+2, k+3; word 1 = k.
    load({ldi(r(1), 1), alu(Op::Lsl, r(1), r(1), 16), ldi(r(5), 1),
          /* 3: */ alu(Op::Or, r(10), r(5), 0), alu(Op::Add, r(11), r(5), 1),
          alu(Op::Add, r(12), r(5), 2), alu(Op::Add, r(13), r(5), 3),
          burst(Op::Sbbo, 10, 0, 1, 0x80, bytes(16)), burst(Op::Sbbo, 5, 0, 1, 4, bytes(4)),
          alu(Op::Add, r(5), r(5), 1), branch(Op::Qbge, -7, r(5), kHalves), halt()});

    uint8_t* shared = system.icss().sharedRam();
    std::atomic<unsigned> mismatches{0};
    std::thread arm([&] {
        auto* words = reinterpret_cast<uint32_t*>(shared);
        for (uint32_t k = 1; k <= kHalves; ++k) {
            while (std::atomic_ref<uint32_t>(words[1]).load(std::memory_order_acquire) != k)
                std::this_thread::yield();
            for (uint32_t i = 0; i < 4; ++i)
                mismatches += words[0x20 + i] != k + i;
            lockStep.acknowledged.store(k, std::memory_order_release);
        }
    });
    EXPECT_EQ(run(), CoreStop::halted) << core.faultMessage();
    arm.join();
    EXPECT_EQ(mismatches.load(), 0u);
}
