// Knob logger: ten times a second, the time and the values of the first two knobs (analog
// inputs 0 and 1, 0 to 1) go to the text file "knobs.txt" in the current directory, one
// line each:
//
//     variable=[
//     0.000 0.2500 0.5000
//     0.100 0.2500 0.5000
//     ...
//     ];
//
// Files are slow and may block, so render never writes one: it hands the values to a
// WriteFile, which keeps them in a ring; the file logger's own task writes them out.
#include <Tarn.h>
#include <WriteFile.h>

namespace {

WriteFile* gLog = nullptr;
// Frames between two lines: a tenth of a second.
uint64_t gInterval = 0;

} // namespace

bool setup(TarnContext* context, void*) {
    if (context->analogFrameCount == 0 || context->analogInChannelCount < 2)
        return false; // needs the analog inputs (not --use-analog 0)
    gLog = new WriteFile();
    gLog->init("knobs.txt");
    gLog->setFileType(writeFileText);
    // One conversion per value: the line holds three values.
    gLog->setFormat("%.3f %.4f %.4f\n");
    gInterval = uint64_t(context->audioRate / 10);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    // Does a multiple of the interval fall in this block?
    const uint64_t start = context->elapsedAudioFrames;
    const uint64_t next = (start + gInterval - 1) / gInterval * gInterval;
    if (next >= start + context->audioFrameCount)
        return;
    // The analog inputs of the block's first analog frame: channel c at index c.
    const float values[3] = {float(next) / context->audioRate, context->analogInBuffer[0],
                             context->analogInBuffer[1]};
    gLog->log(values, 3);
}

void cleanup(TarnContext*, void*) {
    // The writer has written its last lines and closed the file when audio stopped.
    delete gLog;
    gLog = nullptr;
}
