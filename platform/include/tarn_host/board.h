/* Host only: the simulated board's share of the program.
 *
 * On the host, the program entry (`main`) runs quell on the simulated board. The board adds
 * options of its own to the command line, is built and installed before audio starts (its
 * device models behind tarn::device, its PRU-ICSS behind prussdrv) and completes its outputs
 * after audio has stopped. On the board none of this exists: `main` is built without it.
 *
 * Main thread only. */
#ifndef TARN_PLATFORM_HOST_BOARD_H
#define TARN_PLATFORM_HOST_BOARD_H

#include <getopt.h>

struct TarnInitSettings;

namespace tarn_host {

/* The board's long options, ended by the all-zero entry. Their values are 0x1000 and above,
 * so they never collide with a runtime option or a short option. */
const option* boardLongOptions();

/* 1 when `value` is one of the board's option values. */
bool isBoardOption(int value);

/* Applies one board option with its argument (null for options without one). Returns 0, or
 * 1 after printing on standard error why the value is refused. */
int boardHandleOption(int value, const char* argument);

/* Prints the board's option lines, under a heading of their own, to standard error. */
void boardUsage();

/* After the command line, before Tarn_initAudio: checks the board's files and settings,
 * builds the board and installs it. Returns 0, or 1 after printing why on standard error
 * (nothing has then been installed). */
int boardPrepare(const TarnInitSettings& settings);

/* After Tarn_cleanupAudio (or after a failed start): completes the board's outputs (renamed
 * into place only when `orderly`), prints its end-of-run report and uninstalls the board.
 * Returns 0, or 1 when an output could not be completed. Safe without boardPrepare. */
int boardFinish(bool orderly);

} // namespace tarn_host

#endif
