// The control protocol through the whole scope, its tasks running: the set-up handshake,
// starting and stopping, sliders, the control port's reach, and oscsend/oscdump as the client.
// What each setting does to the settings is tested on the settings alone (test_scope_settings).

#include "ScopeFixture.h"

#include "OscBytes.h"
#include "OscTools.h"
#include "ScopePorts.h"

#include <arpa/inet.h>
#include <chrono>
#include <ifaddrs.h>
#include <net/if.h>

namespace {

// Drives a running scope against a client played by the fixture and checks the messages and frames
// that come back. Most tests line up the client's answers, run the set-up, then log samples until
// a frame with the expected number of values arrives; that number shows which settings took
// effect. Settings go in directly through parseMessage or as datagrams to the control port, and
// the datagrams are applied only while logging goes on. Tests that read setupMessage join the
// answering thread first.
TEST_F(ScopeTest, SetupAnnouncesItselfAndStartsWhenTheReplySaysConnected) {
    answerWith({OSCMessage("/scope-setup-reply"), setting("/scope-settings/frameWidth", 512),
                setting("/scope-settings/connected", 1)});
    scope->setup(2, 44100.0f, 3);
    answering.join();
    channelCount = 2;
    EXPECT_STREQ(setupMessage.address(), "/scope-setup");
    EXPECT_STREQ(setupMessage.typeTags(), "ifi");
    EXPECT_EQ(setupMessage.int32Arg(0), 2);
    EXPECT_EQ(setupMessage.floatArg(1), 44100.0f);
    EXPECT_EQ(setupMessage.int32Arg(2), 3);
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(logUntilFrameOf(2 * 512).size(), 2u * 512);
}

// The scope is constructed while the old defaults still stand, so the handshake reaches the client
// only if setup looks the ports up itself instead of relying on what the constructor saw.
TEST_F(ScopeTest, WithoutSetPortsSetupTakesTheDefaultPortsOfThatMoment) {
    Scope early; // made before the defaults change, as a program's global scope would be
    tarn::scope::setDefaultPorts({controlPort, client.port(), frames.port()});
    answerWith({OSCMessage("/scope-setup-reply"), setting("/scope-settings/connected", 1)});
    early.setup(1, 1000.0f, 0);
    answering.join();
    // The defaults are shared by the whole process, so they are put back for the tests that
    // follow.
    tarn::scope::setDefaultPorts(tarn::scope::fixedPorts());
    EXPECT_STREQ(setupMessage.address(), "/scope-setup");
    EXPECT_TRUE(early.isStarted());
    // The local scope is destroyed when the body ends, before GoogleTest makes its own call to
    // TearDown, hence the explicit call here.
    TearDown(); // its tasks end before it does
}

// The frame width is taken although the scope stays stopped: once "connected" arrives later, the
// first frame has 2 x 512 values and not 2 x 1280.
TEST_F(ScopeTest, AReplyWithoutConnectedLeavesTheScopeStoppedWithItsSettings) {
    answerWith({OSCMessage("/scope-setup-reply"), setting("/scope-settings/frameWidth", 512)});
    scope->setup(2, 44100.0f, 0);
    channelCount = 2;
    EXPECT_FALSE(scope->isStarted());
    scope->parseMessage(setting("/scope-settings/connected", 1));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(logUntilFrameOf(2 * 512).size(), 2u * 512);
}

// Order decides what counts. The width of 256 comes before the reply and is lost, while the
// up-sampling of 2 comes after it and is kept, giving 1280 / 2 = 640 values.
TEST_F(ScopeTest, MessagesBeforeTheReplyAreDroppedAndWithoutAReplyNothingApplies) {
    answerWith({setting("/scope-settings/frameWidth", 256), OSCMessage("/scope-setup-reply"),
                setting("/scope-settings/upSampling", 2), setting("/scope-settings/connected", 1)});
    scope->setup(1, 1000.0f, 0);
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(logUntilFrameOf(1280 / 2).size(), 640u); // the default width, up-sampled

    // A fresh scope is needed here, since the first one already holds an up-sampling of 2 and is
    // connected.
    replaceScope(client.port());
    answerWith(
        {setting("/scope-settings/frameWidth", 256), setting("/scope-settings/connected", 1)});
    scope->setup(1, 1000.0f, 0);
    EXPECT_FALSE(scope->isStarted());
    // This starts the scope only because the "connected" sent without a reply was not stored; a
    // second 1 would be no change.
    scope->parseMessage(setting("/scope-settings/connected", 1));
    EXPECT_EQ(logUntilFrameOf(1280).size(), 1280u);
}

// Giving up is not final: the scope keeps its default settings and can still be started by a later
// "connected".
TEST_F(ScopeTest, WithoutAnyAnswerSetupGivesUpAfterASecondStopped) {
    auto before = std::chrono::steady_clock::now();
    scope->setup(1, 1000.0f, 0);
    auto waited = std::chrono::steady_clock::now() - before;
    // Ten milliseconds of slack below the full second, with no upper bound, so that a slow machine
    // does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(990));
    EXPECT_FALSE(scope->isStarted());
    EXPECT_TRUE(framesWhileLogging(300).empty());
    scope->parseMessage(setting("/scope-settings/connected", 1));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(logUntilFrameOf(1280).size(), 1280u);
}

TEST_F(ScopeTest, ConnectedStartsAndStopsOnlyOnAChange) {
    setUpConnected(1, {});
    // The steps run in sequence on one scope, so each result depends on the value stored before
    // it. The -1 is never sent; it stands for a direct call to stop.
    struct Step {
        int connected;
        bool started;
    } steps[] = {{0, false}, {0, false}, {1, true}, {-1, false}, {1, false}, {5, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.connected);
        // After this stop the next step sends 1 again, which equals the stored value and so does
        // not start the scope.
        if (step.connected < 0)
            scope->stop(); // stopped by the effect: "connected" is still 1
        else
            scope->parseMessage(setting("/scope-settings/connected", step.connected));
        EXPECT_EQ(scope->isStarted(), step.started);
    }
    EXPECT_TRUE(framesWhileLogging(300).empty());
    // A setting that rebuilds starts a stopped scope whatever "connected" says.
    scope->parseMessage(setting("/scope-settings/frameWidth", 64));
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(logUntilFrameOf(64).size(), 64u);
}

// Two channels of 1280 floats make 2560 x 4 = 10240 bytes. The channels lie one after the other
// and are not interleaved, so the second begins at index 1280.
TEST_F(ScopeTest, AFrameOf1280ValuesOnTwoChannelsIsOneDatagramOf10240Bytes) {
    setUpConnected(2, {setting("/scope-settings/frameWidth", 1280)});
    std::vector<float> values = logUntilFrameOf(2560);
    ASSERT_EQ(values.size() * sizeof(float), 10240u);
    // Each logged value is one more than the last, so a lost or repeated sample shows as a wrong
    // step; the 100000 between the channels shows a mix-up of the two.
    for (int i = 1; i < 1280; ++i) {
        ASSERT_EQ(values[i], values[0] + float(i)) << i;
        ASSERT_EQ(values[1280 + i], values[i] + 100000.0f) << i;
    }
}

// Walks through the conditions one at a time: wrong mode, custom mode, a mark still unused, a
// rebuilt capture, and a stopped scope.
TEST_F(ScopeTest, TheCustomTriggerMarksOnlyWhenCustomArmedAndStarted) {
    setUpConnected(1, {setting("/scope-settings/frameWidth", 16)});
    logOne();
    EXPECT_FALSE(scope->trigger()); // auto mode
    scope->parseMessage(setting("/scope-settings/triggerMode", 2));
    EXPECT_TRUE(scope->trigger());
    EXPECT_FALSE(scope->trigger()); // the marked point is not used yet
    scope->stop();
    // A new width rebuilds the buffers and also starts the stopped scope, so no "connected"
    // message is needed.
    scope->parseMessage(setting("/scope-settings/frameWidth", 32));
    // A new capture, armed, once it has been built and taken over.
    bool marked = false;
    // The rebuild runs on another task and its result is taken over while logging, so the number
    // of samples needed is unknown; the limit turns a hang into a failure.
    for (int i = 0; i < 100000 && !marked; ++i) {
        logOne();
        marked = scope->trigger();
    }
    EXPECT_TRUE(marked);
    scope->stop();
    EXPECT_FALSE(scope->trigger());
}

// With two sliders, only the indexes 0 and 1 exist. Reading any other index gives 0, and writing
// to one changes nothing.
TEST_F(ScopeTest, SlidersStoreValuesInsideTheTableOnly) {
    setUpConnected(1, {}, 1000.0f, 2);
    EXPECT_EQ(scope->getSliderValue(0), 0.0f);
    EXPECT_EQ(scope->getSliderValue(1), 0.0f);
    OSCMessage value("/scope-sliders/value");
    value.addInt32(1).addFloat(0.75f);
    scope->parseMessage(value);
    EXPECT_EQ(scope->getSliderValue(1), 0.75f);
    OSCMessage outside("/scope-sliders/value");
    outside.addInt32(3).addFloat(0.5f);
    scope->parseMessage(outside);
    OSCMessage swapped("/scope-sliders/value");
    swapped.addFloat(0.5f).addInt32(0);
    scope->parseMessage(swapped);
    // Slider addresses may be patterns too, as settings addresses may: "val*" fits "value" and
    // sets slider 0.
    OSCMessage pattern("/scope-sliders/val*");
    pattern.addInt32(0).addFloat(0.25f);
    scope->parseMessage(pattern);
    EXPECT_EQ(scope->getSliderValue(0), 0.25f);
    EXPECT_EQ(scope->getSliderValue(3), 0.0f);
    EXPECT_EQ(scope->getSliderValue(-1), 0.0f);
    // Slider 5 is outside the table, so its initial value of 0.5 is not kept and reads back as 0.
    scope->setSlider(5, 0.0f, 1.0f, 0.01f, 0.5f, "ignored");
    EXPECT_EQ(scope->getSliderValue(5), 0.0f);
}

// The request waits in a queue until logging picks it up, so the test has to go on logging while
// it listens.
TEST_F(ScopeTest, ARequestForTheSetupIsAnsweredWithTheSetupInABundleOnceLoggingTakesIt) {
    setUpConnected(2, {}, 44100.0f, 3);
    UdpClient sender(controlPort, "127.0.0.1");
    std::string request = bundleOf({OSCMessage("/scope-setup-request")});
    ASSERT_EQ(sender.send(request.data(), int(request.size())), 1);
    std::string answer;
    bool received = false;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!received && std::chrono::steady_clock::now() < giveUp) {
        // At 44100 Hz, 44 samples are about one millisecond of audio, logged between short waits
        // for the answer.
        for (int i = 0; i < 44; ++i)
            logOne();
        answer = client.receive(&received, 1);
    }
    using namespace oscbytes;
    // Compared byte for byte, so the bundle wrapping, the type tags and the argument order are all
    // fixed by this check.
    EXPECT_EQ(answer,
              bundle({str("/scope-setup") + str(",ifi") + i32(2) + f32(44100.0f) + i32(3)}));
    EXPECT_TRUE(scope->isStarted());
}

