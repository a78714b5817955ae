// The page server beside what its two programs' tests show: a port already served is
// refused, and every open page is sent its first text before anything else sent to the
// pages, while only a page's text messages reach the program.

#include "FreeTcpPort.h"
#include "PageServer.h"
#include "TestWait.h"

#include <civetweb.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(PageServer, RefusesAPortThatIsServedAlready) {
    const int port = freeTcpPort();
    tarn::PageServer first("", {}), second("", {});
    std::string error;
    ASSERT_TRUE(first.start(port, error)) << error;
    EXPECT_FALSE(second.start(port, error));
    EXPECT_EQ(error, "cannot serve on 127.0.0.1:" + std::to_string(port));
}

// A page's end of the WebSocket (civetweb's client): the text messages it has been sent.
struct Page {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;
    mg_connection* conn = nullptr;

    explicit Page(int port) {
        char error[256] = "";
        conn = mg_connect_websocket_client("127.0.0.1", port, 0, error, sizeof error, "/ws",
                                           nullptr, onData, nullptr, this);
        EXPECT_NE(conn, nullptr) << error;
    }
    ~Page() {
        if (conn)
            mg_close_connection(conn);
    }
    static int onData(mg_connection*, int flags, char* data, size_t length, void* self) {
        Page& page = *static_cast<Page*>(self);
        if ((flags & 0x0f) == MG_WEBSOCKET_OPCODE_TEXT) {
            std::lock_guard lock(page.mutex);
            page.texts.emplace_back(data, length);
            page.arrived.notify_all();
        }
        return 1;
    }
    // The messages once `count` have come (a minute at most).
    std::vector<std::string> after(size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::minutes(1), [&] { return texts.size() >= count; });
        return texts;
    }
    void send(int opcode, const std::string& text) {
        mg_websocket_client_write(conn, opcode, text.data(), text.size());
    }
};

TEST(PageServer, EveryOpenPageIsSentItsFirstTextFirstAndOnlyTextReachesTheProgram) {
    std::mutex mutex;
    std::vector<std::string> received;
    int opened = 0;
    tarn::PageServer server("<p>page</p>", {.wait = [](const char*) {},
                                            .opened =
                                                [&] {
                                                    std::lock_guard lock(mutex);
                                                    return "first " + std::to_string(++opened);
                                                },
                                            .received =
                                                [&](const std::string& text) {
                                                    std::lock_guard lock(mutex);
                                                    received.push_back(text);
                                                }});
    const int port = freeTcpPort();
    std::string error;
    ASSERT_TRUE(server.start(port, error)) << error;
    EXPECT_FALSE(server.hasPages());
    {
        Page one(port);
        EXPECT_EQ(one.after(1), std::vector<std::string>{"first 1"});
        Page two(port);
        EXPECT_EQ(two.after(1), std::vector<std::string>{"first 2"});
        server.sendToPages("to all");
        EXPECT_EQ(one.after(2), (std::vector<std::string>{"first 1", "to all"}));
        EXPECT_EQ(two.after(2), (std::vector<std::string>{"first 2", "to all"}));

        one.send(MG_WEBSOCKET_OPCODE_BINARY, "binary");
        one.send(MG_WEBSOCKET_OPCODE_TEXT, "text");
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return !received.empty();
        }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(received, std::vector<std::string>{"text"});
    }
    // Closed pages are sent nothing more.
    EXPECT_TRUE(eventually([&] { return !server.hasPages(); }));
}

} // namespace
