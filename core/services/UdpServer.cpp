// UDP server: one datagram socket bound to a local port.

#include "UdpServer.h"

#include "UdpTimeout.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

UdpServer::UdpServer() : port(0), enabled(0), socket(-1), waitTimeout{0, 0}, readTimeout{0, 0} {
    // The socket is open but unbound, so reads return -1 until bindToPort or init succeeds.
    prepare(INADDR_ANY);
}

UdpServer::UdpServer(int newPort)
    : port(0), enabled(0), socket(-1), waitTimeout{0, 0}, readTimeout{0, 0} {
    openAndBind(newPort, INADDR_ANY);
}

UdpServer::~UdpServer() {
    if (socket >= 0)
        closeSocket();
}

// Opens a fresh socket, unbound, with the local address prepared for `address`.
void UdpServer::prepare(in_addr_t address) {
    readTimeout = {0, 0};
    // Overwrites the descriptor without closing the old one, so a caller that holds an open socket
    // must close it first, as both init overloads do.
    socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::memset(&localAddress, 0, sizeof(localAddress));
    localAddress.sin_family = AF_INET;
    // Stored as it comes, so the address must already be in network byte order, as inet_pton
    // delivers it.
    localAddress.sin_addr.s_addr = address;
    port = 0;
    enabled = 0;
    waitTimeout = {0, 0};
    FD_ZERO(&readySet);
}

void UdpServer::openAndBind(int newPort, in_addr_t address) {
    prepare(address);
    if (socket < 0) {
        port = newPort;
        return;
    }
    bindToPort(newPort);
}

int UdpServer::init(int newPort) {
    // A bound socket cannot be bound again to another port, so each init starts with a new one.
    if (socket >= 0)
        ::close(socket);
    openAndBind(newPort, INADDR_ANY);
    return enabled;
}

int UdpServer::init(int newPort, const char* address) {
    in_addr parsed{};
    if (address != nullptr && inet_pton(AF_INET, address, &parsed) != 1) {
        if (socket >= 0)
            ::close(socket);
        // A malformed address still leaves a fresh, unbound socket, prepared for all interfaces,
        // and the requested port on record. A null address is not an error and means all
        // interfaces.
        prepare(INADDR_ANY);
        port = newPort;
        return 0;
    }
    if (socket >= 0)
        ::close(socket);
    openAndBind(newPort, address != nullptr ? parsed.s_addr : INADDR_ANY);
    return enabled;
}

int UdpServer::bindToPort(int newPort) {
    port = newPort;
    // Port 0 is refused here, because bind would take it as a request for some free port.
    if (newPort < 1 || socket < 0) {
        enabled = 0;
        return 0;
    }
    localAddress.sin_port = htons(static_cast<uint16_t>(newPort));
    if (bind(socket, reinterpret_cast<const sockaddr*>(&localAddress), sizeof(localAddress)) < 0) {
        enabled = 0;
        return 0;
    }
    enabled = 1;
    return 1;
}

int UdpServer::closeSocket() {
    if (::close(socket) < 0)
        std::printf("Error while closing socket, errno: %d\n", errno);
    // Forgetting the descriptor, even after a failed close, keeps the destructor from closing a
    // number the system may have given to another file.
    socket = -1;
    enabled = 0;
    return 0;
}

// Closing an endpoint that holds no socket fails like any other close and says so.
int UdpServer::close() {
    return closeSocket();
}

int UdpServer::waitUntilReady(bool, int timeoutMs) {
    if (!enabled)
        return -1;
    return tarn::udp::waitForSocket(socket, true, timeoutMs, readySet, waitTimeout);
}

int UdpServer::read(void* dest, int maxBytes, bool) {
    if (!enabled)
        return -1;
    FD_ZERO(&readySet);
    FD_SET(socket, &readySet);
    // A zero time-out makes select a poll that returns at once. It is set anew before each call
    // because select may change it, just as it overwrites the descriptor set.
    readTimeout = {0, 0};
    int ready = select(socket + 1, &readySet, nullptr, nullptr, &readTimeout);
    if (ready < 0)
        return -1;
    if (ready == 0 || !FD_ISSET(socket, &readySet))
        return 0;
    // A negative maxBytes would turn into a huge size_t, so it counts as 0. A datagram longer than
    // the buffer is cut to fit and its remainder is lost. An empty datagram gives 0, the same
    // result as nothing waiting.
    ssize_t received = recv(socket, dest, static_cast<size_t>(maxBytes < 0 ? 0 : maxBytes), 0);
    if (received < 0)
        return -1;
    return static_cast<int>(received);
}

int UdpServer::empty() {
    return empty(0);
}

int UdpServer::empty(int limit) {
    int reads = 0;
    if (!enabled) {
        std::printf("socket emptied with %d reads\n", 1);
        return 1;
    }
    for (;;) {
        FD_ZERO(&readySet);
        FD_SET(socket, &readySet);
        readTimeout = {0, 0};
        if (select(socket + 1, &readySet, nullptr, nullptr, &readTimeout) <= 0)
            return 0;
        uint32_t scratch;
        // Each recv removes one whole datagram, however long, so four bytes of scratch space are
        // enough to discard it.
        ssize_t received = recv(socket, &scratch, sizeof(scratch), 0);
        ++reads;
        if (received <= 0) {
            std::printf("socket emptied with %d reads\n", reads);
            return reads;
        }
        if (limit > 0)
            return reads;
    }
}
