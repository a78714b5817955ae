/* The one seam between the runtime's device drivers and the device files they use.
 *
 * The GPIO, LED, /dev/mem and I2C drivers make their open, read, write, ioctl, mmap, munmap
 * and close calls (and the pauses of a device's bring-up) through tarn::device. By default
 * these are the Linux calls themselves, which is what the board uses. The simulated board
 * and the tests install a DeviceAccess of their own that puts device models behind the same
 * fixed paths. The seam adds no behaviour: results and errno are those of the backend.
 *
 * Main thread only: a backend is installed before the drivers run and removed after. */
#ifndef QUELL_CORE_BASE_DEVICE_ACCESS_H
#define QUELL_CORE_BASE_DEVICE_ACCESS_H

#include <sys/types.h>

#include <cstddef>

namespace tarn {

class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;
    virtual int open(const char* path, int flags);
    virtual ssize_t read(int fd, void* buffer, size_t count);
    virtual ssize_t write(int fd, const void* buffer, size_t count);
    virtual int ioctl(int fd, unsigned long request, unsigned long argument);
    virtual void* mmap(void* address, size_t length, int protection, int flags, int fd,
                       off_t offset);
    virtual int munmap(void* address, size_t length);
    virtual int close(int fd);
    /* Blocks the caller for the given time (a device's settling pause). */
    virtual int usleep(unsigned microseconds);
};

/* Installs a backend (nullptr restores the Linux calls); returns the one it replaces. */
DeviceAccess* setDeviceAccess(DeviceAccess* access);

namespace device {
int open(const char* path, int flags);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
int ioctl(int fd, unsigned long request, unsigned long argument);
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* address, size_t length);
int close(int fd);
int usleep(unsigned microseconds);
} // namespace device

} // namespace tarn

#endif
