// The block loop against a PRU program of the test's own, in lock-step: which half each block
// takes, the conversions at their limits, the analog hold, the expander filters, the
// multiplexer rows, the digital words, the cape button and the stop handshake.

#include "RuntimeFixture.h"

#include "PRU.h"
#include "RTAudio.h"

#include <native/task.h>
#include <tarn_host/lockstep.h>

#include <cmath>
#include <map>
#include <vector>

namespace psm = PruSharedMemory;

namespace quelltest {
namespace {

constexpr unsigned kCore = 1;

class BlockLoopTest : public RuntimeTest {
protected:
    // gProcessAnalog is global, so the destructor sets it to false again for the tests that
    // follow.
    BlockLoopTest() { gProcessAnalog = true; }
    ~BlockLoopTest() override { gProcessAnalog = false; }

    // Call this before run(), which copies the sizes from the context. The context is assigned in
    // place, so the pointer given to pru stays valid.
    void layOut(const Layout& layout) { context = contextFor(layout); }
    // F(), A() and C() return the copies taken by run(), not the live context: the context can
    // report analog counts of 0 to render while the buffers still sit at the offsets of the full
    // layout. Before run() they are 0.
    uint32_t F() const { return frames; }
    uint32_t A() const { return analogFrames; }
    uint32_t C() const { return channels; }

    int16_t* audioIn(unsigned half) { return pruss.shared<int16_t>(psm::audioInOffset(half, F())); }
    int16_t* audioOut(unsigned half) {
        return pruss.shared<int16_t>(psm::audioOutOffset(half, F()));
    }
    uint16_t* analogIn(unsigned half) {
        return pruss.data<uint16_t>(kCore, psm::analogInOffset(half, A(), C()));
    }
    uint16_t* analogOut(unsigned half) {
        return pruss.data<uint16_t>(kCore, psm::analogOutOffset(half, A(), C()));
    }
    uint32_t* digital(unsigned half) {
        return pruss.shared<uint32_t>(psm::digitalHalfOffset(half));
    }

    // Brings the PRU up, runs the loop on the audio task until render has run `blocks` times
    // (0: until something else stops it) and waits for the loop's end.
    void run(uint64_t blocks, int muxChannels = 0) {
        frames = context.audioFrameCount;
        analogFrames = context.analogFrameCount;
        channels = context.analogInChannelCount;
        // A failed ASSERT returns from run() alone, so the calling test still goes on to its own
        // checks.
        ASSERT_EQ(pru.prepareGPIO(1), 0);
        ASSERT_EQ(pru.initialise(kCore, 0, 0, muxChannels, true), 0);
        // setup runs after initialise(), because the tests' setups write through the context's
        // buffers, and before the loop, which must pick up what they wrote.
        if (effectHooks().setup)
            ASSERT_TRUE(effectHooks().setup(reinterpret_cast<TarnContext*>(&context), nullptr));
        auto userRender = effectHooks().render;
        // Wraps the test's render, which is copied out first because this assignment replaces it.
        // The counter rises before the test's part runs, so that part sees rendered == 1 in block
        // 1. The stop flag is set after it in the last wanted block; with blocks == 0 the
        // comparison never holds.
        effectHooks().render = [this, blocks, userRender](TarnContext* c, void* user) {
            ++rendered;
            if (userRender)
                userRender(c, user);
            if (rendered == blocks)
                __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
        };
        tarn_lockstep_begin("tarn-audio");
        ASSERT_EQ(pru.start(""), 0);
        RT_TASK task;
        ASSERT_EQ(rt_task_create(&task, "tarn-audio", 0, 95, T_FPU | T_JOINABLE), 0);
        ASSERT_EQ(rt_task_start(
                      &task,
                      [](void* self) {
                          auto* test = static_cast<BlockLoopTest*>(self);
                          test->pru.loop(nullptr, &test->userData);
                      },
                      this),
                  0);
        // The join, which needs T_JOINABLE above, lets the test read rendered and its own vectors
        // afterwards without a lock, as the audio task has ended by then.
        EXPECT_EQ(rt_task_join(&task), 0);
        rt_task_delete(&task);
        pru.disable();
        tarn_lockstep_end();
    }

