// The whole board with the real PRU program and a test ARM side that copies inputs to
// outputs: the pipeline's delay, the run's end, lock-step against a slow ARM side, and late
// blocks in real time.
#include "ArmSide.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using simtest::ArmConfig;

std::shared_ptr<sim::StereoFrames> impulseAt(size_t frames, size_t at) {
    auto audio = std::make_shared<sim::StereoFrames>();
    audio->samples.assign(frames * 2, 0);
    audio->samples[at * 2] = 12345;
    audio->samples[at * 2 + 1] = -2000;
    return audio;
}

// Frame numbers of the non-zero output frames.
std::vector<size_t> nonZeroFrames(const std::vector<int16_t>& out) {
    std::vector<size_t> frames;
    for (size_t f = 0; f < out.size() / 2; ++f)
        if (out[2 * f] || out[2 * f + 1])
            frames.push_back(f);
    return frames;
}

struct Geometry {
    unsigned frames;
    bool analog;
    unsigned channels;
};

void PrintTo(const Geometry& g, std::ostream* os) {
    *os << "period " << g.frames << (g.analog ? ", analog " : ", no analog ") << g.channels;
}

class BoardLatency : public testing::TestWithParam<Geometry> {};

TEST_P(BoardLatency, AnImpulseComesOutTwoBlocksAndAFrameLaterAndTheRunEndsRightAfterIt) {
    const Geometry g = GetParam();
    constexpr size_t kFrames = 3000, kAt = 1000;
    std::vector<int16_t> out;
    std::atomic<bool> ended{false};
    sim::BoardConfig config = simtest::collectingConfig(out, ended);
    config.input = std::make_shared<sim::MemoryAudio>(impulseAt(kFrames, kAt));
    sim::Board board(config);
    ArmConfig arm;
    arm.audioFrames = g.frames;
    arm.analog = g.analog;
    arm.channels = g.channels;
    simtest::runArmSide(board, arm, ended);

    EXPECT_TRUE(ended.load());
    EXPECT_EQ(board.latencyFrames(), 2u * g.frames + 1);
    ASSERT_EQ(out.size() / 2, kFrames + board.latencyFrames());
    ASSERT_EQ(nonZeroFrames(out), std::vector<size_t>{kAt + board.latencyFrames()});
    EXPECT_EQ(out[2 * (kAt + board.latencyFrames())], 12345);
    EXPECT_EQ(out[2 * (kAt + board.latencyFrames()) + 1], -2000);
    sim::BoardReport report = board.report();
    EXPECT_EQ(report.lateBlocks, 0u);
    EXPECT_EQ(report.underruns, 0u);
    EXPECT_EQ(report.fault, "");
}

INSTANTIATE_TEST_SUITE_P(Periods, BoardLatency,
                         testing::Values(Geometry{16, true, 8}, Geometry{64, true, 8},
                                         Geometry{16, false, 8}, Geometry{32, true, 2}));

// A ramp that differs in every frame, so that any slip or repeat shows.
std::shared_ptr<sim::StereoFrames> ramp(size_t frames) {
    auto audio = std::make_shared<sim::StereoFrames>();
    for (size_t f = 0; f < frames; ++f) {
        audio->samples.push_back(int16_t(f * 7 + 1));
        audio->samples.push_back(int16_t(-int(f) * 3 - 1));
    }
    return audio;
}

TEST(BoardLockstep, ASlowArmSideNeverMissesABlock) {
    constexpr size_t kFrames = 4000;
    auto input = ramp(kFrames);
    std::vector<int16_t> out;
    std::atomic<bool> ended{false};
    sim::BoardConfig config = simtest::collectingConfig(out, ended);
    config.input = std::make_shared<sim::MemoryAudio>(input);
    sim::Board board(config);
    ArmConfig arm;
    // Every fifth block takes far longer than a buffer half (363 us).
    arm.work = [](uint64_t block) {
        if (block % 5 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    simtest::runArmSide(board, arm, ended);
    const size_t latency = board.latencyFrames();
    ASSERT_EQ(out.size() / 2, kFrames + latency);
    for (size_t f = 0; f < kFrames; ++f) {
        ASSERT_EQ(out[2 * (f + latency)], input->samples[2 * f]) << "frame " << f;
        ASSERT_EQ(out[2 * (f + latency) + 1], input->samples[2 * f + 1]) << "frame " << f;
    }
    EXPECT_EQ(board.report().lateBlocks, 0u);
}

// The late block overlaps the program's accesses to the half, as on the board: every access
// on both sides is a shared-memory word access, so ThreadSanitizer sees no race.
TEST(BoardRealtime, FollowsTheWallClockAndCountsABlockThatIsLate) {
    constexpr size_t kFrames = 8820; // 0.2 s
    std::vector<int16_t> out;
    std::atomic<bool> ended{false};
    sim::BoardConfig config = simtest::collectingConfig(out, ended);
    config.mode = sim::BoardMode::realtime;
    config.input = std::make_shared<sim::MemoryAudio>(ramp(kFrames));
    sim::Board board(config);
    ArmConfig arm;
    arm.work = [](uint64_t block) {
        if (block == 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto start = std::chrono::steady_clock::now();
    simtest::runArmSide(board, arm, ended);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 0.2);
    sim::BoardReport report = board.report();
    EXPECT_GE(report.lateBlocks, 1u);
    EXPECT_EQ(out.size() / 2, kFrames + board.latencyFrames());
}

} // namespace
