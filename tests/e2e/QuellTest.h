/* Helpers of the end-to-end tests: quell, the offline renderer and the signal generator as
 * a user runs them, and the WAV files they write. */
#ifndef QUELL_TESTS_E2E_QUELL_TEST_H
#define QUELL_TESTS_E2E_QUELL_TEST_H

#include "Program.h"
#include "board/AudioFiles.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The options that make the codec pass samples unchanged.
inline const std::vector<std::string> kUnityGains = {
    "--pga-gain-left", "0", "--pga-gain-right", "0", "--adc-level", "0", "--dac-level", "0"};

// The pipeline's delay from a line-input frame to its result on the line outputs: two
// blocks and the frame the serial port holds each sample for.
inline size_t latencyFrames(size_t period) {
    return 2 * period + 1;
}

class QuellTest : public testing::Test {
protected:
    // quell with `args`, on a machine of the test's own: its own real-time registry, so that
    // runs of other tests (or other people's) never look like another running instance.
    Launch quellLaunch(std::vector<std::string> args) {
        Launch what;
        what.args = std::move(args);
        what.args.insert(what.args.begin(), QUELL_BIN);
        what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry")};
        return what;
    }
    Result quell(std::vector<std::string> args, double timeout = 60) {
        Launch what = quellLaunch(std::move(args));
        what.timeoutSeconds = timeout;
        return run(what);
    }
    Result quellWithSignal(std::vector<std::string> args, int signal, double after) {
        Launch what = quellLaunch(std::move(args));
        what.signal = signal;
        what.signalAfter = after;
        return run(what);
    }
    // The generated test signal, `seconds` long.
    std::string signal(double seconds, const std::string& name = "in.wav") {
        std::string path = dir.path(name);
        Result r = run(launch({QUELL_SIGGEN_BIN, "--seconds", std::to_string(seconds), path}));
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
    // The offline renderer's output for `input` with blocks of `period` frames.
    sim::StereoFrames rendered(const std::string& input, size_t period,
                               std::vector<std::string> extra = {}) {
        std::string out = dir.path("reference.wav");
        Launch what;
        what.args = {QUELL_RENDER_BIN, "--block", std::to_string(period)};
        what.args.insert(what.args.end(), extra.begin(), extra.end());
        what.args.push_back(input);
        what.args.push_back(out);
        Result r = run(what);
        EXPECT_EQ(r.status, 0) << r.err;
        return wav(out);
    }
    sim::StereoFrames wav(const std::string& path) {
        sim::StereoFrames audio;
        std::string error;
        EXPECT_TRUE(sim::readAudioFile(path, audio, error)) << error;
        return audio;
    }
    static std::vector<std::string> cat(std::vector<std::string> a,
                                        const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // The temporary outputs left in the test's directory (their names start with a dot).
    std::vector<std::string> temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.dir()))
            if (entry.path().filename().string().rfind(".", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
    // How often `line` (a whole line) appears in `text`.
    static int lines(const std::string& text, const std::string& line) {
        int count = 0;
        size_t pos = 0;
        std::string needle = line + "\n";
        while ((pos = text.find(needle, pos)) != std::string::npos) {
            if (pos == 0 || text[pos - 1] == '\n')
                ++count;
            pos += needle.size();
        }
        return count;
    }

    TempDir dir;
};

} // namespace e2e

#endif
