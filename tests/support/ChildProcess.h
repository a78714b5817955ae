// A program the test starts (an OSC tool, a browser, the viewer), with its standard
// output on a pipe read line by line with a time limit. Killed when the object goes.
#ifndef QUELL_TESTS_SUPPORT_CHILD_PROCESS_H
#define QUELL_TESTS_SUPPORT_CHILD_PROCESS_H

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    // Runs argv[0] found on PATH. Standard error goes to the test's own.
    explicit ChildProcess(const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = out[0];
    }
    ~ChildProcess() {
        stop();
        if (output_ >= 0)
            close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }

    // The next line of standard output without its newline; false when none came in time.
    bool readLine(std::string& line, int timeoutMs = 5000) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                giveUp - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd waiting{output_, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(left.count())) != 1)
                return false;
            char chunk[4096];
            ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return false;
            pending_.append(chunk, static_cast<size_t>(got));
        }
    }

    // Waits for the program to end by itself; its exit status, or -1.
    int wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits up to timeoutMs for the program to end by itself; its exit status, or -1 (and
    // the program is ended) when it did not end in time or was killed.
    int waitFor(int timeoutMs) {
        for (int waited = 0; pid_ > 0 && waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        stop();
        return -1;
    }

    // Ends the program (SIGTERM, then SIGKILL after a second).
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

#endif
