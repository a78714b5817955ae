// A plain loopback datagram socket for the network tests: a port nobody else holds, and
// sending and receiving without the endpoints under test.
#ifndef QUELL_TESTS_SUPPORT_LOOPBACK_PEER_H
#define QUELL_TESTS_SUPPORT_LOOPBACK_PEER_H

#include "FreeTcpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class LoopbackPeer {
public:
    // Bound to a port the kernel picks on 127.0.0.1.
    LoopbackPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer() { ::close(fd_); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }

    void sendTo(int port, const std::string& bytes) const {
        sockaddr_in address = loopback(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                 sizeof(address));
    }
    // The next datagram, waiting up to `timeoutMs`; `received` says whether one came.
    std::string receive(bool* received = nullptr, int timeoutMs = 2000) const {
        pollfd waiting{fd_, POLLIN, 0};
        bool ready = ::poll(&waiting, 1, timeoutMs) == 1;
        if (received)
            *received = ready;
        if (!ready)
            return {};
        char buffer[65536];
        ssize_t length = ::recv(fd_, buffer, sizeof(buffer), 0);
        return std::string(buffer, length < 0 ? 0 : static_cast<size_t>(length));
    }

    // A port free at the time of the call (FreeTcpPort.h: drawn outside the ephemeral range).
    static int freePort() { return quelltest::freeLoopbackPort(); }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    int fd_;
    int port_;
};

#endif
