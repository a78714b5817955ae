#include "board/DigitalScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {

namespace {

constexpr unsigned kDigitalChannels = 16;

bool parseNumber(const std::string& word, double& value) {
    if (word.empty() || word.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && errno == 0 && std::isfinite(value);
}

} // namespace

bool parseDigitalScript(std::string_view text, std::vector<DigitalDrive>& drives,
                        std::string& error) {
    drives.clear();
    double lastTime[kDigitalChannels] = {};
    std::istringstream lines{std::string(text)};
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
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
        if (!parseNumber(fields[0], seconds) || seconds < 0)
            return fail("the time '" + fields[0] + "' is not a number of seconds from 0 up");
        if (!parseNumber(fields[1], channel) || channel != std::floor(channel) || channel < 0 ||
            channel >= kDigitalChannels)
            return fail("the channel '" + fields[1] + "' is not one of 0 to 15");
        if (fields[2] != "0" && fields[2] != "1")
            return fail("the level '" + fields[2] + "' is not 0 or 1");
        const unsigned c = unsigned(channel);
        if (seconds < lastTime[c])
            return fail("the time goes back for channel " + std::to_string(c));
        lastTime[c] = seconds;
        drives.push_back({seconds, c, fields[2] == "1"});
    }
    // By time; lines of equal time keep the file's order.
    std::vector<std::pair<size_t, DigitalDrive>> order;
    for (size_t i = 0; i < drives.size(); ++i)
        order.emplace_back(i, drives[i]);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second.seconds < b.second.seconds ||
               (a.second.seconds == b.second.seconds && a.first < b.first);
    });
    for (size_t i = 0; i < order.size(); ++i)
        drives[i] = order[i].second;
    return true;
}

bool readDigitalScript(const std::string& path, std::vector<DigitalDrive>& drives,
                       std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    if (!parseDigitalScript(text, drives, why)) {
        error = "'" + path + "', " + why;
        return false;
    }
    return true;
}

} // namespace sim
