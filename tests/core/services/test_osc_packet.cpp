// Decoding datagrams into messages and encoding messages into packets.

#include "OSCPacket.h"

#include "OscBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace oscbytes;

// Checks the OSC decoder and encoder against datagrams put together byte by byte with the oscbytes
// helpers. decode() gathers what the callback form of decodePacket delivers, while TwoSlots serves
// the form that builds messages straight into a target's slots. encode() sends one message through
// a PacketWriter, and the round-trip test joins the two directions. The last test reads OSCMessage
// on its own, with no packet involved.
struct Decoded {
    tarn::osc::DecodeResult result;
    std::vector<OSCMessage> messages;
};

// A size of -2 means the string's own length. Any other value goes to the decoder unchanged, which
// lets a test pass -1 as the datagram's size.
Decoded decode(const std::string& bytes, int size = -2) {
    Decoded out;
    out.result = tarn::osc::decodePacket(
        bytes.data(), size == -2 ? int(bytes.size()) : size,
        [](const OSCMessage& m, void* user) {
            // Stores a copy, so the tests can read the messages after decodePacket has returned.
            // The vector comes in through the user pointer because the lambda captures nothing.
            static_cast<std::vector<OSCMessage>*>(user)->push_back(m);
        },
        &out.messages);
    return out;
}

// A writer without a packet is reported as "failed". Its six characters cannot be mistaken for a
// packet, whose size is a multiple of 4.
std::string encode(const OSCMessage& message) {
    tarn::osc::PacketWriter writer(4096);
    writer.addMessage(message);
    return writer.data() ? std::string(writer.data(), writer.size()) : std::string("failed");
}

TEST(OSCPacket, ABundleOfThreeYieldsThemInOrderWithItsTimeTag) {
    // The two halves of the time tag differ, 2 and 3, so swapped halves would show. Each message
    // must carry the tag of the bundle around it.
    std::string packet =
        bundle({str("/one") + str(",i") + i32(1),
                str("/two") + str(",fs") + f32(0.5f) + str("text"), str("/three") + str(",")},
               0x0000000200000003ull);
    Decoded d = decode(packet);
    EXPECT_TRUE(d.result.valid);
    EXPECT_EQ(d.result.delivered, 3);
    ASSERT_EQ(d.messages.size(), 3u);
    EXPECT_STREQ(d.messages[0].address(), "/one");
    EXPECT_STREQ(d.messages[0].typeTags(), "i");
    EXPECT_EQ(d.messages[0].int32Arg(0), 1);
    EXPECT_STREQ(d.messages[1].address(), "/two");
    EXPECT_STREQ(d.messages[1].typeTags(), "fs");
    EXPECT_EQ(d.messages[1].floatArg(0), 0.5f);
    EXPECT_STREQ(d.messages[1].stringArg(1), "text");
    EXPECT_STREQ(d.messages[2].address(), "/three");
    // A tag string of just a comma is a message without arguments, and it is delivered like the
    // others.
    EXPECT_EQ(d.messages[2].argumentCount(), 0);
    for (const OSCMessage& m : d.messages)
        EXPECT_EQ(m.timeTag(), 0x0000000200000003ull);
}

