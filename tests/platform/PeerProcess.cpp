/*
 * Runs a child process with its stdin, stdout and stderr on pipes. The constructor spawns it,
 * readLine and readAll block on its output, and finish closes its input, then waits for its exit
 * status. A positive pid marks a child not yet reaped, which the destructor kills.
 */
#include "PeerProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    // Close-on-exec, so that peers running at once never hold each other's pipes open.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 lose close-on-exec, so they survive into the new program.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    std::string program = PLATFORM_PEER;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end of out or err, reads there would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input = in[1];
    output = out[0];
    errors = err[0];
}

PeerProcess::~PeerProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {input, output, errors}) {
        if (fd >= 0)
            close(fd);
    }
}

// Reads single bytes so that nothing past the newline is consumed; end of file returns what was
// gathered.
std::string PeerProcess::readLine() {
    std::string line;
    char c;
    while (read(output, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string PeerProcess::readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

int PeerProcess::finish() {
    if (input >= 0)
        close(input);
    input = -1;
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // Already reaped, so the destructor must not signal a number the system may reuse.
    pid = -1;
    // Death by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
