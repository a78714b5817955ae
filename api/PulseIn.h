/* Measures pulses on one digital input channel, in frames, block by block from render.
 *
 * init (from setup, which may allocate) makes the channel an input and sizes the result;
 * check (from render, once per block) fills pulseLengths: at each frame where a pulse ended,
 * its length in frames (from its first frame at the active level to the first frame back at
 * the other level, so a one-frame pulse has length 1), 0 elsewhere. A pulse may span any
 * number of blocks. */
#ifndef QUELL_API_PULSE_IN_H
#define QUELL_API_PULSE_IN_H

#include "RealtimeSafe.h"
#include "Tarn.h"

#include <cstdint>
#include <vector>

class PulseIn {
public:
    PulseIn() = default;
    virtual ~PulseIn() = default;

    /* Watches digital channel `channel` (0 to 15) for pulses at `level`: 1 for high pulses,
     * anything else for low ones. Sets the channel's direction bit (input) in every digital
     * word of the current block. Not real-time safe (it sizes pulseLengths). A channel past
     * 15 is refused with a message on stderr and leaves the object uninitialised. */
    void init(TarnContext* context, unsigned channel, int level);

    /* Scans the current block. Throws the int 1 when called before init. It is not marked
     * non-blocking for that throw alone (it allocates, and no exception may leave a
     * non-blocking function); the scan it runs otherwise is. */
    void check(TarnContext* context);

    std::vector<int32_t> pulseLengths;
    int activeLevel = 1;
    uint32_t digitalChannel = UINT32_MAX;
    bool pulseOn = false;
    uint64_t pulseStart = 0;
    uint64_t lastCheckedFrame = UINT64_MAX;

private:
    void scan(TarnContext* context) TARN_NONBLOCKING;
};

#endif
