// The board's input files: the analog-input script and audio files, and outputs that
// replace their final name only when complete.
#include "OutputFile.h"
#include "TempDir.h"
#include "board/AnalogScript.h"
#include "board/AudioFiles.h"
#include "board/MidiScript.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// One script text with the exact message its parser must give. The table of byte scripts also
// holds an accepted text, while the analog suite expects every one of its texts to be refused.
struct ScriptCase {
    const char* text;
    const char* error; // empty: accepted
};

// GoogleTest finds this by argument-dependent lookup and shows the expected message as the
// parameter, instead of a dump of the struct's bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.error;
}

class AnalogScriptErrors : public testing::TestWithParam<ScriptCase> {};

TEST_P(AnalogScriptErrors, NameTheLineAndTheReason) {
    std::vector<sim::AnalogSetting> settings;
    std::string error;
    EXPECT_FALSE(sim::parseAnalogScript(GetParam().text, settings, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AnalogScriptErrors,
    testing::Values(
        ScriptCase{"0 0 0.5\n1 8 0.5\n", "line 2: the channel '8' is not one of 0 to 7"},
        ScriptCase{"# x\n\n0 1.5 0.5\n", "line 3: the channel '1.5' is not one of 0 to 7"},
        ScriptCase{"0 0 1.01\n", "line 1: the value '1.01' is not between 0 and 1"},
        ScriptCase{"0 0 nan\n", "line 1: the value 'nan' is not between 0 and 1"},
        ScriptCase{"-1 0 0\n", "line 1: the time '-1' is not a number of seconds from 0 up"},
        ScriptCase{"0x10 0 0\n", "line 1: the time '0x10' is not a number of seconds from 0 up"},
        ScriptCase{"1 0\n", "line 1: expected \"seconds channel value\", found 2 fields"},
        ScriptCase{"1 0 0 4\n", "line 1: expected \"seconds channel value\", found 4 fields"},
        ScriptCase{"2 3 0.1\n1 3 0.2\n", "line 2: the time goes back for channel 3"}));

// The MIDI and touch files: each byte is one or two hexadecimal digits, nothing else.
TEST(ByteScript, RefusesAByteThatIsNotHexadecimalNamingTheLine) {
    // A sign and a 0x prefix are forms strtol accepts in base 16, so they must be refused
    // explicitly. 1FF has one digit too many, while the single 0 that ends the accepted text is a
    // whole byte.
    const ScriptCase cases[] = {
        {"0 90 45 64\n0.5 80 -1 00\n", "line 2: '-1' is not a byte in hexadecimal"},
        {"0 +1\n", "line 1: '+1' is not a byte in hexadecimal"},
        {"0 0x\n", "line 1: '0x' is not a byte in hexadecimal"},
        {"0 1FF\n", "line 1: '1FF' is not a byte in hexadecimal"},
        {"0 g\n", "line 1: 'g' is not a byte in hexadecimal"},
        {"0 90 45 64\n0.7 80 45 0\n", ""},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<sim::TimedBytes> events;
        std::string error;
        // An empty expected message stands for success, so one comparison covers both outcomes.
        // The error string is new for each case and must still be empty after an accepted text.
        EXPECT_EQ(sim::parseByteScript(c.text, events, error), *c.error == '\0');
        EXPECT_EQ(error, c.error);
    }
    std::vector<sim::TimedBytes> events;
    std::string error;
    // Digits of either case are read, even mixed within one byte: fF is 255 and 0a is 10.
    ASSERT_TRUE(sim::parseByteScript("0.5 fF 0a\n", events, error));
    EXPECT_EQ(events.at(0).bytes, (std::vector<uint8_t>{0xFF, 0x0A}));
}

TEST(AnalogScript, SortsByTimeKeepingTheFileOrderAndSkipsComments) {
    std::vector<sim::AnalogSetting> settings;
    std::string error;
    // The text mixes a trailing comment, a leading tab, a double space and a CR LF line end. The 8
    // s line comes first in the file but must sort last; channels 1 and 5 share time 0 and keep
    // their file order, giving 1, 5, 0.
    ASSERT_TRUE(sim::parseAnalogScript("# knobs\n8 0 0.75 # turned\n\t0  1 0.3\r\n0 5 1\n",
                                       settings, error))
        << error;
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[0].channel, 1u);
    EXPECT_EQ(settings[0].value, 0.3);
    EXPECT_EQ(settings[1].channel, 5u);
    EXPECT_EQ(settings[2].channel, 0u);
    EXPECT_EQ(settings[2].seconds, 8.0);
    EXPECT_EQ(settings[2].value, 0.75);
    EXPECT_EQ(sim::analogCode(0), 0);
    // Truncating 0.5 x 65535 = 32767.5 would give 32767, so this pins the midpoint as well as the
    // two ends of the 16-bit range.
    EXPECT_EQ(sim::analogCode(0.5), 32768);
    EXPECT_EQ(sim::analogCode(1), 65535);
}

// Gives each test its own scratch directory and helpers that write WAV files through libsndfile.
// Its name hides quelltest::TempDir inside this namespace, so the member below has to be
// qualified.
class TempDir : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }
    std::string path(const char* name) const { return dir + "/" + name; }
    // The samples are interleaved, and libsndfile's writef calls count frames, hence the division:
    // four samples in four channels are one frame.
    void writeWav(const std::string& file, int rate, int channels,
                  const std::vector<int16_t>& samples) {
        SNDFILE* sf = create(file, rate, channels, SF_FORMAT_PCM_16);
        ASSERT_NE(sf, nullptr);
        sf_writef_short(sf, samples.data(), sf_count_t(samples.size()) / channels);
        sf_close(sf);
    }
    void writeFloatWav(const std::string& file, int subtype, const std::vector<double>& samples) {
        SNDFILE* sf = create(file, 44100, 2, subtype);
        ASSERT_NE(sf, nullptr);
        sf_writef_double(sf, samples.data(), sf_count_t(samples.size()) / 2);
        sf_close(sf);
    }
    // The caller owns the handle and must pass it to sf_close, which also completes the file; the
    // result is null if the file can't be opened.
    static SNDFILE* create(const std::string& file, int rate, int channels, int subtype) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | subtype;
        return sf_open(file.c_str(), SFM_WRITE, &info);
    }
    quelltest::TempDir scratch{"sim-board-files"};
    // Must stay declared after scratch: members are initialised in declaration order, and this one
    // reads the directory's path from it.
    std::string dir = scratch.dir();
};

