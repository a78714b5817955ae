// Raw MIDI ports: the input task's ring and parser feed, the output pipe and task, the
// message writers and the enumeration of every card's ports.

#include "Midi.h"

#include "Tarn.h"

#include <rtdk.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <unistd.h>

namespace {
// Carries raw MIDI bytes between a device and the program, with one auxiliary task for each
// direction. The input task polls the device and fills a ring, which is emptied either by getInput
// or, once a parser is enabled, by the input task itself. Outgoing messages are masked into valid
// bytes and written to a real-time pipe; the output task reads the pipe's file end and passes the
// bytes to the device. readFrom and writeTo set up their direction and must succeed before bytes
// flow that way.
constexpr char kDefaultPort[] = "hw:1,0,0";
constexpr int kInputPriority = 50;
constexpr int kOutputPriority = 45;
// Bounds each wait in poll, so that an idle loop looks at the stop flag again after at most 50 ms.
constexpr int kPollTimeoutMs = 50;
constexpr int kPipePoolBytes = 4096;
constexpr int kMaxPollDescriptors = 8;
constexpr unsigned char kStatusMask = 0xF0;
constexpr unsigned char kChannelMask = 0x0F;
constexpr unsigned char kDataMask = 0x7F;
constexpr int kPitchBendLowBits = 7;

// Where the normal ends of the message pipes are: the host layer keeps its own directory.
#ifdef TARN_PIPE_REGISTRY_DIR
const char* pipeDirectory() {
    return TARN_PIPE_REGISTRY_DIR;
}
#else
const char* pipeDirectory() {
    return "/proc/xenomai/registry/native/pipes";
}
#endif

// A heap string of exactly the needed length.
char* formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf only measures and the second writes. The argument list is restarted between
// them because the first pass uses it up. The caller owns the result and releases it with free.
char* formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    char* text = static_cast<char*>(std::malloc(length + 1));
    va_start(args, format);
    std::vsnprintf(text, length + 1, format, args);
    va_end(args);
    return text;
}

// Takes ownership of `text`. The target may be null on the first use, since free accepts null.
void replaceString(char** target, char* text) {
    std::free(*target);
    *target = text;
}
} // namespace

// Opens nothing: the null handles and false flags tell the destructor what it can skip. The device
// is kept by address, so it must outlive this object.
Midi::Midi(MidiRawDevice& rawDevice)
    : inputHandle(nullptr), outputHandle(nullptr), inputBytes(kInputRingSize),
      outputBytes(kOutputChunkSize, 0), parser(nullptr), parserEnabled(false), inputEnabled(false),
      outputEnabled(false), inputTask(nullptr), outputTask(nullptr), inputTaskName(nullptr),
      outputTaskName(nullptr), outputPipePath(nullptr), outputPipe(), outputPipeCreated(false),
      device(&rawDevice) {
    std::memcpy(defaultPort, kDefaultPort, sizeof kDefaultPort);
}

// Both task loops use this object's address and handles, so they must have ended before it is
// destroyed. Each open handle is drained before it is closed.
Midi::~Midi() {
    std::free(inputTaskName);
    std::free(outputTaskName);
    std::free(outputPipePath);
    if (outputPipeCreated)
        rt_pipe_delete(&outputPipe);
    if (outputHandle) {
        device->drain(outputHandle);
        device->close(outputHandle);
    }
    if (inputHandle) {
        device->drain(inputHandle);
        device->close(inputHandle);
    }
    delete parser;
}

