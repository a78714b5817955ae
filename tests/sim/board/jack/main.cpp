// The JACK tests run in a mount namespace of their own with a fresh tmpfs on /dev/shm, where
// JACK keeps its server registry, shared memory, semaphores and sockets. The registry holds
// eight servers and frees a dead server's slot only when a server of the same name starts, so
// servers of other runs (a run killed mid-test, a concurrent build's tests) would otherwise
// fill it for every later run on the machine. The servers, the recorder and quell are all
// started from this process and so share its namespace; when it ends the tmpfs goes with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One write, as the kernel wants for the namespace's id maps.
bool writeProcFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// As root a mount namespace is enough; otherwise a user namespace in which this user is root
// permits the mount (where the kernel allows unprivileged user namespaces).
bool enterMountNamespace() {
    if (unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Must run before any thread starts: unsharing the mount namespace needs an unshared process.
void usePrivateSharedMemory() {
    if (!enterMountNamespace()) {
        std::fprintf(stderr, "test_jack: no private /dev/shm (%s); using the machine's\n",
                     std::strerror(errno));
        return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("test_jack", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        std::fprintf(stderr, "test_jack: could not mount a private /dev/shm (%s)\n",
                     std::strerror(errno));
}

} // namespace

int main(int argc, char** argv) {
    usePrivateSharedMemory();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
