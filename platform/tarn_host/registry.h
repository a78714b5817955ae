/* Host only: where the real-time layer keeps its registry of task names and its pipe files.
 *
 * Every process that uses the same registry directory sees the others' named tasks through
 * rt_task_bind. The default, /tmp/tarn-<uid>, is shared by every process of the user, so that a
 * second instance of the program finds the first. Tests that create or look up well-known names
 * in parallel processes give each process its own registry.
 *
 * The environment variable TARN_HOST_REGISTRY, an absolute path, replaces the default: it stands
 * for the machine's own configuration of its real-time registry (on the board, Xenomai's), so
 * that tests which run the program as a user would, several at a time, give each run a machine
 * of its own. */
#ifndef TARN_PLATFORM_HOST_REGISTRY_H
#define TARN_PLATFORM_HOST_REGISTRY_H

#define TARN_HOST_REGISTRY_VARIABLE "TARN_HOST_REGISTRY"

#ifdef __cplusplus
extern "C" {
#endif

/* Main thread, before the first named task or pipe: use `directory` (created if missing) as the
 * registry. NULL restores the default. */
void tarn_host_set_registry_dir(const char* directory);

/* Main thread, before the first named task or pipe: gives this process a registry of its own,
 * a new directory that is removed when the process exits, and returns its path (for the other
 * processes of a test). Tests that start audio in parallel processes call this first. */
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
