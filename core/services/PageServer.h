/* One page served to a browser on a loopback port (civetweb): "/" is the page, "/wait" an
 * image answered once the program's wait hook returns (so that a headless browser's load
 * event, and what it dumps or shoots, come after what the page waits for), and "/ws" the
 * page's WebSocket, taken only from the page's own origin (or from a program, which sends no
 * Origin), never from a page of another site open in the same browser.
 *
 * Every connection holds one of civetweb's 64 worker threads while it waits for its request,
 * and every open page one for its WebSocket; a connection that sends no request within a
 * second is closed and none is kept alive after its answer, so idle connections delay a
 * request by a few seconds at most, never stop it.
 *
 * Threads: start and stop on one thread; the hooks run on civetweb's, several at once;
 * `sendToPages` and `hasPages` on any. */
#ifndef QUELL_CORE_SERVICES_PAGE_SERVER_H
#define QUELL_CORE_SERVICES_PAGE_SERVER_H

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>

struct mg_context;
struct mg_connection;

namespace tarn {

class PageServer {
public:
    struct Hooks {
        /* A "/wait" request, its query string (nullptr when none): returns when it may be
         * answered. */
        std::function<void(const char* query)> wait;
        /* A page's WebSocket is open: the text sent to it first, before any other. */
        std::function<std::string()> opened;
        /* A text message from a page. */
        std::function<void(const std::string& text)> received;
    };

    /* `page`: the HTML served at "/", kept by the caller for the server's life. */
    PageServer(const char* page, Hooks hooks);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    /* Serves on 127.0.0.1:port; false with `error` set when it cannot. */
    bool start(int port, std::string& error);
    /* Closes the pages' sockets and stops serving, once every request has been answered;
     * safe to repeat. */
    void stop();

    /* `text` to every open page. */
    void sendToPages(const std::string& text);
    /* Whether any page has its WebSocket open. */
    bool hasPages();

    /* Variable `name` of a query string, decoded into `value` (`size` bytes) as civetweb
     * does; `value` is left as it is when there is no query. */
    static void queryValue(const char* query, const char* name, char* value, size_t size);

private:
    static PageServer& of(const mg_connection* conn);
    static int servePage(mg_connection* conn, void*);
    static int serveWait(mg_connection* conn, void*);
    static int acceptSocket(const mg_connection* conn, void*);
    static void socketReady(mg_connection* conn, void*);
    static int socketData(mg_connection* conn, int flags, char* data, size_t length, void*);
    static void socketClosed(const mg_connection* conn, void*);
    bool acceptsOrigin(const char* origin) const;

    const char* const page_;
    const Hooks hooks_;
    mg_context* context_ = nullptr;
    int port_ = 0;
    std::mutex mutex_; // the sockets; held while writing to them
    std::set<mg_connection*> sockets_;
};

} // namespace tarn

#endif
