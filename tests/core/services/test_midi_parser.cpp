// The MIDI parser: channel messages, dropped bytes, system exclusive, callbacks, ring.

#include "MidiParser.h"

#include "print_capture.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every parser test captures the real-time prints (the system-exclusive echo).
class MidiParserTest : public testing::Test {
protected:
    PrintCapture prints;
};

// statusByte is the status with its channel bits cleared: 0x92 is listed as 0x90 with channel 2.
// For messages with a single data byte, data1 is written as 0 and is not compared.
struct Expected {
    midiMessageType type;
    unsigned char statusByte;
    unsigned char channel;
    unsigned char data0;
    unsigned char data1;
};

struct ParseCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<Expected> messages;
};

void expectMessage(const MidiChannelMessage& message, const Expected& expected) {
    EXPECT_EQ(message.getType(), expected.type);
    EXPECT_EQ(message.getStatusByte(), expected.statusByte);
    EXPECT_EQ(message.getChannel(), expected.channel);
    EXPECT_EQ(message.getDataByte(0), expected.data0);
    // Program change and channel pressure carry one data byte, so a second one is checked only
    // when the message says it has two.
    if (message.getNumDataBytes() == 2)
        EXPECT_EQ(message.getDataByte(1), expected.data1);
}

// Asks for the count before each pop, because popping an empty ring does not fail but returns a
// cleared message, which would end up in the result.
std::vector<MidiChannelMessage> drain(MidiParser& parser) {
    std::vector<MidiChannelMessage> taken;
    while (parser.numAvailableMessages() > 0)
        taken.push_back(parser.popChannelMessage());
    return taken;
}

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseBytes : public MidiParserTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ParseBytes, ProducesTheListedMessages) {
    const ParseCase& c = GetParam();
    MidiParser parser;
    // parse returns how many messages this call completed, which for a fresh parser without a
    // callback is also what waits in the ring.
    EXPECT_EQ(parser.parse(c.bytes.data(), c.bytes.size()), static_cast<int>(c.messages.size()));
    std::vector<MidiChannelMessage> taken = drain(parser);
    ASSERT_EQ(taken.size(), c.messages.size());
    for (size_t i = 0; i < taken.size(); ++i)
        expectMessage(taken[i], c.messages[i]);
}

