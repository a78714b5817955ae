// The audio lifecycle on the board's device models and a PRU-ICSS of the test's own: the
// refusals of the start-up, the codec levels and the mute line, and a whole run from
// Tarn_initAudio to Tarn_cleanupAudio with the audio task in lock-step with the program.

#include "RuntimeFixture.h"

#include "I2c_Codec.h"
#include "PRU.h"
#include "RTAudio.h"

#include <native/task.h>
#include <tarn_host/lockstep.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

namespace quelltest {
namespace {

class LifecycleTest : public RuntimeTest {
protected:
    LifecycleTest() { Tarn_defaultSettings(&settings); }
    ~LifecycleTest() override {
        effectHooks() = EffectHooks{}; // the tests' hooks capture their locals
        Tarn_cleanupAudio();
        tarn_lockstep_end();
    }

    // Tarn_initAudio's result, with what it printed on standard output and in real time.
    int init(std::string* out = nullptr, std::string* realtime = nullptr) {
        PrintCapture capture;
        testing::internal::CaptureStdout();
        int result = Tarn_initAudio(&settings, &userData);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out)
            *out = printed;
        if (realtime)
            *realtime = capture.take();
        return result;
    }

    // Starts audio, lets `blocks` blocks run and stops it.
    void runBlocks(uint64_t blocks) {
        std::atomic<uint64_t> rendered{0};
        effectHooks().render = [&](TarnContext*, void*) { ++rendered; };
        tarn_lockstep_begin("tarn-audio");
        ASSERT_EQ(Tarn_startAudio(), 0);
        for (int wait = 0; rendered < blocks && wait < 5000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(rendered.load(), blocks);
        Tarn_stopAudio();
    }

    TarnInitSettings settings;
    int userData = 0;
};

struct Refusal {
    const char* name;
    std::function<void(TarnInitSettings&)> change;
    const char* message;
    int result;
};

TEST_F(LifecycleTest, RefusedSettings) {
    const Refusal refusals[] = {
        {"PRU 2", [](TarnInitSettings& s) { s.pruIndex = 2; }, "Invalid PRU number 2\n", -1},
        {"multiplexer on PRU 0",
         [](TarnInitSettings& s) {
             s.pruIndex = 0;
             s.muxChannels = 4;
         },
         "Incompatible settings: multiplexer can only be run using PRU 1\n", -1},
        {"period 512", [](TarnInitSettings& s) { s.periodFrames = 512; },
         "Error: period size of 512 not supported (maximum 256).\n", 1},
        {"period 257", [](TarnInitSettings& s) { s.periodFrames = 257; },
         "Error: period size of 257 not supported (maximum 256).\n", 1},
        {"period -16", [](TarnInitSettings& s) { s.periodFrames = -16; },
         "Error: period size of -16 not supported (maximum 256).\n", 1},
        {"period 1, 4 channels",
         [](TarnInitSettings& s) {
             s.periodFrames = 1;
             s.analogInChannels = s.analogOutChannels = 4;
         },
         "Error: 4 channels and period size of 1 not supported.\n", 1},
        {"period 1, 2 channels",
         [](TarnInitSettings& s) {
             s.periodFrames = 1;
             s.analogInChannels = s.analogOutChannels = 2;
         },
         "Error: 2 channels and period size of 2 not supported.\n", 1},
        {"4 in, 8 out", [](TarnInitSettings& s) { s.analogInChannels = 4; },
         "Error: TODO: a different number of channels for inputs and outputs is not yet "
         "supported\n",
         1},
        {"3 channels", [](TarnInitSettings& s) { s.analogInChannels = s.analogOutChannels = 3; },
         "Invalid number of analog channels: 3. Valid values are 2, 4, 8.\n", -1},
        {"nobody at the codec address", [](TarnInitSettings& s) { s.codecI2cAddress = 0x19; },
         "Failed to write register 1 on codec\nFailed to reset codec\n"
         "Error: unable to initialise audio codec\n",
         1},
    };
    for (const Refusal& r : refusals) {
        Tarn_defaultSettings(&settings);
        r.change(settings);
        std::string out;
        EXPECT_EQ(init(&out), r.result) << r.name;
        EXPECT_EQ(out, r.message) << r.name;
        Tarn_cleanupAudio();
    }
}

TEST_F(LifecycleTest, SmallestAndLargestBlocksThatFitPass) {
    const std::pair<int, int> fitting[] = {{2, 2}, {2, 4}, {256, 8}, {256, 2}}; // period, channels
    for (auto [period, channels] : fitting) {
        Tarn_defaultSettings(&settings);
        settings.periodFrames = period;
        settings.analogInChannels = settings.analogOutChannels = channels;
        EXPECT_EQ(init(), 0) << period << " frames, " << channels << " channels";
        Tarn_cleanupAudio();
    }
}

TEST_F(LifecycleTest, SetupRefusingAndPruFailuresAreReported) {
    effectHooks().setup = [](TarnContext*, void*) { return false; };
    std::string out;
    EXPECT_EQ(init(&out), 1);
    EXPECT_EQ(out, "Couldn't initialise audio rendering\n");
    Tarn_cleanupAudio();

    effectHooks().setup = nullptr;
    pruss.openResult = -1;
    std::string realtime;
    EXPECT_EQ(init(&out, &realtime), 1);
    EXPECT_EQ(out, "Error: unable to initialise PRU\n");
    EXPECT_EQ(realtime, "Failed to open PRU driver\n");
}

TEST_F(LifecycleTest, AnotherInstanceIsFoundBeforeAnythingIsTouched) {
    RT_TASK other;
    ASSERT_EQ(rt_task_create(&other, "tarn-audio", 0, 95, T_JOINABLE), 0);
    board.access.clearEvents();
    std::string out;
    EXPECT_EQ(init(&out), -1);
    EXPECT_EQ(out, "Error: Tarn is already running in another process. Cannot start.\n");
    EXPECT_TRUE(board.access.events().empty());
    EXPECT_EQ(gPRU, nullptr);
    rt_task_delete(&other);
}

TEST_F(LifecycleTest, ConfigurationErrorsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    settings.pgaGainDb[0] = 60;
    EXPECT_EXIT(Tarn_initAudio(&settings, nullptr), testing::ExitedWithCode(1),
                "^PGA gain out of range \\[0,59\\.5\\]\n$");
    Tarn_defaultSettings(&settings);
    settings.interleavedBuffers = 0;
    EXPECT_EXIT(Tarn_initAudio(&settings, nullptr), testing::ExitedWithCode(1),
                "^de-interleaved buffers not yet supported\n$");
}

TEST_F(LifecycleTest, LevelsBecomeHalfDecibelCounts) {
    EXPECT_EQ(Tarn_setDACLevel(-6), -1) << "no codec yet";
    EXPECT_EQ(Tarn_setADCLevel(-6), -1);
    EXPECT_EQ(Tarn_setHeadphoneLevel(-6), -1);
    EXPECT_EQ(Tarn_setPgaGain(10, 0), -1);
    settings.pgaGainDb[1] = -5; // only the upper bound is checked
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(gAudioCodec->dacVolume, 0);
    EXPECT_EQ(gAudioCodec->adcVolume, -12);
    EXPECT_EQ(gAudioCodec->hpVolume, -12);
    // Levels no codec has, and not a number, stay defined: held to ±1000 dB, NaN the quietest.
    const std::pair<float, int> counts[] = {{-6.0f, -12},          {-0.3f, -1},   {-0.25f, 0},
                                            {-63.5f, -127},        {1e30f, 2000}, {-1e30f, -2000},
                                            {std::nanf(""), -2000}};
    for (auto [decibels, count] : counts) {
        EXPECT_EQ(Tarn_setDACLevel(decibels), 0);
        EXPECT_EQ(gAudioCodec->dacVolume, count) << decibels;
    }
    EXPECT_EQ(Tarn_setVerboseLevel(3), 3);
    EXPECT_EQ(gRTAudioVerbose, 3);
}

TEST_F(LifecycleTest, AnalogDisabledIsHiddenFromSetupOnly) {
    settings.analogEnabled = 0;
    uint32_t seen[3] = {1, 1, 1};
    effectHooks().setup = [&](TarnContext* c, void*) {
        seen[0] = c->analogFrameCount;
        seen[1] = c->analogInChannelCount;
        seen[2] = c->analogOutChannelCount;
        return true;
    };
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(seen[0] + seen[1] + seen[2], 0u);
    EXPECT_EQ(gContext.analogFrameCount, 8u);
    EXPECT_EQ(gContext.analogInChannelCount, 8u);
    EXPECT_FALSE(gProcessAnalog);
}

TEST_F(LifecycleTest, AWholeRunBringsEverythingUpAndBackDown) {
    settings.verboseLevel = 1;
    const void* cleanupSaw = &settings;
    effectHooks().cleanup = [&](TarnContext* c, void*) { cleanupSaw = c->audioInBuffer; };
    std::string out;
    ASSERT_EQ(init(&out), 0);
    EXPECT_EQ(out, "Starting with period size 16; analog enabled\n"
                   "DAC level 0dB; ADC level -6dB; headphone level -6dB\n");
    EXPECT_EQ(board.sysfs.level(61), 0) << "muted while starting";

    PrintCapture capture;
    runBlocks(5);
    EXPECT_EQ(board.sysfs.level(61), 1) << "unmuted once audio ran";
    EXPECT_FALSE(board.codec.masterClocksRunning()) << "the audio task stopped the codec";
    EXPECT_FALSE(board.sysfs.exported(5)) << "the audio task released the lines";
    EXPECT_EQ(board.sysfs.ledTrigger(3), "mmc1");
    EXPECT_EQ(capture.take(), "Using embedded PRU code\n_________________Audio Thread!\n"
                              "audio thread ended\n");

    Tarn_cleanupAudio();
    EXPECT_EQ(cleanupSaw, nullptr) << "the loop freed the buffers before cleanup";
    EXPECT_FALSE(board.sysfs.exported(61));
    EXPECT_EQ(gPRU, nullptr);
    EXPECT_EQ(gAudioCodec, nullptr);
    std::vector<std::string> calls = pruss.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "disable 1"), calls.end());
    EXPECT_EQ(calls.back(), "close");
    EXPECT_TRUE(pruss.halted());

