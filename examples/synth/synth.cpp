// A synthesiser: four sine voices on the oscillator bank, played by note-on and note-off
// messages from the MIDI input hw:1,0,0 (on the simulated board: the file given with
// --sim-midi). The MIDI port's own task reads the device and parses the bytes; render only
// takes the finished messages, which never waits.
//
//     example-synth --sim-midi notes.txt --sim-seconds 2 --sim-output synth.wav
//
// A note on takes a free voice (or the oldest) at the note's pitch, 440 Hz x 2^((n-69)/12),
// and a level from its velocity; a note off (or a note on of velocity 0) silences its voice.
// Levels glide to their new value over one block, so notes start and stop without clicks.
#include <Midi.h>
#include <OscillatorBank_routines.h>
#include <Tarn.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kVoices = 4;       // the bank renders oscillators four at a time
constexpr int kTableSize = 1024; // a power of two: the phase wraps with this mask

Midi* gMidi = nullptr;
std::vector<float> gTable; // one sine period, and one entry more for the interpolation
std::vector<float> gMono;  // the block's mixed voices
float gPhases[kVoices], gIncrements[kVoices], gAmplitudes[kVoices];
float gIncrementSteps[kVoices], gAmplitudeSteps[kVoices];
float gTargets[kVoices];
int gNotes[kVoices];
unsigned gAges[kVoices];
float gRate = 44100;

void noteOn(int note, int velocity) TARN_NONBLOCKING {
    int voice = -1; // a free voice, else the one playing longest
    for (int v = 0; v < kVoices && voice < 0; ++v)
        if (gNotes[v] < 0)
            voice = v;
    if (voice < 0) {
        voice = 0;
        for (int v = 1; v < kVoices; ++v)
            if (gAges[v] > gAges[voice])
                voice = v;
    }
    const float hz = 440.0f * std::exp2(float(note - 69) / 12.0f);
    gNotes[voice] = note;
    gAges[voice] = 0;
    gIncrements[voice] = hz * kTableSize / gRate;
    gTargets[voice] = 0.2f * float(velocity) / 127.0f;
}

void noteOff(int note) TARN_NONBLOCKING {
    for (int v = 0; v < kVoices; ++v)
        if (gNotes[v] == note) {
            gNotes[v] = -1;
            gTargets[v] = 0;
        }
}

} // namespace

bool setup(TarnContext* context, void*) {
    gRate = context->audioRate;
    gTable.resize(kTableSize + 1);
    for (int i = 0; i <= kTableSize; ++i)
        gTable[i] = std::sin(2.0 * M_PI * i / kTableSize);
    gMono.resize(context->audioFrameCount);
    for (int v = 0; v < kVoices; ++v) {
        gPhases[v] = gIncrements[v] = gAmplitudes[v] = gTargets[v] = 0;
        gIncrementSteps[v] = gAmplitudeSteps[v] = 0;
        gNotes[v] = -1;
        gAges[v] = 0;
    }
    gMidi = new Midi();
    if (gMidi->readFrom(nullptr) < 0)
        return false;
    gMidi->enableParser(true);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    MidiParser* parser = gMidi->getParser();
    while (parser && parser->numAvailableMessages() > 0) {
        MidiChannelMessage message = parser->popChannelMessage();
        const int note = message.getDataByte(0), velocity = message.getDataByte(1);
        if (message.getType() == midiNoteOn && velocity > 0)
            noteOn(note, velocity);
        else if (message.getType() == midiNoteOn || message.getType() == midiNoteOff)
            noteOff(note);
    }
    const uint32_t frames = context->audioFrameCount;
    for (int v = 0; v < kVoices; ++v) {
        gAmplitudeSteps[v] = (gTargets[v] - gAmplitudes[v]) / float(frames);
        ++gAges[v];
    }
    for (uint32_t n = 0; n < frames; ++n)
        gMono[n] = 0; // the bank adds to what is there
    oscillator_bank_neon(int(frames), gMono.data(), kVoices, kTableSize, gPhases, gIncrements,
                         gAmplitudes, gIncrementSteps, gAmplitudeSteps, gTable.data());
    for (int v = 0; v < kVoices; ++v)
        gAmplitudes[v] = gTargets[v]; // exactly, not what the steps' rounding left
    for (uint32_t n = 0; n < frames; ++n)
        for (uint32_t c = 0; c < context->audioOutChannelCount; ++c)
            context->audioOutBuffer[n * context->audioOutChannelCount + c] = gMono[n];
}

void cleanup(TarnContext*, void*) {
    delete gMidi; // its task ended with the run
    gMidi = nullptr;
}
