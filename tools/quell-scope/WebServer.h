// The live view: an HTTP and WebSocket server on a loopback port (civetweb). The page
// draws each frame as it arrives; its controls come back as setting and slider changes.
#ifndef QUELL_TOOLS_QUELL_SCOPE_WEB_SERVER_H
#define QUELL_TOOLS_QUELL_SCOPE_WEB_SERVER_H

#include "ScopeClient.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

struct mg_context;
struct mg_connection;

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

    // For the civetweb callbacks.
    int servePage(mg_connection* conn);
    int serveWait(mg_connection* conn);
    void opened(mg_connection* conn);
    void closed(const mg_connection* conn);
    void received(const std::string& text);
    // A WebSocket is taken from this server's own page (or from a program, which sends no
    // Origin), never from a page of another site open in the same browser.
    bool acceptsOrigin(const char* origin) const;

private:
    void broadcast(const std::string& text);
    std::string stateMessage() const;

    ScopeClient& client_;
    mg_context* context_ = nullptr;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable framesSent_;
    std::set<mg_connection*> sockets_;
    uint64_t sentFrames_ = 0;
    int64_t lastSendUs_ = 0;
};

// One frame as the page's JSON message.
std::string frameJson(const Frame& frame);

} // namespace quellscope

#endif
