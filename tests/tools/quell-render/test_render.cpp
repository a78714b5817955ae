// The offline renderer end to end: messages and exit codes, and its output against the
// effect driven here with the block loop's conversions written out independently.
#include "OfflineRunner.h"
#include "Program.h"
#include "TempDir.h"
#include "effect_fixture.h"
#include "render.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one run through the shell left behind; status is -1 if the shell did not exit normally.
struct Outcome {
    int status;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test works in a scratch directory of its own, which also takes the captured standard
// output and standard error. filesInDir leaves those two out, so a test can compare the remaining
// names exactly and notice a leftover temporary file.
class RendererTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes files without
    // its directory.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }

    std::string path(const char* name) const { return (dir / name).string(); }

    // `shell` runs first in the same shell, e.g. to set a limit.
    Outcome renderFile(const std::string& args, const std::string& shell = "") const {
        // The parts are joined without quoting: the shell splits args at spaces, so paths must not
        // contain any, and a command in `shell` has to bring its own separator, as in "ulimit -f
        // 64; ".
        std::string command = shell + std::string(QUELL_RENDER) + " " + args + " >" +
                              path("stdout") + " 2>" + path("stderr");
        int status = std::system(command.c_str());
        // The captured files are complete by now, since system returns only after the command has
        // ended. The next call overwrites them.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")),
                slurp(path("stderr"))};
    }

    // Takes interleaved samples. It returns nothing because ASSERT_NE leaves the function with a
    // plain return; a failure in here is recorded, but the calling test goes on.
    void writeWav(const std::string& file, int rate, int channels,
                  const std::vector<int16_t>& samples,
                  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // Float files get the samples over 32768, the values the converters stand for.
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        // A 16-bit integer fits a float's 24-bit significand and 32768 is a power of two, so the
        // division is exact: 16384 becomes 0.5, and a float file holds the same signal as the
        // 16-bit one.
        std::vector<float> scaled(samples.begin(), samples.end());
        for (float& x : scaled)
            x /= 32768.0f;
        // libsndfile's writef calls count frames, so the interleaved total is divided by the
        // channels: 2000 stereo samples are 1000 frames.
        sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16)
            sf_writef_short(f, samples.data(), frames);
        else
            sf_writef_float(f, scaled.data(), frames);
        sf_close(f);
    }

    // The names in the test's directory other than the renderer's captured output.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.path().filename() != "stdout" && e.path().filename() != "stderr")
                names.push_back(e.path().filename().string());
        // A directory iterator returns names in no set order; sorting lets the tests compare
        // against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Returns interleaved samples converted to 16 bits, and the file's rate, channels and format
    // in info. A file that cannot be opened gives an empty vector, which then fails the caller's
    // comparison.
    static std::vector<int16_t> readWav(const std::string& file, SF_INFO& info) {
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        if (!f)
            return {};
        std::vector<int16_t> samples(size_t(info.frames * info.channels));
        sf_readf_short(f, samples.data(), info.frames);
        sf_close(f);
        return samples;
    }

    quelltest::TempDir scratch{"quell-render-test"};
    // Members are initialised in the order they are declared, so scratch has to stay above dir.
    fs::path dir = scratch.dir();
};

// Noise at stepped levels, with full-scale extremes, interleaved stereo.
std::vector<int16_t> testSignal(size_t frames) {
    std::vector<int16_t> s(frames * 2);
    // The fixed seed makes every call return the same samples for the same length, so a failure
    // can be repeated.
    uint32_t seed = 99;
    for (size_t n = 0; n < frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            // The level drops by half every 4410 frames, a tenth of a second. A shift of 16 keeps
            // the whole 16-bit range and the last step, 27, leaves -16 to 15; after 12 steps, or
            // 1.2 s, it starts again at the top.
            int32_t shift = 16 + int32_t((n / 4410) % 12);
            s[2 * n + size_t(c)] = int16_t(int32_t(seed) >> shift);
        }
    }
    // Frame 1 gets the largest value on the left and the smallest on the right, so the signal has
    // to be at least two frames long.
    s[2] = 32767;
    s[3] = -32768;
    return s;
}

