// Real-time printing: texts reach their streams in order per thread, whole at any length; a
// full buffer drops and counts instead of waiting; whatever was printed is written at exit.

#include "PeerProcess.h"
#include "TestWait.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Printed {
    FILE* stream;
    std::string text;
};

// The sink runs on the printer thread; the tests read what it kept after rt_print_flush_all.
struct Capture {
    std::mutex lock;
    std::vector<Printed> texts;
    std::atomic<bool> holdSink{false};
    std::atomic<bool> inSink{false};
    std::atomic<int> sinkSpins{0};

    static void sink(FILE* stream, const char* text, size_t length, void* user) {
        auto* capture = static_cast<Capture*>(user);
        capture->inSink = true;
        while (capture->holdSink) {
        }
        for (int spin = capture->sinkSpins; spin > 0; --spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        std::lock_guard<std::mutex> hold(capture->lock);
        capture->texts.push_back({stream, std::string(text, length)});
    }
};

class PlatformPrint : public testing::Test {
protected:
    Capture capture;
    void SetUp() override { rt_print_set_sink(Capture::sink, &capture); }
    void TearDown() override {
        rt_print_flush_all();
        rt_print_set_sink(nullptr, nullptr);
    }
};

TEST_F(PlatformPrint, EachThreadsTextsArriveInOrderOnTheirStreams) {
    constexpr int kThreads = 3;
    constexpr int kLines = 300;
    std::vector<std::thread> printers;
    for (int thread = 0; thread < kThreads; ++thread) {
        printers.emplace_back([thread] {
            for (int line = 0; line < kLines; ++line) {
                if (line % 2)
                    rt_fprintf(stderr, "%d:%d\n", thread, line);
                else
                    rt_printf("%d:%d\n", thread, line);
                if (line % 50 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& printer : printers)
        printer.join();
    rt_print_flush_all();
    std::vector<int> next(kThreads, 0);
    for (const Printed& printed : capture.texts) {
        int thread, line;
        ASSERT_EQ(sscanf(printed.text.c_str(), "%d:%d\n", &thread, &line), 2);
        EXPECT_EQ(line, next[thread]++) << "thread " << thread;
        EXPECT_EQ(printed.stream, line % 2 ? stderr : stdout);
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(PlatformPrint, BuffersOfEndedThreadsPassOnWithoutLosingText) {
    capture.holdSink = true;
    rt_printf("held\n");
    ASSERT_TRUE(eventually([&] { return capture.inSink.load(); }));
    // Nothing drains meanwhile, so each new thread takes over a buffer that still holds text.
    for (int thread = 0; thread < 100; ++thread)
        std::thread([thread] { rt_printf("thread %d\n", thread); }).join();
    capture.holdSink = false;
    rt_print_flush_all();
    std::lock_guard<std::mutex> hold(capture.lock);
    ASSERT_EQ(capture.texts.size(), 101u);
    for (int thread = 0; thread < 100; ++thread)
        EXPECT_EQ(capture.texts[thread + 1].text, "thread " + std::to_string(thread) + "\n");
}

TEST_F(PlatformPrint, TextsOfAnyLengthArriveWhole) {
    const size_t lengths[] = {0, 1, 511, 512, 513, 3000, 9000};
    for (size_t length : lengths) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        EXPECT_EQ(rt_printf("%s", text.c_str()), static_cast<int>(length));
        rt_print_flush_all();
        std::lock_guard<std::mutex> hold(capture.lock);
        if (length == 0) {
            EXPECT_TRUE(capture.texts.empty() || capture.texts.back().text.empty());
            continue;
        }
        ASSERT_FALSE(capture.texts.empty());
        EXPECT_EQ(capture.texts.back().text, text) << "length " << length;
    }
}

// A printer that keeps the buffer nearly full while the drain frees room under it: a text
// placed where the free room only just grew must still go where the room is, never over texts
// not yet taken. Every text that arrives must be whole and in order; dropped ones are counted.
TEST_F(PlatformPrint, TextsStayWholeWhileTheDrainFreesRoomDuringAPrint) {
    capture.sinkSpins = 2000;
    std::atomic<bool> printing{true};
    std::thread drainer([&] {
        while (printing)
            rt_print_flush_all();
    });
    constexpr int kTexts = 20000;
    int sent = 0;
    for (int n = 0; n < kTexts; ++n) {
        int length = 24 + (n * 7919) % 3000;
        if (rt_printf("%d:%0*d\n", n, length, n) > 0)
            ++sent;
    }
    printing = false;
    drainer.join();
    rt_print_flush_all();
    std::lock_guard<std::mutex> hold(capture.lock);
    EXPECT_EQ(capture.texts.size(), static_cast<size_t>(sent));
    int previous = -1;
    for (const Printed& printed : capture.texts) {
        int n = -1;
        ASSERT_EQ(sscanf(printed.text.c_str(), "%d:", &n), 1) << printed.text.substr(0, 40);
        ASSERT_GT(n, previous);
        previous = n;
        int length = 24 + (n * 7919) % 3000;
        char expected[3100];
        snprintf(expected, sizeof expected, "%d:%0*d\n", n, length, n);
        ASSERT_EQ(printed.text, expected) << "text " << n;
    }
}

TEST_F(PlatformPrint, AFullBufferDropsLaterTextsAndCountsThem) {
    // Park the printer inside the sink so that nothing drains meanwhile.
    capture.holdSink = true;
    rt_printf("first\n");
    ASSERT_TRUE(eventually([&] { return capture.inSink.load(); }));
    unsigned long droppedBefore = rt_print_dropped_count();
    constexpr int kLines = 1000;
    std::string padding(90, '.');
    unsigned long refused = 0;
    for (int line = 0; line < kLines; ++line) {
        int result = rt_printf("%04d%s\n", line, padding.c_str());
        if (result == -ENOSPC)
            ++refused;
        else
            EXPECT_EQ(result, 95);
    }
    unsigned long dropped = rt_print_dropped_count() - droppedBefore;
    EXPECT_EQ(refused, dropped) << "each caller whose text was dropped is told so";
    capture.holdSink = false;
    rt_print_flush_all();

    std::lock_guard<std::mutex> hold(capture.lock);
    ASSERT_GE(capture.texts.size(), 1u);
    EXPECT_EQ(capture.texts[0].text, "first\n");
    size_t kept = capture.texts.size() - 1;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(kept + dropped, static_cast<size_t>(kLines));
    for (size_t line = 0; line < kept; ++line) {
        char expected[8];
        snprintf(expected, sizeof expected, "%04zu", line);
        EXPECT_EQ(capture.texts[line + 1].text.substr(0, 4), expected) << "kept the first ones";
    }
}

TEST(PlatformPrintExit, EverythingPrintedIsWrittenWhenTheProcessEnds) {
    PeerProcess peer({"print", "1000"});
    std::string output = PeerProcess::readAll(peer.output);
    EXPECT_EQ(peer.finish(), 0);
    std::string expected;
    for (int line = 0; line < 1000; ++line)
        expected += "line " + std::to_string(line) + "\n";
    EXPECT_EQ(output, expected);
}

TEST(PlatformPrintExit, TheTextsDroppedAreCountedOnceAtExit) {
    PeerProcess peer({"drops"});
    std::string output = PeerProcess::readAll(peer.output);
    std::string errors = PeerProcess::readAll(peer.errors);
    EXPECT_EQ(peer.finish(), 0);
    // The peer fills its buffer behind a held printer: "kept N" says how many texts fitted
    // out of the 1000 it printed.
    unsigned kept = 0;
    ASSERT_EQ(sscanf(output.c_str(), "kept %u", &kept), 1) << output;
    EXPECT_EQ(errors, "rt_print: " + std::to_string(1000 - kept) +
                          " texts were dropped because a print buffer was full\n");
}

// The printer thread starts with the first print; when that comes from a SCHED_FIFO thread, the
// printer still runs with normal scheduling, since it makes blocking writes.
TEST(PlatformPrintPeer, ThePrinterRunsWithNormalSchedulingAfterAFifoThreadPrintedFirst) {
    PeerProcess peer({"printerpolicy"});
    std::string output = PeerProcess::readAll(peer.output);
    EXPECT_EQ(peer.finish(), 0);
    if (output == "no fifo\n")
        GTEST_SKIP() << "SCHED_FIFO is not permitted here";
    EXPECT_EQ(output, "first print from fifo\nprinter normal\n");
}

TEST(PlatformPrintPeer, ALongTextThatFillsTheBufferKeepsTheOrderAcrossThreads) {
    PeerProcess peer({"fullring"});
    std::string output = PeerProcess::readAll(peer.output);
    EXPECT_EQ(peer.finish(), 0);
    EXPECT_EQ(output, "yx\n");
}

} // namespace
