/* Raw MIDI ports: input and output on raw MIDI devices without blocking the audio task.
 *
 * Each Midi object is one port. Its input task reads the device into a byte ring of 1000
 * bytes (or feeds the bytes to a MidiParser); user code takes bytes with getInput or
 * messages from the parser. Bytes that arrive while the ring is full are dropped. Bytes sent from
 * any task, the audio task included, go into a message pipe whose other end the output task drains
 * into the device. Both tasks run until the stop flag is set; the object must outlive them (destroy
 * it after the audio lifecycle has stopped).
 */
#ifndef QUELL_API_MIDI_H
#define QUELL_API_MIDI_H

#include "AuxiliaryTask.h"
#include "MidiParser.h"
#include "MidiRawDevice.h"
#include "RealtimeSafe.h"
#include "SpscRing.h"

#include <native/pipe.h>

#include <atomic>
#include <vector>

class Midi {
public:
    static constexpr int kInputRingSize = 1000;
    static constexpr int kOutputChunkSize = 1000;

    /* `device` performs the raw MIDI calls; it must outlive the port and its tasks. */
    explicit Midi(MidiRawDevice& device = MidiRawDevice::alsa());
    /* Frees the names, deletes the pipe, drains and closes the devices; does not stop the
     * tasks. */
    virtual ~Midi();
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;

    /* Main thread: opens `port` (null: the default "hw:1,0,0") for input and starts the
     * input task. 1 on success, -1 on failure (with a message). */
    int readFrom(const char* port);
    /* Main thread: creates the pipe named `port`, opens the device for output and starts
     * the output task. 1 on success, -1 on failure (with a message). */
    int writeTo(const char* port);

    /* Main thread: true gives a fresh parser, false removes it. Enabling the parser once
     * after readFrom is safe; replacing or removing one while input runs is not (the input
     * task may be using it). */
    void enableParser(bool enable);
    /* The parser while parsing is enabled, else null. */
    MidiParser* getParser() TARN_NONBLOCKING;

    /* One reader task: the next received byte (0 to 255); -1 when none waits, -2 when no
     * input is open, -3 while parsing is enabled. Never waits. */
    int getInput() TARN_NONBLOCKING;
    /* As getInput, without the -3 case. */
    int _getInput() TARN_NONBLOCKING;

    /* Any one task at a time, never waits. The writers return 1 when sent, 0 while output
     * is not enabled, and a negative value when the pipe refused the bytes (with a
     * message). */
    int writeOutput(unsigned char byte) TARN_NONBLOCKING;
    int writeOutput(unsigned char* bytes, unsigned length) TARN_NONBLOCKING;
    int writeNoteOff(unsigned char channel, unsigned char pitch,
                     unsigned char velocity) TARN_NONBLOCKING;
    int writeNoteOn(unsigned char channel, unsigned char pitch,
                    unsigned char velocity) TARN_NONBLOCKING;
    int writePolyphonicKeyPressure(unsigned char channel, unsigned char note,
                                   unsigned char pressure) TARN_NONBLOCKING;
    int writeControlChange(unsigned char channel, unsigned char controller,
                           unsigned char value) TARN_NONBLOCKING;
    int writeProgramChange(unsigned char channel, unsigned char program) TARN_NONBLOCKING;
    int writeChannelPressure(unsigned char channel, unsigned char pressure) TARN_NONBLOCKING;
    int writePitchBend(unsigned char channel, unsigned short value) TARN_NONBLOCKING;
    int writeMessage(unsigned char status, unsigned char channel,
                     unsigned char data) TARN_NONBLOCKING;
    int writeMessage(unsigned char status, unsigned char channel, unsigned char data1,
                     unsigned char data2) TARN_NONBLOCKING;

    static unsigned char makeStatusByte(unsigned char status,
                                        unsigned char channel) TARN_NONBLOCKING;

    /* Main thread: opens every raw MIDI port of every sound card and appends one Midi per
     * port; each is read (with the parser if asked) and written. */
    static void createAllPorts(std::vector<Midi*>& ports, bool useParser);

    /* Task bodies (the input and output tasks), each given its Midi object. */
    static void readInputLoop(void* midi);
    static void writeOutputLoop(void* midi);

private:
    void readAvailableInput();
    void feedParser();
    int writeToPipe(const unsigned char* bytes, unsigned length) TARN_NONBLOCKING;

    char defaultPort[16];
    snd_rawmidi_t* inputHandle;
    snd_rawmidi_t* outputHandle;
    // Producer: the input task. Consumer: user code through getInput, or the input task
    // itself while parsing. Bytes that find it full are dropped.
    tarn::SpscRing<unsigned char> inputBytes;
    std::vector<unsigned char> outputBytes;
    MidiParser* parser;
    // Stored (release) after `parser` is in place and read by the input task (acquire), so
    // that a parser enabled while input runs, as createAllPorts does, arrives whole.
    std::atomic<bool> parserEnabled;
    bool inputEnabled;
    bool outputEnabled;
    AuxiliaryTask inputTask;
    AuxiliaryTask outputTask;
    char* inputTaskName;
    char* outputTaskName;
    char* outputPipePath;
    RT_PIPE outputPipe;
    bool outputPipeCreated;
    MidiRawDevice* device;
};

#endif