    // A second run in the same process starts afresh.
    settings.verboseLevel = 0;
    ASSERT_EQ(init(), 0);
    runBlocks(2);
}

TEST_F(LifecycleTest, TheAmplifierCanStayMutedOrBeAbsent) {
    settings.startMuted = 1;
    ASSERT_EQ(init(), 0);
    runBlocks(1);
    EXPECT_EQ(board.sysfs.level(61), 0);
    Tarn_cleanupAudio();

    Tarn_defaultSettings(&settings);
    settings.muteGpio = -1;
    settings.verboseLevel = 1;
    board.access.clearEvents();
    ASSERT_EQ(init(), 0);
    EXPECT_TRUE(board.access.writesTo("/sys/class/gpio/gpio61/value").empty());
    EXPECT_EQ(Tarn_muteSpeakers(1), -1);
    PrintCapture capture;
    testing::internal::CaptureStdout();
    runBlocks(1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(capture.take().find("Warning: couldn't set value (high) on amplifier mute pin\n"),
              std::string::npos);
}

TEST_F(LifecycleTest, MuteLineFailuresAreReportedOnlyWhenVerbose) {
    struct Case {
        const char* failingFile;
        bool exportedBefore;
        const char* message;
        int result;
    } cases[] = {
        {"", true, "Warning: couldn't export amplifier mute pin 61\n", 0},
        {"/sys/class/gpio/gpio61/direction", false,
         "Couldn't set direction on amplifier mute pin\n", -1},
        {"/sys/class/gpio/gpio61/value", false, "Couldn't set value on amplifier mute pin\n", -1},
    };
    for (const Case& c : cases) {
        for (int verbose : {0, 1}) {
            sim::BoardDevices devices;
            sim::ScopedDeviceAccess installed{devices.access};
            if (c.failingFile[0] != '\0')
                devices.access.injectFault(sim::DeviceOp::Write, c.failingFile, EIO);
            if (c.exportedBefore)
                devices.sysfs.exportPin("61");
            Tarn_defaultSettings(&settings);
            settings.verboseLevel = verbose;
            settings.startMuted = 1;
            std::string out;
            EXPECT_EQ(init(&out), c.result) << c.failingFile;
            const std::string start = verbose
                                          ? "Starting with period size 16; analog enabled\n"
                                            "DAC level 0dB; ADC level -6dB; headphone level -6dB\n"
                                            "Beginning with speaker muted\n"
                                          : "";
            EXPECT_EQ(out, start + (verbose ? c.message : "")) << c.failingFile;
            Tarn_cleanupAudio();
        }
    }
}

TEST_F(LifecycleTest, AMissingProgramFileFailsTheStart) {
    std::snprintf(settings.pruCodeFile, sizeof settings.pruCodeFile, "/nonexistent/tarn.bin");
    ASSERT_EQ(init(), 0);
    PrintCapture capture;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tarn_startAudio(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: PRU code file /nonexistent/tarn.bin cannot be read: No such file or "
              "directory\nError: unable to start PRU from /nonexistent/tarn.bin\n");
    EXPECT_EQ(capture.take(), "Failed to execute PRU code from /nonexistent/tarn.bin\n");
    Tarn_stopAudio();
}

} // namespace
} // namespace quelltest
