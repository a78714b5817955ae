// A raw MIDI device that plays a script to the input task and records what the output task
// writes. The output task's poll goes to the real pipe.
#ifndef QUELL_TESTS_CORE_SERVICES_SCRIPTED_MIDI_DEVICE_H
#define QUELL_TESTS_CORE_SERVICES_SCRIPTED_MIDI_DEVICE_H

#include "MidiRawDevice.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One pass of the input loop: what poll, the revents query and the read answer.
struct InputStep {
    int pollResult = 1;
    int pollErrno = 0;
    int reventsResult = 0;
    unsigned short revents = POLLIN;
    std::vector<unsigned char> bytes; // delivered by the read when readResult is 0
    ssize_t readResult = 0;
};

inline InputStep bytesStep(std::vector<unsigned char> bytes) {
    InputStep step;
    step.bytes = std::move(bytes);
    return step;
}

class ScriptedMidiDevice : public MidiRawDevice {
public:
    // A fake handle: the port only compares it with null.
    snd_rawmidi_t* handle() { return reinterpret_cast<snd_rawmidi_t*>(this); }

    int open(snd_rawmidi_t** input, snd_rawmidi_t** output, const char* name, int mode) override {
        openedName = name;
        openedMode = mode;
        openedInput = input != nullptr;
        openedOutput = output != nullptr;
        if (openResult < 0)
            return openResult;
        if (input)
            *input = handle();
        if (output)
            *output = handle();
        return 0;
    }
    int close(snd_rawmidi_t*) override { return 0; }
    int drain(snd_rawmidi_t*) override {
        ++drains;
        return 0;
    }
    int pollDescriptorsCount(snd_rawmidi_t*) override { return 1; }
    int pollDescriptors(snd_rawmidi_t*, struct pollfd* descriptors, unsigned) override {
        descriptors[0] = {-1, POLLIN, 0};
        return 1;
    }
    // When the script runs out the device hangs up, which ends the input loop.
    int poll(struct pollfd* descriptors, nfds_t count, int timeoutMs) override {
        if (descriptors[0].fd >= 0)
            return ::poll(descriptors, count, timeoutMs);
        if (script.empty()) {
            current = InputStep();
            current.revents = POLLHUP;
            return 1;
        }
        current = script.front();
        script.pop_front();
        errno = current.pollErrno;
        if (current.pollResult < 0)
            finished = true;
        return current.pollResult;
    }
    int pollDescriptorsRevents(snd_rawmidi_t*, struct pollfd*, unsigned,
                               unsigned short* revents) override {
        *revents = current.revents;
        if (current.revents & (POLLHUP | POLLERR))
            finished = true;
        return current.reventsResult;
    }
    ssize_t read(snd_rawmidi_t*, void* buffer, size_t size) override {
        readSizes.push_back(size);
        if (current.readResult != 0)
            return current.readResult;
        size_t count = std::min(size, current.bytes.size());
        std::memcpy(buffer, current.bytes.data(), count);
        return static_cast<ssize_t>(count);
    }
    ssize_t write(snd_rawmidi_t*, const void* buffer, size_t size) override {
        std::unique_lock<std::mutex> lock(writeLock);
        writeAllowed.wait(lock, [this] { return !writesHeld; });
        auto* bytes = static_cast<const unsigned char*>(buffer);
        written.insert(written.end(), bytes, bytes + size);
        writeSizes.push_back(size);
        writtenCount = written.size();
        return static_cast<ssize_t>(size);
    }

    void holdWrites(bool hold) {
        {
            std::lock_guard<std::mutex> lock(writeLock);
            writesHeld = hold;
        }
        writeAllowed.notify_all();
    }
    std::vector<unsigned char> writtenBytes() {
        std::lock_guard<std::mutex> lock(writeLock);
        return written;
    }

    int openResult = 0;
    std::string openedName;
    int openedMode = -1;
    bool openedInput = false;
    bool openedOutput = false;

    // Input side: set before the port opens; read by the test once `finished`.
    std::deque<InputStep> script;
    std::vector<size_t> readSizes;
    std::atomic<bool> finished{false};

    // Output side.
    std::atomic<size_t> writtenCount{0};
    std::vector<size_t> writeSizes;
    std::atomic<int> drains{0};

private:
    InputStep current;
    std::mutex writeLock;
    std::condition_variable writeAllowed;
    bool writesHeld = false;
    std::vector<unsigned char> written;
};

#endif
