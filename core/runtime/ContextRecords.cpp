// The block context, the runtime's shared flags and the start-up settings' defaults.

#include "Tarn.h"

#include <cstddef>
#include <cstring>

// Static storage starts zeroed, so the buffer pointers are null until something allocates them.
InternalTarnContext gContext;
int gShouldStop = 0;
int gRTAudioVerbose = 0;

// The effect's view and the runtime's view must be one layout.
#define TARN_SAME_FIELD(f)                                                                         \
    static_assert(offsetof(TarnContext, f) == offsetof(InternalTarnContext, f) &&                  \
                      sizeof(TarnContext::f) == sizeof(InternalTarnContext::f),                    \
                  "TarnContext and InternalTarnContext differ at " #f)
// PRU::runBlock passes the internal record to render through a reinterpret_cast, so a field moved
// or resized in one struct alone would be misread there. Only offset and size are compared, so a
// float swapped for a uint32_t would still pass. A field added to both structs needs its own line
// here.
TARN_SAME_FIELD(audioInBuffer);
TARN_SAME_FIELD(audioOutBuffer);
TARN_SAME_FIELD(analogInBuffer);
TARN_SAME_FIELD(analogOutBuffer);
TARN_SAME_FIELD(digitalWords);
TARN_SAME_FIELD(audioFrameCount);
TARN_SAME_FIELD(audioInChannelCount);
TARN_SAME_FIELD(audioOutChannelCount);
TARN_SAME_FIELD(audioRate);
TARN_SAME_FIELD(analogFrameCount);
TARN_SAME_FIELD(analogInChannelCount);
TARN_SAME_FIELD(analogOutChannelCount);
TARN_SAME_FIELD(analogRate);
TARN_SAME_FIELD(digitalFrameCount);
TARN_SAME_FIELD(digitalChannelCount);
TARN_SAME_FIELD(digitalRate);
TARN_SAME_FIELD(elapsedAudioFrames);
TARN_SAME_FIELD(muxChannelCount);
TARN_SAME_FIELD(muxStartChannel);
TARN_SAME_FIELD(muxAnalogInBuffer);
TARN_SAME_FIELD(expanderChannelMask);
TARN_SAME_FIELD(contextFlags);
#undef TARN_SAME_FIELD
// Catches a field appended to one struct only, which the offset checks above cannot see, when it
// makes that struct larger.
static_assert(sizeof(TarnContext) == sizeof(InternalTarnContext));
static_assert(alignof(InternalTarnContext) == alignof(uint64_t));

namespace {
constexpr char kDefaultServerName[] = "127.0.0.1";
}

// Assigns the fields in place, so settings must point to a writable record, and values to be
// overridden are set after this call.
extern "C" void Tarn_defaultSettings(TarnInitSettings* settings) {
    settings->periodFrames = 16;
    settings->analogEnabled = 1;
    settings->digitalEnabled = 1;
    settings->audioInChannels = 2;
    settings->audioOutChannels = 2;
    // With 16 audio frames, layOutContext turns this into 4 * 16 / 8 = 8 analog frames.
    // PRU::initialise also accepts a multiplexer only with 8 channels.
    settings->analogInChannels = 8;
    settings->analogOutChannels = 8;
    settings->digitalChannels = 16;
    settings->startMuted = 0;
    settings->dacLevelDb = 0.0f;
    settings->adcLevelDb = -6.0f;
    settings->pgaGainDb[0] = 16.0f;
    settings->pgaGainDb[1] = 16.0f;
    settings->headphoneLevelDb = -6.0f;
    settings->muxChannels = 0;
    settings->expanderInputMask = 0;
    settings->expanderOutputMask = 0;
    settings->pruIndex = 1;
    settings->pruCodeFile[0] = '\0';
    settings->verboseLevel = 0;
    settings->ledEnabled = 1;
    settings->buttonMonitorEnabled = 1;
    settings->interleavedBuffers = 1;
    // layOutContext turns this into the persist flag, so each block's analog outputs start from
    // the previous block's last frame instead of zero.
    settings->analogOutputsHold = 1;
    settings->codecI2cAddress = 0x18;
    settings->muteGpio = 61;
    settings->receivePort = 9998;
    settings->transmitPort = 9999;
    // The sizeof of the array counts the terminating null, so the copy is a complete C string.
    std::memcpy(settings->serverName, kDefaultServerName, sizeof kDefaultServerName);
}
