/* What the program entry (`main`) calls beyond the runtime: on the host, the simulated board
 * the program runs on; on the board, nothing.
 *
 * The board adds options of its own to the command line, is built and installed before audio
 * starts and completes its outputs after audio has stopped. An executable links exactly one
 * definition of tarn::programHooks(): the simulated board's (sim/board), or the empty one
 * (runtime/NoBoardHooks.cpp) on the board.
 *
 * Main thread only. */
#ifndef QUELL_CORE_RUNTIME_PROGRAM_HOOKS_H
#define QUELL_CORE_RUNTIME_PROGRAM_HOOKS_H

#include <getopt.h>

struct TarnInitSettings;

namespace tarn {

struct ProgramHooks {
    /* The board's long options, ended by the all-zero entry. Their values are 0x1000 and
     * above, so they never collide with a runtime option or a short option. */
    const option* (*longOptions)();
    /* True when `value` is one of the board's option values. */
    bool (*isOption)(int value);
    /* Applies one board option with its argument (null for options without one). Returns 0,
     * or 1 after printing on standard error why the value is refused. */
    int (*handleOption)(int value, const char* argument);
    /* Prints the board's option lines, under a heading of their own, to standard error. */
    void (*usage)();
    /* After the command line, before Tarn_initAudio: checks the board's files and settings,
     * builds the board and installs it. Returns 0, or 1 after printing why on standard error
     * (nothing has then been installed). */
    int (*prepare)(const TarnInitSettings& settings);
    /* After Tarn_cleanupAudio (or after a failed start): completes the board's outputs
     * (renamed into place only when `orderly`), prints its end-of-run report and uninstalls
     * the board. Returns 0, or 1 when an output could not be completed. Safe without prepare. */
    int (*finish)(bool orderly);
};

/* The hooks of the board this program runs on, or null when there is none. */
const ProgramHooks* programHooks();

} // namespace tarn

#endif
