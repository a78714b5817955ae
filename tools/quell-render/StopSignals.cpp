#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>

namespace quell {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t gStopSignal = 0;

void recordStop(int signal) {
    gStopSignal = signal;
}

} // namespace

// A signal the tool was started with ignored (nohup, a background job) stays ignored.
void catchStopSignals() {
    struct sigaction action{};
    action.sa_handler = recordStop;
    sigemptyset(&action.sa_mask);
    for (int stop : kStopSignals) {
        struct sigaction old{};
        if (sigaction(stop, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(stop, &action, nullptr);
    }
}

int stopSignal() {
    return gStopSignal;
}

void endBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    _exit(128 + signal);
}

} // namespace quell