// The effect over `input` as the block loop runs it, with every knob at `knob0` except
// knob 0, which moves from knob0 to knob0Later at frame moveFrame.
std::vector<int16_t> reference(const std::vector<int16_t>& input, uint32_t block, float knob0,
                               float knob0Later, uint64_t moveFrame) {
    // The effect is called directly here, without the renderer's runner, so an error in the
    // runner's block loop cannot appear on both sides of a comparison.
    TestContext context(block, 8);
    std::vector<float>& in = context.audioIn;
    std::vector<float>& out = context.audioOut;
    const uint32_t analogFrames = context.raw.analogFrameCount;
    TarnContext* view = context.effectView();
    EXPECT_TRUE(setup(view, nullptr));
    std::vector<int16_t> result;
    size_t frames = input.size() / 2;
    // Rounds up to whole blocks: the last one is filled with silence past the end of the input.
    for (size_t start = 0; start < frames; start += block) {
        for (uint32_t i = 0; i < block * 2; ++i) {
            size_t k = start * 2 + i;
            in[i] = k < input.size() ? float(input[k]) * (1.0f / 32768.0f) : 0.0f;
        }
        for (uint32_t f = 0; f < analogFrames; ++f) {
            // Spreads the analog frames evenly over the block. With 8 of them to 16 audio frames,
            // f = 3 would stand at start + 6. The division is reached only if there is an analog
            // frame, so a count of zero does no harm.
            uint64_t frame = start + f * (block / analogFrames);
            // The frame at moveFrame itself already has the new position, so the move can fall in
            // the middle of a block.
            float position = frame >= moveFrame ? knob0Later : knob0;
            // Knob 0 is the first of the eight channels in a frame. Its position is cut down to a
            // step of 1/65536: 0.8 becomes 52428 / 65536, just under 0.8, while 0.25 is met
            // exactly.
            context.analogIn[f * 8] = float(uint32_t(position * 65536.0f)) / 65536.0f;
        }
        render(view, nullptr);
        // The second condition drops the output that belongs to the padding, so the result is as
        // long as the input.
        for (uint32_t i = 0; i < block * 2 && start * 2 + i < input.size(); ++i) {
            // Truncation goes toward zero: 1.6 becomes 1 and -1.6 becomes -1. The limits are
            // applied before the cast because converting an out-of-range float to an integer is
            // undefined; an output of 1.0 scales to 32768 and is held at 32767.
            float x = std::trunc(out[i] * 32768.0f);
            result.push_back(int16_t(x >= 32767.0f ? 32767 : (x <= -32768.0f ? -32768 : x)));
        }
        // Advanced after render, so the effect sees the number of frames before the current block.
        context.raw.elapsedAudioFrames += block;
    }
    cleanup(view, nullptr);
    return result;
}

