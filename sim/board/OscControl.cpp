/*
 * Receives OSC datagrams on a thread of its own and turns their messages into control changes for
 * the board. Each datagram is decoded with a callback that translates a message, then either
 * pushes the change into the control source or counts it as ignored. The main thread shares only
 * atomics with the loop: a stop flag, polled between waits, and the counters.
 */
#include "board/OscControl.h"

#include "OSCPacket.h"
#include "UdpServer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace sim {

namespace {

constexpr int kWaitMs = 50; // how often the thread looks for the stop request
constexpr int kMaxDatagram = 65536;

// Bounds are inclusive. Callers test hasTypes first, so the argument is known to be an int32 here.
bool intIn(const OSCMessage& m, int index, int32_t low, int32_t high) {
    const int32_t v = m.int32Arg(index);
    return v >= low && v <= high;
}

} // namespace

bool controlFromOsc(const OSCMessage& m, ControlEvent& change) {
    change = ControlEvent{};
    const char* address = m.address();
    if (std::strcmp(address, "/board/analog") == 0 && m.hasTypes("if") && intIn(m, 0, 0, 7)) {
        const float value = m.floatArg(1);
        if (!(value >= 0.0f && value <= 1.0f)) // NaN too
            return false;
        change.kind = ControlKind::analog;
        change.channel = uint8_t(m.int32Arg(0));
        change.value = double(value);
        return true;
    }
    if (std::strcmp(address, "/board/button") == 0 && m.hasTypes("i") && intIn(m, 0, 0, 1)) {
        change.kind = ControlKind::button;
        change.value = m.int32Arg(0);
        return true;
    }
    if (std::strcmp(address, "/board/digital") == 0 && m.hasTypes("ii") && intIn(m, 0, 0, 15) &&
        intIn(m, 1, 0, 1)) {
        change.kind = ControlKind::digital;
        change.channel = uint8_t(m.int32Arg(0));
        change.value = m.int32Arg(1);
        return true;
    }
    // Always three bytes, without a check that they form a message: 144 69 100 becomes 90 45 64 in
    // hexadecimal.
    if (std::strcmp(address, "/board/midi") == 0 && m.hasTypes("iii") && intIn(m, 0, 0, 255) &&
        intIn(m, 1, 0, 255) && intIn(m, 2, 0, 255)) {
        change.kind = ControlKind::midi;
        change.size = 3;
        for (int i = 0; i < 3; ++i)
            change.bytes[i] = uint8_t(m.int32Arg(i));
        return true;
    }
    return false;
}

bool OscControl::start(const std::string& address, int port, std::string& error) {
    // Shared with the thread's lambda, which keeps the server alive after start returns.
    auto server = std::make_shared<UdpServer>();
    if (port < 1 || port > 65535 || server->init(port, address.c_str()) != 1) {
        error = "cannot listen on " + address + " port " + std::to_string(port);
        return false;
    }
    stopping_.store(false);
    // Assigning to a thread that is still joinable terminates the program, so stop() must come
    // before another start.
    thread_ = std::thread([this, server] {
        std::vector<char> datagram(kMaxDatagram);
        while (!stopping_.load()) {
            // The timeout bounds how long an idle loop takes to notice the stop request.
            if (server->waitUntilReady(true, kWaitMs) != 1)
                continue;
            const int size = server->read(datagram.data(), kMaxDatagram, false);
            if (size <= 0)
                continue;
            const tarn::osc::DecodeResult r =
                tarn::osc::decodePacket(datagram.data(), size, &OscControl::take, this);
            // An invalid packet counts as one; a valid one adds its number of oversized messages.
            if (!r.valid || r.oversized > 0)
                ignored_.fetch_add(r.valid ? uint64_t(r.oversized) : 1, std::memory_order_relaxed);
        }
    });
    return true;
}

// Static so it can serve as a plain callback; `self` is the OscControl given to decodePacket.
void OscControl::take(const OSCMessage& message, void* self) {
    auto* control = static_cast<OscControl*>(self);
    ControlEvent change;
    if (!controlFromOsc(message, change)) {
        control->ignored_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    control->source_.push(change);
    control->taken_.fetch_add(1, std::memory_order_relaxed);
}

void OscControl::stop() {
    // Set before the join, which would otherwise wait on a loop that never ends.
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
}

} // namespace sim