// A null port means the default one. Returns 1 once the input task is running, or -1 if the device
// cannot be opened or the task cannot be created.
int Midi::readFrom(const char* port) {
    if (!port)
        port = defaultPort;
    replaceString(&inputTaskName, formatString("tarn-midiIn_%s", port));
    // Non-blocking, so a read with nothing waiting returns -EAGAIN instead of holding the input
    // task past its stop check.
    int result = device->open(&inputHandle, nullptr, port, SND_RAWMIDI_NONBLOCK);
    if (result == -ENOENT) {
        std::printf("MIDI device %s is not ready: %s\n", port, std::strerror(ENOENT));
        return -1;
    }
    if (result < 0) {
        std::fprintf(stderr, "Error while snd_rawmidi_open %s: %s\n", port, std::strerror(-result));
        return -1;
    }
    std::printf("Reading from ALSA MIDI device %s\n", port);
    inputTask = Tarn_createAuxiliaryTask(readInputLoop, kInputPriority, inputTaskName, this, false);
    if (!inputTask)
        return -1;
    inputEnabled = true;
    // Started here, off the audio task; the one pass it runs lasts until the stop flag.
    Tarn_startAuxiliaryTask(inputTask);
    // The started thread suspends itself before its first pass, so this resume is what sets
    // readInputLoop going.
    Tarn_scheduleAuxiliaryTask(inputTask);
    return 1;
}

// Builds the pipe, then the device handle, then the task, because writeOutputLoop needs the first
// two as soon as it runs. Returns 1 on success and -1 on failure.
int Midi::writeTo(const char* port) {
    if (!port)
        port = defaultPort;
    replaceString(&outputTaskName, formatString("tarn-midiOut_%s", port));
    // The pipe is created under the port's name, so this path is where its file end appears;
    // writeOutputLoop opens it.
    replaceString(&outputPipePath, formatString("%s/%s", pipeDirectory(), port));
    if (outputPipeCreated)
        rt_pipe_delete(&outputPipe);
    // Cleared before the new attempt, so that if rt_pipe_create fails the destructor does not
    // delete the old pipe a second time.
    outputPipeCreated = false;
    int result = rt_pipe_create(&outputPipe, port, P_MINOR_AUTO, kPipePoolBytes);
    if (result < 0) {
        std::fprintf(stderr, "Error while creating pipe %s: %s\n", outputTaskName,
                     std::strerror(-result));
        return -1;
    }
    outputPipeCreated = true;
    result = device->open(nullptr, &outputHandle, port, 0);
    if (result == -ENOENT) {
        rt_printf("MIDI device %s is not ready: %s\n", port, std::strerror(ENOENT));
        return -1;
    }
    if (result < 0) {
        rt_fprintf(stderr, "Error during snd_rawmidi_open on %s: %s\n", port,
                   std::strerror(-result));
        return -1;
    }
    outputTask =
        Tarn_createAuxiliaryTask(writeOutputLoop, kOutputPriority, outputTaskName, this, false);
    if (!outputTask)
        return -1;
    Tarn_startAuxiliaryTask(outputTask);
    Tarn_scheduleAuxiliaryTask(outputTask);
    std::printf("Writing to ALSA MIDI device %s\n", port);
    // Set last: until the whole output path stands, writeOutput returns 0 without touching the
    // pipe.
    outputEnabled = true;
    return 1;
}

void Midi::enableParser(bool enable) {
    // The old parser goes even when enabling again, so a pointer from an earlier getParser is
    // invalid after this call.
    delete parser;
    parser = enable ? new MidiParser() : nullptr;
    // Released after the pointer is set, so that the input task, which loads the flag with
    // acquire, finds the new parser behind it.
    parserEnabled.store(enable, std::memory_order_release);
}

MidiParser* Midi::getParser() {
    return parserEnabled ? parser : nullptr;
}

