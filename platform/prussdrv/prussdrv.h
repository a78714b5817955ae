/* The PRU-ICSS user-space driver: host stand-in with the names, arguments and results the
 * runtime's PRU class relies on, so that its code is the same on the host and on the board.
 *
 * The stand-in checks its arguments and the program images itself and hands everything else
 * to the PRU-ICSS installed with tarn_host::setPrussBackend (tarn_host/pruss.h): the
 * simulated board, or a test's own. Without one, prussdrv_open fails as it does on a machine
 * without the PRU's UIO device. Results: 0 for success, -1 for failure, except where stated.
 *
 * Main thread, except prussdrv_pru_disable and prussdrv_pru_wait_event, which the audio task
 * may call while the main thread waits for it. */
#ifndef QUELL_PLATFORM_PRUSSDRV_PRUSSDRV_H
#define QUELL_PLATFORM_PRUSSDRV_PRUSSDRV_H

#ifdef __cplusplus
extern "C" {
#endif

/* Host event outputs (host interrupts 2 to 9) the driver exposes. */
#define PRUSS_HOST_EVENT_OUTPUTS 8
/* System events of the interrupt controller, and its channels. */
#define PRUSS_SYSTEM_EVENTS 64
#define PRUSS_INTC_CHANNELS 10
/* Largest program image: the 8 KB instruction RAM of one core. */
#define PRUSS_IRAM_BYTES 8192

/* One mapping of the interrupt-controller record: a system event to a channel, or a channel
 * to a host interrupt. Lists end with (-1, -1). */
typedef struct {
    short from;
    short to;
} tpruss_intc_mapping;

/* The interrupt-controller record handed to prussdrv_pruintc_init (364 bytes). */
typedef struct {
    signed char enabledSystemEvents[PRUSS_SYSTEM_EVENTS]; /* ended by -1 */
    tpruss_intc_mapping systemEventToChannel[PRUSS_SYSTEM_EVENTS];
    tpruss_intc_mapping channelToHost[PRUSS_INTC_CHANNELS];
    unsigned int hostEnableMask; /* bit h enables host interrupt h */
} tpruss_intc_initdata;

/* Resets the driver's state, closing the subsystem if it is open. Always 0. */
int prussdrv_init(void);

/* Opens the subsystem for host event output `host_interrupt` (0 to 7). -1 without a
 * PRU-ICSS, for a bad output, or when already open. */
int prussdrv_open(unsigned int host_interrupt);

/* Programs the interrupt controller; after prussdrv_open. */
int prussdrv_pruintc_init(const tpruss_intc_initdata* prussintc_init_data);

/* Stores in *address the ARM-side address of PRU memory `pru_ram_id` (0 and 1: data RAM of
 * PRU 0 and 1, 4: shared RAM); valid until prussdrv_exit. -1 (leaving *address alone) for an
 * unknown memory or before prussdrv_open. */
int prussdrv_map_prumem(unsigned int pru_ram_id, void** address);

/* Clears system event `sysevent` (0 to 63) and re-arms host event output `host_interrupt`. */
int prussdrv_pru_clear_event(unsigned int host_interrupt, unsigned int sysevent);

/* Loads the raw instruction image in file `filename` (32-bit little-endian words, at most
 * 8 KB) into the instruction RAM of core `prunum` (0 or 1) and starts it at address 0. A file
 * that cannot be read, is empty, is not a whole number of 4-byte words or is larger than
 * 8 KB is refused with a line on standard error naming it and the reason; nothing runs. */
int prussdrv_exec_program(int prunum, const char* filename);

/* The same from memory: `codelen` bytes at `code`, a whole number of words, at most 8 KB. */
int prussdrv_exec_code(int prunum, const unsigned int* code, int codelen);

/* Halts core `prunum` (0 or 1) and waits for it; safe to repeat. May block. */
int prussdrv_pru_disable(unsigned int prunum);

/* Blocks until host event output `host_interrupt` fires; returns how many times it has fired
 * so far (0 at once when the driver is not open). */
unsigned int prussdrv_pru_wait_event(unsigned int host_interrupt);

/* Stops any running core, unmaps the memories and closes the subsystem. Always 0. */
int prussdrv_exit(void);

#ifdef __cplusplus
}
#endif

#endif
