/*
 * Plays the ARM processor's part in a simulated board run. The set-up programs the codec, fills
 * the communication block in shared RAM and starts the PRU program, then the audio task. From then
 * on the two sides meet in shared memory: the task watches the active-half word, copies each
 * finished half it sees, and writes the stop request when told to end. The caller's `ended` flag
 * or a deadline ends the wait, and the task is joined before the PRU is disabled.
 */
#include "ArmSide.h"

#include "I2c_Codec.h"
#include "PRUcode.h"
#include "PruSharedMemory.h"
#include "SharedWords.h"
#include "devfiles/SimDeviceAccess.h"

#include <native/task.h>
#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace simtest {

namespace psm = PruSharedMemory;

namespace {

struct TaskState {
    sim::Board* board;
    const ArmConfig* arm;
    uint32_t* shared;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
};

void audioTask(void* cookie) {
    auto& s = *static_cast<TaskState*>(cookie);
    const unsigned frames = s.arm->audioFrames;
    uint32_t last = 0;
    while (!s.stop.load()) {
        uint32_t half = std::atomic_ref<uint32_t>(s.shared[psm::kWordActiveHalf])
                            .load(std::memory_order_acquire);
        // The word is cleared before the program starts and `last` begins at 0, so nothing is
        // copied until the program writes another value.
        if (half == last) {
            rt_task_sleep(100000);
            continue;
        }
        last = half;
        // The active half belongs to the program: with 1 active, half 0 is the finished one,
        // otherwise half 1.
        unsigned done = half == 1 ? 0 : 1;
        // One word per frame, copied as the runtime does, in shared-memory accesses: a late
        // block overlaps the program's own.
        const auto* in = s.shared + psm::audioInOffset(done, frames) / 4;
        auto* out = s.shared + psm::audioOutOffset(done, frames) / 4;
        for (unsigned f = 0; f < frames; ++f)
            tarn::storeSharedWord(out + f, tarn::loadSharedWord(in + f));
        // The count rises only after this call, so the first block has number 0.
        if (s.arm->work)
            s.arm->work(s.blocks.load());
        s.blocks.fetch_add(1);
    }
    std::atomic_ref<uint32_t>(s.shared[psm::kWordStopRequest]).store(1, std::memory_order_release);
    rt_task_sleep(1000000); // lets the program finish its half and halt
}

} // namespace

sim::BoardConfig collectingConfig(std::vector<int16_t>& out, std::atomic<bool>& ended) {
    sim::BoardConfig config;
    // `count` is in stereo frames, hence two samples for each. Both callbacks hold references, so
    // `out` and `ended` must outlive the board's use of the config.
    config.output = [&out](const int16_t* frames, size_t count) {
        out.insert(out.end(), frames, frames + 2 * count);
    };
    config.onEnd = [&ended] { ended.store(true); };
    return config;
}

uint64_t runArmSide(sim::Board& board, const ArmConfig& arm, const std::atomic<bool>& ended,
                    double maxSeconds) {
    tarn_host_use_private_registry();
    sim::ScopedDeviceAccess devices(*board.deviceAccess());
    I2c_Codec codec;
    // A failed EXPECT is recorded and the run goes on; ASSERT needs a function returning void.
    EXPECT_EQ(codec.initI2C_RW(2, 0x18, -1), 0);
    EXPECT_EQ(codec.initCodec(), 0);
    // Every gain at 0 dB: samples pass the codec unchanged.
    EXPECT_EQ(codec.setPga(0, 0), 0);
    EXPECT_EQ(codec.setPga(0, 1), 0);
    EXPECT_EQ(codec.startAudio(0), 0);

    EXPECT_EQ(board.open(0), 0);
    EXPECT_EQ(board.initInterruptController(&psm::kIntcInitRecord), 0);
    auto* shared = static_cast<uint32_t*>(board.memory(psm::kSharedRamMapId));
    auto* data = static_cast<uint8_t*>(board.memory(psm::kDataRam1MapId));
    unsigned c = psm::firmwareChannelCount(arm.analog, arm.channels);
    std::memset(shared, 0, psm::kSharedRamSize);
    // With 16 audio frames and c = 8 this gives 4 * 16 / 8 = 8 analog frames.
    shared[psm::kWordAnalogFrames] = 4 * arm.audioFrames / c;
    shared[psm::kWordPruNumber] = 1;
    shared[psm::kWordAnalogEnable] = arm.analog;
    shared[psm::kWordAnalogChannels] = arm.analog ? arm.channels : 0;
    shared[psm::kWordDigitalEnable] = arm.digital;
    std::memset(data, 0, psm::kDataRamSize);
    // Must follow the memset, which would zero these words again. `o` counts bytes, so o / 4 is
    // the word index.
    for (uint32_t o = psm::kDigitalHalf0Offset; o < psm::kAudioAreaOffset; o += 4)
        shared[o / 4] = psm::kDigitalInitWord;

    TaskState state{&board, &arm, shared};
    RT_TASK task;
    EXPECT_EQ(rt_task_create(&task, "tarn-audio", 0, 95, T_JOINABLE), 0);
    EXPECT_EQ(board.execute(1, PRUcode, PRUcodeBytes / 4), 0);
    EXPECT_EQ(rt_task_start(&task, audioTask, &state), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The task uses `state` on this stack frame until the join returns.
    state.stop.store(true);
    EXPECT_EQ(rt_task_join(&task), 0);
    rt_task_delete(&task);
    EXPECT_EQ(board.disable(1), 0);
    EXPECT_EQ(board.close(), 0);
    codec.stopAudio();
    return state.blocks.load();
}

} // namespace simtest
