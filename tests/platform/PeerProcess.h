// Starts the helper program as a child process with pipes on its standard streams.
#ifndef QUELL_TESTS_PLATFORM_PEER_PROCESS_H
#define QUELL_TESTS_PLATFORM_PEER_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

struct PeerProcess {
    pid_t pid = -1;
    int input = -1;  // the child's standard input
    int output = -1; // the child's standard output
    int errors = -1; // the child's standard error

    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();

    // Reads one line of standard output (without its newline).
    std::string readLine();
    // Reads standard output or standard error to its end.
    static std::string readAll(int fd);
    // Closes standard input and waits; returns the exit status, or -1.
    int finish();
};

#endif