// An IPv4 address of this machine other than loopback, or "" when it has none.
std::string externalAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    // Stops at the first address that fits; the text is copied into the string, so it outlives the
    // list freed below.
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        // An interface can have no address at all, so the null check comes first, and the family
        // must be known to be IPv4 before the cast to sockaddr_in.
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

// The outside datagram goes first, so if it were accepted its width would already be in place when
// the local one halves the frame: 64 / 2 = 32 values instead of 32 / 2 = 16.
TEST_F(ScopeTest, TheControlPortTakesDatagramsOnLoopbackOnly) {
    std::string external = externalAddress();
    if (external.empty())
        GTEST_SKIP() << "no address other than loopback";
    setUpConnected(1, {setting("/scope-settings/frameWidth", 32)});
    UdpClient outside(controlPort, external.c_str());
    std::string wider = bundleOf({setting("/scope-settings/frameWidth", 64)});
    // The result of this send is not checked, because the test rests on the frame size alone.
    outside.send(wider.data(), int(wider.size()));
    UdpClient local(controlPort, "127.0.0.1");
    std::string halve = bundleOf({setting("/scope-settings/upSampling", 2)});
    local.send(halve.data(), int(halve.size()));
    // 32 points up-sampled by 2; a frame width of 64 taken from outside would make 32 values.
    EXPECT_EQ(logUntilFrameOf(16).size(), 16u);
}

} // namespace

