// A program that runs a scope with a sine on channel 0 and a square on channel 1, logging at
// 44100 frames a second in real time, for the viewer's tests. Prints "setting <name> <value>"
// whenever one of the watched settings changes. Ends on SIGTERM or SIGINT.
//
// scope_signal CONTROL_PORT CLIENT_PORT FRAME_PORT [unasked]
//
// The client's control datagrams arrive here first and go on to the scope; on the way, the
// scope's own settings code applies them to a copy whose changes are printed. With
// "unasked", requests for the set-up are taken out on the way: the scope then behaves as one
// that does not answer them.

#include "Scope.h"

#include "AuxiliaryTask.h"
#include "OSCPacket.h"
#include "OSCPattern.h"
#include "ScopeSettings.h"
#include "Tarn.h"

#include <tarn_host/registry.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kPeriod = 200; // samples per cycle of both signals
constexpr float kSineAmplitude = 0.8f;
constexpr float kSquareAmplitude = 0.5f;
constexpr int kBlock = 44; // frames per millisecond

std::atomic<bool> gEnd{false};

void onSignal(int) {
    gEnd.store(true);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Receives on `port` and forwards every datagram to the scope on `scopePort`, keeping the
// settings it carries in `settings`.
class ControlRelay {
public:
    ControlRelay(int port, int scopePort, bool dropRequests)
        : to(loopback(scopePort)), dropRequests(dropRequests) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback(port);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        format.channels = 2;
        format.sampleRate = kRate;
        thread = std::thread([this] { run(); });
    }
    ~ControlRelay() {
        thread.join();
        close(fd);
    }
    bool listening() const { return bound; }
    tarn::scope::ScopeSettings current() {
        std::lock_guard<std::mutex> hold(lock);
        return settings;
    }

private:
    void run() {
        char datagram[65536];
        while (!gEnd.load()) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, 10) != 1)
                continue;
            ssize_t size = recv(fd, datagram, sizeof datagram, 0);
            if (size < 0)
                continue;
            std::lock_guard<std::mutex> hold(lock);
            passed.clear();
            asked = false;
            tarn::osc::decodePacket(datagram, int(size), &ControlRelay::keep, this);
            if (dropRequests && asked)
                forward(passed);
            else
                sendto(fd, datagram, size_t(size), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to);
        }
    }
    static void keep(const OSCMessage& message, void* relay) {
        auto* self = static_cast<ControlRelay*>(relay);
        if (tarn::osc::patternMatchesPrefix(message.address(), "/scope-settings/"))
            tarn::scope::applySetting(self->settings, message, self->format);
        if (std::strcmp(message.address(), "/scope-setup-request") == 0)
            self->asked = true;
        else
            self->passed.push_back(message);
    }
    // The messages as one bundle to the scope.
    void forward(const std::vector<OSCMessage>& messages) {
        tarn::osc::PacketWriter writer(tarn::osc::kMaxPacketBytes);
        writer.beginBundle();
        for (const OSCMessage& m : messages)
            writer.addMessage(m);
        writer.endBundle();
        sendto(fd, writer.data(), size_t(writer.size()), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

    int fd = -1;
    bool bound = false;
    sockaddr_in to;
    bool dropRequests;
    std::vector<OSCMessage> passed; // of the datagram being relayed
    bool asked = false;
    tarn::scope::ScopeFormat format;
    std::mutex lock;
    tarn::scope::ScopeSettings settings;
    std::thread thread;
};

// A loopback UDP port free just now.
int freePort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

void logBlock(Scope& scope, long& n) TARN_NONBLOCKING {
    for (int i = 0; i < kBlock; ++i, ++n) {
        float phase = float(n % kPeriod) / float(kPeriod);
        float values[2] = {kSineAmplitude * std::sin(2.0f * 3.14159265f * phase),
                           phase < 0.5f ? kSquareAmplitude : -kSquareAmplitude};
        scope.log(values);
    }
}

} // namespace

int main(int argc, char** argv) {
    bool unasked = argc == 5 && std::strcmp(argv[4], "unasked") == 0;
    if (argc != 4 && !unasked) {
        std::fprintf(stderr, "usage: scope_signal CONTROL_PORT CLIENT_PORT FRAME_PORT [unasked]\n");
        return 2;
    }
    tarn_host_use_private_registry();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    int scopeControl = freePort();
    ControlRelay relay(std::atoi(argv[1]), scopeControl, unasked);
    if (!relay.listening()) {
        std::fprintf(stderr, "scope_signal: cannot listen on port %s\n", argv[1]);
        gEnd.store(true);
        return 1;
    }
    auto scope = std::make_unique<Scope>();
    scope->setPorts(scopeControl, std::atoi(argv[2]), std::atoi(argv[3]));
    scope->setup(2, kRate, 1);
    scope->setSlider(0, 0.0f, 1.0f, 0.01f, 0.5f, "gain");
    std::printf("ready %s\n", scope->isStarted() ? "started" : "stopped");
    std::fflush(stdout);

    float lastHoldOff = -1, lastLevel = -100;
    int lastWidth = -1, lastMode = -1;
    long n = 0;
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0; !gEnd.load(); ++tick) {
        logBlock(*scope, n);
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        if (tick % 20 != 0)
            continue;
        auto report = [](const char* name, double value) {
            std::printf("setting %s %g\n", name, value);
            std::fflush(stdout);
        };
        tarn::scope::ScopeSettings settings = relay.current();
        if (settings.holdOff != lastHoldOff)
            report("holdOff", lastHoldOff = settings.holdOff);
        if (settings.triggerLevel != lastLevel)
            report("triggerLevel", lastLevel = settings.triggerLevel);
        if (settings.frameWidth != lastWidth)
            report("frameWidth", lastWidth = settings.frameWidth);
        if (settings.plotMode != lastMode)
            report("plotMode", lastMode = settings.plotMode);
    }
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
    Tarn_stopAllAuxiliaryTasks();
    scope.reset();
    Tarn_deleteAllAuxiliaryTasks();
    return 0;
}
