// The prussdrv stand-in: what it checks itself (arguments, program images) and what it hands
// to the installed PRU-ICSS.

#include "FakePruss.h"

#include <prussdrv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quelltest {
namespace {

// A name of this process's own in the temporary directory.
std::string tempPath(const std::string& name) {
    // The process id keeps test processes that run in parallel off each other's files: "odd.bin"
    // in process 1234 becomes "1234-odd.bin".
    return testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

// Byte n holds the low eight bits of n * 7 + 1, so a file starts 1, 8, 15, 22 and repeats only
// after 256 bytes; neighbouring words differ, and a load that swaps or skips one shows. The stream
// closes on return, so the caller finds the file complete on disk.
std::string writeFile(const std::string& name, size_t bytes) {
    std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t n = 0; n < bytes; ++n)
        out.put(static_cast<char>(n * 7 + 1));
    return path;
}

class PrussdrvTest : public testing::Test {
protected:
    // The fixture's members exist before this runs, so the open reaches the fake and each call
    // list in these tests begins with "open 0".
    void SetUp() override { ASSERT_EQ(prussdrv_open(0), 0); }
    void TearDown() override { prussdrv_exit(); }

    // Declared before the object that holds its address, so that it is built first and destroyed
    // last.
    FakePruss pruss;
    ScopedPruss installed{&pruss};
};

TEST(PrussdrvWithoutBackend, OpenFails) {
    ScopedPruss none(nullptr);
    EXPECT_EQ(prussdrv_init(), 0);
    EXPECT_EQ(prussdrv_open(0), -1);
    // The variable's own address serves as a marker: it is neither null nor a likely mapping, so
    // the check below shows that a failed call leaves the caller's pointer alone.
    void* address = &address;
    EXPECT_EQ(prussdrv_map_prumem(4, &address), -1);
    EXPECT_EQ(address, &address);
    EXPECT_EQ(prussdrv_exit(), 0);
}

TEST_F(PrussdrvTest, ArgumentsOutsideTheSubsystemAreRefused) {
    EXPECT_EQ(prussdrv_open(0), -1) << "already open";
    void* address = nullptr;
    // This is the one refusal here that comes from the backend, which is why "map 2" is in the
    // call list below. The other bad arguments, and the second open, are turned away before they
    // get there.
    EXPECT_EQ(prussdrv_map_prumem(2, &address), -1);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(prussdrv_map_prumem(4, nullptr), -1);
    EXPECT_EQ(prussdrv_pru_clear_event(8, 19), -1);
    EXPECT_EQ(prussdrv_pru_clear_event(0, 64), -1);
    EXPECT_EQ(prussdrv_pruintc_init(nullptr), -1);
    const unsigned int code[1] = {0};
    // The four bytes are one whole instruction, so the size is acceptable and only the PRU number
    // 2 can be the cause of the refusal.
    EXPECT_EQ(prussdrv_exec_code(2, code, 4), -1);
    EXPECT_EQ(prussdrv_exec_program(-1, "x"), -1);
    EXPECT_EQ(prussdrv_pru_disable(2), -1);
    EXPECT_EQ(pruss.calls(), (std::vector<std::string>{"open 0", "map 2"}));
}

TEST_F(PrussdrvTest, CallsReachTheBackend) {
    void* shared = nullptr;
    void* data1 = nullptr;
    ASSERT_EQ(prussdrv_map_prumem(4, &shared), 0);
    ASSERT_EQ(prussdrv_map_prumem(1, &data1), 0);
    EXPECT_EQ(shared, pruss.sharedRam.data());
    EXPECT_EQ(data1, pruss.dataRam[1].data());
    tpruss_intc_initdata record{};
    record.hostEnableMask = 0xF;
    EXPECT_EQ(prussdrv_pruintc_init(&record), 0);
    EXPECT_EQ(pruss.intcRecord.hostEnableMask, 0xFu);
    EXPECT_EQ(prussdrv_pru_clear_event(0, 19), 0);
    EXPECT_EQ(prussdrv_pru_disable(1), 0);
    EXPECT_EQ(prussdrv_pru_wait_event(0), 0u);
    EXPECT_EQ(prussdrv_exit(), 0);
    // A second exit still returns 0 but passes nothing on: "close" stands once in the list below.
    // TearDown depends on this, since it calls exit again after this test.
    EXPECT_EQ(prussdrv_exit(), 0);
    EXPECT_EQ(prussdrv_map_prumem(4, &shared), -1) << "closed";
    EXPECT_EQ(pruss.calls(),
              (std::vector<std::string>{"open 0", "map 4", "map 1", "intc", "clear 0 19",
                                        "disable 1", "wait 0", "close"}));
}

TEST_F(PrussdrvTest, AnImageFileIsLoadedWordForWord) {
    // 8192 bytes are 2048 four-byte words, the largest image accepted; the refusal test uses 8196,
    // one word more.
    std::string path = writeFile("image-8k.bin", 8192);
    ASSERT_EQ(prussdrv_exec_program(1, path.c_str()), 0);
    ASSERT_EQ(pruss.loadedWords.size(), 2048u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint32_t> expected(2048);
    in.read(reinterpret_cast<char*>(expected.data()), 8192);
    EXPECT_EQ(pruss.loadedWords, expected);
    EXPECT_EQ(pruss.calls().back(), "execute 1 2048");
}

TEST_F(PrussdrvTest, BadImageFilesAreRefusedWithTheirReason) {
    const std::string directory = tempPath("image-dir");
    mkdir(directory.c_str(), 0700);
    const std::string missing = tempPath("no-such-image.bin");
    // Removes what an earlier process with the same id may have left, so that the path is sure to
    // be absent.
    std::remove(missing.c_str());
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {missing,
         "Error: PRU code file " + missing + " cannot be read: No such file or directory\n"},
        {directory, "Error: PRU code file " + directory + " is not a regular file\n"},
        {writeFile("empty.bin", 0), ""},
        {writeFile("odd.bin", 3), ""},
        {writeFile("ragged.bin", 4098), ""},
        {writeFile("big.bin", 8196), ""},
    };
    // The last four messages contain the path that writeFile returned, so they can be filled in
    // only once the array exists. The indexes follow the order of the cases above.
    cases[2].message = "Error: PRU code file " + cases[2].path + " is empty (0 bytes)\n";
    cases[3].message = "Error: PRU code file " + cases[3].path +
                       " is not a whole number of 4-byte instructions (3 bytes)\n";
    cases[4].message = "Error: PRU code file " + cases[4].path +
                       " is not a whole number of 4-byte instructions (4098 bytes)\n";
    cases[5].message = "Error: PRU code file " + cases[5].path +
                       " is larger than the 8192-byte instruction RAM (8196 bytes)\n";
    for (const Case& c : cases) {
        // Captured anew for each case, so the comparison covers the whole of what that one call
        // wrote: exactly one message and nothing else.
        testing::internal::CaptureStderr();
        EXPECT_EQ(prussdrv_exec_program(0, c.path.c_str()), -1) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_EQ(pruss.calls(), std::vector<std::string>{"open 0"}) << "nothing ran";
}

TEST_F(PrussdrvTest, CodeFromMemoryMustFitTheInstructionRam) {
    // 2049 words are 8196 bytes, so the buffer really holds as much as the first call claims. That
    // size is a multiple of four and fails on length alone, while 6 bytes would fit and fail on 6
    // % 4 = 2.
    std::vector<unsigned int> code(2049, 0x2A000000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(prussdrv_exec_code(1, code.data(), 8196), -1);
    EXPECT_EQ(prussdrv_exec_code(1, code.data(), 6), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: PRU code in memory is larger than the 8192-byte instruction RAM (8196 "
              "bytes)\nError: PRU code in memory is not a whole number of 4-byte instructions "
              "(6 bytes)\n");
    // The same buffer is accepted with its last word left out, which puts the limit at exactly
    // 8192 bytes.
    EXPECT_EQ(prussdrv_exec_code(1, code.data(), 8192), 0);
    EXPECT_EQ(pruss.loadedWords.size(), 2048u);
}

} // namespace
} // namespace quelltest
