// The test-signal generator: the file it writes, the lengths it refuses, and the earlier
// file it keeps when a run fails or is stopped.
#include "Program.h"
#include "TempDir.h"
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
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
    // `shell` runs first in the same shell, e.g. to set a limit.
    int run(const std::string& args, std::string& err, const std::string& shell = "") const {
        std::string command = shell + std::string(QUELL_SIGGEN) + " " + args + " >/dev/null 2>" +
                              (dir / "stderr").string();
        int status = std::system(command.c_str());
        std::ifstream in(dir / "stderr");
        std::stringstream text;
        text << in.rdbuf();
        err = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in the test's directory other than the generator's captured output.
    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            if (e.path().filename() != "stderr")
                names.push_back(e.path().filename().string());
        return names;
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    quelltest::TempDir scratch{"quell-siggen-test"};
    fs::path dir = scratch.dir();
};

// The generator's command, split into words (a cross build runs it under an emulator).
std::vector<std::string> siggenCommand() {
    std::vector<std::string> words;
    std::istringstream in(QUELL_SIGGEN);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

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

// A write that fails part-way (a file size limit in 512-byte blocks, its signal ignored)
// says why and leaves the earlier file as it was, with no temporary file.
TEST_F(SiggenTest, AFailedWriteKeepsTheEarlierFile) {
    const std::string out = (dir / "s.wav").string();
    std::ofstream(out) << "earlier";
    std::string err;
    EXPECT_EQ(run("--seconds 2 " + out, err, "trap '' XFSZ; ulimit -f 64; "), 1);
    EXPECT_EQ(err, "quell-siggen: cannot write '" + out + "': System error : File too large.\n");
    EXPECT_EQ(slurp(out), "earlier");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"s.wav"});
}

// A WAV file's header is completed at the end: a pipe is refused before anything waits on it.
TEST_F(SiggenTest, RefusesAPipe) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string err;
    EXPECT_EQ(run("--seconds 1 " + fifo, err), 1);
    EXPECT_EQ(err, "quell-siggen: cannot write '" + fifo +
                       "': a WAV output must be able to seek back to its header, and a pipe "
                       "cannot; write to a file\n");
}

// A stop signal in the middle of a long signal ends the generator by that signal, with the
// earlier file as it was and no temporary file.
TEST_F(SiggenTest, AStopSignalKeepsTheEarlierFile) {
    const std::string out = (dir / "s.wav").string();
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        std::ofstream(out) << "earlier";
        e2e::Launch what;
        what.args = siggenCommand();
        for (const char* arg : {"--rate", "8000", "--channels", "1", "--seconds", "3600"})
            what.args.push_back(arg);
        what.args.push_back(out);
        what.signal = stop;
        what.signalAfter = 0.1;
        e2e::Result r = e2e::run(what);
        EXPECT_EQ(r.termSignal, stop) << r.err;
        EXPECT_EQ(slurp(out), "earlier");
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"s.wav"});
    }
}

} // namespace
