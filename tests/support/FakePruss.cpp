/*
 * Answers the PRU driver calls from arrays and runs a thread in place of the loaded program.
 * execute() starts runProgram(), which meets the audio task at each half switch through the
 * lock-step calls; disable(), close() and the destructor end it through stopProgram(). The threads
 * share the RAM words, the atomic flags and the call log, which a mutex guards.
 */
#include "FakePruss.h"

#include <tarn_host/lockstep.h>
#include <tarn_host/registry.h>

#include <cstring>
#include <mutex>

namespace psm = PruSharedMemory;

namespace quelltest {

namespace {
std::mutex gCallsLock;
}

void usePrivateRegistry() {
    static const char* directory = tarn_host_use_private_registry();
    (void)directory;
}

FakePruss::FakePruss() = default;

FakePruss::~FakePruss() {
    stopProgram();
}

void FakePruss::record(std::string call) {
    std::lock_guard<std::mutex> hold(gCallsLock);
    calls_.push_back(std::move(call));
}

std::vector<std::string> FakePruss::calls() const {
    std::lock_guard<std::mutex> hold(gCallsLock);
    return calls_;
}

// Here n counts 32-bit words, not bytes. The acquire load pairs with the release store in
// setWord(), so a reader that sees a new word also sees the data written before it.
uint32_t FakePruss::word(unsigned n) const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(sharedRam.data()) + n,
                           __ATOMIC_ACQUIRE);
}

void FakePruss::setWord(unsigned n, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(sharedRam.data()) + n, value, __ATOMIC_RELEASE);
}

int FakePruss::open(unsigned hostEvent) {
    record("open " + std::to_string(hostEvent));
    return openResult;
}

int FakePruss::initInterruptController(const void* intc) {
    std::memcpy(&intcRecord, intc, sizeof intcRecord);
    record("intc");
    return 0;
}

void* FakePruss::memory(unsigned id) {
    record("map " + std::to_string(id));
    if (id == psm::kSharedRamMapId)
        return sharedRam.data();
    if (id == psm::kDataRam0MapId || id == psm::kDataRam1MapId)
        return dataRam[id].data();
    return nullptr;
}

int FakePruss::clearEvent(unsigned hostEvent, unsigned systemEvent) {
    record("clear " + std::to_string(hostEvent) + " " + std::to_string(systemEvent));
    return 0;
}

int FakePruss::execute(unsigned core, const uint32_t* words, size_t count) {
    record("execute " + std::to_string(core) + " " + std::to_string(count));
    loadedWords.assign(words, words + count);
    if (executeResult != 0)
        return executeResult;
    // Both flags are reset before the thread starts, since runProgram() tests stopProgram_ ahead
    // of its first block.
    stopProgram_ = false;
    halted_ = false;
    program_ = std::thread([this] { runProgram(); });
    return 0;
}

void FakePruss::runProgram() {
    // The stop request is read at each switch, as the program does; here it is the value the
    // audio task left when it finished the previous block, so a run ends at the same switch
    // however the two threads are scheduled.
    bool stopRequested = false;
    for (uint64_t k = 1; !stopProgram_; ++k) {
        const unsigned half = static_cast<unsigned>((k - 1) % 2);
        if (fillInputs)
            fillInputs(half, k);
        // Block 1 completes half 0 and publishes 1, block 2 completes half 1 and publishes 0.
        // Storing the word after fillInputs means a reader that sees the switch finds the inputs
        // in place.
        setWord(psm::kWordActiveHalf, static_cast<uint32_t>(k % 2));
        published_ = k;
        tarn_lockstep_switch(k);
        if (stopRequested) {
            halted_ = true;
            ++haltEvents_;
            tarn_lockstep_halt();
            return;
        }
        if (!tarn_lockstep_await_ack(k))
            return;
        stopRequested = word(psm::kWordStopRequest) != 0;
        if (takeOutputs)
            takeOutputs(half, k);
    }
}

void FakePruss::stopProgram() {
    stopProgram_ = true;
    if (program_.joinable()) {
        // A program still waiting for a block that will never come.
        if (!halted_)
            tarn_lockstep_end();
        // A hook can lead here on the program's own thread, which cannot join itself, so it is
        // detached instead.
        if (program_.get_id() == std::this_thread::get_id())
            program_.detach();
        else
            program_.join();
    }
}

int FakePruss::disable(unsigned core) {
    record("disable " + std::to_string(core));
    stopProgram();
    return 0;
}

// Returns at once with the halts counted so far, 0 before the first; the count carries on across
// restarts.
unsigned FakePruss::waitEvent(unsigned hostEvent) {
    record("wait " + std::to_string(hostEvent));
    return haltEvents_;
}

int FakePruss::close() {
    record("close");
    stopProgram();
    return 0;
}

} // namespace quelltest
