/* A PRU-ICSS of the test's own behind the prussdrv stand-in: the memories are arrays, every
 * call is recorded, and a started program is a thread that plays the PRU program's side of
 * the handshake in lock-step with the audio task ("tarn-audio"): per buffer half it lets the
 * test fill the half's inputs, publishes word 1 (release, after the data), waits until the
 * audio task has finished the block, lets the test read the outputs, and halts at the switch
 * after the block at whose end the audio task wrote the stop request. */
#ifndef QUELL_TESTS_SUPPORT_FAKE_PRUSS_H
#define QUELL_TESTS_SUPPORT_FAKE_PRUSS_H

#include "PruSharedMemory.h"

#include <tarn_host/pruss.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quelltest {

class FakePruss : public tarn_host::PrussBackend {
public:
    FakePruss();
    ~FakePruss() override;
    FakePruss(const FakePruss&) = delete;
    FakePruss& operator=(const FakePruss&) = delete;

    // Program thread hooks: `half` is the half completed at switch `block` (1, 2, ...).
    std::function<void(unsigned half, uint64_t block)> fillInputs;
    std::function<void(unsigned half, uint64_t block)> takeOutputs;

    int open(unsigned hostEvent) override;
    int initInterruptController(const void* record) override;
    void* memory(unsigned id) override;
    int clearEvent(unsigned hostEvent, unsigned systemEvent) override;
    int execute(unsigned core, const uint32_t* words, size_t count) override;
    int disable(unsigned core) override;
    unsigned waitEvent(unsigned hostEvent) override;
    int close() override;

    // Main thread, while no program runs (or from the hooks).
    uint32_t word(unsigned n) const;
    void setWord(unsigned n, uint32_t value);
    template <typename T> T* shared(uint32_t offset) {
        return reinterpret_cast<T*>(sharedRam.data() + offset);
    }
    template <typename T> T* data(unsigned core, uint32_t offset) {
        return reinterpret_cast<T*>(dataRam[core].data() + offset);
    }
    // Calls made, e.g. "open 0", "clear 0 19", "execute 1 876", "disable 1", "close".
    std::vector<std::string> calls() const;
    uint64_t blocksPublished() const { return published_.load(); }
    bool halted() const { return halted_.load(); }

    int openResult = 0;
    int executeResult = 0;
    std::vector<uint32_t> loadedWords;
    PruSharedMemory::IntcInitRecord intcRecord{};

    alignas(16) std::array<uint8_t, PruSharedMemory::kSharedRamSize> sharedRam{};
    alignas(16) std::array<uint8_t, PruSharedMemory::kDataRamSize> dataRam[2]{};

private:
    void runProgram();
    void record(std::string call);
    void stopProgram();

    mutable std::vector<std::string> calls_;
    std::thread program_;
    std::atomic<bool> stopProgram_{false};
    std::atomic<bool> halted_{false};
    std::atomic<uint64_t> published_{0};
    std::atomic<unsigned> haltEvents_{0};
};

/* Installs a backend for the scope of the object. */
class ScopedPruss {
public:
    explicit ScopedPruss(tarn_host::PrussBackend* backend)
        : previous_(tarn_host::setPrussBackend(backend)) {}
    ~ScopedPruss() { tarn_host::setPrussBackend(previous_); }

private:
    tarn_host::PrussBackend* previous_;
};

/* Once per process: a registry of its own, so that "tarn-audio" never meets another test's. */
void usePrivateRegistry();

} // namespace quelltest

#endif
