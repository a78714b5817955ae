/* Host only: runs one real-time task in lock-step with the board simulator.
 *
 * Normally the audio task's rt_task_sleep waits wall-clock time while it polls for the PRU's
 * next buffer switch. In lock-step mode that task's sleeps wait for the simulator instead, and
 * the simulator waits for the task, so an offline run gives the same result however fast or
 * slow the host is. Two counters carry the hand-over:
 *   - switchGen: the number of the last buffer switch, set by the simulator after it has
 *     published the switch (communication word 1 and the half's data);
 *   - ackGen: the last switch whose block the task has finished, set by the task each time it
 *     goes to sleep (the block loop only sleeps after it has found no new switch, so a task
 *     entering a sleep has finished every switch it has seen).
 *
 * Simulator side, one thread (the PRU core thread):
 *     tarn_lockstep_begin("tarn-audio");       before the audio task's first sleep
 *     for each buffer switch k = 1, 2, ...:
 *         if (!tarn_lockstep_await_ack(k - 1)) ...   the task has ended: run on freely
 *         ...fill the half, write word 1...
 *         tarn_lockstep_switch(k);
 *     tarn_lockstep_halt();                    the core has halted: the task's sleeps
 *                                              (the loop's exit sleep) end at once
 *     tarn_lockstep_end();                     back to wall-clock sleeps
 *
 * Task side: nothing to call; rt_task_sleep of the named task does
 *     ackGen = lastSeen; return at once if switchGen > lastSeen or halted, else wait for the
 *     next switch or the halt; lastSeen = switchGen.
 * The delay given to rt_task_sleep is ignored in lock-step mode: a sleep of 0 waits for the
 * next switch too, so that a task polling without pause still lets the simulator run.
 * Both waits spin for a while before they sleep (the task at normal scheduling while it
 * spins), since the other side is usually nearer than a wake-up takes; a wait that has been
 * long lately naps (a timed sleep) through most of it first. */
#ifndef QUELL_PLATFORM_TARN_HOST_LOCKSTEP_H
#define QUELL_PLATFORM_TARN_HOST_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Simulator: lock-steps the task named `taskName` (started or not yet). Counters start at 0. */
void tarn_lockstep_begin(const char* taskName);

/* Simulator, after tarn_lockstep_begin: the switches follow a clock of their own (the wall
 * clock, a live endpoint), a whole block apart, not the task's pace. The task's waits for them
 * then sleep at once: a spin would run out all the same, and at normal scheduling another
 * thread could take the task's CPU past the switch. */
void tarn_lockstep_clocked(void);

/* Simulator: buffer switch `generation` (1, 2, ...) is published; wakes the task if it sleeps.
 * Never waits. */
void tarn_lockstep_switch(uint64_t generation);

/* Simulator: waits until the task has finished the block of switch `generation` (returns 1 at
 * once for 0). Returns 0 instead when the task has ended, or lock-step mode was ended. */
int tarn_lockstep_await_ack(uint64_t generation);

/* Simulator: the core has halted; every later sleep of the task returns at once. */
void tarn_lockstep_halt(void);

/* Simulator: leaves lock-step mode; wakes the task and any waiter. */
void tarn_lockstep_end(void);

/* The last switch acknowledged by the task (for tests and traces). */
uint64_t tarn_lockstep_ack_generation(void);

/* The last switch the task has woken for (it has been told of it; it may not have begun
 * its block). */
uint64_t tarn_lockstep_seen_generation(void);

/* The time the task has spent spinning in its sleeps since tarn_lockstep_begin (for
 * benchmarks: CPU time that is neither the task's work nor the simulator's). */
double tarn_lockstep_task_spin_seconds(void);

#ifdef __cplusplus
}
#endif

#endif
