/* Host only: where the real-time layer keeps its registry of task names and its pipe files.
 *
 * The registry is what makes one simulated board: every process that uses the same registry
 * directory sees the others' named tasks through rt_task_bind, so a second Tarn program on it
 * refuses to start, as on the board, where the hardware is one. By default each process has a
 * registry of its own (a new directory, removed when it exits): each program is a board of its
 * own, and any number of them run side by side.
 *
 * The environment variable TARN_HOST_REGISTRY, an absolute path, names a registry that the
 * processes given the same path share: one board among them (TARN_HOST_REGISTRY=/tmp/tarn-$UID
 * for one board per user; tests that check the second-instance refusal use a directory of their
 * own). Tests that create or look up well-known names across processes set the directory with
 * the calls below. */
#ifndef QUELL_PLATFORM_TARN_HOST_REGISTRY_H
#define QUELL_PLATFORM_TARN_HOST_REGISTRY_H

#define TARN_HOST_REGISTRY_VARIABLE "TARN_HOST_REGISTRY"

#ifdef __cplusplus
extern "C" {
#endif

/* Main thread, before the first named task or pipe: use `directory` (created if missing) as the
 * registry. NULL restores the default (TARN_HOST_REGISTRY's, or this process's own). */
void tarn_host_set_registry_dir(const char* directory);

/* Main thread, before the first named task or pipe: gives this process a registry of its own,
 * a new directory that is removed when the process exits, whatever TARN_HOST_REGISTRY says, and
 * returns its path (for the other processes of a test); NULL if none can be made. */
const char* tarn_host_use_private_registry(void);

/* The registry directory in use. */
const char* tarn_host_registry_dir(void);

/* The directory that holds this process's pipe files (created on first use): it stands in for
 * the board's registry of pipes. */
const char* tarn_host_pipe_dir(void);

#ifdef __cplusplus
}
#endif

#endif
