/* UDP client: sends datagrams to one IPv4 address and port.
 *
 * The endpoint counts as enabled once both a destination port and a destination address
 * have been given; `send` and `waitUntilReady` refuse to work before. Results are integers:
 * 1 success, -1 (or the negative `sendto` result) failure. Nothing here throws. One task
 * uses an endpoint at a time: the descriptor set and time-out are members.
 */
#ifndef QUELL_API_UDP_CLIENT_H
#define QUELL_API_UDP_CLIENT_H

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/time.h>

class UdpClient {
public:
    /* Opens the socket and allows broadcast; no destination yet. */
    UdpClient();
    /* Opens the socket and sets the destination; enabled when the socket opened and the
     * address parsed. */
    UdpClient(int port, const char* address);
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    /* Sets SO_BROADCAST; returns the setsockopt result (0 success, negative failure). */
    int setSocketBroadcast(int broadcast);
    /* Sets the destination port; enables the endpoint when an address is set too. */
    void setPort(int port);
    /* Sets the destination address from dotted-quad text. Returns 1 when it parsed. A text
     * that does not parse returns 0 and leaves the endpoint without an address (disabled),
     * so that nothing goes to a stale destination. */
    int setServer(const char* address);
    /* Sends `size` bytes as one datagram: 1 sent, -1 not enabled, the negative sendto result
     * on failure. Never blocks on a UDP socket beyond the kernel's own copy. */
    int send(void* data, int size);
    /* setServer(address), setPort(port), then send. */
    int write(const char* address, int port, void* data, int size);
    /* Waits until the socket can take a datagram: 1 ready, 0 time-out, -1 not enabled or
     * select failed. A negative time-out waits without limit and returns select's result.
     * The boolean is not used. */
    int waitUntilReady(bool readyForReading, int timeoutMs);

private:
    int port;
    int enabled;
    int socket;
    struct timeval waitTimeout;
    fd_set readySet;
    bool portIsSet;
    bool serverIsSet;
    struct sockaddr_in destination;
};

#endif
