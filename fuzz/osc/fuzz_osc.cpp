// OSC datagrams into messages, and the messages into the scope's settings.
//
// Properties: a packet either delivers nothing (invalid) or only well-formed messages, each
// of which encodes, to the size it foresees, and decodes back to itself; decoding in place
// into too few slots agrees with decoding to a sink; whatever settings arrive, the scope keeps
// the limits it promises (frame width at least the up-sampling factor, factors at least 1,
// a power-of-two transform length from 16 to 65536, a trigger channel inside the channels),
// and a capture built for them keeps its positions inside its ring while it runs.
#include "FuzzSupport.h"
#include "OSCPacket.h"
#include "OSCPattern.h"
#include "ScopeCapture.h"
#include "ScopeSettings.h"

#include <cstring>
#include <memory>
#include <vector>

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

using tarn::scope::ScopeCapture;
using tarn::scope::ScopeSettings;

constexpr tarn::scope::ScopeFormat kFormat{2, 44100.0f};

void checkLimits(const ScopeSettings& s) {
    fuzz::require(s.upSampling >= 1, "up-sampling at least 1");
    fuzz::require(s.downSampling >= 1, "down-sampling at least 1");
    fuzz::require(s.frameWidth >= s.upSampling, "frame width >= up-sampling");
    int n = s.fftLength;
    fuzz::require(n >= 16 && n <= 65536 && (n & (n - 1)) == 0, "FFT length");
    fuzz::require(s.triggerChannel >= 0 && s.triggerChannel < 2,
                  "trigger channel inside the channels");
}

// Logs and searches as the audio and trigger tasks would, marking custom trigger points.
void capture(ScopeCapture& c, const ScopeSettings& live, int frames) {
    for (int i = 0; i < frames; ++i) {
        c.write(0, float(i % 7) - 3.0f);
        c.write(1, float(i % 5) - 2.0f);
        c.advance();
        if (i % 17 == 16)
            c.search(live);
        if (live.triggerMode == 2)
            c.mark(tarn::scope::wrapIndex(static_cast<long long>(c.writeIndex()) - live.xOffset,
                                          c.width()));
        if (!c.finishedFrame().empty())
            c.frameSent();
        fuzz::require(c.writeIndex() >= 0 && c.writeIndex() < c.width(),
                      "write position inside the ring");
        fuzz::require(c.readIndex() >= 0 && c.readIndex() < c.width(),
                      "read position inside the ring");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScopeSettings settings;
    static auto current = std::make_unique<ScopeCapture>(tarn::scope::shapeFor(settings, 2, 0));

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
        if (!tarn::osc::patternMatchesPrefix(m.address(), "/scope-settings/"))
            continue;
        if (tarn::scope::applySetting(settings, m, kFormat) == tarn::scope::SettingChange::restart)
            current = std::make_unique<ScopeCapture>(tarn::scope::shapeFor(settings, 2, 0));
        checkLimits(settings);
        capture(*current, settings, 64);
    }
    capture(*current, settings, 64);
    return 0;
}
