/* What the JACK tests share: quell (or another program of the build) launched on a JACK
 * server of the test's own, its end-of-run report, and WAV files. */
#ifndef QUELL_TESTS_SIM_BOARD_JACK_LIVE_JACK_H
#define QUELL_TESTS_SIM_BOARD_JACK_LIVE_JACK_H

#include "JackRecorder.h"
#include "JackServer.h"
#include "Program.h"
#include "board/AudioFiles.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace jacktest {

using e2e::Result;

inline const std::vector<std::string> kUnityGains = {
    "--pga-gain-left", "0", "--pga-gain-right", "0", "--adc-level", "0", "--dac-level", "0"};

struct JackReport {
    bool found = false;
    unsigned long long latency = 0, underrunsOut = 0, underrunsIn = 0, overrunsIn = 0,
                       overrunsOut = 0;
};

// The end-of-run line the board prints for a JACK run (its inputs the ports or a file).
inline JackReport jackReport(const std::string& err) {
    JackReport r;
    size_t at = err.find("JACK: ");
    if (at == std::string::npos)
        return r;
    r.found = std::sscanf(err.c_str() + at,
                          "JACK: %llu frames from the input %*s to the output ports; "
                          "underruns: %llu frames out, %llu in; overruns: %llu frames in, %llu out",
                          &r.latency, &r.underrunsOut, &r.underrunsIn, &r.overrunsIn,
                          &r.overrunsOut) == 5;
    return r;
}

// The JACK frame time of the board's first frame, from the end-of-run report; false if none.
inline bool boardStartTime(const std::string& err, unsigned& time) {
    const char* kLine = "JACK: the board's first frame has JACK frame time ";
    const size_t at = err.find(kLine);
    return at != std::string::npos &&
           std::sscanf(err.c_str() + at + strlen(kLine), "%u", &time) == 1;
}

class LiveJack : public testing::Test {
protected:
    e2e::Launch quell(const JackServer& server, std::vector<std::string> args,
                      const std::string& program = QUELL_BIN) {
        e2e::Launch what;
        what.args = {program};
        what.args.insert(what.args.end(), args.begin(), args.end());
        what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry"),
                            server.environment()};
        what.timeoutSeconds = 60;
        return what;
    }
    sim::StereoFrames wav(const std::string& path) {
        sim::StereoFrames audio;
        std::string error;
        EXPECT_TRUE(sim::readAudioFile(path, audio, error)) << error;
        return audio;
    }
    e2e::TempDir dir;
};

} // namespace jacktest

#endif
