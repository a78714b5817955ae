// The control protocol: the set-up handshake, what each setting does (and which are
// refused), sliders, and oscsend/oscdump as the client.

#include "ScopeFixture.h"

#include "OscTools.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <ifaddrs.h>
#include <net/if.h>

namespace {

TEST_F(ScopeTest, SetupAnnouncesItselfAndStartsWhenTheReplySaysConnected) {
    answerWith({OSCMessage("/scope-setup-reply"), setting("/scope-settings/frameWidth", 512),
                setting("/scope-settings/connected", 1)});
    scope->setup(2, 44100.0f, 3);
    answering.join();
    EXPECT_STREQ(setupMessage.address(), "/scope-setup");
    EXPECT_STREQ(setupMessage.typeTags(), "ifi");
    EXPECT_EQ(setupMessage.int32Arg(0), 2);
    EXPECT_EQ(setupMessage.floatArg(1), 44100.0f);
    EXPECT_EQ(setupMessage.int32Arg(2), 3);
    EXPECT_TRUE(scope->isStarted());
    EXPECT_FALSE(probe.resizing());
    EXPECT_EQ(probe.valuesPerFrame(), 512);
    EXPECT_EQ(probe.channelWidth(), 2048);
    EXPECT_EQ(probe.connected(), 1);
}

TEST_F(ScopeTest, AReplyWithoutConnectedLeavesTheScopeStoppedWithItsSettings) {
    answerWith({OSCMessage("/scope-setup-reply"), setting("/scope-settings/frameWidth", 512)});
    scope->setup(2, 44100.0f, 0);
    EXPECT_FALSE(scope->isStarted());
    EXPECT_EQ(probe.frameWidth(), 512);
    apply(setting("/scope-settings/connected", 1));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(probe.valuesPerFrame(), 512);
}

TEST_F(ScopeTest, MessagesBeforeTheReplyAreDroppedAndWithoutAReplyNothingApplies) {
    answerWith({setting("/scope-settings/frameWidth", 256), OSCMessage("/scope-setup-reply"),
                setting("/scope-settings/holdOff", 5.0f), setting("/scope-settings/connected", 1)});
    scope->setup(1, 1000.0f, 0);
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(probe.frameWidth(), 1280);
    EXPECT_EQ(probe.holdOffSamples(), 5);

    TearDown();
    scope = std::make_unique<Scope>();
    scope->setPorts(controlPort = LoopbackPeer::freePort(), client.port(), frames.port());
    answerWith(
        {setting("/scope-settings/frameWidth", 256), setting("/scope-settings/connected", 1)});
    scope->setup(1, 1000.0f, 0);
    EXPECT_FALSE(scope->isStarted());
    EXPECT_EQ(probe.frameWidth(), 1280);
}

TEST_F(ScopeTest, WithoutAnyAnswerSetupGivesUpAfterASecondStopped) {
    auto before = std::chrono::steady_clock::now();
    scope->setup(1, 1000.0f, 0);
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(990));
    EXPECT_FALSE(scope->isStarted());
    // Logging while stopped stores nothing.
    scope->log(1.0);
    EXPECT_EQ(probe.writePointer(), 0);
    apply(setting("/scope-settings/connected", 1));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(probe.valuesPerFrame(), 1280);
}

TEST_F(ScopeTest, ConnectedStartsAndStopsOnlyOnAChange) {
    setUpConnected(1, {});
    apply(setting("/scope-settings/connected", 0));
    EXPECT_FALSE(scope->isStarted());
    apply(setting("/scope-settings/connected", 0));
    EXPECT_FALSE(scope->isStarted());
    apply(setting("/scope-settings/connected", 1));
    EXPECT_TRUE(scope->isStarted());
    scope->stop();
    apply(setting("/scope-settings/connected", 1)); // no change: stays stopped
    EXPECT_FALSE(scope->isStarted());
    apply(setting("/scope-settings/connected", 5)); // neither 0 nor 1 after 1: nothing
    EXPECT_FALSE(scope->isStarted());
    EXPECT_EQ(probe.connected(), 5);
    // A setting that rebuilds starts a stopped scope whatever `connected` says.
    apply(setting("/scope-settings/frameWidth", 64));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(probe.valuesPerFrame(), 64);
}