// Once a channel status is taken, the next one or two bytes are data whatever their value, even
// 0xF8. Outside a message, bytes are dropped until a new status comes, so there is no running
// status: 92 3C 64 3E 64 gives one note, not two. In a system exclusive message, bytes up to 0xF7
// are swallowed, and a 0x90 among them starts nothing.
INSTANTIATE_TEST_SUITE_P(
    MidiParser, ParseBytes,
    testing::Values(ParseCase{"NoteOn", {0x92, 0x3C, 0x64}, {{midiNoteOn, 0x90, 2, 0x3C, 0x64}}},
                    ParseCase{"NoRunningStatus",
                              {0x92, 0x3C, 0x64, 0x3E, 0x64},
                              {{midiNoteOn, 0x90, 2, 0x3C, 0x64}}},
                    ParseCase{"ProgramChangeTakesOneDataByte",
                              {0xC5, 0x07, 0x08},
                              {{midiProgramChange, 0xC0, 5, 0x07, 0}}},
                    ParseCase{"RealTimeByteInsideMessageIsData",
                              {0x90, 0xF8, 0x3C},
                              {{midiNoteOn, 0x90, 0, 0xF8, 0x3C}}},
                    ParseCase{"DataAndSystemBytesBeforeStatusAreDropped",
                              {0x3C, 0x64, 0xF1, 0xFF, 0xB3, 0x07, 0x7F},
                              {{midiControlChange, 0xB0, 3, 0x07, 0x7F}}},
                    ParseCase{"EveryChannelType",
                              {0x8F, 1, 2, 0xA1, 3, 4, 0xD2, 5, 0xE3, 0x00, 0x40},
                              {{midiNoteOff, 0x80, 15, 1, 2},
                               {midiPolyphonicKeyPressure, 0xA0, 1, 3, 4},
                               {midiChannelPressure, 0xD0, 2, 5, 0},
                               {midiPitchBend, 0xE0, 3, 0x00, 0x40}}},
                    ParseCase{"SysexStoresNothing", {0xF0, 0x01, 0x90, 0xF7}, {}},
                    ParseCase{"MessageAfterSysex",
                              {0xF0, 0x01, 0xF7, 0x91, 0x10, 0x20},
                              {{midiNoteOn, 0x90, 1, 0x10, 0x20}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST_F(MidiParserTest, EchoesSysexBytes) {
    MidiParser parser;
    const unsigned char bytes[] = {0xF0, 'A', 'b', 0xF7};
    EXPECT_EQ(parser.parse(bytes, sizeof bytes), 0);
    // The opening 0xF0 is not echoed, but the closing 0xF7 is, ahead of the line break and the
    // completion line.
    EXPECT_EQ(prints.take(), "Receiving sysex\nAb\xF7\nCompleted receiving sysex\n");
    EXPECT_EQ(parser.numAvailableMessages(), 0);
}

// The callback runs inside the parser: room is reserved so that it never allocates.
struct Delivered {
    Delivered() { messages.reserve(8); }
    std::vector<MidiChannelMessage> messages;
};

// The argument is the pointer given to setCallback, so it must point to a Delivered that lives as
// long as the callback is set. The room for 8 messages has to cover what a test delivers; the most
// here is 3.
void collect(MidiChannelMessage message, void* argument) TARN_NONBLOCKING {
    // Within the reserved capacity: no allocation.
    TARN_UNCHECKED_BEGIN
    static_cast<Delivered*>(argument)->messages.push_back(message);
    TARN_UNCHECKED_END
}

TEST_F(MidiParserTest, CallbackTakesEachMessageOnceInArrivalOrder) {
    MidiParser parser;
    const unsigned char first[] = {0x90, 1, 2, 0x91, 3, 4};
    parser.parse(first, sizeof first);
    ASSERT_EQ(parser.numAvailableMessages(), 2);

    Delivered delivered;
    parser.setCallback(collect, &delivered);
    const unsigned char more[] = {0x92, 5, 6, 0x93, 7, 8, 0x94, 9, 10};
    // The result counts the messages completed by this call, not the older ones that the callback
    // received meanwhile.
    EXPECT_EQ(parser.parse(more, sizeof more), 3);

    // The two waiting messages go first; one message stays waiting behind them.
    ASSERT_EQ(delivered.messages.size(), 3u);
    // The channels number the messages in order of arrival: 0 and 1 were waiting before the
    // callback was set, 2 is the first of the new ones.
    for (unsigned char i = 0; i < 3; ++i)
        EXPECT_EQ(delivered.messages[i].getChannel(), i);
    // Each completed message leads to one delivery of the oldest: 2 waiting + 3 new - 3 delivered
    // leaves 2, those on channels 3 and 4.
    ASSERT_EQ(parser.numAvailableMessages(), 2);

    // With the callback removed nothing is taken out any more, so the message on channel 5 joins
    // the two in the ring.
    parser.setCallback(nullptr, nullptr);
    const unsigned char last[] = {0x95, 11, 12};
    parser.parse(last, sizeof last);
    EXPECT_EQ(delivered.messages.size(), 3u);
    EXPECT_EQ(parser.numAvailableMessages(), 3);
}

// With no backlog each message is handed over as soon as it is complete, so delivered and
// completed messages stay level.
TEST_F(MidiParserTest, CallbackWithEmptyRingLeavesItEmpty) {
    MidiParser parser;
    Delivered delivered;
    parser.setCallback(collect, &delivered);
    const unsigned char bytes[] = {0x90, 1, 2, 0xC1, 3};
    parser.parse(bytes, sizeof bytes);
    ASSERT_EQ(delivered.messages.size(), 2u);
    expectMessage(delivered.messages[0], {midiNoteOn, 0x90, 0, 1, 2});
    expectMessage(delivered.messages[1], {midiProgramChange, 0xC0, 1, 3, 0});
    EXPECT_EQ(parser.numAvailableMessages(), 0);
}

TEST_F(MidiParserTest, MessagesThatFindTheRingFullAreDropped) {
    MidiParser parser;
    // The number travels as the first data byte, so a popped message tells which call sent it. The
    // result stays 1 even when the ring is full, since parse counts completed messages and not
    // stored ones.
    auto noteOn = [&parser](int number) {
        const unsigned char bytes[] = {0x90, static_cast<unsigned char>(number), 0x40};
        return parser.parse(bytes, sizeof bytes);
    };
    for (int i = 0; i < MidiParser::kMessageRingSize + 1; ++i)
        EXPECT_EQ(noteOn(i), 1);
    // The ring holds 99: the 100th and 101st messages found it full and were dropped.
    EXPECT_EQ(parser.numAvailableMessages(), MidiParser::kMessageRingSize - 1);
    EXPECT_EQ(parser.popChannelMessage().getDataByte(0), 0);
    // The pop freed one slot and number 100 takes it, so the ring is full again, now with 1 to 98
    // and 100.
    EXPECT_EQ(noteOn(100), 1);

    // A message that starts while the ring is full is kept if room appears before it ends.
    const unsigned char start[] = {0x91, 0x11};
    parser.parse(start, sizeof start);
    parser.popChannelMessage();
    parser.popChannelMessage();
    const unsigned char end[] = {0x22};
    parser.parse(end, sizeof end);
    std::vector<MidiChannelMessage> taken = drain(parser);
    // 99 - 2 popped + 1 completed = 98: the numbers 3 to 98, then 100, then the message that came
    // in two parts.
    ASSERT_EQ(taken.size(), 98u);
    EXPECT_EQ(taken.front().getDataByte(0), 3);
    EXPECT_EQ(taken[taken.size() - 2].getDataByte(0), 100);
    expectMessage(taken.back(), {midiNoteOn, 0x90, 1, 0x11, 0x22});
    // A drained ring must take messages again after it has been full and its positions have moved
    // on.
    EXPECT_EQ(noteOn(7), 1);
    EXPECT_EQ(parser.numAvailableMessages(), 1);
}

TEST_F(MidiParserTest, PoppingAnEmptyRingGivesAClearedMessage) {
    MidiParser parser;
    // Looks at the status and data bytes as well as the type, so that remains of an earlier
    // message would be noticed.
    auto expectCleared = [](const MidiChannelMessage& message) {
        EXPECT_EQ(message.getType(), midiNone);
        EXPECT_EQ(message.getStatusByte(), 0);
        EXPECT_EQ(message.getDataByte(0), 0);
        EXPECT_EQ(message.getDataByte(1), 0);
    };
    expectCleared(parser.popChannelMessage());
    // A message still being received is not waiting yet: popping leaves it alone.
    const unsigned char start[] = {0x90, 0x3C};
    parser.parse(start, sizeof start);
    expectCleared(parser.popChannelMessage());
    const unsigned char rest[] = {0x64, 0x91, 0x10, 0x20};
    // 0x64 completes the note begun by 90 3C, so this call reports two messages although just one
    // starts in it.
    EXPECT_EQ(parser.parse(rest, sizeof rest), 2);
    ASSERT_EQ(parser.numAvailableMessages(), 2);
    expectMessage(parser.popChannelMessage(), {midiNoteOn, 0x90, 0, 0x3C, 0x64});
    expectMessage(parser.popChannelMessage(), {midiNoteOn, 0x90, 1, 0x10, 0x20});
    // Real messages have passed through the ring by now; the empty pop must not hand out the last
    // one again.
    expectCleared(parser.popChannelMessage());
}

TEST_F(MidiParserTest, EmptyInputReturnsZero) {
    MidiParser parser;
    // A null pointer is allowed together with length 0, as there is no byte to read.
    EXPECT_EQ(parser.parse(nullptr, 0), 0);
}

} // namespace
