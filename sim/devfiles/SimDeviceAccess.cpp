/*
 * Routes the drivers' system calls to device models or on to the Linux calls. open() finds the
 * first mounted model that owns the path and files its DeviceFile under a real descriptor; later
 * calls look that descriptor up, and an unknown one goes to the base class. For a model's file,
 * read, write, ioctl and mmap try an injected fault, then the model, and record the outcome as an
 * event. Models report failure as -errno or through an error pointer, which becomes -1 or
 * MAP_FAILED with errno set.
 */
#include "devfiles/SimDeviceAccess.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

// These defaults refuse the call, so a model overrides just the operations its device supports.
ssize_t DeviceFile::read(void*, size_t) {
    return -EINVAL;
}
ssize_t DeviceFile::write(const void*, size_t) {
    return -EINVAL;
}
int DeviceFile::ioctl(unsigned long, unsigned long) {
    return -ENOTTY;
}
void* DeviceFile::mmap(size_t, int, int, off_t, int* error) {
    *error = ENODEV;
    return nullptr;
}

std::string textUpToTerminator(const void* buffer, size_t count) {
    const char* text = static_cast<const char*>(buffer);
    size_t length = 0;
    // The count bounds the scan because the buffer need not hold a terminator: "12" with count 2
    // gives "12".
    while (length < count && text[length] != '\0' && text[length] != '\n')
        ++length;
    return std::string(text, length);
}

SimDeviceAccess::~SimDeviceAccess() {
    for (auto& [fd, file] : files_)
        ::close(fd);
}

void SimDeviceAccess::injectFault(DeviceOp op, const std::string& path, int error, int times) {
    faults_.push_back({op, path, error, times});
}

bool SimDeviceAccess::takeFault(DeviceOp op, const std::string& path, int* error) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        // The earliest match wins, so faults queued for one operation and path take effect in the
        // order they were injected.
        if (it->op == op && it->path == path) {
            *error = it->error;
            // With times = 2 the first hit leaves 1, and the second reaches 0 and erases the
            // entry; returning at once means the erased iterator is not used again.
            if (--it->remaining <= 0)
                faults_.erase(it);
            return true;
        }
    }
    return false;
}

long SimDeviceAccess::record(DeviceOp op, const std::string& path, const void* bytes, size_t count,
                             long argument, long result, unsigned long request) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    // The event keeps -1 for a failure, while the return value still carries the code the caller
    // needs: -EBUSY is stored as -1 and returned unchanged. A null pointer gives no bytes,
    // whatever the count.
    events_.push_back({op, path, std::vector<uint8_t>(begin, begin + (bytes ? count : 0)), request,
                       argument, result < 0 ? -1 : result});
    return result;
}

std::vector<std::vector<uint8_t>> SimDeviceAccess::writesTo(const std::string& path) const {
    std::vector<std::vector<uint8_t>> writes;
    for (const DeviceEvent& event : events_) {
        if (event.op == DeviceOp::Write && event.path == path)
            writes.push_back(event.bytes);
    }
    return writes;
}

// An injected fault for the call, else the model's own result.
template <class Call>
long SimDeviceAccess::callModel(DeviceOp op, const std::string& path, Call call) {
    int error = 0;
    // Faults hold a positive errno, hence the minus sign. The model is not called when one hits,
    // so its state stays as it was.
    return takeFault(op, path, &error) ? -error : static_cast<long>(call());
}

SimDeviceAccess::OpenFile* SimDeviceAccess::find(int fd) {
    auto it = files_.find(fd);
    return it == files_.end() ? nullptr : &it->second;
}