TEST_F(ScopeTest, SettingsNeedTheirAddressAndExactlyTheirArgumentType) {
    setUpConnected(2, {});
    apply(setting("/scope-settings/frameWidth", 512.0f));
    EXPECT_EQ(probe.frameWidth(), 1280);
    apply(setting("/scope-settings/frameWidth", 512));
    EXPECT_EQ(probe.frameWidth(), 512);
    EXPECT_EQ(probe.valuesPerFrame(), 512);
    apply(setting("/scope-settings/triggerLevel", 1));
    EXPECT_EQ(probe.triggerLevel(), 0.0f);
    apply(setting("/scope-settings/triggerLevel", 0.5f));
    EXPECT_EQ(probe.triggerLevel(), 0.5f);
    OSCMessage extra = setting("/scope-settings/frameWidth", 256);
    extra.addInt32(1);
    apply(extra);
    EXPECT_EQ(probe.frameWidth(), 512);
    // The received address is a pattern: the first setting it matches with the right
    // argument applies.
    apply(setting("/scope-settings/frame*", 128));
    EXPECT_EQ(probe.valuesPerFrame(), 128);
    apply(setting("/scope-settings/trigger*", 0.25f)); // triggerMode etc. want i: triggerLevel
    EXPECT_EQ(probe.triggerLevel(), 0.25f);
    apply(setting("/scope-settings/trigger{Channel,Dir}", 1));
    EXPECT_EQ(probe.triggerChannel(), 1);
    apply(setting("/scope-*/downSampling", 4));
    EXPECT_EQ(probe.downSampling(), 4);
    apply(setting("/other/frameWidth", 64));
    apply(setting("/scope-settings/unknown", 64));
    EXPECT_EQ(probe.frameWidth(), 128);
}

TEST_F(ScopeTest, SettingsThatCannotWorkAreRefusedAndThePreviousValueKept) {
    setUpConnected(
        2, {setting("/scope-settings/frameWidth", 64), setting("/scope-settings/upSampling", 2)});
    struct Case {
        OSCMessage message;
    } refused[] = {
        {setting("/scope-settings/frameWidth", 1)}, // below the up-sampling factor
        {setting("/scope-settings/frameWidth", 0)},
        {setting("/scope-settings/frameWidth", -64)},
        {setting("/scope-settings/frameWidth", 20000)}, // 10000 x 2 floats: over a datagram
        {setting("/scope-settings/upSampling", 0)},
        {setting("/scope-settings/upSampling", -1)},
        {setting("/scope-settings/upSampling", 65)}, // above the frame width
        {setting("/scope-settings/downSampling", 0)},
        {setting("/scope-settings/downSampling", -3)},
        {setting("/scope-settings/FFTLength", 1000)},
        {setting("/scope-settings/FFTLength", 8)},
        {setting("/scope-settings/FFTLength", 131072)},
        {setting("/scope-settings/FFTLength", 0)},
        {setting("/scope-settings/triggerChannel", 2)},
        {setting("/scope-settings/triggerChannel", -1)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.message.address() << " " << c.message.int32Arg(0));
        apply(c.message);
        EXPECT_EQ(probe.frameWidth(), 64);
        EXPECT_EQ(probe.upSampling(), 2);
        EXPECT_EQ(probe.downSampling(), 1);
        EXPECT_EQ(probe.requestedFFTLength(), 1024);
        EXPECT_EQ(probe.triggerChannel(), 0);
        EXPECT_EQ(probe.valuesPerFrame(), 32);
        EXPECT_TRUE(scope->isStarted());
    }
    apply(setting("/scope-settings/FFTLength", 16));
    EXPECT_EQ(probe.requestedFFTLength(), 16);
    apply(setting("/scope-settings/FFTLength", 65536));
    EXPECT_EQ(probe.requestedFFTLength(), 65536);
    apply(setting("/scope-settings/triggerChannel", 1));
    EXPECT_EQ(probe.triggerChannel(), 1);
}

TEST_F(ScopeTest, OffsetAndHoldOffFollowTheSamplingFactors) {
    setUpConnected(1,
                   {setting("/scope-settings/frameWidth", 64),
                    setting("/scope-settings/holdOff", 10.0f),
                    setting("/scope-settings/xOffset", 9)},
                   44100.0f);
    EXPECT_EQ(probe.holdOffSamples(), 441);
    EXPECT_EQ(probe.xOffsetSamples(), 9);
    apply(setting("/scope-settings/downSampling", 4));
    EXPECT_EQ(probe.holdOffSamples(), 110);
    apply(setting("/scope-settings/upSampling", 2));
    EXPECT_EQ(probe.xOffsetSamples(), 4);
    apply(setting("/scope-settings/plotMode", 1));
    EXPECT_EQ(probe.holdOffSamples(), 882);
}

