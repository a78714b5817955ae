// Time-out conversion and readiness wait shared by the UDP endpoints.
#ifndef QUELL_CORE_SERVICES_UDP_TIMEOUT_H
#define QUELL_CORE_SERVICES_UDP_TIMEOUT_H

#include <sys/select.h>
#include <sys/time.h>

namespace tarn::udp {

// Milliseconds to a select time-out, in the precision the endpoints have always used: the
// seconds rounded to single precision, the microseconds truncated from the fraction.
inline struct timeval timeoutFromMs(int timeoutMs) {
    float seconds = static_cast<float>(timeoutMs * 0.001);
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<float>(tv.tv_sec)) * 1000000.0f);
    return tv;
}

// Waits for `fd` to become readable (forReading) or writable. Negative timeoutMs: no limit,
// select's own result. Otherwise 1 ready, 0 time-out, -1 select failed.
inline int waitForSocket(int fd, bool forReading, int timeoutMs, fd_set& set,
                         struct timeval& timeout) {
    FD_ZERO(&set);
    FD_SET(fd, &set);
    fd_set* readSet = forReading ? &set : nullptr;
    fd_set* writeSet = forReading ? nullptr : &set;
    if (timeoutMs < 0)
        return select(fd + 1, readSet, writeSet, nullptr, nullptr);
    timeout = timeoutFromMs(timeoutMs);
    int result = select(fd + 1, readSet, writeSet, nullptr, &timeout);
    if (result < 0)
        return -1;
    return result == 0 ? 0 : 1;
}

} // namespace tarn::udp

#endif
