// A loopback port free at the time of the call, for a test's own server or peer.
//
// Ports the kernel hands out for port 0 come from the ephemeral range, where any socket of a
// test running alongside may be given the same port again before the caller binds it. These
// are drawn at random below that range (20000 to 32767) and checked free for both TCP and
// UDP, so that two tests of one parallel run meet on a port only by a rare draw.
#ifndef QUELL_TESTS_SUPPORT_FREE_TCP_PORT_H
#define QUELL_TESTS_SUPPORT_FREE_TCP_PORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace quelltest {

// True when a socket of `type` can bind `port` on 127.0.0.1 now.
inline bool loopbackPortFree(int type, int port) {
    int fd = ::socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

inline int freeLoopbackPort() {
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<int> below(20000, 32767);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = below(draw);
        if (loopbackPortFree(SOCK_STREAM, port) && loopbackPortFree(SOCK_DGRAM, port))
            return port;
    }
    return 0;
}

} // namespace quelltest

inline int freeTcpPort() {
    return quelltest::freeLoopbackPort();
}

#endif
