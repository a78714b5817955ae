#include "JackServer.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {
void silent(const char*) {}
} // namespace

std::string unusedJackServerName() {
    static std::atomic<unsigned> count{0};
    return "quell-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

JackServer::JackServer(unsigned rate, unsigned period) : name_(unusedJackServerName()) {
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    // Synchronous: every client runs in every cycle (a late one makes the whole cycle late),
    // so all clients see the same frame times, and a time JACK skips is skipped for all.
    std::vector<std::string> args = {"jackd",
                                     "--no-realtime",
                                     "--sync",
                                     "-n",
                                     name_,
                                     "-d",
                                     "dummy",
                                     "-r",
                                     std::to_string(rate),
                                     "-p",
                                     std::to_string(period)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server ends with the test process, however that ends.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // Told to stop while a client leaves, jackd writes to the client's closed socket: a
        // SIGPIPE would end it before it unregisters, so it takes EPIPE instead.
        signal(SIGPIPE, SIG_IGN);
        execvp("jackd", argv.data());
        _exit(127);
    }
    for (int attempt = 0; pid_ > 0 && attempt < 100 && !ready_; ++attempt) {
        jack_status_t status{};
        jack_client_t* probe = jack_client_open(
            "probe", JackOptions(JackNoStartServer | JackServerName), &status, name_.c_str());
        if (probe) {
            jack_client_close(probe);
            ready_ = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

JackServer::~JackServer() {
    stop();
}

void JackServer::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}
