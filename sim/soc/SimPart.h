/* Which part of the simulator the core thread is in, for benchmarks that split its time: the
 * engine's counting loop marks its out-of-line accesses as the bus, and the bus, while it
 * profiles, marks the models it calls. A profiling timer's signal handler reads the mark (a
 * lock-free atomic, relaxed: the handler runs on the thread that writes it). Nothing writes it
 * outside those benchmark modes. */
#ifndef QUELL_SIM_SOC_SIM_PART_H
#define QUELL_SIM_SOC_SIM_PART_H

#include <atomic>
#include <cstdint>

namespace sim {

enum class SimPart : uint8_t {
    interpreter, // everything but the parts below
    bus,         // the core's out-of-line loads and stores and the bus, without the models
    models,      // the peripheral models' register accesses
};
constexpr unsigned kSimPartCount = 3;

extern std::atomic<SimPart> gSimPart;

// Marks `part` and returns the part it replaces. A load and a store, not an exchange: only
// the thread itself writes the mark, and a locked exchange would cost more than it measures.
inline SimPart enterSimPart(SimPart part) {
    SimPart previous = gSimPart.load(std::memory_order_relaxed);
    gSimPart.store(part, std::memory_order_relaxed);
    return previous;
}

} // namespace sim

#endif
