// UDP client: one datagram socket with one destination.

#include "UdpClient.h"

#include "UdpTimeout.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int setBroadcast(int fd, int broadcast) {
    // Without this option the system refuses to send datagrams to a broadcast address.
    int result = setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast));
    if (result < 0)
        std::printf("Impossible to set the socket to Broadcast\n");
    return result;
}
} // namespace

UdpClient::UdpClient()
    : port(0), enabled(0), socket(::socket(AF_INET, SOCK_DGRAM, 0)), waitTimeout{0, 0},
      portIsSet(false), serverIsSet(false) {
    std::memset(&destination, 0, sizeof(destination));
    FD_ZERO(&readySet);
    setBroadcast(socket, 1);
}

UdpClient::UdpClient(int port, const char* address)
    : port(0), enabled(0), socket(::socket(AF_INET, SOCK_DGRAM, 0)), waitTimeout{0, 0},
      portIsSet(false), serverIsSet(false) {
    std::memset(&destination, 0, sizeof(destination));
    FD_ZERO(&readySet);
    // Leaving here keeps `enabled` at 0, so send and waitUntilReady return -1 without touching the
    // descriptor.
    if (socket < 0)
        return;
    setBroadcast(socket, 1);
    setPort(port);
    setServer(address);
}

UdpClient::~UdpClient() {
    if (socket >= 0)
        ::close(socket);
}

int UdpClient::setSocketBroadcast(int broadcast) {
    return setBroadcast(socket, broadcast);
}

void UdpClient::setPort(int newPort) {
    port = newPort;
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(newPort));
    portIsSet = true;
    // Sending needs both port and address, which may be set in either order; whichever comes
    // second enables the client.
    if (serverIsSet)
        enabled = 1;
}

int UdpClient::setServer(const char* address) {
    destination.sin_family = AF_INET;
    // inet_pton takes numeric IPv4 addresses, not host names. A failure also drops the earlier
    // destination, so nothing more goes to it until a valid address is set.
    if (address == nullptr || inet_pton(AF_INET, address, &destination.sin_addr) != 1) {
        destination.sin_addr.s_addr = 0;
        serverIsSet = false;
        enabled = 0;
        return 0;
    }
    serverIsSet = true;
    if (portIsSet)
        enabled = 1;
    return 1;
}

int UdpClient::send(void* data, int size) {
    if (!enabled)
        return -1;
    ssize_t sent = sendto(socket, data, static_cast<size_t>(size), 0,
                          reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
    // Success is reported as 1, not as the number of bytes sent.
    if (sent < 0)
        return static_cast<int>(sent);
    return 1;
}

int UdpClient::write(const char* address, int newPort, void* data, int size) {
    // The address comes first, but a bad one still blocks the send: it clears serverIsSet, so
    // setPort cannot enable the client and send returns -1. The new destination stays in force for
    // later sends.
    setServer(address);
    setPort(newPort);
    return send(data, size);
}

int UdpClient::waitUntilReady(bool, int timeoutMs) {
    if (!enabled)
        return -1;
    // `false` waits for room to send rather than for incoming data. The unnamed bool has no
    // effect.
    return tarn::udp::waitForSocket(socket, false, timeoutMs, readySet, waitTimeout);
}
