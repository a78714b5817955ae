/* Host only: the PRU-ICSS that stands behind the prussdrv stand-in (<prussdrv.h>).
 *
 * On the board, prussdrv talks to the PRU-ICSS through its UIO device. On the host the
 * stand-in checks its arguments and image files itself and hands everything else to the
 * backend installed here: the simulated board, or a test's own. The stand-in never touches
 * the simulator directly, so the runtime's code cannot tell the two apart.
 *
 * Main thread only: a backend is installed before prussdrv_open and removed after
 * prussdrv_exit. */
#ifndef QUELL_PLATFORM_TARN_HOST_PRUSS_H
#define QUELL_PLATFORM_TARN_HOST_PRUSS_H

#include <cstddef>
#include <cstdint>

namespace tarn_host {

class PrussBackend {
public:
    virtual ~PrussBackend() = default;

    /* prussdrv_open: opens the subsystem for host event output `hostEvent`; 0 or -1. */
    virtual int open(unsigned hostEvent) = 0;

    /* prussdrv_pruintc_init: programs the interrupt controller from the driver's 364-byte
     * record (the layout of PruSharedMemory::IntcInitRecord); 0 or -1. */
    virtual int initInterruptController(const void* record) = 0;

    /* prussdrv_map_prumem: the address of memory `id` (0 and 1: data RAM of PRU 0 and PRU 1,
     * 4: shared RAM), valid until close(); nullptr for any other id or before open(). */
    virtual void* memory(unsigned id) = 0;

    /* prussdrv_pru_clear_event: clears system event `systemEvent` and re-arms host event
     * output `hostEvent`; 0 or -1. */
    virtual int clearEvent(unsigned hostEvent, unsigned systemEvent) = 0;

    /* prussdrv_exec_program / prussdrv_exec_code: writes `count` instruction words into the
     * instruction RAM of `core` (0 or 1) and starts it at address 0 on a thread of its own.
     * The stand-in has checked that 1 <= count <= 2048; 0 or -1. */
    virtual int execute(unsigned core, const uint32_t* words, size_t count) = 0;

    /* prussdrv_pru_disable: halts `core` and waits for its thread to end; safe to repeat and
     * on a core that never ran; 0 or -1. */
    virtual int disable(unsigned core) = 0;

    /* prussdrv_pru_wait_event: blocks until host event output `hostEvent` fires, then
     * returns the number of times it has fired so far. */
    virtual unsigned waitEvent(unsigned hostEvent) = 0;

    /* prussdrv_exit: stops any running core and releases the memories. */
    virtual int close() = 0;
};

/* Main thread: installs the backend (nullptr: none, so that prussdrv_open fails as it does on
 * a machine without the UIO device); returns the one it replaces. */
PrussBackend* setPrussBackend(PrussBackend* backend);

} // namespace tarn_host

#endif
