// A program that sends on every MIDI byte it receives, unchanged: the runtime's MIDI output
// carrying what its input brought.
#include <Midi.h>
#include <Tarn.h>

namespace {
Midi* gMidi = nullptr;
}

bool setup(TarnContext*, void*) {
    gMidi = new Midi();
    return gMidi->readFrom(nullptr) > 0 && gMidi->writeTo(nullptr) > 0;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    for (int byte; (byte = gMidi->getInput()) >= 0;)
        gMidi->writeOutput(static_cast<unsigned char>(byte));
    for (uint32_t n = 0; n < context->audioFrameCount * context->audioOutChannelCount; ++n)
        context->audioOutBuffer[n] = 0;
}

void cleanup(TarnContext*, void*) {
    delete gMidi;
    gMidi = nullptr;
}
