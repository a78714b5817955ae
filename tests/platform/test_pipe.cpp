// Message pipes: what a real-time task writes arrives at the file end in order; a full pool
// refuses a whole message at once; the file exists for the pipe's lifetime.

#include <native/pipe.h>
#include <native/task.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string pipePath(const char* name) {
    return std::string(TARN_PIPE_REGISTRY_DIR) + "/" + name;
}

// Reads from the file end until `count` bytes came or nothing more arrives for a while.
std::vector<unsigned char> readBytes(int fd, size_t count) {
    // The result can be shorter than `count` after a timeout or end of file, and longer when the
    // last chunk brings extra bytes; callers compare sizes, so either shows up as a failure.
    std::vector<unsigned char> bytes;
    while (bytes.size() < count) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0)
            break;
        unsigned char chunk[1000];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

// Input and output of writeNumberedMessages: results[m] is what the write of message m returned.
// messageBytes may be at most 1000, the size of the buffer there.
struct Writer {
    RT_PIPE* pipe;
    size_t messages;
    size_t messageBytes;
    std::vector<ssize_t> results;
};

// Has the signature of a task body, so one test starts it as a real-time task while another calls
// it directly.
void writeNumberedMessages(void* argument) {
    auto* writer = static_cast<Writer*>(argument);
    unsigned char message[1000];
    for (size_t m = 0; m < writer->messages; ++m) {
        // Byte i of message m is (m * 7 + i) modulo 256: message 2 starts 14, 15, 16 and message
        // 37 starts at 259 - 256 = 3. A lost or swapped message therefore changes the values read.
        for (size_t i = 0; i < writer->messageBytes; ++i)
            message[i] = static_cast<unsigned char>(m * 7 + i);
        writer->results.push_back(
            rt_pipe_write(writer->pipe, message, writer->messageBytes, P_NORMAL));
    }
}

TEST(PlatformPipe, BytesFromARealtimeTaskArriveAtTheFileInOrder) {
    RT_PIPE pipe;
    ASSERT_EQ(rt_pipe_create(&pipe, "hw:2,0,0", P_MINOR_AUTO, 4096), 0);
    struct stat file;
    ASSERT_EQ(stat(pipePath("hw:2,0,0").c_str(), &file), 0);
    EXPECT_TRUE(S_ISFIFO(file.st_mode));
    // On Linux, opening a FIFO for reading and writing does not wait for a peer, and the write end
    // it holds keeps reads from reporting end of file.
    int reader = open(pipePath("hw:2,0,0").c_str(), O_RDWR);
    ASSERT_GE(reader, 0);

    // 40 messages of 3 bytes are 120 bytes, far below the 4096-byte pool, so every write is
    // expected to return 3.
    Writer writer{&pipe, 40, 3, {}};
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "pipe-writer", 0, 95, T_FPU | T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(&task, writeNumberedMessages, &writer), 0);
    // The join must come before writer.results is read, since the task appends to that vector.
    ASSERT_EQ(rt_task_join(&task), 0);
    rt_task_delete(&task);

    EXPECT_EQ(writer.results, std::vector<ssize_t>(40, 3));
    std::vector<unsigned char> expected;
    for (size_t m = 0; m < 40; ++m)
        for (size_t i = 0; i < 3; ++i)
            expected.push_back(static_cast<unsigned char>(m * 7 + i));
    EXPECT_EQ(readBytes(reader, expected.size()), expected);
    close(reader);
    EXPECT_EQ(rt_pipe_delete(&pipe), 0);
    EXPECT_NE(access(pipePath("hw:2,0,0").c_str(), F_OK), 0) << "the file goes with the pipe";
}

TEST(PlatformPipe, AFullPoolRefusesWholeMessagesUntilTheReaderCatchesUp) {
    RT_PIPE pipe;
    ASSERT_EQ(rt_pipe_create(&pipe, "full", P_MINOR_AUTO, 4096), 0);
    // One byte more than the whole pool, so it is refused even while the pool is empty.
    unsigned char tooBig[4097] = {};
    EXPECT_EQ(rt_pipe_write(&pipe, tooBig, sizeof tooBig, P_NORMAL), -ENOMEM);

    // Nobody reads: the pool and the file's kernel buffer fill, then writes fail at once.
    Writer writer{&pipe, 100, 1000, {}};
    writeNumberedMessages(&writer);
    size_t accepted = 0;
    // Stops at the first refusal, so results[accepted] is that refusal's code; the assertion below
    // makes sure there is one before it is indexed.
    while (accepted < writer.results.size() && writer.results[accepted] == 1000)
        ++accepted;
    ASSERT_LT(accepted, writer.results.size());
    // Four messages take 4000 bytes, which the 4096-byte pool holds even if nothing has moved on
    // to the file yet.
    EXPECT_GE(accepted, 4u);
    EXPECT_EQ(writer.results[accepted], -ENOMEM);

    // Counts successes after the first refusal too, because space can come free again while bytes
    // move from the pool to the file.
    size_t acceptedInAll = static_cast<size_t>(
        std::count(writer.results.begin(), writer.results.end(), ssize_t{1000}));
    int reader = open(pipePath("full").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<unsigned char> arrived = readBytes(reader, acceptedInAll * 1000);
    ASSERT_EQ(arrived.size(), acceptedInAll * 1000);
    // Only whole messages went in, and those in order, even where later writes failed.
    for (size_t m = 0, n = 0; m < writer.results.size(); ++m) {
        // m counts attempts, while n moves only over bytes that arrived. If message 5 were the
        // first one refused, arrived[5000] would belong to message 6 and hold 42.
        if (writer.results[m] != 1000)
            continue;
        for (size_t i = 0; i < 1000; ++i, ++n)
            ASSERT_EQ(arrived[n], static_cast<unsigned char>(m * 7 + i)) << "message " << m;
    }
    unsigned char again[3] = {1, 2, 3};
    // With all accepted bytes read, the pool has room again and a small write succeeds.
    EXPECT_EQ(rt_pipe_write(&pipe, again, 3, P_NORMAL), 3);
    close(reader);
    rt_pipe_delete(&pipe);
}

TEST(PlatformPipe, RefusesBadArguments) {
    RT_PIPE pipe, other;
    EXPECT_EQ(rt_pipe_create(&pipe, nullptr, P_MINOR_AUTO, 0), -EINVAL);
    EXPECT_EQ(rt_pipe_create(&pipe, "", P_MINOR_AUTO, 0), -EINVAL);
    EXPECT_EQ(rt_pipe_create(&pipe, "a/b", P_MINOR_AUTO, 0), -EINVAL);
    ASSERT_EQ(rt_pipe_create(&pipe, "twice", P_MINOR_AUTO, 0), 0);
    EXPECT_EQ(rt_pipe_create(&other, "twice", 3, 0), -EEXIST);
    unsigned char byte = 0;
    // The pipe is still open here, so the refusal comes from the mode 7 and not from the handle.
    EXPECT_EQ(rt_pipe_write(&pipe, &byte, 1, 7), -EINVAL);
    EXPECT_EQ(rt_pipe_delete(&pipe), 0);
    // After the first delete, the handle is refused by a second delete and by a write.
    EXPECT_EQ(rt_pipe_delete(&pipe), -EINVAL);
    EXPECT_EQ(rt_pipe_write(&pipe, &byte, 1, P_NORMAL), -EINVAL);
}

} // namespace
