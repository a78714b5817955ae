// The live view: an HTTP and WebSocket server on a loopback port (civetweb). The page
// draws each frame as it arrives; its controls come back as setting and slider changes.
#ifndef QUELL_TOOLS_QUELL_SCOPE_WEB_SERVER_H
#define QUELL_TOOLS_QUELL_SCOPE_WEB_SERVER_H

#include "PageServer.h"
#include "ScopeClient.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace quellscope {

class WebServer : public ScopeClient::Listener {
public:
    explicit WebServer(ScopeClient& client);
    ~WebServer() override;
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Serves on 127.0.0.1:port; false with a message on standard error.
    bool start(int port);

    void onSetup(int channels, float rate, int sliders) override;
    void onSlider(const Slider& slider) override;
    void onFrame(const Frame& frame) override;

private:
    void waitForFrames(const char* query);
    void received(const std::string& text);
    std::string stateMessage() const;

    ScopeClient& client_;
    std::mutex mutex_;
    std::condition_variable framesSent_;
    uint64_t sentFrames_ = 0;
    int64_t lastSendUs_ = 0;
    // Last: stopped first, while what its hooks use is still there.
    tarn::PageServer server_;
};

// One frame as the page's JSON message.
std::string frameJson(const Frame& frame);

} // namespace quellscope

#endif