TEST_F(RendererTest, MatchesTheBlockLoopBitForBit) {
    // Long enough for the start-up delay (counted in knob updates, six per block) to expire
    // with 16-frame blocks and the knob move to take effect; with 32-frame blocks it has not.
    // An odd block length leaves two samples past the last group of four in every block;
    // several read chunks, the last one partial, cover the file.
    const size_t frames = 44100 * 7 + 5;
    // The 5 extra frames make the last block partial for each length tried: 308705 leaves 1 frame
    // over with blocks of 16 or 32, and 2 with blocks of 3.
    std::vector<int16_t> input = testSignal(frames);
    writeWav(path("in.wav"), 44100, 2, input);
    // At six updates a block, 16-frame blocks give 19295 x 6 = 115770 updates over the file and
    // 32-frame blocks 9648 x 6 = 57888. The delay has to end between the two for the expected
    // flags to hold.
    struct Case {
        uint32_t block;
        const char* args;
        bool knobTakesOver;
    } cases[] = {{16, "", true}, {32, "--block 32", false}, {3, "--block 3", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.block);
        // Knob 0 starts at 0.25 and goes to 0.8 at 6 seconds, which has to agree with the
        // positions and the frame 44100 * 6 given to reference below.
        Outcome run = renderFile(std::string(k.args) + " --knob 0=0.25@6:0.8 " + path("in.wav") +
                                 " " + path("out.wav"));
        ASSERT_EQ(run.status, 0) << run.err;
        SF_INFO info{};
        std::vector<int16_t> output = readWav(path("out.wav"), info);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        std::vector<int16_t> expected = reference(input, k.block, 0.25f, 0.8f, 44100 * 6);
        ASSERT_EQ(output.size(), expected.size());
        // ASSERT stops at the first sample that differs, which names the place without hundreds of
        // thousands of further failures.
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ(output[i], expected[i]) << "sample " << i;
        // The message shows 0.79 and not 0.80 because the position was cut down to 52428 / 65536.
        EXPECT_NE(run.out.find("    KNOB is ACTIVE: 0, 0.79"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("    Startup Delay Expired\n") != std::string::npos, k.knobTakesOver)
            << run.out;
    }
}

TEST_F(RendererTest, MonoInputFeedsBothChannels) {
    std::vector<int16_t> stereo = testSignal(20000);
    std::vector<int16_t> mono(stereo.size() / 2);
    // The assignments run from right to left: the left sample is copied over the right one and
    // then into the mono signal, so all three hold the same value.
    for (size_t n = 0; n < mono.size(); ++n)
        mono[n] = stereo[2 * n] = stereo[2 * n + 1] = stereo[2 * n];
    writeWav(path("mono.wav"), 44100, 1, mono);
    writeWav(path("stereo.wav"), 44100, 2, stereo);
    ASSERT_EQ(renderFile(path("mono.wav") + " " + path("a.wav")).status, 0);
    ASSERT_EQ(renderFile(path("stereo.wav") + " " + path("b.wav")).status, 0);
    SF_INFO a{}, b{};
    std::vector<int16_t> fromMono = readWav(path("a.wav"), a);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(fromMono, readWav(path("b.wav"), b));
    // Comparing the two renders would miss an error they share, so the result is also held against
    // the effect itself. The 16 is the block length used without --block, and with both positions
    // 0 the knob never moves.
    EXPECT_EQ(fromMono, reference(stereo, 16, 0, 0, 0));
}

TEST_F(RendererTest, SummaryOfAShortFile) {
    std::vector<int16_t> samples(1000 * 2, 0);
    for (size_t n = 0; n < 1000; ++n)
        samples[2 * n] = n % 2 ? 8192 : -8192; // -12.04 dBFS on the left, silence on the right
    writeWav(path("in.wav"), 44100, 2, samples);
    Outcome run = renderFile(path("in.wav") + " " + path("out.wav"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // 1000 frames need 62.5 blocks of 16, so 63. The input alternates between 8192 and -8192 on
    // the left, where peak and RMS are both -12.04 dBFS; the silent right channel halves the mean
    // square, which takes off 3.01 dB and gives -15.05.
    EXPECT_EQ(run.out, "quell-render: " + path("in.wav") + " -> " + path("out.wav") +
                           "\n"
                           "  frames 1000 (0.023 s), blocks 63 of 16 frames\n"
                           "  input   peak  -12.04 dBFS   rms  -15.05 dBFS\n"
                           "  output  peak    0.00 dBFS   rms   -3.00 dBFS\n"
                           "  knob messages: 0\n");
}

TEST_F(RendererTest, RefusesBadInputWithAClearMessage) {
    // Each file breaks one rule only, so that the message can be tied to it.
    writeWav(path("48k.wav"), 48000, 2, std::vector<int16_t>(200, 0));
    writeWav(path("3ch.wav"), 44100, 3, std::vector<int16_t>(300, 0));
    std::ofstream(path("text.wav")) << "not audio\n";
    const std::string out = " " + path("out.wav");
    const std::string tryHelp = "\nTry 'quell-render --help'.\n";
    // Status 1 is for a file that cannot be used and status 2 for a bad command line, which also
    // gets the hint about --help. The case with --block 1 and the 48 kHz file fits both and
    // expects 2: the options are checked before the input is looked at.
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {path("missing.wav") + out, 1,
         "quell-render: cannot open '" + path("missing.wav") + "': No such file or directory\n"},
        {path("48k.wav") + out, 1,
         "quell-render: '" + path("48k.wav") +
             "' is at 48000 Hz; the effect runs at 44100 Hz only\n"},
        {path("3ch.wav") + out, 1,
         "quell-render: '" + path("3ch.wav") + "' has 3 channels; expected 1 or 2\n"},
        {"--block 0 a.wav b.wav", 2,
         "quell-render: bad value for --block: '0' (expected an integer from 2 to 2048)" + tryHelp},
        {"--block 16x a.wav b.wav", 2,
         "quell-render: bad value for --block: '16x' (expected an integer from 2 to 2048)" +
             tryHelp},
        {"--knob 6=0.5 a.wav b.wav", 2,
         "quell-render: bad value for --knob: '6=0.5' (expected K=V or K=V@T:W with knob K 0 to 5, "
         "positions 0 to 1, T in seconds)" +
             tryHelp},
        {"--knob 1=0.5@3:1.5 a.wav b.wav", 2,
         "quell-render: bad value for --knob: '1=0.5@3:1.5' (expected K=V or K=V@T:W with knob K 0 "
         "to 5, positions 0 to 1, T in seconds)" +
             tryHelp},
        {"--fast a.wav b.wav", 2, "quell-render: unknown option '--fast'" + tryHelp},
        {"a.wav", 2, "quell-render: expected an input and an output file" + tryHelp},
        {"a.wav --block", 2, "quell-render: option --block needs a value" + tryHelp},
        {"--block 1 " + path("48k.wav") + out, 2,
         "quell-render: bad value for --block: '1' (expected an integer from 2 to 2048)" + tryHelp},
        {"--block 2049 a.wav b.wav", 2,
         "quell-render: bad value for --block: '2049' (expected an integer from 2 to 2048)" +
             tryHelp},
    };
    for (const Case& k : cases) {
        Outcome run = renderFile(k.args);
        EXPECT_EQ(run.status, k.status) << k.args;
        EXPECT_EQ(run.err, k.err) << k.args;
        EXPECT_EQ(run.out, "") << k.args;
    }
    // Kept out of the table because only the start of the message is fixed; a reason follows the
    // colon.
    Outcome text = renderFile(path("text.wav") + out);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err.rfind("quell-render: cannot read '" + path("text.wav") + "' as audio: ", 0),
              0u)
        << text.err;
}

TEST_F(RendererTest, FloatAndDoubleFilesAreQuantisedAsTheConvertersWould) {
    std::vector<int16_t> input = testSignal(30000);
    writeWav(path("pcm.wav"), 44100, 2, input);
    ASSERT_EQ(renderFile(path("pcm.wav") + " " + path("pcm-out.wav")).status, 0);
    SF_INFO info{};
    // The render of the 16-bit file is the standard: the float and double files hold exactly the
    // same values, so each output sample has to be equal, with no tolerance.
    const std::vector<int16_t> expected = readWav(path("pcm-out.wav"), info);
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(subtype);
        writeWav(path("float.wav"), 44100, 2, input, SF_FORMAT_WAV | subtype);
        Outcome run = renderFile(path("float.wav") + " " + path("float-out.wav"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readWav(path("float-out.wav"), info), expected);
    }
}

TEST_F(RendererTest, AFileCutShortRendersWhatItHoldsWithAWarning) {
    writeWav(path("in.wav"), 44100, 2, testSignal(1000));
    // A stereo 16-bit frame is 4 bytes. Cutting off 100 frames and 2 bytes leaves 899 whole frames
    // and half of another, which is not rendered, so 101 are missing from the 1000 in the header.
    fs::resize_file(path("in.wav"), fs::file_size(path("in.wav")) - 100 * 4 - 2);
    Outcome run = renderFile(path("in.wav") + " " + path("out.wav"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quell-render: warning: '" + path("in.wav") +
                           "' is cut short: its header claims 1000 frames but it holds 899; the "
                           "last 101 frames are missing\n");
    EXPECT_NE(run.out.find("  frames 899 (0.020 s)"), std::string::npos) << run.out;
    SF_INFO info{};
    EXPECT_EQ(readWav(path("out.wav"), info).size(), 899u * 2);
}

TEST_F(RendererTest, RefusesToWriteOverItsInputThroughAnyName) {
    writeWav(path("in.wav"), 44100, 2, testSignal(1000));
    const std::string original = slurp(path("in.wav"));
    fs::create_symlink(path("in.wav"), path("soft.wav"));
    fs::create_hard_link(path("in.wav"), path("hard.wav"));
    // Comparing names would catch only the first of these. The link, the hard link and the path
    // with a dot are spelled differently, and a hard link does not even resolve to another path,
    // so the files themselves have to be compared.
    for (const std::string& output :
         {path("in.wav"), path("soft.wav"), path("hard.wav"), (dir / "." / "in.wav").string()}) {
        Outcome run = renderFile(path("in.wav") + " " + output);
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, "quell-render: '" + output +
                               "' is the input file; write the output to another file\n");
        EXPECT_EQ(run.out, "");
    }
    // The bytes are compared as well as the message, since a refusal after opening the output for
    // writing would already have emptied the input.
    EXPECT_EQ(slurp(path("in.wav")), original);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"hard.wav", "in.wav", "soft.wav"}));
}

