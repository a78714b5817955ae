#include "board/AnalogScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// A decimal number spelled out completely; no hexadecimal, infinities or NaN.
bool parseNumber(const std::string& word, double& value) {
    if (word.empty() || word.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && errno == 0 && std::isfinite(value);
}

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
        if (!parseNumber(fields[0], seconds) || seconds < 0)
            return fail("the time '" + fields[0] + "' is not a number of seconds from 0 up");
        if (!parseNumber(fields[1], channel) || channel != std::floor(channel) || channel < 0 ||
            channel >= kAnalogInputs)
            return fail("the channel '" + fields[1] + "' is not one of 0 to 7");
        if (!parseNumber(fields[2], value) || value < 0 || value > 1)
            return fail("the value '" + fields[2] + "' is not between 0 and 1");
        unsigned c = unsigned(channel);
        if (seconds < lastTime[c])
            return fail("the time goes back for channel " + std::to_string(c));
        lastTime[c] = seconds;
        settings.push_back({seconds, c, value});
    }
    // By time; lines of equal time keep the file's order.
    std::vector<size_t> order(settings.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return settings[a].seconds < settings[b].seconds ||
               (settings[a].seconds == settings[b].seconds && a < b);
    });
    std::vector<AnalogSetting> sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(settings[i]);
    settings = std::move(sorted);
    return true;
}

bool readAnalogScript(const std::string& path, std::vector<AnalogSetting>& settings,
                      std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    if (!parseAnalogScript(text, settings, why)) {
        error = "'" + path + "', " + why;
        return false;
    }
    return true;
}

uint16_t analogCode(double value) {
    return uint16_t(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

} // namespace sim
