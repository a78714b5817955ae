// The program's entry: the command line into start-up settings, audio up, a wait for the
// stop flag, audio down. Where the program runs on a simulated board (the host build), the
// board's hooks join in: its options join the command line, the board is prepared before
// audio comes up and finished after it has gone down.

#include "ProgramHooks.h"
#include "RTAudioCommandLine.h"
#include "Tarn.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void interrupt_handler(int stop);

namespace {

constexpr char kShortOptions[] = "h";
constexpr useconds_t kStopPollUs = 100000;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signal that came, if one did: the stop flag alone would not keep it, since audio's
// start clears that flag. Atomic: the handler may run on another thread (the simulated
// board raises SIGINT on its own thread at the run's end) while main polls it.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// From the first moment of main, a stop signal only sets the flags, so that start-up is
// never cut off halfway with its temporary outputs left behind. A closed pipe on standard
// output (quell | head -c1) makes writes fail instead of ending the program.
void installSignalHandlers() {
    struct sigaction action{};
    action.sa_handler = interrupt_handler;
    sigemptyset(&action.sa_mask);
    for (int stop : kStopSignals)
        sigaction(stop, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// A stop signal before audio was brought up: whatever the board made is removed and the
// program ends by that signal, as it would have without a handler.
[[noreturn]] void endBySignal(const tarn::ProgramHooks* board) {
    const int stop = gStopSignal;
    if (board)
        board->finish(false);
    signal(stop, SIG_DFL);
    raise(stop);
    _exit(128 + stop);
}

// The program's own long options (with the board's after "help", when there is a board),
// then the all-zero entry.
const option* programLongOptions(const tarn::ProgramHooks* board) {
    static option table[64];
    size_t n = 0;
    table[n++] = {"help", no_argument, nullptr, 'h'};
    if (board) {
        for (const option* o = board->longOptions(); o->name; ++o) {
            if (n + 1 >= sizeof table / sizeof table[0])
                break;
            table[n++] = *o;
        }
    }
    table[n] = option{};
    return table;
}

const char* programName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// What the board makes of the run's end; it turns a clean exit into a failure when one of
// its outputs could not be completed.
int finishBoard(const tarn::ProgramHooks* board, bool orderly, int status) {
    if (board && board->finish(orderly) != 0 && status == 0)
        return 1;
    return status;
}

} // namespace

void interrupt_handler(int stop) {
    gStopSignal = stop;
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
}

void usage(const char* name) {
    fprintf(stderr, "Usage: %s [options]\n", name);
    fflush(stderr);
    Tarn_usage();
    fprintf(stderr, "   --help [-h]:                        Print this menu\n");
    if (const tarn::ProgramHooks* board = tarn::programHooks())
        board->usage();
}

int main(int argc, char* argv[]) {
    installSignalHandlers();
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    const tarn::ProgramHooks* board = tarn::programHooks();
    const option* longOptions = programLongOptions(board);

    for (;;) {
        const int option = Tarn_getopt_long(argc, argv, kShortOptions, longOptions, &settings);
        if (option < 0)
            break;
        if (board && board->isOption(option)) {
            if (board->handleOption(option, optarg) != 0)
                exit(1);
            continue;
        }
        usage(programName(argv[0]));
        exit(option == 'h' ? 0 : 1);
    }
    // The program takes no operands: a file named without its option would be ignored.
    if (optind < argc) {
        fprintf(stderr, "%s: unexpected argument '%s'\n", programName(argv[0]), argv[optind]);
        usage(programName(argv[0]));
        exit(1);
    }

    if (gStopSignal)
        endBySignal(nullptr);
    if (board && board->prepare(settings) != 0)
        exit(1);
    if (gStopSignal)
        endBySignal(board);

    if (Tarn_initAudio(&settings, nullptr) != 0) {
        printf("Error: unable to initialise audio\n");
        return finishBoard(board, false, -1);
    }
    if (Tarn_startAudio() != 0) {
        printf("Error: unable to start real-time audio\n");
        Tarn_stopAudio();
        Tarn_cleanupAudio();
        return finishBoard(board, false, -1);
    }

    // A signal from audio's bring-up on ends the run in order.
    while (!Tarn_shouldStop() && !gStopSignal)
        usleep(kStopPollUs);

    Tarn_stopAudio();
    Tarn_cleanupAudio();
    return finishBoard(board, true, 0);
}
