// Message pipes: the real-time end copies into a lock-free pool, a relay thread per pipe moves
// the pool into a named FIFO, the normal end, which other tasks open by path.

#include <native/pipe.h>

#include "SpscRing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kDefaultPoolBytes = 16384;
constexpr int kRelayRetryMs = 20;

} // namespace

// The pool's producer is whichever task holds `writing` (taken with acquire, cleared with
// release, so the role passes in order); its consumer is the relay.
struct tarn_pipe {
    std::string name;
    std::string path;
    int fifo = -1;
    std::unique_ptr<tarn::SpscRing<unsigned char>> pool;
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    std::atomic<bool> closing{false};
    sem_t dataReady;
    pthread_t relay;
};

namespace {

std::mutex gPipesLock;
std::vector<tarn_pipe*>& pipes() {
    static std::vector<tarn_pipe*>* all = new std::vector<tarn_pipe*>;
    return *all;
}

bool nameInUseLocked(const char* name) {
    return std::any_of(pipes().begin(), pipes().end(),
                       [name](const tarn_pipe* pipe) { return pipe->name == name; });
}

// Writes what the pool holds into the FIFO as far as it takes it. False when the FIFO is full.
bool movePool(tarn_pipe* pipe) {
    for (;;) {
        std::span<unsigned char> run = pipe->pool->readableRun();
        if (run.empty())
            return true;
        ssize_t written = write(pipe->fifo, run.data(), run.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            return false;
        }
        pipe->pool->pop(static_cast<size_t>(written));
    }
}

void* relayLoop(void* argument) {
    tarn_pipe* pipe = static_cast<tarn_pipe*>(argument);
    for (;;) {
        while (sem_wait(&pipe->dataReady) != 0 && errno == EINTR) {
        }
        while (!movePool(pipe) && !pipe->closing.load()) {
            pollfd room{pipe->fifo, POLLOUT, 0};
            poll(&room, 1, kRelayRetryMs);
        }
        if (pipe->closing.load())
            return nullptr;
    }
}

void destroy(tarn_pipe* pipe) {
    if (pipe->fifo >= 0)
        close(pipe->fifo);
    if (!pipe->path.empty())
        unlink(pipe->path.c_str());
    sem_destroy(&pipe->dataReady);
    delete pipe;
}

int openFifo(tarn_pipe* pipe) {
    if (mkfifo(pipe->path.c_str(), 0666) != 0) {
        if (errno != EEXIST)
            return -errno;
        // A file left by an earlier process with this process's number.
        unlink(pipe->path.c_str());
        if (mkfifo(pipe->path.c_str(), 0666) != 0)
            return -errno;
    }
    // Read-write, so the FIFO exists without a reader and the relay never sees EPIPE.
    pipe->fifo = open(pipe->path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe->fifo < 0)
        return -errno;
    // The smallest kernel buffer, so that the pool is what bounds the unread messages.
    fcntl(pipe->fifo, F_SETPIPE_SZ, static_cast<int>(sysconf(_SC_PAGESIZE)));
    return 0;
}

} // namespace

extern "C" int rt_pipe_create(RT_PIPE* descriptor, const char* name, int minor, size_t poolsize) {
    if (!descriptor || !name || name[0] == '\0' || strchr(name, '/') || minor < P_MINOR_AUTO)
        return -EINVAL;
    std::lock_guard<std::mutex> hold(gPipesLock);
    if (nameInUseLocked(name))
        return -EEXIST;
    tarn_pipe* pipe = new (std::nothrow) tarn_pipe;
    if (!pipe)
        return -ENOMEM;
    sem_init(&pipe->dataReady, 0, 0);
    pipe->name = name;
    size_t poolBytes = poolsize ? poolsize : kDefaultPoolBytes;
    pipe->pool.reset(new (std::nothrow) tarn::SpscRing<unsigned char>(poolBytes));
    if (!pipe->pool || pipe->pool->capacity() != poolBytes) {
        destroy(pipe);
        return -ENOMEM;
    }
    pipe->path = std::string(tarn_host_pipe_dir()) + "/" + name;
    int opened = openFifo(pipe);
    if (opened != 0) {
        pipe->path.clear();
        destroy(pipe);
        return opened;
    }
    int started = pthread_create(&pipe->relay, nullptr, relayLoop, pipe);
    if (started != 0) {
        destroy(pipe);
        return -started;
    }
    pipes().push_back(pipe);
    descriptor->pipe = pipe;
    return 0;
}

extern "C" ssize_t rt_pipe_write(RT_PIPE* descriptor, const void* buf, size_t size,
                                 int mode) TARN_NONBLOCKING {
    if (!descriptor || !descriptor->pipe || (!buf && size) || mode != P_NORMAL)
        return -EINVAL;
    tarn_pipe* pipe = descriptor->pipe;
    if (pipe->writing.test_and_set(std::memory_order_acquire))
        return -EBUSY;
    // Full-pool policy: a message that does not fit whole is refused and nothing is queued.
    ssize_t result = static_cast<ssize_t>(size);
    if (!pipe->pool->tryPushAll(static_cast<const unsigned char*>(buf), size)) {
        result = -ENOMEM;
    } else {
        // Wakes the relay thread (see the declaration).
        TARN_UNCHECKED_BEGIN
        sem_post(&pipe->dataReady);
        TARN_UNCHECKED_END
    }
    pipe->writing.clear(std::memory_order_release);
    return result;
}

extern "C" int rt_pipe_delete(RT_PIPE* descriptor) {
    if (!descriptor || !descriptor->pipe)
        return -EINVAL;
    tarn_pipe* pipe = descriptor->pipe;
    descriptor->pipe = nullptr;
    {
        std::lock_guard<std::mutex> hold(gPipesLock);
        auto& all = pipes();
        all.erase(std::remove(all.begin(), all.end(), pipe), all.end());
    }
    pipe->closing.store(true);
    sem_post(&pipe->dataReady);
    pthread_join(pipe->relay, nullptr);
    movePool(pipe);
    destroy(pipe);
    return 0;
}
