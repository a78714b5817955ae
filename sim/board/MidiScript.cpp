/*
 * Turns the text of a timed byte file into events ordered by time, each holding a codec frame and
 * at least one byte. Blank and comment-only lines are skipped. The first malformed line stops the
 * parse with its number in the error, leaving the events of the lines before it in the vector.
 */
#include "board/MidiScript.h"

#include "board/AudioFiles.h"
#include "board/TimedFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

namespace sim {

bool parseByteScript(std::string_view text, std::vector<TimedBytes>& events, std::string& error) {
    events.clear();
    std::istringstream lines{std::string(text)};
    std::string line;
    double last = 0;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // Without a '#', find gives npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        if (!(words >> word))
            continue;
        char* end = nullptr;
        double seconds = std::strtod(word.c_str(), &end);
        // strtod also accepts "inf" and "nan", and a NaN would pass the order test. As `last`
        // starts at 0, negative times fail; equal times are allowed.
        if (*end || !std::isfinite(seconds) || seconds < last)
            return fail("the time '" + word + "' is not a number of seconds from the last up");
        last = seconds;
        TimedBytes event{uint64_t(std::llround(seconds * kBoardSampleRate)), {}};
        while (words >> word) {
            // One or two hexadecimal digits and nothing else: strtoul alone would take a
            // sign ("-1" as 0xFF) or a "0x" prefix.
            if (word.size() > 2 || !std::all_of(word.begin(), word.end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                }))
                return fail("'" + word + "' is not a byte in hexadecimal");
            // At most two digits remain, so the value fits a byte: "5" gives 0x05, "ff" 0xFF.
            event.bytes.push_back(uint8_t(std::strtoul(word.c_str(), nullptr, 16)));
        }
        if (event.bytes.empty())
            return fail("no bytes");
        events.push_back(std::move(event));
    }
    return true;
}

bool readByteScript(const std::string& path, std::vector<TimedBytes>& events, std::string& error) {
    return readTimedFile(path, parseByteScript, events, error);
}

} // namespace sim
