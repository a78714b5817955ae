// quell live through a real JACK server (jackd, dummy back-end, a server of each test's own):
// a test client plays a known signal into quell's input ports and records its output ports.
#include "LiveJack.h"

#include <cstdio>
#include <thread>

namespace {

using namespace jacktest;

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
    ASSERT_TRUE(boardStartTime(r.err, boardStart)) << r.err;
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

// A file through the effect to JACK's ports: the recording is the offline renderer's output
// of the file, the reported latency after the board's first frame, sample for sample where
// nothing was reported late; quell connected the ports itself before its first frame.
TEST_F(LiveJack, TheInputFileThroughJackEqualsTheOfflineRendererAfterTheReportedLatency) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    const std::string in = dir.path("in.wav"), reference = dir.path("reference.wav");
    ASSERT_EQ(e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "1", in})).status, 0);
    ASSERT_EQ(e2e::run(e2e::launch({QUELL_RENDER_BIN, "--block", "16", in, reference})).status, 0);
    const sim::StereoFrames expected = wav(reference);
    // The recording starts once quell's ports are connected, before its board starts; a few
    // seconds more than the file leave room for the program's start.
    JackRecorder recorder({}, expected.frames() + 4 * 44100);
    std::string error;
    ASSERT_TRUE(recorder.open(server.name(), error)) << error;
    bool connected = false;
    std::thread watcher([&] { connected = recorder.connect("quell", 30, false, false); });
    std::vector<std::string> args = {"--sim-jack",
                                     "--sim-input",
                                     in,
                                     "--sim-jack-connect=recorder:record_1,recorder:record_2",
                                     "--use-analog",
                                     "0"};
    args.insert(args.end(), kUnityGains.begin(), kUnityGains.end());
    Result r = e2e::run(quell(server, args));
    watcher.join();
    ASSERT_TRUE(connected) << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Board: live on JACK's clock (client quell, 64-frame periods), lock-step "
                          "with the audio task\n"
                          "  quell:out_1 -> recorder:record_1\n"
                          "  quell:out_2 -> recorder:record_2\n"
                          "  latency: 307 frames (7.0 ms) from the input file to the output ports\n"
                          "  Ctrl-C stops\n",
                          0),
              0u)
        << r.err;
    ASSERT_TRUE(recorder.waitUntilRecorded(20));
    const JackReport report = jackReport(r.err);
    ASSERT_TRUE(report.found) << r.err;
    EXPECT_EQ(report.latency, 307u);
    EXPECT_EQ(report.overrunsOut, 0u) << r.err;
    unsigned boardStart = 0;
    ASSERT_TRUE(boardStartTime(r.err, boardStart)) << r.err;

    // Recorded frame k has JACK frame time recorder.startTime() + k; the file's frame j is
    // the board's frame j, whose result plays at boardStart + j + latency.
    const int64_t offset = int32_t(recorder.startTime() - boardStart) - int64_t(report.latency);
    const std::vector<int16_t>& got = recorder.recording();
    const std::vector<uint8_t>& recorded = recorder.covered();
    ASSERT_GE(offset + int64_t(got.size() / 2), int64_t(expected.frames()))
        << "the recording ended before the file's last result";
    size_t silent = 0, wrong = 0, compared = 0;
    for (size_t k = 0; k < got.size() / 2; ++k) {
        const int64_t j = offset + int64_t(k);
        if (!recorded[k])
            continue;
        for (int c = 0; c < 2; ++c) {
            const int16_t want = j >= 0 && j < int64_t(expected.frames())
                                     ? expected.samples[2 * size_t(j) + c]
                                     : int16_t(0);
            const int16_t have = got[2 * k + c];
            compared += j >= 0 && j < int64_t(expected.frames());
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
    EXPECT_GT(compared, expected.samples.size() / 2);
    std::printf("%llu output frames not played in time; %zu recorded frames silent\n",
                report.underrunsOut, silent);
}

// --sim-jack-connect=PORTS: each entry, in the order of quell's ports, a port's full name or
// the first match of a regular expression among the ports that can connect to it (never
// quell's own); an empty entry leaves its port alone. The start-up block shows the result.
TEST_F(LiveJack, ConnectingNamesOrMatchesEachPortInOrderAndSaysWhatMatchedNothing) {
    JackServer server;
    ASSERT_TRUE(server.ready());
    JackRecorder peer({}, 1);
    std::string error;
    ASSERT_TRUE(peer.open(server.name(), error)) << error;
    const std::string in = dir.path("in.wav");
    ASSERT_EQ(e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "0.1", in})).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // the whole of standard error, or how it starts (status 0)
    } cases[] = {
        {{"--sim-jack-connect=recorder:play_1,recorder:play_.*,,recorder:record_[0-9]"},
         0,
         "Board: live on JACK's clock (client quell, 64-frame periods), lock-step with the "
         "audio task\n"
         "  quell:in_1 <- recorder:play_1\n"
         "  quell:in_2 <- recorder:play_1\n"
         "  quell:out_1 (not connected)\n"
         "  quell:out_2 -> recorder:record_1\n"
         "  latency: 307 frames (7.0 ms) from the input ports to the output ports\n"
         "  Ctrl-C stops\n"},
        {{"--sim-jack-connect=nosuch:port"},
         1,
         "Error: --sim-jack-connect: 'nosuch:port' matches no JACK audio output port (for "
         "quell:in_1)\n"},
        {{"--sim-jack-connect=,,recorder:play_1"},
         1,
         "Error: --sim-jack-connect: 'recorder:play_1' matches no JACK audio input port (for "
         "quell:out_1)\n"},
        {{"--sim-jack-connect=out_1"},
         1,
         "Error: --sim-jack-connect: 'out_1' matches no JACK audio output port (for "
         "quell:in_1)\n"},
        {{"--sim-input", in, "--sim-jack-connect=a,b,c"},
         1,
         "Error: --sim-jack-connect: 3 ports given, but the client has 2: quell:out_1, "
         "quell:out_2\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sim-jack", "--sim-seconds", "0.2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = e2e::run(quell(server, args));
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        if (c.status == 0)
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
    }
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
        {{"--sim-jack-midi"}, "Error: --sim-jack-midi: needs --sim-jack\n"},
        {{"--sim-jack", "--sim-jack-midi", "--sim-midi", "notes.txt"},
         "Error: --sim-jack-midi: the MIDI input is JACK's; leave out --sim-midi\n"},
        {{"--sim-jack", "--sim-jack-connect=,"}, "Error: --sim-jack-connect: ',' names no port\n"},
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
