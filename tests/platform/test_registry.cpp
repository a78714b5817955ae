// The registry across processes: a named task of a live process is found by another process,
// and a process that has ended, however it ended, leaves nothing behind.

#include "PeerProcess.h"

#include <native/task.h>
#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test has a registry of its own, so that parallel test processes never meet.
class PlatformRegistry : public testing::Test {
protected:
    std::string directory;
    void SetUp() override {
        const char* privateDirectory = tarn_host_use_private_registry();
        // A fatal failure here also skips the test body, and it comes before a null pointer could
        // be turned into a string.
        ASSERT_NE(privateDirectory, nullptr);
        directory = privateDirectory;
    }
    // The peer exits with the negated bind result, so 0 means found and a failure arrives as a
    // positive errno value. The peer has ended by the time this returns.
    int bindFromAnotherProcess(const char* name) {
        PeerProcess binder({"bind", directory, name});
        return binder.finish();
    }
};

TEST_F(PlatformRegistry, BindFindsTheAudioTaskOfALiveProcessOnly) {
    PeerProcess holder({"hold", directory, "tarn-audio"});
    // The peer prints "ready" only after its task exists; without this wait the binds below could
    // run before the name is registered.
    ASSERT_EQ(holder.readLine(), "ready");
    EXPECT_EQ(bindFromAnotherProcess("tarn-audio"), 0);
    RT_TASK bound;
    EXPECT_EQ(rt_task_bind(&bound, "tarn-audio", TM_NONBLOCK), 0);
    EXPECT_EQ(bound.remote, 1);
    EXPECT_EQ(rt_task_unbind(&bound), 0);
    EXPECT_EQ(bindFromAnotherProcess("tarn-other"), EWOULDBLOCK);

    // Closing the peer's standard input ends its read loop, and finish also waits for the exit, so
    // the binds that follow look for a process that is gone.
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_EQ(bindFromAnotherProcess("tarn-audio"), EWOULDBLOCK);
    EXPECT_EQ(rt_task_bind(&bound, "tarn-audio", TM_NONBLOCK), -EWOULDBLOCK);
}

TEST_F(PlatformRegistry, AKilledProcessNeverBlocksANewOne) {
    PeerProcess holder({"hold", directory, "tarn-audio"});
    ASSERT_EQ(holder.readLine(), "ready");
    // SIGKILL cannot be handled, so the holder gets no chance to take its name out of the
    // registry.
    kill(holder.pid, SIGKILL);
    waitpid(holder.pid, nullptr, 0);
    // The child has been waited for and its number may be reused, so the object must no longer
    // refer to it.
    holder.pid = -1;

    RT_TASK bound;
    EXPECT_EQ(rt_task_bind(&bound, "tarn-audio", TM_NONBLOCK), -EWOULDBLOCK);
    RT_TASK audio;
    ASSERT_EQ(rt_task_create(&audio, "tarn-audio", 0, 95, T_FPU | T_JOINABLE), 0);
    EXPECT_EQ(bindFromAnotherProcess("tarn-audio"), 0) << "this process holds it now";
    EXPECT_EQ(rt_task_delete(&audio), 0);
    EXPECT_EQ(bindFromAnotherProcess("tarn-audio"), EWOULDBLOCK);
}

TEST_F(PlatformRegistry, NamesWithPathCharactersStayInsideTheRegistry) {
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "../a/b.c", 0, 10, 0), 0);
    EXPECT_EQ(bindFromAnotherProcess("../a/b.c"), 0);
    // The shorter name must not match, which shows that a name is neither cut at its dot nor found
    // by a prefix.
    EXPECT_EQ(bindFromAnotherProcess("../a/b"), EWOULDBLOCK);
    rt_task_delete(&task);
}

TEST(PlatformPrivateRegistry, IsRemovedWhenTheProcessExits) {
    PeerProcess peer({"private"});
    std::string directory = peer.readLine();
    EXPECT_EQ(peer.finish(), 0);
    // rfind with position 0 matches only at the start, so this is a prefix test. It must be fatal:
    // with an empty line, access would fail too and the last check would pass without proving
    // anything.
    ASSERT_EQ(directory.rfind("/tmp/tarn-private-", 0), 0u) << directory;
    EXPECT_NE(access(directory.c_str(), F_OK), 0);
}

TEST(PlatformScheduling, FallsBackToNormalSchedulingWithOneMessage) {
    PeerProcess peer({"nofifo"});
    // Reads to the end of each stream, so a second copy of the message, from the second task,
    // would show up in the comparison.
    std::string output = PeerProcess::readAll(peer.output);
    std::string errors = PeerProcess::readAll(peer.errors);
    EXPECT_EQ(peer.finish(), 0);
    EXPECT_EQ(output, "policy normal\npolicy normal\n");
    EXPECT_EQ(errors, "Real-time scheduling (SCHED_FIFO) is not permitted here: tasks run with "
                      "normal scheduling\n");
}

} // namespace

// Without TARN_HOST_REGISTRY every process is a board of its own; with it, the processes given
// the same directory share one board and the second finds the first.
TEST(PlatformDefaultRegistry, IsAProcesssOwnUnlessTheEnvironmentNamesOne) {
    unsetenv(TARN_HOST_REGISTRY_VARIABLE);
    {
        // Both peers hold their task until their input closes, so they overlap; on a common
        // registry one of them would print "taken" instead of a path.
        PeerProcess first({"board"}), second({"board"});
        std::string a = first.readLine(), b = second.readLine();
        EXPECT_EQ(a.rfind("/tmp/tarn-private-", 0), 0u) << a;
        EXPECT_EQ(b.rfind("/tmp/tarn-private-", 0), 0u) << b;
        EXPECT_NE(a, b);
        EXPECT_EQ(first.finish(), 0);
        EXPECT_EQ(second.finish(), 0);
        EXPECT_NE(access(a.c_str(), F_OK), 0) << "left behind";
    }
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char shared[] = "/tmp/tarn-shared-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    setenv(TARN_HOST_REGISTRY_VARIABLE, shared, 1);
    PeerProcess first({"board"});
    // Reading this line before starting the second peer makes sure that the first already holds
    // the name.
    EXPECT_EQ(first.readLine(), shared);
    PeerProcess second({"board"});
    EXPECT_EQ(second.readLine(), "taken");
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first.finish(), 0);
    // The environment belongs to the whole test process, so the variable must not stay set for
    // tests that run later.
    unsetenv(TARN_HOST_REGISTRY_VARIABLE);
    std::filesystem::remove_all(shared);
}
