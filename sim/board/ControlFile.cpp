/*
 * Turns control file text into events and an event back into one line of that text. Parsing takes
 * a line at a time: it cuts off the comment, splits the rest at blanks and checks time, kind and
 * channel before the value fields, whose meaning depends on the kind. The first malformed line
 * ends the parse with events from earlier lines still in the caller's vector, unsorted, so the
 * vector is a result only when true comes back. Sorting by frame waits until the last line is in.
 */
#include "board/ControlFile.h"

#include "board/AudioFiles.h"
#include "board/TimedFile.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

struct Kind {
    const char* name;
    ControlKind kind;
    unsigned channels;
};

// Reading and writing both look kinds up here, so a new kind needs a row to be parsed or named.
// The last field is a count: 8 admits channels 0 to 7.
constexpr Kind kKinds[] = {{"analog", ControlKind::analog, 8},
                           {"digital", ControlKind::digital, 16},
                           {"button", ControlKind::button, 1},
                           {"midi", ControlKind::midi, 1}};

const Kind* kindNamed(const std::string& name) {
    for (const Kind& k : kKinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

const char* nameOf(ControlKind kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

// The shortest of %.9g and %.17g that reads back as the same double.
std::string exactNumber(double value) {
    // Nine digits keep common levels short (0.75 stays "0.75"), while 17 are enough to restore any
    // double: 0.1 + 0.2 prints as 0.3 at first, reads back different and is written as
    // 0.30000000000000004.
    char text[40];
    snprintf(text, sizeof text, "%.9g", value);
    if (std::strtod(text, nullptr) != value)
        snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Takes one or two hexadecimal digits, so "7" is 7 and "90" is 144. The character check also
// refuses a sign or an "0x" prefix, which strtoul alone would accept.
bool parseByte(const std::string& word, uint8_t& byte) {
    if (word.empty() || word.size() > 2 ||
        word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    byte = uint8_t(std::strtoul(word.c_str(), nullptr, 16));
    return true;
}

// The value fields of one line into changes at `frame`; the reason when they do not fit.
bool parseValue(const Kind& kind, unsigned channel, const std::vector<std::string>& words,
                uint64_t frame, std::vector<ControlEvent>& events, std::string& why) {
    ControlEvent event;
    event.frame = frame;
    event.kind = kind.kind;
    event.channel = uint8_t(channel);
    if (kind.kind == ControlKind::midi) {
        // The caller has refused lines of fewer than four fields, so this size is at least 1 and
        // cannot wrap around.
        std::vector<uint8_t> bytes(words.size() - 3);
        for (size_t i = 3; i < words.size(); ++i) {
            if (!parseByte(words[i], bytes[i - 3])) {
                why = "'" + words[i] + "' is not a byte in hexadecimal";
                return false;
            }
        }
        // Reached only when each field has parsed, so a line with one bad byte adds no events at
        // all.
        appendMidiChanges(frame, bytes.data(), bytes.size(), events);
        return true;
    }
    if (words.size() != 4) {
        why = "expected \"seconds kind channel value\", found " + std::to_string(words.size()) +
              " fields";
        return false;
    }
    double value;
    const bool level = kind.kind == ControlKind::analog;
    if (!parseTimedFileNumber(words[3], value) || value < 0 || value > 1 ||
        (!level && value != 0 && value != 1)) {
        why = "the value '" + words[3] + (level ? "' is not between 0 and 1" : "' is not 0 or 1");
        return false;
    }
    event.value = value;
    events.push_back(event);
    return true;
}

} // namespace

void appendMidiChanges(uint64_t frame, const uint8_t* bytes, size_t count,
                       std::vector<ControlEvent>& events) {
    // Cuts by count, not at message boundaries: seven bytes become events of 3, 3 and 1. A count
    // of zero adds nothing.
    for (size_t i = 0; i < count; i += 3) {
        ControlEvent event;
        event.frame = frame;
        event.kind = ControlKind::midi;
        event.size = uint8_t(std::min<size_t>(3, count - i));
        std::copy_n(bytes + i, event.size, event.bytes);
        events.push_back(event);
    }
}

bool parseControlFile(std::string_view text, std::vector<ControlEvent>& events,
                      std::string& error) {
    events.clear();
    std::istringstream lines{std::string(text)};
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        // Blank and comment lines are counted too, so the number matches what an editor shows.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::istringstream fields(line.substr(0, line.find('#')));
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.empty())
            continue;
        if (words.size() < 4)
            return fail("expected \"seconds kind channel value\", found " +
                        std::to_string(words.size()) + " fields");
        double seconds, channel;
        if (!parseTimedFileNumber(words[0], seconds) || seconds < 0)
            return fail("the time '" + words[0] + "' is not a number of seconds from 0 up");
        const Kind* kind = kindNamed(words[1]);
        if (!kind)
            return fail("'" + words[1] + "' is not one of analog, digital, button, midi");
        // The range is checked while the channel is still a double, because converting a negative
        // or oversized double to unsigned is undefined.
        if (!parseTimedFileNumber(words[2], channel) || channel != std::floor(channel) ||
            channel < 0 || channel >= kind->channels)
            return fail("the channel '" + words[2] + "' is not one of 0 to " +
                        std::to_string(kind->channels - 1) + " for " + kind->name);
        std::string why;
        if (!parseValue(*kind, unsigned(channel), words,
                        uint64_t(std::llround(seconds * kBoardSampleRate)), events, why))
            return fail(why);
    }
    // The sort has to be stable, or two changes of one control at the same frame could swap and
    // leave the wrong final value.
    sortStablyBy(events, [](const ControlEvent& e) { return e.frame; });
    return true;
}

bool readControlFile(const std::string& path, std::vector<ControlEvent>& events,
                     std::string& error) {
    return readTimedFile(path, parseControlFile, events, error);
}

std::string controlLine(const ControlEvent& event) {
    char head[64];
    // Nine decimals put the time off by at most half a nanosecond, far less than half a frame at
    // audio rates, so the parser's llround lands on the same frame.
    snprintf(head, sizeof head, "%.9f %s %u ", double(event.frame) / kBoardSampleRate,
             nameOf(event.kind), unsigned(event.channel));
    std::string line = head;
    if (event.kind == ControlKind::midi) {
        for (unsigned i = 0; i < event.size; ++i) {
            char byte[4];
            // The head already ends in a blank, so only later bytes bring their own: 0x90, 0x45,
            // 0x64 give "90 45 64".
            snprintf(byte, sizeof byte, i ? " %02x" : "%02x", event.bytes[i]);
            line += byte;
        }
    } else if (event.kind == ControlKind::analog) {
        line += exactNumber(event.value);
    } else {
        line += event.value != 0 ? "1" : "0";
    }
    return line + "\n";
}

} // namespace sim