TEST_F(RendererTest, OutputAppearsOnlyOnceComplete) {
    writeWav(path("in.wav"), 44100, 2, testSignal(40000));
    std::ofstream(path("old.wav")) << "an earlier result\n";
    // A file size limit (in 512-byte blocks) makes the write fail part-way; the signal that
    // would end the process is ignored, so the write returns the error.
    Outcome failed =
        renderFile(path("in.wav") + " " + path("old.wav"), "trap '' XFSZ; ulimit -f 64; ");
    // The limit is 64 x 512 = 32768 bytes, while 40000 stereo frames need 160000, so the write
    // fails well inside the data.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind("quell-render: cannot write '" + path("old.wav") + "': ", 0), 0u)
        << failed.err;
    // The old content survives a failed write, and the list of names shows that nothing
    // half-written stays beside it.
    EXPECT_EQ(slurp(path("old.wav")), "an earlier result\n");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"in.wav", "old.wav"}));

    // A link as output: its target gets the result and the link stays.
    fs::create_symlink(path("old.wav"), path("link.wav"));
    ASSERT_EQ(renderFile(path("in.wav") + " " + path("link.wav")).status, 0);
    // Putting a finished file in place under the link's own name would replace the link, so the
    // result has to go to the link's target.
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    SF_INFO info{};
    EXPECT_EQ(readWav(path("old.wav"), info).size(), 40000u * 2);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"in.wav", "link.wav", "old.wav"}));
    // A device is written in place.
    EXPECT_EQ(renderFile(path("in.wav") + " /dev/null").status, 0);
    // Replacing /dev/null by a finished file would leave a regular file there.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A WAV file's header is completed at the end: a pipe (a FIFO is never opened, since that
