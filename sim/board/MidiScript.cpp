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

namespace {
// A handle the ports hold; the device keeps no state per handle.
snd_rawmidi_t* const kHandle = reinterpret_cast<snd_rawmidi_t*>(uintptr_t(1));
} // namespace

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
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        if (!(words >> word))
            continue;
        char* end = nullptr;
        double seconds = std::strtod(word.c_str(), &end);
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

ScriptedMidiDevice::ScriptedMidiDevice(std::vector<TimedBytes> events,
                                       std::function<uint64_t()> frames)
    : events_(std::move(events)), frames_(std::move(frames)) {}

int ScriptedMidiDevice::open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char*, int) {
    if (output)
        return -ENODEV;
    if (input)
        *input = kHandle;
    return 0;
}

int ScriptedMidiDevice::pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors,
                                        unsigned space) {
    if (space < 1)
        return 0;
    descriptors[0] = {-1, POLLIN, 0};
    return 1;
}

bool ScriptedMidiDevice::due() const {
    return next_ < events_.size() && events_[next_].frame <= frames_();
}

int ScriptedMidiDevice::pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                                               unsigned short* revents) {
    *revents = due() ? POLLIN : 0;
    return 0;
}

// Waits in steps of a millisecond of wall time until bytes are due or the time is up.
int ScriptedMidiDevice::poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) {
    for (int waited = 0; !due() && waited < timeoutMs; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool ready = due();
    if (count > 0)
        descriptors[0].revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
}

ssize_t ScriptedMidiDevice::read(snd_rawmidi_t*, void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    while (n < size && due()) {
        const std::vector<uint8_t>& bytes = events_[next_].bytes;
        out[n++] = bytes[offset_++];
        if (offset_ == bytes.size()) {
            offset_ = 0;
            ++next_;
        }
    }
    return n > 0 ? ssize_t(n) : -EAGAIN;
}

} // namespace sim
