// The program's entry: the command line into start-up settings, audio up, a wait for the
// stop flag, audio down. Built with TARN_HOST_BOARD (the host build), it also runs the
// program on the simulated board: the board's options join the command line, the board is
// prepared before audio comes up and finished after it has gone down.

#include "RTAudioCommandLine.h"
#include "Tarn.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TARN_HOST_BOARD
#include <tarn_host/board.h>
#endif

namespace {

constexpr char kShortOptions[] = "h";
constexpr useconds_t kStopPollUs = 100000;

// The program's own long options (with the board's after "help" on the host), then the
// all-zero entry.
const option* programLongOptions() {
    static const option kHelp = {"help", no_argument, nullptr, 'h'};
#ifdef TARN_HOST_BOARD
    static option table[64];
    static bool built = false;
    if (!built) {
        size_t n = 0;
        table[n++] = kHelp;
        for (const option* board = tarn_host::boardLongOptions(); board->name; ++board) {
            if (n + 1 >= sizeof table / sizeof table[0])
                break;
            table[n++] = *board;
        }
        table[n] = option{};
        built = true;
    }
    return table;
#else
    static const option table[] = {kHelp, {nullptr, 0, nullptr, 0}};
    return table;
#endif
}

const char* programName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// What the board makes of the run's end; it turns a clean exit into a failure when one of
// its outputs could not be completed.
int finishBoard([[maybe_unused]] bool orderly, int status) {
#ifdef TARN_HOST_BOARD
    if (tarn_host::boardFinish(orderly) != 0 && status == 0)
        return 1;
#endif
    return status;
}

} // namespace

void interrupt_handler(int) {
    __atomic_store_n(&gShouldStop, 1, __ATOMIC_RELEASE);
}

void usage(const char* name) {
    fprintf(stderr, "Usage: %s [options]\n", name);
    fflush(stderr);
    Tarn_usage();
    fprintf(stderr, "   --help [-h]:                        Print this menu\n");
#ifdef TARN_HOST_BOARD
    tarn_host::boardUsage();
#endif
}

int main(int argc, char* argv[]) {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);

    for (;;) {
        const int option =
            Tarn_getopt_long(argc, argv, kShortOptions, programLongOptions(), &settings);
        if (option < 0)
            break;
#ifdef TARN_HOST_BOARD
        if (tarn_host::isBoardOption(option)) {
            if (tarn_host::boardHandleOption(option, optarg) != 0)
                exit(1);
            continue;
        }
#endif
        usage(programName(argv[0]));
        exit(option == 'h' ? 0 : 1);
    }

#ifdef TARN_HOST_BOARD
    if (tarn_host::boardPrepare(settings) != 0)
        exit(1);
#endif

    if (Tarn_initAudio(&settings, nullptr) != 0) {
        printf("Error: unable to initialise audio\n");
        return finishBoard(false, -1);
    }
    if (Tarn_startAudio() != 0) {
        printf("Error: unable to start real-time audio\n");
        Tarn_stopAudio();
        Tarn_cleanupAudio();
        return finishBoard(false, -1);
    }

    struct sigaction action {};
    action.sa_handler = interrupt_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    while (!Tarn_shouldStop())
        usleep(kStopPollUs);

    Tarn_stopAudio();
    Tarn_cleanupAudio();
    return finishBoard(true, 0);
}