// A model's result as a system call's: -1 with errno for errors.
static long asSyscall(long result) {
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

int SimDeviceAccess::open(const char* path, int flags) {
    int error = 0;
    // Tested ahead of the owner search, so a fault can also fail a path that no model owns.
    if (takeFault(DeviceOp::Open, path, &error)) {
        errno = error;
        return static_cast<int>(record(DeviceOp::Open, path, nullptr, 0, flags, -1));
    }
    for (DeviceNodes* nodes : mounts_) {
        if (!nodes->owns(path))
            continue;
        std::unique_ptr<DeviceFile> file = nodes->open(path, flags, &error);
        // An owner's refusal is final; later mounts and the real file are not tried.
        if (!file) {
            errno = error;
            return static_cast<int>(record(DeviceOp::Open, path, nullptr, 0, flags, -1));
        }
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            files_[fd] = {path, flags, std::move(file)};
        return static_cast<int>(record(DeviceOp::Open, path, nullptr, 0, flags, fd));
    }
    return DeviceAccess::open(path, flags);
}

ssize_t SimDeviceAccess::read(int fd, void* buffer, size_t count) {
    OpenFile* open = find(fd);
    if (!open)
        return DeviceAccess::read(fd, buffer, count);
    // The access mode is tested first, so a read on a write-only file uses up no injected fault.
    const long result =
        (open->flags & O_ACCMODE) == O_WRONLY ? -EBADF : callModel(DeviceOp::Read, open->path, [&] {
            return open->file->read(buffer, count);
        });
    record(DeviceOp::Read, open->path, buffer, result > 0 ? static_cast<size_t>(result) : 0,
           static_cast<long>(count), result);
    return asSyscall(result);
}

ssize_t SimDeviceAccess::write(int fd, const void* buffer, size_t count) {
    OpenFile* open = find(fd);
    if (!open)
        return DeviceAccess::write(fd, buffer, count);
    const long result = (open->flags & O_ACCMODE) == O_RDONLY
                            ? -EBADF
                            : callModel(DeviceOp::Write, open->path,
                                        [&] { return open->file->write(buffer, count); });
    // Keeps the bytes offered even if the write failed or was short; the result tells these cases
    // apart.
    record(DeviceOp::Write, open->path, buffer, count, static_cast<long>(count), result);
    return asSyscall(result);
}

int SimDeviceAccess::ioctl(int fd, unsigned long request, unsigned long argument) {
    OpenFile* open = find(fd);
    if (!open)
        return DeviceAccess::ioctl(fd, request, argument);
    const long result = callModel(DeviceOp::Ioctl, open->path,
                                  [&] { return open->file->ioctl(request, argument); });
    record(DeviceOp::Ioctl, open->path, nullptr, 0, static_cast<long>(argument), result, request);
    return static_cast<int>(asSyscall(result));
}

void* SimDeviceAccess::mmap(void* address, size_t length, int protection, int flags, int fd,
                            off_t offset) {
    OpenFile* open = find(fd);
    if (!open)
        return DeviceAccess::mmap(address, length, protection, flags, fd, offset);
    int error = 0;
    void* mapped = nullptr;
    if (!takeFault(DeviceOp::Mmap, open->path, &error))
        mapped = open->file->mmap(length, protection, flags, offset, &error);
    record(DeviceOp::Mmap, open->path, nullptr, 0, static_cast<long>(offset), mapped ? 0 : -1);
    // record() has just appended this event, so back() is the one to complete.
    events_.back().mapping = {length, protection, flags};
    if (!mapped) {
        errno = error;
        return MAP_FAILED;
    }
    modelMappings_.insert(mapped);
    return mapped;
}

int SimDeviceAccess::munmap(void* address, size_t length) {
    // The memory belongs to the model, so here the address is merely forgotten and no page is
    // unmapped.
    if (modelMappings_.erase(address))
        return 0;
    return DeviceAccess::munmap(address, length);
}

int SimDeviceAccess::close(int fd) {
    auto it = files_.find(fd);
    if (it == files_.end())
        return DeviceAccess::close(fd);
    // Recorded before the erase, which destroys the path.
    record(DeviceOp::Close, it->second.path, nullptr, 0, 0, 0);
    files_.erase(it);
    return ::close(fd);
}

int SimDeviceAccess::usleep(unsigned microseconds) {
    record(DeviceOp::Sleep, "", nullptr, 0, static_cast<long>(microseconds), 0);
    return 0;
}

} // namespace sim
