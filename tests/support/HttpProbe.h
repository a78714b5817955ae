// A test's own requests to a server on loopback, one connection each: the status line of
// the answer, and a WebSocket upgrade with the Origin a browser would send, with the origins
// a page's own server takes and refuses.
#ifndef QUELL_TESTS_SUPPORT_HTTP_PROBE_H
#define QUELL_TESTS_SUPPORT_HTTP_PROBE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

// A TCP connection to 127.0.0.1:port; -1 when it is refused.
inline int connectTcp(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The status line of the answer to `request` on 127.0.0.1:port, read for `seconds` at most
// (empty when none came; "no connection" when it is refused).
inline std::string answerStatus(int port, const std::string& request, int seconds) {
    int fd = connectTcp(port);
    if (fd < 0)
        return "no connection";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    char chunk[512];
    ssize_t got;
    while (reply.find("\r\n") == std::string::npos && (got = recv(fd, chunk, sizeof chunk, 0)) > 0)
        reply.append(chunk, size_t(got));
    close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

// The status line of a WebSocket upgrade to "/ws" on 127.0.0.1:port, with `origin` (none
// when empty) as the browser would send it.
inline std::string upgradeStatus(int port, const std::string& origin, int seconds) {
    std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty())
        request += "Origin: " + origin + "\r\n";
    return answerStatus(port, request + "\r\n", seconds);
}

struct OriginCase {
    std::string origin; // none when empty
    bool accepted;
};
// The origins a server of a page on 127.0.0.1:port takes: its own page's, and a program's.
inline std::vector<OriginCase> originCases(int port) {
    const std::string own = std::to_string(port);
    return {
        {"", true}, // a program, not a browser
        {"http://127.0.0.1:" + own, true},
        {"http://localhost:" + own, true},
        {"http://evil.example", false},
        {"http://127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1), false},
        {"null", false},
    };
}

#endif
