/*
 * Starts a child process with its input on /dev/null and its output redirected into files of a
 * temporary directory, then polls until it exits or runs out of time. Files rather than pipes let
 * the child print any amount without blocking on a reader, and let the polling loop re-read the
 * output so far to decide when the signal is due. Both files are read into the Result before the
 * directory is removed on return.
 */
#include "Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

std::string readFile(const std::string& path) {
    return slurp(path);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

Result run(const Launch& what) {
    TempDir capture;
    const std::string outPath = capture.path("stdout"), errPath = capture.path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int closedPipe[2] = {-1, -1};
    // Close-on-exec closes the pipe's original descriptor in the child, while the copy that dup2
    // puts on descriptor 1 stays open. No stdout file is created in this case, so Result::out
    // comes back empty.
    if (what.outputToClosedPipe && pipe2(closedPipe, O_CLOEXEC) == 0) {
        close(closedPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, closedPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so the capture files are opened before the
    // directory changes.
    if (!what.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, what.workingDirectory.c_str());
    std::vector<std::string> added = what.environment;
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // ThreadSanitizer waits a second at every exit; the tests time how fast quell stops.
    const char* tsan = getenv("TSAN_OPTIONS");
    // Keeps the inherited options, since this entry replaces the inherited one below: "a=1"
    // becomes "a=1:atexit_sleep_ms=0".
    added.push_back(std::string("TSAN_OPTIONS=") + (tsan ? std::string(tsan) + ":" : "") +
                    "atexit_sleep_ms=0");
#endif
#endif
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Names are compared with their "=" included, so an added "PATH=/x" replaces "PATH=/bin"
        // but leaves "PATHS=/y" alone.
        for (const std::string& a : added)
            replaced |= entry.substr(0, entry.find('=') + 1) == a.substr(0, a.find('=') + 1);
        if (!replaced)
            envp.push_back(*e);
    }
    // These pointers refer to the strings inside `added`, which must not change from here until
    // the spawn.
    for (const std::string& e : added)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : what.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    Result result;
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        if (closedPipe[1] >= 0)
            close(closedPipe[1]);
        result.err = "cannot start " + what.args[0];
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (closedPipe[1] >= 0)
        close(closedPipe[1]);
    bool signalled = false;
    double signalAt = 0;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs. The loop ends as soon as the child is
        // reaped, so kill below cannot reach a reused pid.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (what.signal && !signalled) {
            bool due =
                what.signalWhen.empty()
                    ? elapsed() >= what.signalAfter
                    : (slurp(outPath) + slurp(errPath)).find(what.signalWhen) != std::string::npos;
            if (due) {
                kill(pid, what.signal);
                signalled = true;
                signalAt = elapsed();
            }
        }
        if (elapsed() > what.timeoutSeconds) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block; it also reaps the child and fills
            // `status` for the decoding below.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.seconds = elapsed();
    if (signalled)
        result.signalToExit = result.seconds - signalAt;
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

} // namespace e2e
