/* Runs a program of the build as a child process, the way a user runs it from a shell:
 * arguments, standard output and error captured, exit status, and optionally a signal sent
 * once the child has printed a given text (or after a delay). */
#ifndef QUELL_TESTS_SUPPORT_PROGRAM_H
#define QUELL_TESTS_SUPPORT_PROGRAM_H

#include "TempDir.h"

#include <csignal>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    int status = -1;    // exit status, or -1 when the child did not exit normally
    int termSignal = 0; // the signal that ended it, if one did
    bool timedOut = false;
    std::string out, err;
    double seconds = 0;      // wall time from start to exit
    double signalToExit = 0; // wall time from the signal sent to the exit
};

struct Launch {
    std::vector<std::string> args; // args[0] is the program's path
    double timeoutSeconds = 60;
    int signal = 0;         // sent once `signalWhen` appears on stdout or stderr,
    std::string signalWhen; // or after `signalAfter` seconds when that is empty
    double signalAfter = 0;
    std::vector<std::string> environment; // "NAME=value" entries added to the test's own
    std::string workingDirectory;         // the child's, when not empty
    // Standard output is a pipe whose reading end is already closed (`program | head -c0`):
    // every write to it fails, with SIGPIPE unless the program ignores that.
    bool outputToClosedPipe = false;
};

Result run(const Launch& what);

inline Launch launch(std::vector<std::string> args) {
    Launch what;
    what.args = std::move(args);
    return what;
}

/* A fresh directory, removed with its files when the object goes. */
class TempDir : public quelltest::TempDir {
public:
    TempDir() : quelltest::TempDir("quell-e2e") {}
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

} // namespace e2e

#endif
