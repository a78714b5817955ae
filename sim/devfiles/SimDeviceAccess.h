/* The device-access backend of the simulated board: device models mounted at the fixed
 * paths the drivers open, a record of every call made on them, and injected failures.
 *
 * As on Linux, a model file opened write-only cannot be read and one opened read-only cannot
 * be written (EBADF). A path that no model owns, and a descriptor that no model opened, go to
 * the Linux calls, so a test can mix models with real files. Descriptors of model files are
 * real descriptors of /dev/null held open, so they never collide with the process's own.
 * Main thread only, like the drivers' set-up and tear-down it stands behind. */
#ifndef QUELL_SIM_DEVFILES_SIM_DEVICE_ACCESS_H
#define QUELL_SIM_DEVFILES_SIM_DEVICE_ACCESS_H

#include "DeviceAccess.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

/* One open file of a model. Results are those of the system call, with -errno for errors. */
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    virtual ssize_t read(void* buffer, size_t count);
    virtual ssize_t write(const void* buffer, size_t count);
    virtual int ioctl(unsigned long request, unsigned long argument);
    /* The model's memory behind the mapping, or nullptr with *error set. */
    virtual void* mmap(size_t length, int protection, int flags, off_t offset, int* error);
};

/* A model that owns a set of paths. */
class DeviceNodes {
public:
    virtual ~DeviceNodes() = default;
    virtual bool owns(const std::string& path) const = 0;
    /* nullptr with *error set (a positive errno) when the file cannot be opened. */
    virtual std::unique_ptr<DeviceFile> open(const std::string& path, int flags, int* error) = 0;
};

enum class DeviceOp { Open, Read, Write, Ioctl, Mmap, Close, Sleep };

/* One call seen by the backend: the path of its file, the bytes moved, the ioctl request,
 * the argument (open flags, byte count asked, ioctl argument, mmap offset or sleep length)
 * and the result (-1 for a failure). A mapping also keeps its length, protection and flags. */
struct DeviceEvent {
    struct Mapping {
        size_t length;
        int protection;
        int flags;
    };
    DeviceOp op;
    std::string path;
    std::vector<uint8_t> bytes;
    unsigned long request;
    long argument;
    long result;
    Mapping mapping{};
};

class SimDeviceAccess : public tarn::DeviceAccess {
public:
    SimDeviceAccess() = default;
    ~SimDeviceAccess() override;

    void mount(DeviceNodes& nodes) { mounts_.push_back(&nodes); }

    /* The next `times` calls of `op` on `path` fail with `error` before reaching the model. */
    void injectFault(DeviceOp op, const std::string& path, int error, int times = 1);

    const std::vector<DeviceEvent>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    /* The bytes of each write made to `path`, in order. */
    std::vector<std::vector<uint8_t>> writesTo(const std::string& path) const;
    size_t openFiles() const { return files_.size(); }

    int open(const char* path, int flags) override;
    ssize_t read(int fd, void* buffer, size_t count) override;
    ssize_t write(int fd, const void* buffer, size_t count) override;
    int ioctl(int fd, unsigned long request, unsigned long argument) override;
    void* mmap(void* address, size_t length, int protection, int flags, int fd,
               off_t offset) override;
    int munmap(void* address, size_t length) override;
    int close(int fd) override;
    /* Simulated time: the pause is recorded, nobody waits. */
    int usleep(unsigned microseconds) override;

private:
    struct OpenFile {
        std::string path;
        int flags;
        std::unique_ptr<DeviceFile> file;
    };
    struct Fault {
        DeviceOp op;
        std::string path;
        int error;
        int remaining;
    };
    bool takeFault(DeviceOp op, const std::string& path, int* error);
    template <class Call> long callModel(DeviceOp op, const std::string& path, Call call);
    long record(DeviceOp op, const std::string& path, const void* bytes, size_t count,
                long argument, long result, unsigned long request = 0);
    OpenFile* find(int fd);

    std::vector<DeviceNodes*> mounts_;
    std::map<int, OpenFile> files_;
    std::set<void*> modelMappings_;
    std::vector<Fault> faults_;
    std::vector<DeviceEvent> events_;
};

/* Installs a backend for the life of the object and puts the previous one back. */
class ScopedDeviceAccess {
public:
    explicit ScopedDeviceAccess(tarn::DeviceAccess& access)
        : previous_(tarn::setDeviceAccess(&access)) {}
    ~ScopedDeviceAccess() { tarn::setDeviceAccess(previous_); }
    ScopedDeviceAccess(const ScopedDeviceAccess&) = delete;
    ScopedDeviceAccess& operator=(const ScopedDeviceAccess&) = delete;

private:
    tarn::DeviceAccess* previous_;
};

/* The text a model file received, up to its first NUL or newline, as the kernel's sysfs
 * parsers read it. */
std::string textUpToTerminator(const void* buffer, size_t count);

} // namespace sim

#endif