// Most cases put a well-formed message ahead of the broken one. It must not be delivered either,
// so the decoder has to check the whole datagram before the first callback.
TEST(OSCPacket, AnyMalformedElementDropsTheWholePacket) {
    std::string good = str("/good") + str(",i") + i32(7);
    // The packet is a std::string because datagrams hold zero bytes. Literals with zeros inside
    // are given an explicit length, as the string would otherwise end at the first zero.
    // SCOPED_TRACE prints the description when a case fails.
    struct Case {
        const char* what;
        std::string packet;
    } cases[] = {
        {"element length beyond the bundle",
         str("#bundle") + u64(1) + i32(12) + good + i32(64) + good},
        {"element length not a multiple of 4", bundle({good}) + i32(6) + std::string(8, 'x')},
        {"argument missing its data", bundle({good, str("/bad") + str(",i")})},
        {"unterminated string argument", bundle({good, str("/bad") + str(",s") + "abcd"})},
        {"unknown type tag", bundle({good, str("/bad") + str(",Q") + i32(0)})},
        {"address without a leading slash in a bundle", bundle({good, str("bad") + str(",")})},
        {"nested bundle with a bad element", bundle({good, bundle({str("/bad") + str(",f")})})},
        {"10 bytes", std::string("/abc\0\0\0\0,\0", 10)},
        {"message size not a multiple of 4", good.substr(0, good.size() - 1)},
        {"bundle header only, cut", std::string("#bundle\0", 8) + std::string(4, '\0')},
        // Found by fuzzing: the string's padding holds a non-zero byte, and the blob after it
        // claims 865 bytes of a 40-byte datagram.
        {"blob longer than its message", std::string("/t\0\0,sbTF\0\0\0,\0\0x\0\0\0\0\0\0\x03"
                                                     "abc\0\0\0\0\0\0\0\0\x05trig\xff",
                                                     40)},
        {"blob longer than its element", bundle({str("/b") + str(",b") + i32(64) + "abcd"})},
        // Found by fuzzing: made oscpack's own parser read far past the datagram.
        {"blob length past the datagram", std::string("/t,s\0\0T\0,bb\0\0\x10\0@", 16)},
        {"string without its zero", str("/s") + str(",s") + "abcd"},
        {"address padded with a space", std::string("/t\0 ,if\0", 8) + i32(1) + f32(1.0f)},
        {"array that never closes", str("/a") + str(",[i") + i32(1)},
        {"array closed before it opens", str("/a") + str(",][")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(c.packet);
        EXPECT_FALSE(d.result.valid);
        EXPECT_TRUE(d.messages.empty());
    }
    // A negative size is invalid, but an empty datagram is valid and simply holds no messages.
    EXPECT_FALSE(decode(good, -1).result.valid);
    Decoded empty = decode("");
    EXPECT_TRUE(empty.result.valid);
    EXPECT_TRUE(empty.messages.empty());
}

TEST(OSCPacket, BundlesNestToALimit) {
    std::string packet = str("/deep") + str(",");
    // Wraps the message in exactly kMaxBundleDepth bundles, which is still accepted. The one more
    // added below makes the whole packet invalid.
    for (int depth = 1; depth <= tarn::osc::kMaxBundleDepth; ++depth)
        packet = bundle({packet});
    EXPECT_EQ(decode(packet).messages.size(), 1u);
    EXPECT_FALSE(decode(bundle({packet})).result.valid);
}

// Too large is not the same as malformed: the packet stays valid, the message is counted in
// oversized, and decoding goes on to the next element. The small message sits between the two
// large ones to show this.
TEST(OSCPacket, AMessageTooLargeToHoldIsDroppedAndCounted) {
    std::string big = str("/big") + str(",s") + str(std::string(OSCMessage::kCapacity, 'x'));
    // Over the limit by count alone: one argument too many, each a T, which takes a tag but no
    // data bytes.
    std::string many = str("/many") + str("," + std::string(OSCMessage::kMaxArguments + 1, 'T'));
    std::string small = str("/small") + str(",");
    Decoded d = decode(bundle({big, small, many}));
    EXPECT_TRUE(d.result.valid);
    EXPECT_EQ(d.result.oversized, 2);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_STREQ(d.messages[0].address(), "/small");
}

// Two slots, as a queue with two free offers them.
struct TwoSlots final : tarn::osc::MessageTarget {
    // Asking for a slot does not use it up; only filled() moves on to the next. Null tells the
    // decoder that there is no room left.
    OSCMessage* slot() override { return filled_ < 2 ? &slots[filled_] : nullptr; }
    void filled() override { ++filled_; }
    int filled_ = 0;
    OSCMessage slots[2];
};

TEST(OSCPacket, BuildingInPlaceFillsTheSlotsThereAreAndStillChecksTheRest) {
    std::string one = str("/one") + str(",i") + i32(1);
    std::string big = str("/big") + str("," + std::string(OSCMessage::kMaxArguments + 1, 'T'));
    std::string two = str("/two") + str(",");
    TwoSlots target;
    // The first message takes slot 0, the big one is counted as oversized and leaves slot 1 free
    // for "/two", and the last finds no slot and counts as unplaced. That gives 2 delivered, 1
    // oversized and 1 unplaced.
    std::string packet = bundle({one, big, two, one});
    tarn::osc::DecodeResult r = tarn::osc::decodePacket(packet.data(), int(packet.size()), target);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.delivered, 2);
    EXPECT_EQ(r.oversized, 1);
    EXPECT_EQ(r.unplaced, 1);
    EXPECT_STREQ(target.slots[0].address(), "/one");
    EXPECT_STREQ(target.slots[1].address(), "/two");

    TwoSlots full;
    // The first two messages use both slots and the third has nowhere to go. The fourth lacks its
    // argument's data and must still be noticed, so running out of slots may not end the checking.
    packet = bundle({one, two, one, str("/bad") + str(",i")});
    EXPECT_FALSE(tarn::osc::decodePacket(packet.data(), int(packet.size()), full).valid);
}

TEST(OSCPacket, EncodesAMessageAsTheFormatLaysItOut) {
    OSCMessage message("/scope-slider");
    const unsigned char blob[] = {1, 2, 3, 4, 5};
    message.addInt32(-2).addFloat(0.25f).addString("gain").addBool(true).addBool(false).addBlob(
        blob, 5);
    // T and F add tags but no data. The blob is its length, 5, then its five bytes and three zeros
    // that pad it to 8.
    std::string expected = str("/scope-slider") + str(",ifsTFb") + i32(uint32_t(-2)) + f32(0.25f) +
                           str("gain") + i32(5) + std::string("\1\2\3\4\5\0\0\0", 8);
    EXPECT_EQ(encode(message), expected);
    EXPECT_EQ(message.encodedSize(), int(expected.size()));
    // The extra 4 bytes are the tag string, a comma padded with zeros, which is written even
    // without arguments.
    EXPECT_EQ(OSCMessage("/no-arguments").encodedSize(), int(str("/no-arguments").size()) + 4);
}

