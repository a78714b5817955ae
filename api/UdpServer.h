/* UDP server: receives datagrams on one local IPv4 port.
 *
 * The endpoint is enabled while its socket is bound; `waitUntilReady` and `read` refuse to
 * work otherwise. `read` never blocks: it polls first. The local address is all interfaces
 * unless one was given to `init`. Results are integers; nothing here throws.
 */
#ifndef QUELL_API_UDP_SERVER_H
#define QUELL_API_UDP_SERVER_H

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/time.h>

class UdpServer {
public:
    /* Opens the socket; not bound. */
    UdpServer();
    /* Opens the socket and binds it to `port` on all interfaces when port >= 1. */
    explicit UdpServer(int port);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    /* Closes the current socket, opens a new one and binds it to `port` (when >= 1) on all
     * interfaces, or on `localAddress` (dotted quad) when given. Returns 1 bound, 0 not. */
    int init(int port);
    int init(int port, const char* localAddress);
    /* Binds the existing socket: 1 bound, 0 otherwise (port below 1, or bind failed). */
    int bindToPort(int port);
    /* Closes the socket ("Error while closing socket, errno: %d\n" on standard output when
     * that fails, as it does when the endpoint already holds none); the endpoint then holds
     * none and is disabled. Returns 0. */
    int close();
    /* Discards waiting datagrams and prints "socket emptied with %d reads\n". With a limit
     * of 0 or below, reads until none is left; with a positive limit, one read. */
    int empty();
    int empty(int limit);
    /* Waits until a datagram is waiting: 1 one waits, 0 time-out, -1 not enabled or select
     * failed. A negative time-out waits without limit and returns select's result. The
     * boolean is not used. */
    int waitUntilReady(bool readyForReading, int timeoutMs);
    /* Never blocks: 0 when nothing waits, else the bytes of one datagram stored (at most
     * maxBytes; the rest of a longer datagram is lost), -1 not enabled or a failed call. */
    int read(void* dest, int maxBytes, bool blocking);

    int getPort() const { return port; }
    bool isEnabled() const { return enabled != 0; }

private:
    void prepare(in_addr_t address);
    void openAndBind(int port, in_addr_t address);
    int closeSocket();

    int port;
    int enabled;
    int socket;
    struct sockaddr_in localAddress;
    struct timeval waitTimeout;
    struct timeval readTimeout;
    fd_set readySet;
};

#endif
