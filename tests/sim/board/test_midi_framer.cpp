// The MIDI framer: a raw byte stream into the whole messages a JACK MIDI port takes.
#include "board/MidiFramer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// By default the stream is fed one byte per call, so the framer has to keep a partly received
// message between calls. The last piece may be shorter than `chunk`, which must not be zero or the
// loop would never advance. Each message is copied inside the callback, so the result does not
// depend on the framer's storage.
std::vector<Bytes> frame(const Bytes& stream, size_t chunk = 1) {
    sim::MidiFramer framer;
    std::vector<Bytes> messages;
    for (size_t at = 0; at < stream.size(); at += chunk)
        framer.feed(
            stream.data() + at, std::min(chunk, stream.size() - at),
            [&](const sim::MidiMessage& m) { messages.emplace_back(m.bytes, m.bytes + m.size); });
    return messages;
}

TEST(MidiFramer, MakesWholeMessagesOfAByteStream) {
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Bytes> messages;
    } cases[] = {
        {"channel messages of two and three bytes",
         {0x90, 60, 100, 0xC2, 7, 0xE0, 0, 64},
         {{0x90, 60, 100}, {0xC2, 7}, {0xE0, 0, 64}}},
        {"running status repeats the status",
         {0x90, 60, 100, 62, 90, 0xD1, 5, 6},
         {{0x90, 60, 100}, {0x90, 62, 90}, {0xD1, 5}, {0xD1, 6}}},
        {"a real-time byte inside a message comes out on its own",
         {0x90, 60, 0xF8, 100},
         {{0xF8}, {0x90, 60, 100}}},
        {"system exclusive, whole",
         {0xF0, 1, 2, 3, 0xF7, 0xF2, 1, 2, 0xF6},
         {{0xF0, 1, 2, 3, 0xF7}, {0xF2, 1, 2}, {0xF6}}},
        {"data without a status, and after a system message, is dropped",
         {5, 6, 0xF3, 1, 2, 0x80, 60, 0},
         {{0xF3, 1}, {0x80, 60, 0}}},
        {"a status cuts short the message before it",
         {0x90, 60, 0xB0, 7, 100, 0xF0, 1, 0x80, 1, 2},
         {{0xB0, 7, 100}, {0x80, 1, 2}}},
    };
    // Each stream is fed byte by byte and then as a single piece, and the messages must be the
    // same however the bytes were split.
    for (const Case& c : cases) {
        EXPECT_EQ(frame(c.stream), c.messages) << c.what;
        EXPECT_EQ(frame(c.stream, c.stream.size()), c.messages) << c.what << ", in one piece";
    }
}

TEST(MidiFramer, ASystemExclusiveMessageTooLongForOneEventIsDropped) {
    Bytes longest = {0xF0};
    // 0xF0, the filling up to one byte short of the limit and the closing 0xF7 make exactly
    // `kMaxMessageBytes`, the longest message that still passes. The extra 0x22 below makes the
    // other one byte too long.
    longest.resize(sim::kMaxMessageBytes - 1, 0x11);
    longest.push_back(0xF7);
    Bytes tooLong = longest;
    tooLong.insert(tooLong.begin() + 1, 0x22);
    // The oversized message goes first, so the test also shows that the framer recovers: nothing
    // of it comes out, not even a shortened part, and the message after it arrives whole.
    Bytes stream = tooLong;
    stream.insert(stream.end(), longest.begin(), longest.end());
    EXPECT_EQ(frame(stream), std::vector<Bytes>{longest});
}

} // namespace
