// The test-signal generator: the file it writes, and the lengths it refuses.
#include "TempDir.h"
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class SiggenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.made()); }

    // Runs the generator; returns its exit status and fills `err` with its standard error.
    int run(const std::string& args, std::string& err) const {
        std::string command =
            std::string(QUELL_SIGGEN) + " " + args + " >/dev/null 2>" + (dir / "stderr").string();
        int status = std::system(command.c_str());
        std::ifstream in(dir / "stderr");
        std::stringstream text;
        text << in.rdbuf();
        err = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    quelltest::TempDir scratch{"quell-siggen-test"};
    fs::path dir = scratch.dir();
};

TEST_F(SiggenTest, WritesTheFramesAsked) {
    const std::string out = (dir / "s.wav").string();
    std::string err;
    ASSERT_EQ(run("--rate 8000 --channels 1 --seconds 10 " + out, err), 0) << err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, 80000); // more than one of the generator's chunks
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST_F(SiggenTest, RefusesSignalsOfNoFramesOrTooLongForAWavFile) {
    const std::string out = (dir / "s.wav").string();
    struct Case {
        std::string args, message;
    } cases[] = {
        {"--seconds 1e-9", "quell-siggen: --seconds 1e-9 gives no frames at 44100 Hz\n"},
        {"--rate 1000 --seconds 0.0009",
         "quell-siggen: --seconds 0.0009 gives no frames at 1000 Hz\n"},
        {"--rate 384000 --seconds 3600",
         "quell-siggen: 1382400000 frames of 2 channels take 5529600000 bytes, more than the "
         "4294967259 a WAV file holds; use fewer seconds, a lower rate or one channel\n"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(c.args + " " + out, err), 2) << c.args;
        EXPECT_EQ(err.substr(0, c.message.size()), c.message);
        EXPECT_NE(err.find("Usage: quell-siggen"), std::string::npos);
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
}

} // namespace
