// quell live through a real JACK server (jackd, dummy back-end, a server of each test's own):
// a test client plays a known signal into quell's input ports and records its output ports.
#include "JackRecorder.h"
#include "JackServer.h"
#include "Program.h"
#include "board/AudioFiles.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

using e2e::Result;

const std::vector<std::string> kUnityGains = {"--pga-gain-left", "0", "--pga-gain-right", "0",
                                              "--adc-level",     "0", "--dac-level",      "0"};

struct JackReport {
    bool found = false;
    unsigned long long latency = 0, underrunsOut = 0, underrunsIn = 0, overrunsIn = 0,
                       overrunsOut = 0;
};

// The end-of-run line the board prints for a JACK run.
JackReport jackReport(const std::string& err) {
    JackReport r;
    size_t at = err.find("JACK: ");
    if (at == std::string::npos)
        return r;
    r.found = std::sscanf(err.c_str() + at,
                          "JACK: %llu frames from the input ports to the output ports; "
                          "underruns: %llu frames out, %llu in; overruns: %llu frames in, %llu out",
                          &r.latency, &r.underrunsOut, &r.underrunsIn, &r.overrunsIn,
                          &r.overrunsOut) == 5;
    return r;
}

class LiveJack : public testing::Test {
protected:
    e2e::Launch quell(const JackServer& server, std::vector<std::string> args) {
        e2e::Launch what;
        what.args = {QUELL_BIN};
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

// With every codec gain at 0 dB, what quell plays is the offline renderer's output of what
// it was given, a fixed latency later, sample for sample; frames the board could not play in
// time are silent, never stale, and counted.
TEST_F(LiveJack, TheLiveRunEqualsTheOfflineRendererAfterTheMeasuredLatency) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    const std::string in = dir.path("in.wav");
    ASSERT_EQ(e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "1", in})).status, 0);
    sim::StereoFrames signal = wav(in);

    JackRecorder player(signal.samples, signal.frames()), recorder({}, signal.frames() + 8192);
    std::string error;
    ASSERT_TRUE(player.open(server.name(), error)) << error;
    ASSERT_TRUE(recorder.open(server.name(), error)) << error;
    bool connected = false;
    std::thread connector([&] {
        connected = recorder.connect("quell", 30, false) && player.connect("quell", 30, true);
    });
    std::vector<std::string> args = {"--sim-jack", "--sim-seconds", "2.5", "--use-analog", "0"};
    args.insert(args.end(), kUnityGains.begin(), kUnityGains.end());
    Result r = e2e::run(quell(server, args));
    connector.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(recorder.waitUntilRecorded(10));
    ASSERT_TRUE(player.waitUntilRecorded(10));
    JackReport report = jackReport(r.err);
    ASSERT_TRUE(report.found) << r.err;
    // The rings hold seconds: nothing overruns. The board waits for its input, so an input
    // frame is missing only where JACK skipped its time (an xrun of a loaded host), and the
    // board counts those; output frames may come too late to be played (underruns).
    EXPECT_EQ(report.overrunsIn, 0u) << r.err;
    EXPECT_EQ(report.overrunsOut, 0u) << r.err;
    const std::vector<uint8_t>& played = player.covered();
    size_t skipped = 0;
    for (uint8_t c : played)
        skipped += !c;
    EXPECT_GE(report.underrunsIn, skipped) << r.err;

    // The board started before the recorder played: the reference is the renderer's output
    // of the silence the board took first and the signal after it.
    unsigned boardStart = 0;
    const size_t at = r.err.find("JACK: the board's first frame has JACK frame time ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at,
                          "JACK: the board's first frame has JACK frame time %u", &boardStart),
              1);
    // The board's frame j has time boardStart + j: the signal's frame j - lead, or silence
    // before the signal and where JACK skipped a time.
    const int64_t lead = int32_t(player.startTime() - boardStart);
    ASSERT_LT(lead, 44100) << "the signal came a second or more after the board started";
    ASSERT_GT(lead + int64_t(signal.frames()), 0) << "the board started after the signal";
    sim::StereoFrames taken;
    for (int64_t j = 0; j < lead + int64_t(signal.frames()); ++j) {
        const int64_t k = j - lead;
        for (int c = 0; c < 2; ++c)
            taken.samples.push_back(k >= 0 && played[size_t(k)] ? signal.samples[2 * k + c]
                                                                : int16_t(0));
    }
    const std::string prefixed = dir.path("taken.wav"), reference = dir.path("reference.wav");
    sim::WavWriter writer;
    ASSERT_TRUE(writer.open(prefixed, error) &&
                writer.write(taken.samples.data(), taken.frames()) && writer.finish(true, error))
        << error;
    ASSERT_EQ(
        e2e::run(e2e::launch({QUELL_RENDER_BIN, "--block", "16", prefixed, reference})).status, 0);
    sim::StereoFrames expected = wav(reference);
    ASSERT_EQ(expected.frames(), taken.frames());

    // The latency, measured: the first sound out after the first sound in.
    const std::vector<int16_t>& got = recorder.recording();
    auto firstSound = [](const std::vector<int16_t>& s) {
        size_t i = 0;
        while (i < s.size() && s[i] == 0)
            ++i;
        return i / 2;
    };
    // Recorded frame k has the time of the board's frame `offset` + k.
    const int64_t offset = int32_t(recorder.startTime() - boardStart);
    const int64_t latency = int64_t(report.latency);
    // Measured where something was played in time (a slow build may play nothing in time,
    // and then says so in its underruns); below, every frame played is the reference's at
    // that latency.
    // (The first sound may be among the frames played as silence: then it is heard later.)
    if (firstSound(got) < got.size() / 2) {
        const int64_t measured =
            int64_t(firstSound(got)) + offset - int64_t(firstSound(expected.samples));
        if (report.underrunsOut == 0)
            EXPECT_EQ(measured, latency) << r.err;
        else
            EXPECT_GE(measured, latency) << r.err;
    } else {
        EXPECT_GE(report.underrunsOut, signal.frames()) << r.err;
    }

    size_t silent = 0, wrong = 0;
    const std::vector<uint8_t>& recorded = recorder.covered();
    for (size_t k = 0; k < got.size() / 2; ++k) {
        for (int c = 0; c < 2 && recorded[k]; ++c) {
            const int64_t j = offset + int64_t(k) - latency; // the reference's frame
            const int16_t want = j >= 0 && j < int64_t(expected.frames())
                                     ? expected.samples[2 * size_t(j) + c]
                                     : int16_t(0);
            const int16_t have = got[2 * k + c];
            if (have == want)
                continue;
            if (have == 0 && c == 0)
                ++silent;
            else if (have != 0 && ++wrong < 5)
                std::printf("frame %zu ch %d: %d, want %d\n", k, c, have, want);
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(silent, report.underrunsOut) << r.err;
    std::printf("latency %lld frames; %llu output frames not played in time; %zu skipped by JACK; "
                "%zu recorded frames silent\n",
                (long long)latency, report.underrunsOut, skipped, silent);
}

TEST_F(LiveJack, WithoutAServerQuellRefusesToStart) {
    e2e::Launch what;
    what.args = {QUELL_BIN, "--sim-jack"};
    what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry"),
                        "JACK_DEFAULT_SERVER=" + unusedJackServerName()};
    Result r = e2e::run(what);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: --sim-jack: no JACK server is running\n");
}

