// The batch listener: it takes exactly the frames asked for, however many arrive at once,
// and keeps the last one taken for the picture.

#include "Batch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using quellscope::BatchListener;
using quellscope::Frame;

TEST(BatchListener, TakesTheWantedFramesAndNoneAfterThem) {
    struct Case {
        long wanted;
        bool text;
        std::string printed;
        bool done;
        long count;
    } cases[] = {
        {2, true, "# frame 1 channels 1 points 1\n1\n\n# frame 2 channels 1 points 1\n2\n\n", true,
         2},
        {0, false, "", false, 5}, // no limit: every frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* text = open_memstream(&buffer, &size);
        BatchListener listener(c.wanted, c.text ? text : nullptr);
        // Frames 1 to 5 arrive at once, one point each, the frame's number its value.
        for (uint64_t n = 1; n <= 5; ++n) {
            Frame frame;
            frame.number = n;
            frame.points = 1;
            frame.values = {float(n)};
            listener.onFrame(frame);
        }
        std::fclose(text);
        EXPECT_EQ(std::string(buffer, size), c.printed);
        std::free(buffer);
        EXPECT_EQ(listener.done(), c.done);
        EXPECT_EQ(listener.count, c.count);
        EXPECT_EQ(listener.last.number, uint64_t(c.count));
    }
}

// A text stream that fails (here /dev/full, whose writes fail as a full disk's do) ends the
// batch, which does not wait for frames it could not print.
TEST(BatchListener, AFailedTextStreamEndsTheBatch) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    BatchListener listener(0, full);
    EXPECT_FALSE(listener.done());
    Frame frame;
    frame.number = 1;
    frame.points = 1;
    frame.values = {0.5f};
    listener.onFrame(frame);
    EXPECT_TRUE(listener.failed());
    EXPECT_EQ(listener.writeError(), ENOSPC);
    EXPECT_TRUE(listener.done());
    std::fclose(full);
}

// The picture is gnuplot's, written whole through the output writer: a device that cannot
// take it (/dev/full fails as a full disk does) is a failure, not a picture cut short.
TEST(BatchPicture, IsWrittenWholeOrNotAtAll) {
    Frame frame;
    frame.channels = 1;
    frame.points = 2;
    frame.values = {0.0f, 0.5f};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(quellscope::writeFramePng(frame, "/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quell-scope: cannot write '/dev/full': No space left on device\n");
    const std::string path = testing::TempDir() + "batch-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(quellscope::writeFramePng(frame, path));
    std::ifstream picture(path, std::ios::binary);
    std::string signature(8, '\0');
    picture.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    std::remove(path.c_str());
}

} // namespace
