// OSC datagrams into messages, and the messages into the scope's settings dispatch.
//
// Properties: a packet either delivers nothing (invalid) or only well-formed messages, each
// of which encodes, to the size it foresees, and decodes back to itself; decoding in place
// into too few slots agrees with decoding to a sink; whatever settings arrive, the scope keeps
// the limits it promises (frame width at least the up-sampling factor, factors at least 1,
// a power-of-two transform length from 16 to 65536, a trigger channel inside the channels)
// and its ring positions stay inside the ring after a rebuild, while capture runs on.
#include "FuzzSupport.h"
#include "OSCPacket.h"
#include "Scope.h"
#include "Tarn.h"

#include <cstring>
#include <memory>
#include <vector>

// The scope's friend, as the tests have it: here it sets the scope up without the network.
struct ScopeProbe {
    static void prepare(Scope& s) {
        s.numChannels = 2;
        s.sampleRate = 44100.0f;
        s.numSliders = 2;
        s.sliderValues = std::make_unique<std::atomic<float>[]>(2);
        s.settingUp.store(false);
        s.setPlotMode();
        s.started.store(true);
    }
    static void check(Scope& s) {
        fuzz::require(s.upSampling.load() >= 1, "up-sampling at least 1");
        fuzz::require(s.downSampling.load() >= 1, "down-sampling at least 1");
        fuzz::require(s.frameWidth.load() >= s.upSampling.load(), "frame width >= up-sampling");
        int n = s.requestedFFTLength.load();
        fuzz::require(n >= 16 && n <= 65536 && (n & (n - 1)) == 0, "FFT length");
        fuzz::require(s.triggerChannel.load() >= 0 && s.triggerChannel.load() < 2,
                      "trigger channel inside the channels");
    }
    static void rebuildIfAsked(Scope& s) {
        if (s.resizing.load())
            s.setPlotMode();
        fuzz::require(s.writePointer.load() >= 0 && s.writePointer.load() < s.channelWidth,
                      "write position inside the ring");
        fuzz::require(s.readPointer >= 0 && s.readPointer < s.channelWidth,
                      "read position inside the ring");
    }
    static void capture(Scope& s, int frames) {
        for (int i = 0; i < frames; ++i) {
            float values[2] = {float(i % 7) - 3.0f, float(i % 5) - 2.0f};
            s.log(values);
            if (i % 17 == 16) {
                if (s.plotMode.load() == 0)
                    s.triggerTimeDomain();
                else if (s.plotMode.load() == 1)
                    s.triggerFFT();
            }
            s.trigger();
        }
    }
};

namespace {

void sameMessage(const OSCMessage& a, const OSCMessage& b) {
    fuzz::require(std::strcmp(a.address(), b.address()) == 0, "address survives");
    fuzz::require(std::strcmp(a.typeTags(), b.typeTags()) == 0, "type tags survive");
    for (int i = 0; i < a.argumentCount(); ++i) {
        char t = a.type(i);
        if (t == 'i')
            fuzz::require(a.int32Arg(i) == b.int32Arg(i), "int survives");
        if (t == 's' || t == 'S')
            fuzz::require(std::strcmp(a.stringArg(i), b.stringArg(i)) == 0, "string survives");
        if (t == 'b') {
            int sa = 0, sb = 0;
            const void* da = a.blobArg(i, &sa);
            const void* db = b.blobArg(i, &sb);
            fuzz::require(sa == sb && std::memcmp(da, db, size_t(sa)) == 0, "blob survives");
        }
    }
}

void checkRoundTrip(const OSCMessage& message) {
    fuzz::require(message.address()[0] == '/', "address starts with /");
    fuzz::require(int(std::strlen(message.typeTags())) == message.argumentCount(),
                  "one tag per argument");
    fuzz::require(!message.overflowed(), "delivered messages fit");
    static tarn::osc::PacketWriter writer(65536);
    writer.reset();
    writer.addMessage(message);
    fuzz::require(writer.data() != nullptr, "a delivered message encodes");
    fuzz::require(writer.size() == message.encodedSize(), "its encoded size is foreseen");
    OSCMessage back;
    int count = 0;
    struct Back {
        OSCMessage* message;
        int* count;
    } sink{&back, &count};
    tarn::osc::DecodeResult again = tarn::osc::decodePacket(
        writer.data(), writer.size(),
        [](const OSCMessage& m, void* user) {
            auto* b = static_cast<Back*>(user);
            *b->message = m;
            ++*b->count;
        },
        &sink);
    fuzz::require(again.valid && count == 1, "its packet decodes to one message");
    sameMessage(message, back);
}

// At most three slots, as a nearly full queue offers them.
class ThreeSlots final : public tarn::osc::MessageTarget {
public:
    OSCMessage* slot() override { return filled_ < 3 ? &slots_[filled_] : nullptr; }
    void filled() override { ++filled_; }
    int filled_ = 0;
    OSCMessage slots_[3];
};

// Decoding in place, with too few slots, checks the same packet and builds the same first
// messages as decoding to a sink.
void checkInPlace(const uint8_t* data, size_t size, const tarn::osc::DecodeResult& sunk,
                  const std::vector<OSCMessage>& messages) {
    static ThreeSlots target;
    target.filled_ = 0;
    tarn::osc::DecodeResult placed =
        tarn::osc::decodePacket(reinterpret_cast<const char*>(data), int(size), target);
    fuzz::require(placed.valid == sunk.valid, "the same packets are valid");
    if (!placed.valid)
        return;
    fuzz::require(placed.delivered == target.filled_, "every filled slot counted");
    fuzz::require(placed.delivered + placed.oversized + placed.unplaced ==
                      sunk.delivered + sunk.oversized,
                  "every message accounted for");
    for (int i = 0; i < target.filled_; ++i)
        sameMessage(target.slots_[i], messages[size_t(i)]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scope* scope = [] {
        __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE); // no waiting in rebuilds
        auto* s = new Scope();
        ScopeProbe::prepare(*s);
        return s;
    }();

    std::vector<OSCMessage> messages;
    tarn::osc::DecodeResult result = tarn::osc::decodePacket(
        reinterpret_cast<const char*>(data), int(size),
        [](const OSCMessage& m, void* user) {
            static_cast<std::vector<OSCMessage>*>(user)->push_back(m);
        },
        &messages);
    fuzz::require(result.valid || messages.empty(), "an invalid packet delivers nothing");
    fuzz::require(int(messages.size()) == result.delivered, "every delivery counted");
    if (size % 4 != 0)
        fuzz::require(!result.valid, "a length not a multiple of 4 is invalid");
    checkInPlace(data, size, result, messages);

    for (const OSCMessage& m : messages) {
        checkRoundTrip(m);
        scope->parseMessage(m);
        ScopeProbe::check(*scope);
        ScopeProbe::rebuildIfAsked(*scope);
    }
    ScopeProbe::capture(*scope, 64);
    ScopeProbe::rebuildIfAsked(*scope);
    return 0;
}
