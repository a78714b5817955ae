#include "ScopeSender.h"

namespace tarn::scope {

void ScopeSender::setup(int port) {
    client.setServer("127.0.0.1");
    client.setPort(port);
}

void ScopeSender::sendFinished(ScopeCapture& capture) {
    std::span<const float> frame = capture.finishedFrame();
    if (frame.empty())
        return;
    // The client only reads the bytes; its interface is older than const.
    client.send(const_cast<float*>(frame.data()), static_cast<int>(frame.size_bytes()));
    capture.frameSent();
}

} // namespace tarn::scope
