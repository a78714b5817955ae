// What the audio task pays for the runtime's library calls: a value logged to a file
// logger, a MIDI message parsed, an OSC message queued and taken, the per-block
// scheduling of auxiliary tasks, and a frame logged into the scope (beside its peer, the
// bare store into a capture's ring that every scope log ends in).

#include "AuxiliaryTask.h"
#include "MidiParser.h"
#include "OSCMessage.h"
#include "OSCQueue.h"
#include "Scope.h"
#include "ScopeCapture.h"
#include "Tarn.h"
#include "WriteFile.h"

#include <rtdk.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

namespace {

// The logger's overrun warning would fill the console: the benchmark drops every print.
void dropPrint(FILE*, const char*, size_t, void*) {}

// One `log` into a binary ring whose writer task is held off, so that only the store,
// the index update, the overrun check and the writer's resume are measured.
void BM_WriteFileLog(benchmark::State& state) {
    rt_print_set_sink(dropPrint, nullptr);
    std::string path = "/tmp/bench_runtime_log_" + std::to_string(getpid());
    WriteFile file;
    file.init(path.c_str());
    file.setFileType(writeFileBinary);
    gShouldStop = 1;
    WriteFile::startThread();
    float value = 0.0f;
    for (auto _ : state) {
        file.log(value);
        value += 1.0f;
    }
    Tarn_stopAllAuxiliaryTasks();
    unlink(path.c_str());
    rt_print_flush_all();
    rt_print_set_sink(nullptr, nullptr);
}
BENCHMARK(BM_WriteFileLog);

// A three-byte note-on parsed and taken from the ring.
void BM_MidiParseNoteOn(benchmark::State& state) {
    MidiParser parser;
    const unsigned char noteOn[] = {0x91, 0x3C, 0x64};
    for (auto _ : state) {
        parser.parse(noteOn, sizeof noteOn);
        benchmark::DoNotOptimize(parser.popChannelMessage());
    }
}
BENCHMARK(BM_MidiParseNoteOn);

// An OSC message through the queue, in and out by copy, with a blob of `state.range(0)`
// bytes: what a copy costs grows with the bytes in use, not with the message's capacity.
void BM_OSCQueueRoundTrip(benchmark::State& state) {
    OSCQueue<OSCMessage> queue(64);
    std::string blob(static_cast<size_t>(state.range(0)), 'b');
    OSCMessage message("/scope-sliders/value");
    message.addInt32(1).addBlob(blob.data(), static_cast<int>(blob.size()));
    OSCMessage taken;
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.tryPush(message));
        benchmark::DoNotOptimize(queue.tryPop(taken));
    }
}
BENCHMARK(BM_OSCQueueRoundTrip)->Arg(0)->Arg(1024)->Arg(16000);

void idle() {}

// Scheduling every per-block task after a block, with `state.range(0)` such tasks.
void BM_AutoScheduleAuxiliaryTasks(benchmark::State& state) {
    gShouldStop = 0;
    for (int i = 0; i < state.range(0); ++i)
        Tarn_createAuxiliaryTask(idle, 40, ("bench-aux-" + std::to_string(i)).c_str(), true);
    Tarn_startAllAuxiliaryTasks();
    for (auto _ : state)
        Tarn_autoScheduleAuxiliaryTasks();
    gShouldStop = 1;
    Tarn_stopAllAuxiliaryTasks();
    Tarn_deleteAllAuxiliaryTasks();
}
BENCHMARK(BM_AutoScheduleAuxiliaryTasks)->Arg(1)->Arg(4);

// Scope::log of two channels into a started scope, its tasks running (searching, sending
// frames to a port nobody reads): the control-message poll, the hand-over check, the store,
// and the trigger task's wake-up every 17 frames.
void BM_ScopeLog(benchmark::State& state) {
    gShouldStop = 0;
    Scope scope;
    scope.setPorts(48675, 48676, 48677);
    scope.setup(2, 44100.0f); // no viewer: a second's wait
    OSCMessage connected("/scope-settings/connected");
    connected.addInt32(1);
    scope.parseMessage(connected);
    float values[2] = {0.25f, -0.25f};
    for (int i = 0; i < 200; ++i) { // until the rebuild task's capture is taken over
        scope.log(values);
        usleep(1000);
    }
    for (auto _ : state) {
        scope.log(values);
        values[0] = -values[0];
    }
    gShouldStop = 1;
    Tarn_stopAllAuxiliaryTasks();
    Tarn_deleteAllAuxiliaryTasks();
}
BENCHMARK(BM_ScopeLog);

// The peer: the two stores and the position update alone, on a capture of the same size.
void BM_ScopeCaptureStore(benchmark::State& state) {
    tarn::scope::ScopeSettings settings;
    tarn::scope::ScopeCapture capture(tarn::scope::shapeFor(settings, 2, 1));
    float value = 0.25f;
    for (auto _ : state) {
        capture.write(0, value);
        capture.write(1, -value);
        capture.advance();
        value = -value;
    }
}
BENCHMARK(BM_ScopeCaptureStore);

} // namespace
