/*
 * Runs a civetweb server whose static callbacks find their PageServer through the context's user
 * data. Plain requests are answered with the page, or with a small image once the wait hook
 * returns. A WebSocket passes the origin check, gets the opened hook's text and joins the set that
 * sendToPages writes to, until its close callback removes it. Worker threads and callers share
 * that set under one mutex.
 */
#include "PageServer.h"

#include <civetweb.h>

#include <cstring>

namespace tarn {

PageServer::PageServer(const char* page, Hooks hooks) : page_(page), hooks_(std::move(hooks)) {}

PageServer::~PageServer() {
    stop();
}

bool PageServer::start(int port, std::string& error) {
    // Set before the workers start, because acceptsOrigin reads it on their threads.
    port_ = port;
    mg_init_library(MG_FEATURES_WEBSOCKET);
    const std::string ports = "127.0.0.1:" + std::to_string(port);
    // clang-format off: one option's name and value a line
    const char* options[] = {"listening_ports", ports.c_str(),
                             "num_threads", "64",
                             "request_timeout_ms", "1000",
                             "enable_keep_alive", "no",
                             nullptr};
    // clang-format on
    mg_callbacks callbacks{};
    // A non-zero result tells civetweb that the message has been dealt with, so it writes no log
    // of its own.
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; }; // quiet
    context_ = mg_start(&callbacks, this, options);
    if (!context_) {
        error = "cannot serve on " + ports;
        return false;
    }
    // The '$' ties the pattern to the end of the URI, so "/" does not also take longer paths.
    mg_set_request_handler(context_, "/$", servePage, nullptr);
    mg_set_request_handler(context_, "/wait$", serveWait, nullptr);
    mg_set_websocket_handler(context_, "/ws", acceptSocket, socketReady, socketData, socketClosed,
                             nullptr);
    return true;
}

void PageServer::stop() {
    if (context_) {
        // mg_stop waits for the worker threads, and socketClosed locks mutex_ on them. So stop
        // must not be called with that mutex held, nor from a hook.
        mg_stop(context_);
        context_ = nullptr;
    }
}

void PageServer::sendToPages(const std::string& text) {
    // Held across the writes so that socketClosed has to wait, and no connection in the set goes
    // away in the middle of one.
    std::lock_guard lock(mutex_);
    for (mg_connection* conn : sockets_)
        mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

bool PageServer::hasPages() {
    std::lock_guard lock(mutex_);
    return !sockets_.empty();
}

void PageServer::queryValue(const char* query, const char* name, char* value, size_t size) {
    if (query)
        mg_get_var(query, std::strlen(query), name, value, size);
}

bool PageServer::acceptsOrigin(const char* origin) const {
    if (origin == nullptr)
        return true;
    const std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

PageServer& PageServer::of(const mg_connection* conn) {
    return *static_cast<PageServer*>(mg_get_user_data(mg_get_context(conn)));
}

int PageServer::servePage(mg_connection* conn, void*) {
    const char* page = of(conn).page_;
    const size_t length = std::strlen(page);
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Cache-Control: no-store\r\nContent-Length: %zu\r\n\r\n",
              length);
    mg_write(conn, page, length);
    return 200;
}

int PageServer::serveWait(mg_connection* conn, void*) {
    // Blocks this worker thread until the hook returns; nothing is sent before that.
    of(conn).hooks_.wait(mg_get_request_info(conn)->query_string);
    // A 1x1 transparent GIF.
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0,    0x80, 0, 0,    0, 0,
        0,    0xff, 0xff, 0xff, 0x21, 0xf9, 4, 1, 0, 0,    0,    0, 0x2c, 0, 0,
        0,    0,    1,    0,    1,    0,    0, 2, 2, 0x44, 1,    0, 0x3b};
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nCache-Control: no-store\r\n"
              "Content-Length: %zu\r\n\r\n",
              sizeof gif);
    mg_write(conn, gif, sizeof gif);
    return 200;
}

int PageServer::acceptSocket(const mg_connection* conn, void*) {
    // For civetweb, 0 accepts the handshake and any other value refuses it.
    return of(conn).acceptsOrigin(mg_get_header(conn, "Origin")) ? 0 : 1;
}

void PageServer::socketReady(mg_connection* conn, void*) {
    PageServer& server = of(conn);
    // Called before locking, so the hook itself may use hasPages or sendToPages; the mutex is not
    // recursive.
    const std::string first = server.hooks_.opened();
    std::lock_guard lock(server.mutex_);
    // Joining the set and sending the first text under one lock keeps a concurrent sendToPages
    // from getting in ahead of it.
    server.sockets_.insert(conn);
    mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, first.data(), first.size());
}

int PageServer::socketData(mg_connection* conn, int flags, char* data, size_t length, void*) {
    // The low four bits hold the opcode and the top bit marks a final frame: 0x81 gives 1, text.
    const int opcode = flags & 0x0f;
    // Returning 0 makes civetweb close the connection; 1 keeps it open, also for opcodes that are
    // ignored here.
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT)
        of(conn).hooks_.received(std::string(data, length));
    return 1;
}

void PageServer::socketClosed(const mg_connection* conn, void*) {
    PageServer& server = of(conn);
    std::lock_guard lock(server.mutex_);
    // The cast only fits the set's key type. Erasing a connection that never joined does nothing.
    server.sockets_.erase(const_cast<mg_connection*>(conn));
}

} // namespace tarn
