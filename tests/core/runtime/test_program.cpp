// The program entry as a program: the command line with the board's options merged in, the
// usage text, exit statuses, and the board's hooks around a run (a board of the test's own).

#include "RTAudioCommandLine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Outcome runProgram(const std::string& arguments) {
    // Each test process has files of its own (ctest runs them side by side).
    const std::string stem = testing::TempDir() + "stub_quell." + std::to_string(getpid());
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    const std::string command =
        std::string(STUB_QUELL) + " " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

std::string runtimeUsage() {
    testing::internal::CaptureStderr();
    Tarn_usage();
    return testing::internal::GetCapturedStderr();
}

constexpr char kHelpLine[] = "   --help [-h]:                        Print this menu\n";
constexpr char kBoardUsage[] = "Stub board:\n   --stub-blocks N\n";

TEST(ProgramTest, HelpListsTheRuntimesOptionsThenTheBoards) {
    for (const char* option : {"--help", "-h"}) {
        Outcome run = runProgram(option);
        EXPECT_EQ(run.status, 0) << option;
        EXPECT_EQ(run.err,
                  "Usage: stub_quell [options]\n" + runtimeUsage() + kHelpLine + kBoardUsage);
        EXPECT_EQ(run.out, "");
    }
}

TEST(ProgramTest, AnUndefinedOptionEndsWithTheUsageAndStatusOne) {
    Outcome run = runProgram("-x");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(STUB_QUELL) +
                           ": invalid option -- 'x'\nUsage: stub_quell [options]\n" +
                           runtimeUsage() + kHelpLine + kBoardUsage);
}

TEST(ProgramTest, BoardOptionsAreAppliedAndParsingGoesOn) {
    Outcome refused = runProgram("--stub-refuse");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "stub: refused\n") << "refused before the board is prepared";

    // The runtime option after the board's is still read: PRU 2 is refused.
    Outcome run = runProgram("--stub-blocks 3 --pru-number 2");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Invalid PRU number 2\nError: unable to initialise audio\n");
    EXPECT_EQ(run.err, "prepare\nfinish orderly=0 ran=0\n");
}

TEST(ProgramTest, AFailedPreparationEndsBeforeAudio) {
    Outcome run = runProgram("--stub-fail-prepare");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "prepare\n");
    EXPECT_EQ(run.out, "");
}

TEST(ProgramTest, ARunEndsInOrderOnSigint) {
    Outcome run = runProgram("--stub-blocks 12");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "prepare\nfinish orderly=1 ran=1\n");

    Outcome failing = runProgram("--stub-blocks 5 --stub-fail-finish");
    EXPECT_EQ(failing.status, 1) << "an output the board could not complete";
}

TEST(ProgramTest, AFailedStartStopsCleansUpAndFinishesTheBoard) {
    Outcome run = runProgram("--pru-file /nonexistent/tarn.bin");
    EXPECT_EQ(run.status, 255);
    // The first line comes through the real-time printer, so the two may come in either order.
    EXPECT_NE(run.out.find("Failed to execute PRU code from /nonexistent/tarn.bin\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("Error: unable to start real-time audio\n"), std::string::npos);
    EXPECT_EQ(run.out.size(), 93u);
    EXPECT_EQ(run.err,
              "prepare\nError: PRU code file /nonexistent/tarn.bin cannot be read: No such "
              "file or directory\nError: unable to start PRU from /nonexistent/tarn.bin\n"
              "finish orderly=0 ran=0\n");
}

} // namespace
