/* The board's controls over OSC, for hardware controllers and scripts (--sim-osc): a thread
 * of its own receives datagrams on one UDP port (127.0.0.1 unless another address is
 * given) and queues each message it understands as a change for the next buffer switch:
 *
 *     /board/analog  N V    N int32 0-7, V float32 0..1    an analog input's level
 *     /board/button  P      P int32 0 or 1                 the cape button released/pressed
 *     /board/digital N L    N int32 0-15, L int32 0 or 1   a digital line driven from outside
 *     /board/midi    A B C  int32 bytes 0-255              a MIDI message at the MIDI input
 *
 * Anything else (another address, other argument types, a value out of range, a packet
 * that is not OSC) is counted and otherwise ignored. Addresses are matched exactly. */
#ifndef QUELL_SIM_BOARD_OSC_CONTROL_H
#define QUELL_SIM_BOARD_OSC_CONTROL_H

#include "board/ControlQueue.h"

#include "OSCMessage.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace sim {

/* The change `message` asks for; false if it asks for none the board knows. */
bool controlFromOsc(const OSCMessage& message, ControlEvent& change);

class OscControl {
public:
    explicit OscControl(ControlSource& source) : source_(source) {}
    ~OscControl() { stop(); }
    OscControl(const OscControl&) = delete;
    OscControl& operator=(const OscControl&) = delete;

    /* Main thread: binds `address`:`port` and starts receiving; false with `error` set
     * when the port cannot be bound. */
    bool start(const std::string& address, int port, std::string& error);
    /* Main thread: stops the thread; safe to repeat. */
    void stop();

    /* Any thread: messages queued, and messages (or packets) ignored. */
    uint64_t taken() const { return taken_.load(std::memory_order_relaxed); }
    uint64_t ignored() const { return ignored_.load(std::memory_order_relaxed); }

private:
    static void take(const OSCMessage& message, void* self);

    ControlSource& source_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> taken_{0}, ignored_{0};
};

} // namespace sim

#endif
