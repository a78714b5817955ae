// The PRU-ICSS driver's calls over the installed backend: argument and image checks here,
// everything the subsystem does in the backend.

#include "prussdrv.h"

#include "tarn_host/pruss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kCores = 2;
constexpr size_t kWordBytes = 4;

// Borrowed, not owned: nothing here deletes it. This pointer and gOpen are plain variables without
// a lock, so they rely on the threading rule in prussdrv.h.
tarn_host::PrussBackend* gBackend = nullptr;
bool gOpen = false;

// The backend of an open subsystem, or null.
tarn_host::PrussBackend* openBackend() {
    // An installed backend stays out of reach until prussdrv_open has succeeded, so callers need
    // only this one null test.
    return gOpen ? gBackend : nullptr;
}

bool validCore(int core) {
    // The sign is tested first because the cast would turn -1 into a huge unsigned value.
    return core >= 0 && static_cast<unsigned>(core) < kCores;
}

// Why an image of `bytes` bytes cannot run, or null when it can.
const char* imageSizeFault(long long bytes) {
    if (bytes <= 0)
        return "is empty";
    // bytes is positive by now, so mixing it with the unsigned kWordBytes cannot change its value.
    // 10 leaves 2 and is refused; 8192 passes here and below, while 8196 passes here and fails the
    // size limit.
    if (bytes % kWordBytes != 0)
        return "is not a whole number of 4-byte instructions";
    if (bytes > PRUSS_IRAM_BYTES)
        return "is larger than the 8192-byte instruction RAM";
    return nullptr;
}

// Callers have already checked the core and the size, so the division is exact: 8192 bytes become
// 2048 words. Any nonzero backend result becomes -1.
int execute(int core, const uint32_t* words, size_t bytes) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend)
        return -1;
    return backend->execute(static_cast<unsigned>(core), words, bytes / kWordBytes) == 0 ? 0 : -1;
}

// Reads the whole image file into `words`; false after saying why on standard error.
bool readImage(const char* path, std::vector<uint32_t>& words) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "Error: PRU code file %s cannot be read: %s\n", path, strerror(errno));
        return false;
    }
    struct stat info{};
    // Asking the descriptor rather than the path ties the answer to the file that is read below. A
    // directory can be opened read-only too, so the type needs its own test.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fprintf(stderr, "Error: PRU code file %s is not a regular file\n", path);
        ::close(fd);
        return false;
    }
    const long long size = static_cast<long long>(info.st_size);
    // Checked before the allocation, which therefore never exceeds 2048 words.
    if (const char* fault = imageSizeFault(size)) {
        fprintf(stderr, "Error: PRU code file %s %s (%lld bytes)\n", path, fault, size);
        ::close(fd);
        return false;
    }
    words.assign(static_cast<size_t>(info.st_size) / kWordBytes, 0);
    const size_t wanted = words.size() * kWordBytes;
    size_t got = 0;
    // read may deliver less than asked, so each round continues at byte `got`. `wanted` stays
    // fixed: a file that grows meanwhile is read only up to its earlier size.
    while (got < wanted) {
        ssize_t n = ::read(fd, reinterpret_cast<char*>(words.data()) + got, wanted - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 means the file shrank after fstat; errno says nothing in that case.
            fprintf(stderr, "Error: PRU code file %s cannot be read: %s\n", path,
                    n < 0 ? strerror(errno) : "it ended early");
            ::close(fd);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

} // namespace

namespace tarn_host {

// Leaves gOpen alone, so swap backends only while the subsystem is closed; otherwise later calls,
// close included, go to the new one. Returning the previous backend lets a caller restore it.
PrussBackend* setPrussBackend(PrussBackend* backend) {
    PrussBackend* previous = gBackend;
    gBackend = backend;
    return previous;
}

} // namespace tarn_host

extern "C" int prussdrv_init(void) {
    // A subsystem left open by an earlier user is closed first.
    prussdrv_exit();
    return 0;
}

extern "C" int prussdrv_open(unsigned int host_interrupt) {
    if (!gBackend || gOpen || host_interrupt >= PRUSS_HOST_EVENT_OUTPUTS)
        return -1;
    if (gBackend->open(host_interrupt) != 0)
        return -1;
    // Set only after the backend has opened, so a failed open never leads to a close.
    gOpen = true;
    return 0;
}

extern "C" int prussdrv_pruintc_init(const tpruss_intc_initdata* prussintc_init_data) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend || !prussintc_init_data)
        return -1;
    return backend->initInterruptController(prussintc_init_data) == 0 ? 0 : -1;
}

extern "C" int prussdrv_map_prumem(unsigned int pru_ram_id, void** address) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend || !address)
        return -1;
    void* memory = backend->memory(pru_ram_id);
    if (!memory)
        return -1;
    *address = memory;
    return 0;
}

extern "C" int prussdrv_pru_clear_event(unsigned int host_interrupt, unsigned int sysevent) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend || host_interrupt >= PRUSS_HOST_EVENT_OUTPUTS || sysevent >= PRUSS_SYSTEM_EVENTS)
        return -1;
    return backend->clearEvent(host_interrupt, sysevent) == 0 ? 0 : -1;
}

extern "C" int prussdrv_exec_program(int prunum, const char* filename) {
    if (!validCore(prunum) || !filename)
        return -1;
    std::vector<uint32_t> words;
    // Runs before the open check in execute, so a bad file is reported even while the subsystem is
    // closed.
    if (!readImage(filename, words))
        return -1;
    // `words` dies on return, so a backend must not keep the pointer.
    return execute(prunum, words.data(), words.size() * kWordBytes);
}

extern "C" int prussdrv_exec_code(int prunum, const unsigned int* code, int codelen) {
    if (!validCore(prunum) || !code)
        return -1;
    if (const char* fault = imageSizeFault(codelen)) {
        fprintf(stderr, "Error: PRU code in memory %s (%d bytes)\n", fault, codelen);
        return -1;
    }
    return execute(prunum, reinterpret_cast<const uint32_t*>(code), static_cast<size_t>(codelen));
}

extern "C" int prussdrv_pru_disable(unsigned int prunum) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend || prunum >= kCores)
        return -1;
    return backend->disable(prunum) == 0 ? 0 : -1;
}

extern "C" unsigned int prussdrv_pru_wait_event(unsigned int host_interrupt) {
    tarn_host::PrussBackend* backend = openBackend();
    if (!backend || host_interrupt >= PRUSS_HOST_EVENT_OUTPUTS)
        return 0;
    // Blocks with no lock held here, so prussdrv_pru_disable can still be called from another
    // thread.
    return backend->waitEvent(host_interrupt);
}

extern "C" int prussdrv_exit(void) {
    // A repeated call finds no open backend and skips close, which lets prussdrv_init call this
    // unconditionally.
    if (tarn_host::PrussBackend* backend = openBackend())
        backend->close();
    gOpen = false;
    return 0;
}
