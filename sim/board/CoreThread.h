/* The scheduling of the board's core thread, the simulated PRU. On the board the PRU is a core
 * of its own that nothing preempts; where the board keeps time with the world (real time, live
 * audio) its thread runs at real-time priority above every task of the runtime, so that neither
 * those tasks nor other programs hold it back. */
#ifndef QUELL_SIM_BOARD_CORE_THREAD_H
#define QUELL_SIM_BOARD_CORE_THREAD_H

namespace sim {

/* SCHED_FIFO 99 for the calling thread; where that is not permitted, the thread keeps normal
 * scheduling and a line says so on standard error, once per process. */
void scheduleCoreThreadLikeThePru();

} // namespace sim

#endif