using AudioFileTest = TempDir;

TEST_F(AudioFileTest, MonoFeedsBothChannels) {
    writeWav(path("mono.wav"), 44100, 1, {1, -2, 3});
    sim::StereoFrames audio;
    std::string error;
    ASSERT_TRUE(sim::readAudioFile(path("mono.wav"), audio, error)) << error;
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{1, 1, -2, -2, 3, 3}));
}

TEST_F(AudioFileTest, RefusesAnotherRateMoreChannelsAndWhatIsNotAudio) {
    // Each file breaks one rule only, 48 kHz in stereo and four channels at 44100 Hz, so each
    // refusal comes from the check it is meant for.
    writeWav(path("48k.wav"), 48000, 2, {0, 0});
    writeWav(path("four.wav"), 44100, 4, {0, 0, 0, 0});
    std::ofstream(path("text.wav")) << "not audio";
    sim::StereoFrames audio;
    std::string error;
    EXPECT_FALSE(sim::readAudioFile(path("48k.wav"), audio, error));
    EXPECT_EQ(error, "'" + path("48k.wav") +
                         "': sample rate 48000 Hz is not supported (the board runs at 44100 Hz)");
    EXPECT_FALSE(sim::readAudioFile(path("four.wav"), audio, error));
    EXPECT_EQ(error, "'" + path("four.wav") + "': 4 channels are not supported (1 or 2)");
    EXPECT_FALSE(sim::readAudioFile(path("text.wav"), audio, error));
    EXPECT_NE(error.find("text.wav"), std::string::npos);
    EXPECT_FALSE(sim::readAudioFile(path("missing.wav"), audio, error));
    EXPECT_EQ(error, "cannot open '" + path("missing.wav") + "': No such file or directory");
}

// As the runtime quantises an output: x 32768, toward zero, saturated (not libsndfile's
// unscaled default, which reads a float file as near-silence).
TEST_F(AudioFileTest, FloatSamplesAreQuantisedAsTheRuntimeQuantisesItsOutputs) {
    // Worked values: 0.99999 x 32768 = 32767.67 becomes 32767, and -0.00004 x 32768 = -1.31
    // becomes -1, where rounding down would give -2. 1.0 would be 32768, one too many for 16 bits,
    // so it saturates, while -1.0 just fits.
    const std::vector<double> samples = {0.5, -0.5, 1.0, -1.0, 0.99999, -0.00004, 2.0, -3.0};
    const std::vector<int16_t> expected = {16384, -16384, 32767, -32768, 32767, -1, 32767, -32768};
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        writeFloatWav(path("float.wav"), subtype, samples);
        sim::StereoFrames audio;
        std::string error;
        ASSERT_TRUE(sim::readAudioFile(path("float.wav"), audio, error)) << error;
        EXPECT_EQ(audio.samples, expected) << "subtype " << subtype;
    }
}