void Midi::readInputLoop(void* object) {
    Midi* midi = static_cast<Midi*>(object);
    struct pollfd descriptors[kMaxPollDescriptors];
    int count = midi->device->pollDescriptorsCount(midi->inputHandle);
    // The array holds eight entries: a device reporting 12 is polled on its first 8, and a
    // negative count becomes 0.
    if (count > kMaxPollDescriptors)
        count = kMaxPollDescriptors;
    if (count < 0)
        count = 0;
    midi->device->pollDescriptors(midi->inputHandle, descriptors, count);
    while (!Tarn_shouldStop()) {
        if (midi->device->poll(descriptors, count, kPollTimeoutMs) < 0) {
            std::fprintf(stderr, "poll failed: %s\n", std::strerror(errno));
            break;
        }
        unsigned short revents = 0;
        // The device translates the descriptors' raw events into one set of flags. After a mere
        // timeout none is set and the loop goes round again.
        int result =
            midi->device->pollDescriptorsRevents(midi->inputHandle, descriptors, count, &revents);
        if (result < 0) {
            std::fprintf(stderr, "cannot get poll events: %s\n", snd_strerror(-result));
            continue;
        }
        if (revents & (POLLERR | POLLHUP))
            break;
        if (revents & POLLIN)
            midi->readAvailableInput();
    }
}

// Each read fills the ring's free slots up to its end. Full-ring policy: bytes that find the
// ring full are read and dropped, so that the device stops reporting them.
void Midi::readAvailableInput() {
    unsigned char overflow[kInputRingSize];
    std::span<unsigned char> room = inputBytes.writableRun();
    if (room.empty())
        room = overflow;
    ssize_t count = device->read(inputHandle, room.data(), room.size());
    if (count < 0) {
        // -EAGAIN only means that no byte was waiting, so it is not reported.
        if (count != -EAGAIN)
            std::fprintf(stderr, "Error while reading midi %s\n", std::strerror(-count));
        return;
    }
    // Only bytes read into the ring are published. Counting those in the overflow buffer would
    // expose slots that were not filled.
    if (room.data() != overflow)
        inputBytes.publish(static_cast<size_t>(count));
    if (count > 0 && parserEnabled.load(std::memory_order_acquire) && inputHandle)
        feedParser();
}

// While parsing, the input task is the ring's reader too: every new byte goes to the
// parser, one per call.
void Midi::feedParser() {
    unsigned char byte;
    // Runs until the ring is empty, so bytes left from before the parser was enabled are parsed
    // too, ahead of the new ones.
    while (inputBytes.tryPop(byte)) {
        parser->parse(&byte, 1);
        if (!inputHandle)
            break;
    }
}

// Refuses with -3 while parsing, since the input task is then taking the bytes out of the ring.
int Midi::getInput() {
    if (parserEnabled)
        return -3;
    return _getInput();
}

// A byte comes back as 0 to 255, so the negative codes cannot be mistaken for data: -2 when input
// was not set up, -1 when the ring is empty.
int Midi::_getInput() {
    if (!inputEnabled)
        return -2;
    unsigned char byte;
    if (!inputBytes.tryPop(byte))
        return -1;
    return byte;
}

void Midi::writeOutputLoop(void* object) {
    Midi* midi = static_cast<Midi*>(object);
    int pipe = open(midi->outputPipePath, O_RDWR);
    if (pipe < 0) {
        std::fprintf(stderr, "could not open out pipe: %s\n", std::strerror(errno));
        return;
    }
    while (!Tarn_shouldStop()) {
        struct pollfd descriptor = {pipe, POLLIN, 0};
        if (midi->device->poll(&descriptor, 1, kPollTimeoutMs) < 0) {
            // A signal interrupting the wait is no failure; the loop tests the stop flag and polls
            // again.
            if (errno == EINTR)
                continue;
            break;
        }
        if (descriptor.revents & (POLLERR | POLLHUP))
            break;
        if (!(descriptor.revents & POLLIN))
            continue;
        ssize_t count = read(pipe, midi->outputBytes.data(), midi->outputBytes.size());
        if (count > 0) {
            midi->device->write(midi->outputHandle, midi->outputBytes.data(), count);
            // Waits for the bytes to leave the device before more are taken from the pipe.
            midi->device->drain(midi->outputHandle);
        }
    }
    close(pipe);
}

int Midi::writeToPipe(const unsigned char* bytes, unsigned length) {
    ssize_t result = rt_pipe_write(&outputPipe, bytes, length, P_NORMAL);
    if (result < 0)
        rt_fprintf(stderr, "Error while streaming to pipe %s: %s\n", outputPipePath,
                   std::strerror(static_cast<int>(-result)));
    return static_cast<int>(result);
}