// oscsend and oscdump as the client, on ports of their own.
class ScopePeerTest : public ScopeTest {};

TEST_F(ScopePeerTest,
       OscdumpHearsTheSetupTheSliderAndTheAnswerToItsRequestAndOscsendStartsTheScope) {
    int clientPort = LoopbackPeer::freePort();
    // Replaces the fixture's scope so that its messages go to the port where oscdump listens; the
    // ports are set before setup, which uses them at once.
    scope = std::make_unique<Scope>();
    scope->setPorts(controlPort, clientPort, frames.port());
    OscDump dump(clientPort);
    scope->setup(2, 44100.0f, 2); // nobody answers: a second's wait
    channelCount = 2;
    EXPECT_EQ(dump.next(), "/scope-setup ifi 2 44100.000000 2");
    scope->setSlider(0, 0.0f, 1.0f, 0.01f, 0.5f, "threshold");
    EXPECT_EQ(dump.next(),
              "/scope-slider iffffs 0 0.000000 1.000000 0.010000 0.500000 \"threshold\"");
    EXPECT_EQ(scope->getSliderValue(0), 0.5f);

    ASSERT_EQ(oscSend(controlPort, {"/scope-settings/frameWidth", "i", "256"}), 0);
    ASSERT_EQ(oscSend(controlPort, {"/scope-sliders/value", "if", "1", "0.25"}), 0);
    ASSERT_EQ(oscSend(controlPort, {"/scope-settings/connected", "i", "1"}), 0);
    EXPECT_EQ(logUntilFrameOf(2 * 256).size(), 512u);
    EXPECT_TRUE(scope->isStarted());
    EXPECT_EQ(scope->getSliderValue(1), 0.25f);

    // A client started after the set-up asks for it: the scope tells it again.
    ASSERT_EQ(oscSend(controlPort, {"/scope-setup-request"}), 0);
    std::string heard;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Logging and short listens alternate, since the request is answered only after logging has
    // taken it; the deadline ends the loop if no answer comes.
    while (heard.empty() && std::chrono::steady_clock::now() < giveUp) {
        for (int i = 0; i < 44; ++i)
            logOne();
        heard = dump.next(10);
    }
    EXPECT_EQ(heard, "/scope-setup ifi 2 44100.000000 2");
}
