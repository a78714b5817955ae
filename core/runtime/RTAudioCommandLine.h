/* The runtime's command-line options: parsing into TarnInitSettings and the usage lines.
 * Start-up only, on the main thread: the merged option tables are static, so none of
 * this is reentrant. */
#ifndef QUELL_CORE_RUNTIME_RT_AUDIO_COMMAND_LINE_H
#define QUELL_CORE_RUNTIME_RT_AUDIO_COMMAND_LINE_H

#include "Tarn.h"

#include <getopt.h>

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

/* The runtime's short options and its 22 long options (ending in an all-zero entry). */
extern const char gDefaultShortOptions[];
extern const struct option gDefaultLongOptions[];

/* Parses the command line with getopt_long over the runtime's options merged with the
 * program's (merged once, on the first call; later calls ignore the lists they pass).
 * Runtime options are applied to *settings. Returns -1 at the end of the command line, or
 * the value of the first option that is not the runtime's ('?' for an undefined option or
 * a missing argument). Calling again continues with the next argument. */
int Tarn_getopt_long(int argc, char** argv, const char* customShortOptions,
                     const struct option* customLongOptions, TarnInitSettings* settings);

/* Prints the runtime's option lines to standard error. */
void Tarn_usage(void);

#ifdef __cplusplus
}

/* Appends the comma-separated integers of `text` to `values`, skipping empty pieces.
 * Returns false at the first piece with anything after its number (values appended
 * before it stay). */
bool parseCommaSeparatedList(const char* text, std::vector<int>& values);

/* ORs the channels listed in `text` (0 to 15) into the expander input mask (inputs) or
 * output mask. Returns false, changing nothing, for a bad list or a channel out of range. */
bool parseAudioExpanderChannels(const char* text, bool inputs, TarnInitSettings* settings);
#endif

#endif
