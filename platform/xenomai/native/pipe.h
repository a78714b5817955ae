/* Message pipes between a real-time task and normal code: host stand-in with the names and
 * signatures of the board's native pipe interface.
 *
 * The real-time end is the RT_PIPE descriptor: rt_pipe_write copies the message into the pipe's
 * pool and returns, never waiting. The normal end is a named FIFO file
 * TARN_PIPE_REGISTRY_DIR "/" name, which any task opens by path and reads with read/poll. */
#ifndef QUELL_PLATFORM_XENOMAI_NATIVE_PIPE_H
#define QUELL_PLATFORM_XENOMAI_NATIVE_PIPE_H

#include "RealtimeSafe.h"
#include <native/types.h>

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Minor number of rt_pipe_create: let the system choose. */
#define P_MINOR_AUTO (-1)

/* Mode of rt_pipe_write: append the message to the pipe. */
#define P_NORMAL 0

/* Where the normal ends of the pipes are on this host, as a C string expression. The runtime
 * uses its own fixed path where this is not defined (on the board). */
#define TARN_PIPE_REGISTRY_DIR (tarn_host_pipe_dir())

/* The directory that holds this process's pipe files (created on first use; tarn_host/registry.h).
 */
const char* tarn_host_pipe_dir(void);

struct tarn_pipe;

typedef struct {
    struct tarn_pipe* pipe;
} RT_PIPE;

/* Creates the pipe `name` with a pool of `poolsize` bytes (0 = 16384) holding the messages not
 * yet read. minor: P_MINOR_AUTO or a number >= 0 (only recorded). Errors: -EINVAL (no name, a
 * name with '/'), -EEXIST (name in use in this process), -ENOMEM, or the file system's error. */
int rt_pipe_create(RT_PIPE* pipe, const char* name, int minor, size_t poolsize);

/* Any one task at a time: queues `size` bytes for the normal end and returns `size`. Never
 * waits; it wakes the relay thread with a semaphore post, the one system call it makes by
 * design (unchecked at compile time, include/RealtimeSafe.h). Errors: -ENOMEM (the pool has no room
 * for the whole message: nothing is queued), -EINVAL (bad descriptor or mode), -EBUSY (another task
 * is writing to this pipe just now). */
ssize_t rt_pipe_write(RT_PIPE* pipe, const void* buf, size_t size, int mode) TARN_NONBLOCKING;

/* Deletes the pipe: what the pool still holds is passed on to the file if it has room, then the
 * file is removed. Readers that have it open keep their descriptor. */
int rt_pipe_delete(RT_PIPE* pipe);

#ifdef __cplusplus
}
#endif

#endif