// waits for a reader) is refused before anything is rendered.
TEST_F(RendererTest, RefusesAPipeAsOutput) {
    writeWav(path("in.wav"), 44100, 2, std::vector<int16_t>(200, 0));
    // Nothing ever opens the other end, so a renderer that opened the pipe for writing would hang
    // here instead of failing.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::string why =
        "': a WAV output must be able to seek back to its header, and a pipe cannot; write to "
        "a file\n";
    Outcome run = renderFile(path("in.wav") + " " + path("fifo"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quell-render: cannot write '" + path("fifo") + why);
}

// A stop signal in the middle of a long file (a sparse one, silent, of a billion frames)
// ends the renderer by that signal, with the earlier output as it was and no temporary file.
TEST_F(RendererTest, AStopSignalKeepsTheEarlierOutput) {
    // At 4 bytes a frame this is a billion frames, over six hours of audio. It stays below the
    // 4294967295 that a WAV file's 32-bit size fields can hold.
    constexpr uint32_t kDataBytes = 4000000000u;
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path("long.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        // The header of no frames, its sizes set for the data that the sparse tail holds.
        std::fstream header(path("long.wav"), std::ios::in | std::ios::out | std::ios::binary);
        // The RIFF size counts what follows its own field: the 44-byte header less the first 8
        // bytes, plus the data. It goes at offset 4 and the data size at offset 40, both written
        // as they lie in memory, which suits a little-endian machine.
        const uint32_t riff = 36 + kDataBytes;
        header.seekp(4);
        header.write(reinterpret_cast<const char*>(&riff), 4);
        header.seekp(40);
        header.write(reinterpret_cast<const char*>(&kDataBytes), 4);
    }
    // Extending the file adds zeros that take up no disk space on a file system with sparse files.
    // The inner block had to end first, so that the header's stream is flushed and closed.
    fs::resize_file(path("long.wav"), 44 + uint64_t(kDataBytes));
    std::vector<std::string> command;
    std::istringstream words(QUELL_RENDER); // a cross build runs it under an emulator
    for (std::string word; words >> word;)
        command.push_back(word);
    // The output is written afresh for each signal, so one round cannot hide damage done in
    // another.
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        std::ofstream(path("out.wav")) << "an earlier result\n";
        e2e::Launch what;
        what.args = command;
        what.args.push_back(path("long.wav"));
        what.args.push_back(path("out.wav"));
        what.signal = stop;
        // The signal has to arrive after the renderer has started and before it is done; the
        // length of the file takes care of the second.
        what.signalAfter = 0.2;
        e2e::Result r = e2e::run(what);
        // termSignal shows that the process died of the signal itself and did not merely exit with
        // an error status, and the empty output shows that no summary was printed.
        EXPECT_EQ(r.termSignal, stop) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(slurp(path("out.wav")), "an earlier result\n");
        EXPECT_EQ(filesInDir(), (std::vector<std::string>{"long.wav", "out.wav"}));
    }
}

// A stop signal that cuts a blocking call short (the open of a FIFO no one writes) ends the
// renderer by the signal, with no message about the interrupted call.
TEST_F(RendererTest, AStopSignalWhileWaitingForAFifoEndsByTheSignal) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    e2e::Launch what;
    std::istringstream words(QUELL_RENDER);
    for (std::string word; words >> word;)
        what.args.push_back(word);
    // The FIFO is the input here. Opening it for reading blocks until someone opens it for
    // writing, which never happens, so the signal finds the renderer waiting.
    what.args.push_back(path("fifo"));
    what.args.push_back(path("out.wav"));
    what.signal = SIGTERM;
    what.signalAfter = 0.2;
    e2e::Result r = e2e::run(what);
    EXPECT_EQ(r.termSignal, SIGTERM);
    EXPECT_EQ(r.err, "");
    // No output file and no temporary one exists, since the renderer never got past its input.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"fifo"});
}