    InternalTarnContext context = contextFor(Layout{});
    // Takes the address of context, so context has to be declared first.
    PRU pru{&context};
    int userData = 0;
    uint64_t rendered = 0;
    uint32_t frames = 0, analogFrames = 0, channels = 0;
};

TEST_F(BlockLoopTest, HalvesAlternateFromHalfZeroAndTheStopHandshakeEndsTheRun) {
    std::vector<float> firstSamples;
    std::vector<const uint32_t*> digitalWords;
    void* seenUserData = nullptr;
    pruss.fillInputs = [&](unsigned half, uint64_t block) {
        // Blocks count from 1 and each writes its own value, so a block read from the wrong half
        // shows up as a wrong or repeated sample.
        audioIn(half)[0] = static_cast<int16_t>(block * 100);
    };
    effectHooks().render = [&](TarnContext* c, void* user) {
        firstSamples.push_back(c->audioInBuffer[0]);
        digitalWords.push_back(c->digitalWords);
        seenUserData = user;
    };
    run(4);
    EXPECT_EQ(firstSamples,
              (std::vector<float>{100 / 32768.0f, 200 / 32768.0f, 300 / 32768.0f, 400 / 32768.0f}));
    // render gets pointers straight into shared RAM for the digital words, and they switch between
    // the two halves.
    EXPECT_EQ(digitalWords,
              (std::vector<const uint32_t*>{digital(0), digital(1), digital(0), digital(1)}));
    EXPECT_EQ(seenUserData, &userData);
    EXPECT_EQ(pruss.word(psm::kWordStopRequest), 1u);
    EXPECT_TRUE(pruss.halted());
    EXPECT_EQ(context.elapsedAudioFrames, 4u * 16u);
    // An end through the stop handshake clears these pointers;
    // DifferentAnalogChannelCountsEndTheLoopAtOnce shows an exit that leaves audioInBuffer set.
    EXPECT_EQ(context.audioInBuffer, nullptr);
    EXPECT_EQ(context.audioOutBuffer, nullptr);
    EXPECT_EQ(context.analogInBuffer, nullptr);
    EXPECT_EQ(context.analogOutBuffer, nullptr);
    EXPECT_EQ(context.digitalWords, nullptr);
    EXPECT_EQ(pru.heldAnalogOut, nullptr);
}

TEST_F(BlockLoopTest, AudioConvertsAtItsLimitsIncludingATrailingPair) {
    // Ten samples are two groups of four and a pair. The block conversions take whole groups only,
    // so samples 8 and 9 need separate handling in the loop.
    layOut(Layout{.period = 5, .channels = 4}); // 10 audio samples, 20 analog samples a half
    const int16_t in[10] = {-32768, 32767, 1, -1, 0, 16384, -16384, 2, 12345, -12345};
    const float out[10] = {1.0f, -1.0f, 0.99999f, NAN, 1.5f, -1.5f, 0.25f, -0.00001f, 0.5f, -0.25f};
    const int16_t expected[10] = {32767, -32768, 32767, 0, 32767, -32768, 8192, 0, 16384, -8192};
    std::vector<float> seen;
    std::vector<int16_t> played;
    pruss.fillInputs = [&](unsigned half, uint64_t) { std::copy(in, in + 10, audioIn(half)); };
    effectHooks().render = [&](TarnContext* c, void*) {
        seen.assign(c->audioInBuffer, c->audioInBuffer + 10);
        std::copy(out, out + 10, c->audioOutBuffer);
    };
    pruss.takeOutputs = [&](unsigned half, uint64_t block) {
        if (block == 1)
            played.assign(audioOut(half), audioOut(half) + 10);
    };
    run(2);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(seen[n], static_cast<float>(in[n]) / 32768.0f) << n;
    EXPECT_EQ(played, std::vector<int16_t>(expected, expected + 10));
}

TEST_F(BlockLoopTest, TheLargestPeriodFillsBothMemoriesToTheirEnds) {
    // 256 frames: the audio area ends with shared RAM, 2 channels' analog area with data RAM.
    layOut(Layout{.period = 256, .channels = 2});
    std::vector<float> lastIn;
    std::vector<int> lastOut;
    pruss.fillInputs = [&](unsigned half, uint64_t block) {
        audioIn(half)[511] = static_cast<int16_t>(block);
        analogIn(half)[1023] = static_cast<uint16_t>(block);
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        lastIn.insert(lastIn.end(), {c->audioInBuffer[511], c->analogInBuffer[1023]});
        c->audioOutBuffer[511] = -0.5f;
        c->analogOutBuffer[1023] = 0.5f;
    };
    // The outputs of every block but the last are read once the audio task has finished it.
    pruss.takeOutputs = [&](unsigned half, uint64_t block) {
        if (block <= 2)
            lastOut.insert(lastOut.end(), {audioOut(half)[511], analogOut(half)[1023]});
    };
    run(3);
    // Shared RAM ends at 0x3000 and data RAM at 0x2000, so the last input sample of half 1 has to
    // be the last 16-bit word of each. This layout leaves no room behind it.
    EXPECT_EQ(pruss.shared<int16_t>(0x3000 - 2), audioIn(1) + 511);
    EXPECT_EQ(pruss.data<uint16_t>(kCore, 0x2000 - 2), analogIn(1) + 1023);
    // Keeps the pairs from blocks 1 and 2 and drops the one from block 3.
    lastIn.resize(4);
    EXPECT_EQ(lastIn, (std::vector<float>{1 / 32768.0f, 1 / 65536.0f, 2 / 32768.0f, 2 / 65536.0f}));
    EXPECT_EQ(lastOut, (std::vector<int>{-16384, 32768, -16384, 32768}));
}

TEST_F(BlockLoopTest, AnalogConvertsAndHeldOutputsKeepTheirLastFrame) {
    // 8 channels, 8 frames. Channel 0 is written once, in block 1; channel 1 only by setup.
    std::vector<std::vector<float>> atRender;
    std::map<uint64_t, std::vector<uint16_t>> dac;
    float firstInput = -1;
    pruss.fillInputs = [&](unsigned half, uint64_t) {
        analogIn(half)[0] = 65535;
        analogIn(half)[1] = 32768;
    };
    effectHooks().setup = [&](TarnContext* c, void*) {
        // Writes frame 7, channel 1 (index 57), since the last frame is the one that is held.
        c->analogOutBuffer[(c->analogFrameCount - 1) * 8 + 1] = 0.75f;
        return true;
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        firstInput = c->analogInBuffer[0];
        // Copied before this render writes anything, so it records what the loop put there at the
        // start of the block.
        atRender.emplace_back(c->analogOutBuffer, c->analogOutBuffer + 64);
        if (rendered == 1) {
            // Frames 0 to 6 get 1.0 and frame 7 gets 0.25, so a hold taken from the wrong frame
            // would show as 1.0 in block 2.
            for (uint32_t n = 0; n < 8; ++n)
                c->analogOutBuffer[n * 8] = n == 7 ? 0.25f : 1.0f;
            c->analogOutBuffer[2] = -0.1f;
        }
    };
    pruss.takeOutputs = [&](unsigned half, uint64_t block) {
        dac[block].assign(analogOut(half), analogOut(half) + 64);
    };
    run(3);
    EXPECT_EQ(firstInput, 65535 / 65536.0f);
    for (uint32_t n = 0; n < 8; ++n) {
        EXPECT_EQ(atRender[0][n * 8 + 1], 0.75f) << "setup's last frame holds from the start";
        EXPECT_EQ(atRender[1][n * 8 + 0], 0.25f) << "block 1's last frame holds";
        EXPECT_EQ(atRender[2][n * 8 + 0], 0.25f);
        EXPECT_EQ(atRender[2][n * 8 + 3], 0.0f);
    }
    // 1.0 scales to 65536 and clamps to 65535; 0.25 and 0.75 scale exactly to 16384 and 49152. In
    // block 2 render leaves channel 0 alone, so its 16384 is the held value.
    EXPECT_EQ(dac[1][0], 65535) << "1.0";
    EXPECT_EQ(dac[1][2], 0) << "-0.1";
    EXPECT_EQ(dac[1][7 * 8], 16384) << "0.25";
    EXPECT_EQ(dac[1][1], 49152) << "0.75";
    EXPECT_EQ(dac[2][0], 16384);
}

TEST_F(BlockLoopTest, WithoutHoldAnalogOutputsStartEveryBlockAtZero) {
    layOut(Layout{.hold = false});
    std::vector<float> seen;
    effectHooks().render = [&](TarnContext* c, void*) {
        // Index 63 is in the last frame, the one a hold would carry over, so the 0.5 written below
        // would then appear in the next block.
        seen.push_back(c->analogOutBuffer[63]);
        c->analogOutBuffer[63] = 0.5f;
    };
    run(3);
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(BlockLoopTest, ExpanderChannelsAreFilteredInAndOffsetOut) {
    // Inputs take the low 16 bits of the mask and outputs the high 16, so bit 17 is output 1.
    layOut(Layout{.expanderMask = (1u << 17) | (1u << 0)}); // input 0, output 1
    std::vector<float> filtered;
    std::vector<float> unfiltered;
    std::vector<uint16_t> dac;
    pruss.fillInputs = [&](unsigned half, uint64_t) {
        for (uint32_t n = 0; n < A(); ++n) {
            analogIn(half)[n * 8 + 0] = 32768;
            analogIn(half)[n * 8 + 1] = 32768;
        }
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        for (uint32_t n = 0; n < c->analogFrameCount; ++n) {
            filtered.push_back(c->analogInBuffer[n * 8]);
            unfiltered.push_back(c->analogInBuffer[n * 8 + 1]);
        }
        for (uint32_t n = 0; n < c->analogFrameCount; ++n)
            c->analogOutBuffer[n * 8 + 1] = n == 0 ? 0.0f : -1.0f;
    };
    pruss.takeOutputs = [&](unsigned half, uint64_t block) {
        if (block == 1)
            dac.assign(analogOut(half), analogOut(half) + 64);
    };
    run(2);
    // A first-order high-pass on a step of 0.5, doubled: it starts at 2 k 0.5 and decays.
    const float k = pru.expanderCoefficient;
    // Previous input and output, both starting at 0. They are not reset between blocks, so the
    // match also shows that the filter carries its state from block 1 into block 2.
    float in = 0, out = 0;
    for (size_t n = 0; n < filtered.size(); ++n) {
        // The first result is k * 0.5, and doubling it gives k. The comparison is exact, so the
        // order of operations here matters.
        float y = k * ((out + 0.5f) - in);
        in = 0.5f;
        out = y;
        EXPECT_EQ(filtered[n], y + y) << n;
        EXPECT_EQ(unfiltered[n], 0.5f);
    }
    EXPECT_LT(filtered.back(), filtered.front());
    // 0.465 * 65536 = 30474.24, cut to 30474.
    EXPECT_EQ(dac[1], 30474) << "0.0 sits at 0.465 of the DAC range";
    EXPECT_EQ(dac[8 + 1], 0) << "-1.0 at its bottom";
}

// Multiplexer rows: each block stores the previous block's frames under the positions they
// were taken at; the select value at the switch is where the current block begins.
struct MuxCase {
    uint32_t period;
    // One row per analog frame: with 8 channels, a period of 16 gives 8 frames and a period of 8
    // gives 4.
    unsigned rowsPerBlock;
};
class MultiplexerTest : public BlockLoopTest, public testing::WithParamInterface<MuxCase> {};

TEST_P(MultiplexerTest, RowsHoldThePreviousBlocksFrames) {
    layOut(Layout{.period = GetParam().period});
    const uint32_t frames = 4 * GetParam().period / 8;
    std::vector<std::vector<float>> rows, inputs;
    std::vector<uint32_t> starts, words;
    pruss.fillInputs = [&](unsigned half, uint64_t block) {
        // The value encodes block and sample (block 2, sample 5 is 2005), so a row from the wrong
        // block or frame cannot match.
        for (uint32_t n = 0; n < frames * 8; ++n)
            analogIn(half)[n] = static_cast<uint16_t>(block * 1000 + n);
        // The program steps the select value once per analog frame.
        const uint32_t word = static_cast<uint32_t>(block * frames) % 8;
        // With 8 frames the word is 0 for every block; with 4 it goes 4, 0, 4, 0.
        words.push_back(word);
        pruss.setWord(psm::kWordMuxPosition, word);
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        rows.emplace_back(c->muxAnalogInBuffer, c->muxAnalogInBuffer + 64);
        inputs.emplace_back(c->analogInBuffer, c->analogInBuffer + frames * 8);
        starts.push_back(c->muxStartChannel);
    };
    run(4, 8);
    for (size_t b = 1; b < rows.size(); ++b) {
        EXPECT_EQ(starts[b], words[b - 1])
            << "block " << b + 1 << " begins where block " << b << " ended";
        // Rows outside the previous block's positions must keep their old contents: with 4 frames
        // half of the table changes, with 8 all of it.
        unsigned changed = 0;
        for (uint32_t row = 0; row < 8; ++row)
            if (!std::equal(rows[b].begin() + row * 8, rows[b].begin() + row * 8 + 8,
                            rows[b - 1].begin() + row * 8))
                ++changed;
        EXPECT_EQ(changed, GetParam().rowsPerBlock) << "block " << b + 1;
        // Adding 8 keeps the unsigned subtraction from going below zero. With 4 frames, block 2
        // starts at 4 and its rows 0 to 3 hold block 1; block 3 starts at 0 and its rows 4 to 7
        // hold block 2.
        for (uint32_t f = 0; f < frames; ++f) {
            // Block b's frames began where block b + 1 begins, `frames` positions earlier.
            const uint32_t row = (words[b - 1] + 8 - frames + f) % 8;
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(rows[b][row * 8 + ch], inputs[b - 1][f * 8 + ch])
                    << "block " << b + 1 << " frame " << f;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Positions, MultiplexerTest,
                         testing::Values(MuxCase{16, 8}, MuxCase{8, 4}));

TEST_F(BlockLoopTest, DigitalOutputsHoldAndInputsCarryTheirSampledLevels) {
    // Channel 0 an output, channel 1 an input sampled high on odd frames.
    std::vector<std::vector<uint32_t>> seen;
    effectHooks().setup = [&](TarnContext* c, void*) {
        // The low 16 bits of a word hold directions, 1 for an input, and the high 16 the levels.
        // Clearing bit 0 makes channel 0 an output.
        for (uint32_t n = 0; n < c->digitalFrameCount; ++n)
            c->digitalWords[n] &= ~1u;
        return true;
    };
    pruss.fillInputs = [&](unsigned half, uint64_t) {
        uint32_t* words = digital(half);
        for (uint32_t n = 0; n < F(); ++n) {
            // In frame 1, inputs is 0xFFFE and levels is 3, so the word gets bit 17 for channel 1
            // and bit 16 for channel 0. The last term raises bit 16 although channel 0 is an
            // output, and render must still see it low in block 1.
            const uint32_t inputs = words[n] & 0xFFFF;
            const uint32_t levels = ((n % 2) ? 0x2u : 0u) | 0x1u; // bit 0 must be ignored
            words[n] =
                (words[n] & ~(inputs << 16)) | ((levels & inputs) << 16) | (levels << 16 & 0x10000);
        }
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        seen.emplace_back(c->digitalWords, c->digitalWords + c->digitalFrameCount);
        // The last frame of block 1 goes high, so block 2 starts high in all its frames. Clearing
        // frame 3 in block 2 leaves its last frame high, and block 3 starts from that.
        if (rendered == 1)
            c->digitalWords[c->digitalFrameCount - 1] |= 1u << 16;
        if (rendered == 2)
            c->digitalWords[3] &= ~(1u << 16);
    };
    run(3);
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t input1 = (n % 2) ? 1u << 17 : 0;
        EXPECT_EQ(seen[0][n], 0x0000FFFEu | input1) << "block 1 frame " << n;
        EXPECT_EQ(seen[1][n], 0x0000FFFEu | input1 | 1u << 16) << "block 2 frame " << n;
        EXPECT_EQ(seen[2][n], 0x0000FFFEu | input1 | 1u << 16)
            << "a change in the middle of block 2 does not carry: only the last frame does";
    }
}

TEST_F(BlockLoopTest, TheButtonQuitsAfterElevenPressedBlocks) {
    // The button reads low while pressed. Held from the start, it ends the loop in block 11 before
    // render is called, hence ten renders.
    board.banks[3]->driveInput(kCapeButtonBit, false);
    testing::internal::CaptureStdout();
    run(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Button pressed, quitting\n");
    EXPECT_EQ(rendered, 10u);
    EXPECT_EQ(__atomic_load_n(&gShouldStop, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(pruss.word(psm::kWordStopRequest), 1u);
}

TEST_F(BlockLoopTest, TenPressedBlocksDoNotQuitAndAReleaseStartsTheCountAgain) {
    board.banks[3]->driveInput(kCapeButtonBit, false);
    // The render of block 10 releases the button, so block 11 sees it up and the count restarts.
    // It is down again for blocks 12 to 21, ten blocks, one short of quitting. Without the
    // restart, block 12 would be the eleventh.
    effectHooks().render = [&](TarnContext*, void*) {
        if (rendered == 10)
            board.banks[3]->driveInput(kCapeButtonBit, true);
        if (rendered == 11)
            board.banks[3]->driveInput(kCapeButtonBit, false);
    };
    testing::internal::CaptureStdout();
    run(21);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rendered, 21u);
}

TEST_F(BlockLoopTest, DifferentAnalogChannelCountsEndTheLoopAtOnce) {
    // The lifecycle refuses such settings; the loop still checks them before its first block.
    effectHooks().setup = [&](TarnContext*, void*) {
        // setup runs after initialise(), so the mismatch appears too late for that call and
        // reaches the loop's own check.
        context.analogOutChannelCount = 4;
        return true;
    };
    testing::internal::CaptureStdout();
    run(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: TODO: a different number of channels for inputs and outputs is not yet "
              "supported\n");
    EXPECT_EQ(rendered, 0u);
    EXPECT_EQ(pruss.word(psm::kWordStopRequest), 0u) << "no stop handshake";
    EXPECT_NE(context.audioInBuffer, nullptr) << "nothing freed (the driver's destructor does)";
}

TEST_F(BlockLoopTest, WithoutAnalogForTheEffectNothingAnalogIsConverted) {
    gProcessAnalog = false;
    std::vector<uint32_t> counts;
    pruss.fillInputs = [&](unsigned half, uint64_t) {
        // analogIn and analogOut still find the buffers through the sizes saved by run(), although
        // the context reports 0 frames and channels to render.
        analogIn(half)[0] = 40000;
        std::fill(analogOut(half), analogOut(half) + 64, 0x1234); // untouched by the ARM side
    };
    effectHooks().render = [&](TarnContext* c, void*) {
        counts.insert(counts.end(),
                      {c->analogFrameCount, c->analogInChannelCount, c->analogOutChannelCount});
    };
    std::vector<uint16_t> dac;
    pruss.takeOutputs = [&](unsigned half, uint64_t block) {
        if (block == 1)
            dac.assign(analogOut(half), analogOut(half) + 64);
    };
    run(2);
    EXPECT_EQ(counts, std::vector<uint32_t>(6, 0));
    EXPECT_EQ(dac, std::vector<uint16_t>(64, 0x1234));
    EXPECT_EQ(context.analogFrameCount, 0u) << "the loop left without the halt wait";
}

} // namespace
} // namespace quelltest
