/*
 * Puts a replaceable object between device code and the system calls. The functions in
 * tarn::device forward to whatever gAccess points at, and the DeviceAccess methods, unless
 * overridden, forward to Linux. setDeviceAccess switches that pointer without locking.
 */
#include "DeviceAccess.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarn {

int DeviceAccess::open(const char* path, int flags) {
    // The leading :: selects the system call; a bare open would find this member and recurse
    // without end.
    return ::open(path, flags);
}

ssize_t DeviceAccess::read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}

ssize_t DeviceAccess::write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}

int DeviceAccess::ioctl(int fd, unsigned long request, unsigned long argument) {
    return ::ioctl(fd, request, argument);
}

void* DeviceAccess::mmap(void* address, size_t length, int protection, int flags, int fd,
                         off_t offset) {
    return ::mmap(address, length, protection, flags, fd, offset);
}

int DeviceAccess::munmap(void* address, size_t length) {
    return ::munmap(address, length);
}

int DeviceAccess::close(int fd) {
    return ::close(fd);
}

int DeviceAccess::usleep(unsigned microseconds) {
    return ::usleep(microseconds);
}

namespace {
DeviceAccess gLinuxAccess;
// Never null, so the forwarding functions below use it unchecked.
DeviceAccess* gAccess = &gLinuxAccess;
} // namespace

DeviceAccess* setDeviceAccess(DeviceAccess* access) {
    DeviceAccess* previous = gAccess;
    // Only the pointer is kept, so an installed backend must outlive its use here.
    gAccess = access ? access : &gLinuxAccess;
    // The built-in backend is reported as nullptr, so the result can be passed straight back to
    // undo an installation: installing A returns nullptr, then B returns A.
    return previous == &gLinuxAccess ? nullptr : previous;
}

namespace device {
int open(const char* path, int flags) {
    return gAccess->open(path, flags);
}
ssize_t read(int fd, void* buffer, size_t count) {
    return gAccess->read(fd, buffer, count);
}
ssize_t write(int fd, const void* buffer, size_t count) {
    return gAccess->write(fd, buffer, count);
}
int ioctl(int fd, unsigned long request, unsigned long argument) {
    return gAccess->ioctl(fd, request, argument);
}
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return gAccess->mmap(address, length, protection, flags, fd, offset);
}
int munmap(void* address, size_t length) {
    return gAccess->munmap(address, length);
}
int close(int fd) {
    return gAccess->close(fd);
}
int usleep(unsigned microseconds) {
    return gAccess->usleep(microseconds);
}
} // namespace device

} // namespace tarn
