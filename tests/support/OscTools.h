// liblo-tools as the OSC peer: oscdump receiving, oscsend sending.
#ifndef QUELL_TESTS_SUPPORT_OSC_TOOLS_H
#define QUELL_TESTS_SUPPORT_OSC_TOOLS_H

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// True when some socket holds UDP `port` on the loopback address.
inline bool udpPortTaken(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    close(fd);
    return taken;
}

// oscdump on `port`, started and listening when the constructor returns.
class OscDump {
public:
    // Under `timeout`, so that a test that dies cannot leave oscdump running.
    explicit OscDump(int port)
        : process_({"timeout", "120", "oscdump", "-L", std::to_string(port)}) {
        for (int i = 0; i < 500 && !udpPortTaken(port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The next message as oscdump prints it, without its leading time stamp
    // ("/address types values..."); empty when none came in time.
    std::string next(int timeoutMs = 5000) {
        std::string line;
        if (!process_.readLine(line, timeoutMs))
            return {};
        size_t space = line.find(' ');
        return space == std::string::npos ? line : line.substr(space + 1);
    }

private:
    ChildProcess process_;
};

// Runs oscsend to 127.0.0.1:port with the address, type string and values; its exit status.
inline int oscSend(int port, const std::vector<std::string>& message) {
    std::vector<std::string> arguments{"oscsend", "127.0.0.1", std::to_string(port)};
    arguments.insert(arguments.end(), message.begin(), message.end());
    ChildProcess process(arguments);
    return process.wait();
}

#endif
