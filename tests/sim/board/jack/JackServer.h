/* A JACK server of the test's own: jackd with the dummy back-end under a name no other
 * test uses, in synchronous mode, started by the constructor and stopped by stop() or the
 * destructor. */
#ifndef QUELL_TESTS_SIM_BOARD_JACK_JACK_SERVER_H
#define QUELL_TESTS_SIM_BOARD_JACK_JACK_SERVER_H

#include <sys/types.h>

#include <string>

class JackServer {
public:
    explicit JackServer(unsigned rate = 44100, unsigned period = 64);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    /* A client could connect within a few seconds of the start. */
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    /* "JACK_DEFAULT_SERVER=<name>", for a program's environment. */
    std::string environment() const { return "JACK_DEFAULT_SERVER=" + name_; }
    /* Ends the server (SIGTERM) and waits for it. */
    void stop();

private:
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

/* A server name no server uses. */
std::string unusedJackServerName();

#endif
