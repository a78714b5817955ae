// quell-levels end to end: the levels of known signals, the options it refuses, and the
// failures it reports instead of a summary of nothing.
#include "Program.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The signals have a constant level, so the RMS of a window inside one section equals its
// amplitude and the expected figures can be worked out by hand.
class LevelsTest : public ::testing::Test {
protected:
    // A stereo 44100 Hz file: `silent` frames of silence, then `loud` frames at `amplitude`.
    std::string writeWav(const std::string& name, size_t silent, size_t loud, int16_t amplitude) {
        const std::string path = dir.path(name);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        std::vector<int16_t> samples(2 * silent, 0);
        // Two samples make a frame. resize gives the amplitude only to the samples it adds, so the
        // silent ones in front keep their zeros.
        samples.resize(2 * (silent + loud), amplitude);
        // The count is in frames; the vector's size would be twice too many and read past its end.
        sf_writef_short(f, samples.data(), sf_count_t(silent + loud));
        sf_close(f);
        return path;
    }
    e2e::Result levels(std::vector<std::string> args) {
        // args is a copy, so putting the program in front leaves the caller's list as it was.
        args.insert(args.begin(), QUELL_LEVELS);
        return e2e::run(e2e::launch(args));
    }
    e2e::TempDir dir;
};

// An output at half the input's level, read 441 frames later: -6.02 dB in every window.
TEST_F(LevelsTest, ComparesTheInputWithTheOutputReadLater) {
    // 882 frames are two windows of 441, 10 ms each at 44100 Hz. 16384 / 32768 = 0.5 is -6.02 dBFS
    // and 8192 / 32768 = 0.25 is -12.04, so the gain is -6.02 dB. Without the delay the output's
    // first window would be its silent frames.
    const std::string in = writeWav("in.wav", 0, 882, 16384);
    const std::string out = writeWav("out.wav", 441, 882, 8192);
    e2e::Result r = levels({"--delay", "441", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0.000 -6.02 -12.04 -6.02 0.00\n0.010 -6.02 -12.04 -6.02 0.00\n");
    EXPECT_EQ(r.err, "Levels (10 ms RMS windows): input up to -6.0 dBFS, output up to -12.0 "
                     "dBFS; gain at low levels -6.0 dB; largest gain reduction 0.0 dB at 0.00 s\n");
}

TEST_F(LevelsTest, RefusesBadOptionsSayingWhy) {
    const std::string in = writeWav("in.wav", 0, 882, 16384);
    // nan is a case of its own because it compares false with everything: a check that refuses
    // only values at or below 0 would let it through.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--delay", "-1", in, in},
         "bad value for --delay: '-1' (expected a whole number of frames from 0)"},
        {{"--delay", "1e20", in, in},
         "bad value for --delay: '1e20' (expected a whole number of frames from 0)"},
        {{"--delay", "2.5", in, in},
         "bad value for --delay: '2.5' (expected a whole number of frames from 0)"},
        {{"--window", "nan", in, in},
         "bad value for --window: 'nan' (expected a number of milliseconds above 0)"},
        {{"--window", "0", in, in},
         "bad value for --window: '0' (expected a number of milliseconds above 0)"},
        {{"--window", "", in, in},
         "bad value for --window: '' (expected a number of milliseconds above 0)"},
        {{in, in, "--window"}, "--window needs a value"},
        {{"--bogus", in, in}, "unknown option '--bogus'"},
        {{in}, "expected an input and an output file"},
    };
    for (const auto& c : cases) {
        e2e::Result r = levels(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // The first line has to match in full; the usage text is only looked for, so its wording
        // can change freely.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "quell-levels: " + c.message);
        EXPECT_NE(r.err.find("Usage: quell-levels"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// No whole window in both files is a failure, not a summary of nothing; so is a standard
// output that cannot take the levels.
TEST_F(LevelsTest, FailsWithoutAWindowOrWhereTheLevelsCannotGo) {
    const std::string in = writeWav("in.wav", 0, 882, 16384);
    // The delay leaves 882 - 500 = 382 frames of the output, fewer than the 441 of one window.
    e2e::Result r = levels({"--delay", "500", in, in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quell-levels: no whole window of 441 frames (10 ms) in both files: the "
                     "input holds 882 frames, the output 382 after the delay of 500\n");
    EXPECT_EQ(r.out, "");
    // 30 ms is 1323 frames, more than either file holds even without a delay.
    r = levels({"--window", "30", in, in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quell-levels: no whole window of 1323 frames (30 ms) in both files: the "
                     "input holds 882 frames, the output 882 after the delay of 0\n");

    // The command goes through a shell for the redirections: /dev/full refuses writes with ENOSPC,
    // and the messages are kept in a file.
    const std::string command =
        std::string(QUELL_LEVELS) + " " + in + " " + in + " >/dev/full 2>" + dir.path("err");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = e2e::readFile(dir.path("err"));
    // One line precedes the error, so the comparison starts after the first newline. If there were
    // none, npos + 1 wraps to 0 and the whole text is compared.
    EXPECT_EQ(err.substr(err.find('\n') + 1),
              "quell-levels: cannot write standard output (No space left on device)\n");
}

} // namespace