TEST_F(LiveJack, AServerAtAnotherRateIsRefused) {
    JackServer server(48000);
    ASSERT_TRUE(server.ready());
    Result r = e2e::run(quell(server, {"--sim-jack"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: --sim-jack: the JACK server runs at 48000 Hz; the board runs at 44100 Hz "
              "only\n");
}

TEST_F(LiveJack, OptionsThatCannotGoWithJackAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--sim-jack-connect"}, "Error: --sim-jack-connect: needs --sim-jack\n"},
        {{"--sim-jack=", "--sim-seconds", "1"}, "Error: --sim-jack: the client's name is empty\n"},
        {{"--sim-jack", "--sim-input", "x.wav"},
         "Error: --sim-jack: the line inputs are JACK's; leave out --sim-input\n"},
    };
    for (const Case& c : cases) {
        e2e::Launch what;
        what.args = {QUELL_BIN};
        what.args.insert(what.args.end(), c.args.begin(), c.args.end());
        what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry"),
                            "JACK_DEFAULT_SERVER=" + unusedJackServerName()};
        Result r = e2e::run(what);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.message);
    }
}

// SIGINT ends a live run in order; --sim-jack-connect joins the system's ports.
TEST_F(LiveJack, ALiveRunConnectedToTheSystemStopsInOrderOnSigint) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    JackRecorder observer({}, 1);
    std::string error;
    ASSERT_TRUE(observer.open(server.name(), error)) << error;
    std::vector<std::string> seen;
    std::thread look([&] {
        for (int i = 0; i < 400 && seen.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = observer.connections("live:in_1");
            auto more = observer.connections("live:out_2");
            seen.insert(seen.end(), more.begin(), more.end());
        }
    });
    e2e::Launch what = quell(server, {"--sim-jack=live", "--sim-jack-connect"});
    what.signal = SIGINT;
    what.signalAfter = 1.5;
    Result r = e2e::run(what);
    look.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.signalToExit, 1.0);
    EXPECT_TRUE(jackReport(r.err).found) << r.err;
    EXPECT_EQ(seen, (std::vector<std::string>{"system:capture_1", "system:playback_2"}));
}

// The server going away mid-run stops quell in order: its WAV output holds what it played
// up to then.
TEST_F(LiveJack, TheServerGoingAwayStopsTheRunInOrder) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    const std::string in = dir.path("in.wav"), out = dir.path("out.wav");
    ASSERT_EQ(e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "6", in})).status, 0);
    JackRecorder player(wav(in).samples, 1);
    std::string error;
    ASSERT_TRUE(player.open(server.name(), error)) << error;
    std::thread stopper([&] {
        if (player.connect("quell", 30, true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.stop();
    });
    Result r = e2e::run(quell(server, {"--sim-jack", "--sim-output", out}));
    stopper.join();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error: --sim-jack: the JACK server went away; the run stopped\n"),
              std::string::npos)
        << r.err;
    EXPECT_LT(r.seconds, 20.0);
    // The output file is complete: the tone bursts the board played until the server went.
    sim::StereoFrames played = wav(out);
    EXPECT_GT(played.frames(), 22050u) << r.err;
    size_t sound = 0;
    for (int16_t s : played.samples)
        sound += s != 0;
    EXPECT_GT(sound, played.samples.size() / 4);
}

} // namespace
