/*
 * Turns the text of an analog-input script into a time-ordered list of settings, and a level into
 * a converter code. Each line loses its comment, is split at blanks and must give three fields
 * that pass their range checks; the first bad line ends the parse. Times are checked per channel,
 * so lines of different channels may come in any order, and one sort at the end merges them.
 */
#include "board/AnalogScript.h"
#include "board/TimedFile.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sim {

namespace {

// A carriage return counts as a blank, so CRLF files parse the same. Trailing blanks leave start
// at the end of the line and add no empty field.
std::vector<std::string> fieldsOf(std::string_view line) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

} // namespace

bool parseAnalogScript(std::string_view text, std::vector<AnalogSetting>& settings,
                       std::string& error) {
    settings.clear();
    double lastTime[kAnalogInputs];
    std::fill(std::begin(lastTime), std::end(lastTime), 0.0);
    size_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (line.find('\0') != std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": not text";
            return false;
        }
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.empty())
            continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (fields.size() != 3)
            return fail("expected \"seconds channel value\", found " +
                        std::to_string(fields.size()) + " fields");
        double seconds, channel, value;
        if (!parseTimedFileNumber(fields[0], seconds) || seconds < 0)
            return fail("the time '" + fields[0] + "' is not a number of seconds from 0 up");
        if (!parseTimedFileNumber(fields[1], channel) || channel != std::floor(channel) ||
            channel < 0 || channel >= kAnalogInputs)
            return fail("the channel '" + fields[1] + "' is not one of 0 to 7");
        if (!parseTimedFileNumber(fields[2], value) || value < 0 || value > 1)
            return fail("the value '" + fields[2] + "' is not between 0 and 1");
        unsigned c = unsigned(channel);
        // Equal times pass; a channel's first line is compared with 0.
        if (seconds < lastTime[c])
            return fail("the time goes back for channel " + std::to_string(c));
        lastTime[c] = seconds;
        // If a later line fails, the settings accepted so far stay here, unsorted.
        settings.push_back({seconds, c, value});
    }
    sortByTime(settings);
    return true;
}

bool readAnalogScript(const std::string& path, std::vector<AnalogSetting>& settings,
                      std::string& error) {
    return readTimedFile(path, parseAnalogScript, settings, error);
}

uint16_t analogCode(double value) {
    // The clamp keeps the product within 0 to 65535, so the cast cannot wrap: 0.5 gives 32767.5,
    // rounded to 32768.
    return uint16_t(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

} // namespace sim
