/*
 * Encodes the set-up answer once in prepare, then sends those stored bytes when answerIfAsked
 * finds a mark left by ask.
 */
#include "ScopeSetupAnswer.h"

#include "OSCPacket.h"

namespace tarn::scope {

void ScopeSetupAnswer::prepare(int port, const OSCMessage& setup) {
    tarn::osc::PacketWriter writer(tarn::osc::kMaxPacketBytes);
    writer.beginBundle();
    writer.addMessage(setup);
    writer.endBundle();
    packet.assign(writer.data() ? writer.data() : "", static_cast<size_t>(writer.size()));
    client.setServer("127.0.0.1");
    client.setPort(port);
}

void ScopeSetupAnswer::ask() TARN_NONBLOCKING {
    asked.store(true, std::memory_order_release);
}

bool ScopeSetupAnswer::answerIfAsked() {
    // The mark is cleared before the send, so a failed send is not repeated until asked again.
    if (!asked.exchange(false, std::memory_order_acq_rel) || packet.empty())
        return false;
    return client.send(packet.data(), static_cast<int>(packet.size())) == 1;
}

} // namespace tarn::scope