// Argument indexes follow the tags one for one, including those without data and the array
// brackets. The 9 inside the array is therefore argument 14, after the bracket at 13.
TEST(OSCPacket, EncodesEveryTypeSoThatItDecodesBack) {
    OSCMessage message("/all");
    message.addInt32(3)
        .addFloat(1.5f)
        .addString("s")
        .addSymbol("sym")
        .addBool(true)
        .addTag('N')
        .addTag('I')
        .addInt64('h', 1ull << 40)
        .addInt64('t', 77)
        .addDouble(2.25)
        .addWord('c', 'q')
        .addWord('r', 0x11223344)
        .addWord('m', 0x90403f00)
        .addTag('[')
        .addInt32(9)
        .addTag(']');
    std::string bytes = encode(message);
    Decoded d = decode(bytes);
    ASSERT_EQ(d.messages.size(), 1u);
    const OSCMessage& m = d.messages[0];
    EXPECT_STREQ(m.typeTags(), "ifsSTNIhtdcrm[i]");
    EXPECT_EQ(m.int32Arg(0), 3);
    EXPECT_EQ(m.floatArg(1), 1.5f);
    EXPECT_STREQ(m.stringArg(2), "s");
    EXPECT_STREQ(m.stringArg(3), "sym");
    EXPECT_TRUE(m.boolArg(4));
    EXPECT_EQ(m.int64Arg(7), 1ull << 40);
    EXPECT_EQ(m.int64Arg(8), 77u);
    EXPECT_EQ(m.doubleArg(9), 2.25);
    EXPECT_EQ(m.wordArg(10), uint32_t('q'));
    EXPECT_EQ(m.wordArg(11), 0x11223344u);
    EXPECT_EQ(m.wordArg(12), 0x90403f00u);
    EXPECT_EQ(m.int32Arg(14), 9);
    // Encoding the decoded message again must give the same bytes, which also covers the tags not
    // read one by one above, such as N and I.
    EXPECT_EQ(encode(m), bytes);
    EXPECT_EQ(m.encodedSize(), int(bytes.size()));
}

TEST(OSCPacket, ABundleStartsWithItsHeaderAndImmediateTimeTag) {
    tarn::osc::PacketWriter writer(4096);
    writer.beginBundle();
    writer.addMessage(OSCMessage("/a"));
    writer.addMessage(OSCMessage("/b").addInt32(1));
    writer.endBundle();
    // Stops the test here on failure, since building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(writer.data(), nullptr);
    EXPECT_EQ(std::string(writer.data(), writer.size()),
              bundle({str("/a") + str(","), str("/b") + str(",i") + i32(1)}));
}

TEST(OSCPacket, AWriterErrorLeavesNoPacket) {
    OSCMessage overflowed("/x");
    overflowed.addString(std::string(OSCMessage::kCapacity, 'y').c_str());
    EXPECT_TRUE(overflowed.overflowed());
    EXPECT_EQ(encode(overflowed), "failed");

    // The address alone has 20 characters, more than the 16 bytes this writer holds.
    tarn::osc::PacketWriter small(16);
    small.addMessage(OSCMessage("/longer-than-sixteen"));
    EXPECT_EQ(small.data(), nullptr);
    EXPECT_EQ(small.size(), 0);
    // Clears the error, and the writer can be used again. "/ok" with its zero takes 4 bytes and
    // the empty tag string another 4, hence 8.
    small.reset();
    small.addMessage(OSCMessage("/ok"));
    EXPECT_EQ(small.size(), 8);

    // Ending a bundle that was never begun is an error too, and leaves no packet.
    tarn::osc::PacketWriter unbalanced(64);
    unbalanced.endBundle();
    EXPECT_EQ(unbalanced.data(), nullptr);
}

// A read with the wrong type or an index out of range, negative included, gives zero or null
// instead of converting the value.
TEST(OSCMessage, TypedReadsOfAnotherTypeOrIndexGiveNothing) {
    OSCMessage m("/m");
    m.addInt32(5).addFloat(2.0f);
    EXPECT_EQ(m.floatArg(0), 0.0f);
    EXPECT_EQ(m.int32Arg(1), 0);
    EXPECT_EQ(m.int32Arg(2), 0);
    EXPECT_EQ(m.int32Arg(-1), 0);
    EXPECT_EQ(m.stringArg(0), nullptr);
    // Starts at 1 so that the test can tell that blobArg set it to 0.
    int size = 1;
    EXPECT_EQ(m.blobArg(0, &size), nullptr);
    EXPECT_EQ(size, 0);
    // The whole tag string has to match; a leading part such as "i" is not enough.
    EXPECT_TRUE(m.hasTypes("if"));
    EXPECT_FALSE(m.hasTypes("i"));
    m.init("/again");
    EXPECT_STREQ(m.address(), "/again");
    EXPECT_EQ(m.argumentCount(), 0);
    EXPECT_EQ(m.timeTag(), OSCMessage::kImmediate);
}

} // namespace
