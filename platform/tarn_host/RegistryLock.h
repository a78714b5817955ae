// The cross-process part of the task registry: one lock file per registered name.
#ifndef QUELL_PLATFORM_TARN_HOST_REGISTRY_LOCK_H
#define QUELL_PLATFORM_TARN_HOST_REGISTRY_LOCK_H

namespace tarn_platform {

// Registers `name` for this process until the returned descriptor is closed (or the process
// dies). Returns the descriptor, or a negative errno.
int registryHold(const char* name);

// True when a process other than this one holds `name`. Never acquires a lock, so probes made
// at the same time by several processes do not see one another.
bool registryHeldElsewhere(const char* name);

} // namespace tarn_platform

#endif