// The bounds the option check states are the ones the effect's setup takes.
TEST(RenderOptions, BlockBoundsAreWhatSetupAccepts) {
    // The values next to the limits come from the constants and not from numbers, so the test
    // follows if the bounds change. The 3 shows that an odd length is accepted.
    const struct {
        int block;
        bool accepted;
    } cases[] = {{quell::kMinBlockFrames - 1, false},
                 {quell::kMinBlockFrames, true},
                 {3, true},
                 {quell::kMaxBlockFrames, true}};
    for (const auto& c : cases) {
        quell::RenderOptions options;
        options.blockFrames = c.block;
        quell::OfflineRunner runner(options);
        // Keeps the messages of a refused start out of the test log. The capture has to be ended
        // by GetCapturedStderr in every round before the next one can begin.
        testing::internal::CaptureStderr();
        bool started = runner.start();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, c.accepted) << c.block;
        // finish is called only for a runner that has started.
        if (started)
            runner.finish();
    }
}

TEST_F(RendererTest, UnwritableOutputFailsCleanly) {
    writeWav(path("in.wav"), 44100, 2, std::vector<int16_t>(200, 0));
    // The directory does not exist, so the output cannot be created. Only the start of the message
    // is compared, up to where the reason begins.
    Outcome run = renderFile(path("in.wav") + " " + path("no-such-dir/out.wav"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err.rfind("quell-render: cannot write '" + path("no-such-dir/out.wav") + "': ", 0), 0u)
        << run.err;
}

} // namespace
