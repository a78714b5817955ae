/*
 * Turns the text of a digital-input file into a list of timed levels. Each line is stripped of its
 * comment, split into fields and checked in full before it adds a drive, and the first bad line
 * ends the parse. The list is sorted once, after the last line.
 */
#include "board/DigitalScript.h"
#include "board/TimedFile.h"

#include <cmath>
#include <sstream>

namespace sim {

namespace {

constexpr unsigned kDigitalChannels = 16;

} // namespace

bool parseDigitalScript(std::string_view text, std::vector<DigitalDrive>& drives,
                        std::string& error) {
    // After a failure this list still holds the drives of the lines before the bad one, in file
    // order.
    drives.clear();
    double lastTime[kDigitalChannels] = {};
    std::istringstream lines{std::string(text)};
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (line.find('\0') != std::string::npos)
            return fail("not text");
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        if (fields.empty())
            continue;
        if (fields.size() != 3)
            return fail("expected \"seconds channel level\", found " +
                        std::to_string(fields.size()) + " fields");
        double seconds, channel;
        if (!parseTimedFileNumber(fields[0], seconds) || seconds < 0)
            return fail("the time '" + fields[0] + "' is not a number of seconds from 0 up");
        // The range is checked while the value is still a double: converting a negative or too
        // large one to unsigned would be undefined.
        if (!parseTimedFileNumber(fields[1], channel) || channel != std::floor(channel) ||
            channel < 0 || channel >= kDigitalChannels)
            return fail("the channel '" + fields[1] + "' is not one of 0 to 15");
        if (fields[2] != "0" && fields[2] != "1")
            return fail("the level '" + fields[2] + "' is not 0 or 1");
        const unsigned c = unsigned(channel);
        // Only times of the same channel are compared, and equal ones pass. Channel 1 at 0.7 may
        // precede channel 2 at 0.2; the final sort puts them in order.
        if (seconds < lastTime[c])
            return fail("the time goes back for channel " + std::to_string(c));
        lastTime[c] = seconds;
        drives.push_back({seconds, c, fields[2] == "1"});
    }
    sortByTime(drives);
    return true;
}

bool readDigitalScript(const std::string& path, std::vector<DigitalDrive>& drives,
                       std::string& error) {
    return readTimedFile(path, parseDigitalScript, drives, error);
}

} // namespace sim