// Returns 1 when the byte is queued, 0 when output is not enabled, or the pipe's negative error
// code.
int Midi::writeOutput(unsigned char byte) {
    if (!outputEnabled)
        return 0;
    int result = writeToPipe(&byte, 1);
    return result < 0 ? result : 1;
}

int Midi::writeOutput(unsigned char* bytes, unsigned length) {
    if (!outputEnabled)
        return 0;
    // Sends pieces no larger than the output task's read buffer: two full chunks and one byte take
    // three writes. If one fails, the pieces before it are already queued. A length of 0 writes
    // nothing and returns 1.
    for (unsigned sent = 0; sent < length;) {
        unsigned chunk = length - sent;
        if (chunk > kOutputChunkSize)
            chunk = kOutputChunkSize;
        if (writeToPipe(bytes + sent, chunk) < 0)
            return -1;
        sent += chunk;
    }
    return 1;
}

// The type sits in the high four bits and the channel in the low four: 0x90 with channel 3 gives
// 0x93. A channel above 15 wraps, so 18 becomes 2.
unsigned char Midi::makeStatusByte(unsigned char status, unsigned char channel) {
    return (status & kStatusMask) | (channel & kChannelMask);
}

// Data bytes lose their top bit, which in MIDI marks a status byte: 200 is sent as 72.
int Midi::writeMessage(unsigned char status, unsigned char channel, unsigned char data) {
    unsigned char bytes[] = {makeStatusByte(status, channel),
                             static_cast<unsigned char>(data & kDataMask)};
    return writeOutput(bytes, sizeof bytes);
}

int Midi::writeMessage(unsigned char status, unsigned char channel, unsigned char data1,
                       unsigned char data2) {
    unsigned char bytes[] = {makeStatusByte(status, channel),
                             static_cast<unsigned char>(data1 & kDataMask),
                             static_cast<unsigned char>(data2 & kDataMask)};
    return writeOutput(bytes, sizeof bytes);
}

int Midi::writeNoteOff(unsigned char channel, unsigned char pitch, unsigned char velocity) {
    return writeMessage(midiMessageStatusBytes[midiNoteOff], channel, pitch, velocity);
}

// Receivers take a velocity of 0 as a note off, and 128 turns into 0 when masked.
int Midi::writeNoteOn(unsigned char channel, unsigned char pitch, unsigned char velocity) {
    return writeMessage(midiMessageStatusBytes[midiNoteOn], channel, pitch, velocity);
}

int Midi::writePolyphonicKeyPressure(unsigned char channel, unsigned char note,
                                     unsigned char pressure) {
    return writeMessage(midiMessageStatusBytes[midiPolyphonicKeyPressure], channel, note, pressure);
}

int Midi::writeControlChange(unsigned char channel, unsigned char controller, unsigned char value) {
    return writeMessage(midiMessageStatusBytes[midiControlChange], channel, controller, value);
}

// Program change carries a single data byte, so this uses the two-byte form of writeMessage, as
// writeChannelPressure does.
int Midi::writeProgramChange(unsigned char channel, unsigned char program) {
    return writeMessage(midiMessageStatusBytes[midiProgramChange], channel, program);
}

int Midi::writeChannelPressure(unsigned char channel, unsigned char pressure) {
    return writeMessage(midiMessageStatusBytes[midiChannelPressure], channel, pressure);
}

// Splits a 14-bit value into two 7-bit halves, low half first: 8192, the centre, is sent as 0 and
// 64, and 10000 as 16 and 78. Bits above the fourteenth are dropped, so 16384 is sent as 0.
int Midi::writePitchBend(unsigned char channel, unsigned short value) {
    return writeMessage(midiMessageStatusBytes[midiPitchBend], channel,
                        static_cast<unsigned char>(value & kDataMask),
                        static_cast<unsigned char>((value >> kPitchBendLowBits) & kDataMask));
}