TEST_F(AudioFileTest, AWavCutShortCountsTheFramesItsHeaderClaimsBeyondThoseItHolds) {
    writeWav(path("whole.wav"), 44100, 2, std::vector<int16_t>(200, 7));
    sim::StereoFrames audio;
    std::string error;
    ASSERT_TRUE(sim::readAudioFile(path("whole.wav"), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 100u);
    EXPECT_EQ(audio.missingFrames, 0u);
    // The cut leaves the 44 header bytes, 90 frames of 4 bytes and half a frame, while the header
    // still claims 100. The half frame is not delivered, so it counts among the 10 missing.
    // Reading into the same object again must replace the earlier 100 frames, not add to them.
    ASSERT_EQ(truncate(path("whole.wav").c_str(), 44 + 90 * 4 + 2), 0); // 90.5 frames left
    ASSERT_TRUE(sim::readAudioFile(path("whole.wav"), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 90u);
    EXPECT_EQ(audio.missingFrames, 10u);
}

TEST_F(AudioFileTest, AnOutputReplacesItsFileOnlyWhenKept) {
    std::ofstream(path("out.wav")) << "earlier";
    std::string error;
    {
        sim::WavWriter dropped;
        ASSERT_TRUE(dropped.open(path("out.wav"), error)) << error;
        int16_t frames[4] = {1, 2, 3, 4};
        EXPECT_TRUE(dropped.write(frames, 2));
        // Dropping the output on request is a success, not an error. The enclosing block also
        // destroys the writer before the earlier file is checked, so its destructor is covered
        // too.
        EXPECT_TRUE(dropped.finish(false, error));
    }
    std::string text;
    std::getline(std::ifstream(path("out.wav")), text);
    EXPECT_EQ(text, "earlier");
    sim::WavWriter kept;
    ASSERT_TRUE(kept.open(path("out.wav"), error));
    int16_t frames[4] = {1, 2, 3, 4};
    EXPECT_TRUE(kept.write(frames, 2));
    EXPECT_TRUE(kept.finish(true, error)) << error;
    sim::StereoFrames audio;
    ASSERT_TRUE(sim::readAudioFile(path("out.wav"), audio, error)) << error;
    EXPECT_EQ(audio.samples, (std::vector<int16_t>{1, 2, 3, 4}));
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test $(ls -A " + dir + " | wc -l) -eq 1").c_str()), 0);
    // The second path spells the same file differently, so comparing the strings would not be
    // enough.
    EXPECT_TRUE(tarn::sameFile(path("out.wav"), dir + "/./out.wav"));
    EXPECT_FALSE(tarn::sameFile(path("out.wav"), path("other.wav")));
}

// A write that fails part-way (a file size limit, its signal ignored, as a full disk fails)
// says why, and the earlier file stays as it was.
TEST_F(AudioFileTest, AnOutputThatCannotBeWrittenSaysWhy) {
    std::ofstream(path("out.wav")) << "earlier";
    std::string error;
    sim::WavWriter wav;
    ASSERT_TRUE(wav.open(path("out.wav"), error)) << error;
    // 65536 stereo frames of 16 bits are 262144 bytes, four times the limit set below, so the
    // write can't complete.
    std::vector<int16_t> frames(2 * 65536, 1);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // By default SIGXFSZ ends the process. With it ignored, the write fails with EFBIG instead,
    // whose text is the "File too large" expected below.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // The result is kept and checked only after the handler and the limit are restored, because
    // both apply to the whole process, including anything the test framework writes to a file.
    const bool written = wav.write(frames.data(), 65536);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(written);
    // Even when asked to keep the file, finish must report the earlier failed write and leave the
    // final name alone.
    EXPECT_FALSE(wav.finish(true, error));
    EXPECT_EQ(error, "cannot write '" + path("out.wav") + "': System error : File too large.");
    std::string text;
    std::getline(std::ifstream(path("out.wav")), text);
    EXPECT_EQ(text, "earlier");
}

} // namespace