// Found by fuzzing: factors and times far out of range must not overflow the arithmetic
// of the spectrum and the trigger search (the run would be undefined).
TEST_F(ScopeTest, ExtremeFactorsAndTimesKeepTheArithmeticInRange) {
    setUpConnected(2, {setting("/scope-settings/frameWidth", 64),
                       setting("/scope-settings/plotMode", 1),
                       setting("/scope-settings/FFTLength", 256)});
    apply(setting("/scope-settings/downSampling", 100663549));
    apply(setting("/scope-settings/holdOff", 3.0e38f));
    apply(setting("/scope-settings/xOffset", -2147483647 - 1));
    EXPECT_EQ(probe.holdOffSamples(), 1 << 28);
    EXPECT_EQ(probe.xOffsetSamples(), -(1 << 28));
    for (int i = 0; i < 600; ++i) {
        scope->log(double(i % 3), 0.0);
        scope->triggerFFT();
    }
    apply(setting("/scope-settings/holdOff", std::nanf("")));
    EXPECT_EQ(probe.holdOffSamples(), 0);
    apply(setting("/scope-settings/plotMode", 0));
    apply(setting("/scope-settings/triggerMode", 2));
    EXPECT_TRUE(scope->trigger());
    for (int i = 0; i < 600; ++i)
        logAndSearch({float(i % 3), 0.0f});
}

TEST_F(ScopeTest, SlidersStoreValuesInsideTheTableOnly) {
    setUpConnected(1, {}, 1000.0f, 2);
    EXPECT_EQ(scope->getSliderValue(0), 0.0f);
    EXPECT_EQ(scope->getSliderValue(1), 0.0f);
    OSCMessage value("/scope-sliders/value");
    value.addInt32(1).addFloat(0.75f);
    apply(value);
    EXPECT_EQ(scope->getSliderValue(1), 0.75f);
    OSCMessage outside("/scope-sliders/value");
    outside.addInt32(3).addFloat(0.5f);
    apply(outside);
    OSCMessage swapped("/scope-sliders/value");
    swapped.addFloat(0.5f).addInt32(0);
    apply(swapped);
    EXPECT_EQ(scope->getSliderValue(0), 0.0f);
    EXPECT_EQ(scope->getSliderValue(3), 0.0f);
    EXPECT_EQ(scope->getSliderValue(-1), 0.0f);
    scope->setSlider(5, 0.0f, 1.0f, 0.01f, 0.5f, "ignored");
    EXPECT_EQ(scope->getSliderValue(5), 0.0f);
}

// An IPv4 address of this machine other than loopback, or "" when it has none.
std::string externalAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST_F(ScopeTest, TheControlPortTakesDatagramsOnLoopbackOnly) {
    std::string external = externalAddress();
    if (external.empty())
        GTEST_SKIP() << "no address other than loopback";
    setUpConnected(1, {});
    UdpClient outside(controlPort, external.c_str());
    std::string frameWidth = bundleOf({setting("/scope-settings/frameWidth", 64)});
    outside.send(frameWidth.data(), int(frameWidth.size()));
    UdpClient local(controlPort, "127.0.0.1");
    std::string level = bundleOf({setting("/scope-settings/triggerLevel", 0.5f)});
    local.send(level.data(), int(level.size()));
    ASSERT_NE(probe.server().receiveMessageNow(2000), 0);
    EXPECT_EQ(probe.server().receiveMessageNow(200), 0);
    OSCMessage first = probe.server().popMessage();
    EXPECT_STREQ(first.address(), "/scope-settings/triggerLevel");
    EXPECT_FALSE(probe.server().messageWaiting());
}

} // namespace

// oscsend and oscdump as the client, on ports of their own.
class ScopePeerTest : public ScopeTest {};

TEST_F(ScopePeerTest, OscdumpHearsTheSetupAndTheSliderAndOscsendStartsTheScope) {
    int clientPort = LoopbackPeer::freePort();
    scope = std::make_unique<Scope>();
    scope->setPorts(controlPort, clientPort, frames.port());
    OscDump dump(clientPort);
    scope->setup(2, 44100.0f, 2); // nobody answers: a second's wait
    EXPECT_EQ(dump.next(), "/scope-setup ifi 2 44100.000000 2");
    scope->setSlider(0, 0.0f, 1.0f, 0.01f, 0.5f, "threshold");
    EXPECT_EQ(dump.next(),
              "/scope-slider iffffs 0 0.000000 1.000000 0.010000 0.500000 \"threshold\"");
    EXPECT_EQ(scope->getSliderValue(0), 0.5f);

    ASSERT_EQ(oscSend(controlPort, {"/scope-settings/frameWidth", "i", "256"}), 0);
    ASSERT_EQ(oscSend(controlPort, {"/scope-sliders/value", "if", "1", "0.25"}), 0);
    ASSERT_EQ(oscSend(controlPort, {"/scope-settings/connected", "i", "1"}), 0);
    // The receive task does not run (stop flag set): the test receives for it.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(probe.server().receiveMessageNow(2000), 0);
    scope->log(0.0, 0.0);
    if (probe.resizing())
        scope->setPlotMode();
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(probe.valuesPerFrame(), 256);
    EXPECT_EQ(scope->getSliderValue(1), 0.25f);
}
