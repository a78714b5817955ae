// The touch sensor: a strip on I2C bus 1 (address 0x18) that reports up to five touches,
// each with a position along the strip (0 to 1) and a size. An I2C read waits for the bus,
// so render never makes one: an auxiliary task of lower priority reads a frame whenever
// render wakes it (every 10 ms) and hands the decoded touches back through a lock-free
// ring. render prints the touches whenever they change.
//
//     example-touch --sim-touch touches.txt --sim-seconds 1     # frames over time
#include <AuxiliaryTask.h>
#include <I2c_Skrim.h>
#include <SpscRing.h>
#include <Tarn.h>
#include <rtdk.h>

namespace {

constexpr int kBus = 1, kAddress = 0x18, kLayout = 1; // layout 1: five touches, 13 bytes
constexpr double kReadSeconds = 0.01;

struct Touches {
    int count = 0;
    float positions[I2c_Skrim::kMaxTouches] = {};
    float sizes[I2c_Skrim::kMaxTouches] = {};
};

I2c_Skrim* gSensor = nullptr;
AuxiliaryTask gReader = nullptr;
tarn::SpscRing<Touches>* gFromReader = nullptr;
uint64_t gReadFrames = 0;
Touches gShown;
bool gShownAny = false;

// The auxiliary task: one frame per wake-up, decoded, the occupied slots in order.
void readSensor() {
    if (gSensor->readI2C() != 0)
        return;
    Touches t;
    for (int slot = 0; slot < I2c_Skrim::kMaxTouches; ++slot)
        if (gSensor->touchPositions[slot] >= 0) {
            t.positions[t.count] = gSensor->touchPositions[slot];
            t.sizes[t.count++] = gSensor->touchSizes[slot];
        }
    (void)gFromReader->tryPush(t); // a full ring keeps the older reports
}

bool same(const Touches& a, const Touches& b) TARN_NONBLOCKING {
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.positions[i] != b.positions[i] || a.sizes[i] != b.sizes[i])
            return false;
    return true;
}

} // namespace

bool setup(TarnContext* context, void*) {
    gSensor = new I2c_Skrim();
    if (gSensor->initI2C_RW(kBus, kAddress, -1) != 0 || gSensor->initSkrim(kLayout) != 0)
        return false;
    gFromReader = new tarn::SpscRing<Touches>(64);
    gReader = Tarn_createAuxiliaryTask(readSensor, 80, "touch-reader", false);
    gReadFrames = uint64_t(kReadSeconds * context->audioRate);
    return gReader != nullptr;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    const uint64_t start = context->elapsedAudioFrames;
    if (start / gReadFrames != (start + context->audioFrameCount) / gReadFrames)
        Tarn_scheduleAuxiliaryTask(gReader);
    Touches t;
    while (gFromReader->tryPop(t)) {
        if (gShownAny && same(t, gShown))
            continue;
        gShown = t;
        gShownAny = true;
        rt_printf("touches: %d", t.count);
        for (int i = 0; i < t.count; ++i)
            rt_printf(" at %.3f (size %.3f)", double(t.positions[i]), double(t.sizes[i]));
        rt_printf("\n");
    }
    // Audio is silent: this example only reads the sensor.
    for (uint32_t i = 0; i < context->audioFrameCount * context->audioOutChannelCount; ++i)
        context->audioOutBuffer[i] = 0;
}

void cleanup(TarnContext*, void*) {
    delete gSensor;
    delete gFromReader;
    gSensor = nullptr;
    gFromReader = nullptr;
}
