// The prusim program's command line, end-state output, trace and failures.
#include "PrusimRun.h"

using namespace prusim_test;

namespace {

constexpr uint32_t kHalt = 0x2a000000;
// Bits 8 to 23 hold the immediate and the low byte names the register: 0x0005 and e1 make ldi r1,
// 5, and 0x240040e1 further down loads 0x40 the same way.
constexpr uint32_t kLdiR1Five = 0x240005e1;
// A branch offset counts words from the branch itself, so 0 stays on the spot and 0x78000001 goes
// on to the next word.
constexpr uint32_t kBranchToItself = 0x78000000;

bool startsWith(const std::string& text, const std::string& prefix) {
    // A backward search from position 0 can match only at the very start, so a long text is not
    // scanned.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST_F(Prusim, PrintsTheWholeEndStateOneItemALine) {
    Outcome r = run(image("two.bin", {kLdiR1Five, kHalt}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = "r0 = 0x00000000\nr1 = 0x00000005\n";
    for (int n = 2; n < 32; ++n)
        expected += "r" + std::to_string(n) + " = 0x00000000\n";
    // The pc counts words and stays on the halt, the second word; the ldi and the halt take one
    // cycle each.
    expected += "carry = 0\npc = 0x0001\ncycles = 2\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// The end state is the run's product: a standard output that cannot take it fails the run.
TEST_F(Prusim, AFullStandardOutputFailsTheRun) {
    const std::string err = (dir_ / "stderr").string();
    // /dev/full refuses writes with ENOSPC, which gives the reason in the message below. Standard
    // error goes to a file so that it can still be read.
    int raw = std::system((std::string(PRUSIM_PROGRAM) + " " +
                           image("two.bin", {kLdiR1Five, kHalt}) + " >/dev/full 2>" + err)
                              .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(slurp(err), "prusim: cannot write standard output (No space left on device)\n");
}

TEST_F(Prusim, TracePrintsEachInstructionOnStandardError) {
    // The trace shows byte addresses where the end state's pc counts words: the branch at 0004
    // with offset 1 goes to 4 + 4 = 8.
    Outcome r = run("--trace " + image("two.bin", {kLdiR1Five, 0x78000001, kHalt}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "0000: 240005e1  ldi r1, 5\n"
                     "0004: 78000001  qba 8\n"
                     "0008: 2a000000  halt\n");
}

TEST_F(Prusim, DataFilesLoadIntoDataRam) {
    // The load is little-endian, so the bytes 78 56 34 12 become 0x12345678. The @64 has to match
    // the 0x40 the program puts in r1.
    std::string data = write("word.bin", std::string("\x78\x56\x34\x12", 4));
    // lbbo &r2, r1, 0, 4 with r1 = 0x40
    Outcome r = run("--data " + data + "@64 " + image("load.bin", {0x240040e1, 0xf1002182, kHalt}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.state["r2"], 0x12345678u);
}

TEST_F(Prusim, FaultsAndTheCycleLimitExitWithStatusOne) {
    Outcome limit = run("--max-cycles 100 " + image("spin.bin", {kBranchToItself}));
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(limit.err, "prusim: no HALT within 100 cycles\n");
    // The end state is printed after a failure too, and at one cycle a branch the count stops
    // exactly at the limit.
    EXPECT_EQ(limit.state["cycles"], 100u);

    Outcome fault = run(image("bad.bin", {kLdiR1Five, 0x40000000}));
    EXPECT_EQ(fault.status, 1);
    EXPECT_EQ(fault.err, "prusim: PRU0 at 0x0001: illegal instruction 0x40000000\n");
    EXPECT_EQ(fault.state["r1"], 5u);

    // The pc reported here is already past the sleep at word 0, whereas the fault above reports
    // the address of the bad word itself.
    Outcome sleep = run("--max-cycles 50 " + image("sleep.bin", {0x3e000000}));
    EXPECT_EQ(sleep.status, 1);
    EXPECT_EQ(sleep.err, "prusim: the core went to sleep (SLP) at pc 0x0001\n");
}

TEST_F(Prusim, RefusesFilesItCannotUse) {
    // One word over the 8192 bytes and still a multiple of 4, so the size in words cannot be the
    // ground for refusal.
    std::string big(8196, '\0');
    struct Case {
        std::string args;
        std::string error;
    };
    const std::string dir = dir_.string();
    const std::string good = image("good.bin", {kHalt});
    // 8190 is below 0x2000 and passes as an address, but 8190 + 4 = 8194 runs past the RAM. That
    // depends on the file's size, so it counts as a file failure with status 1, not as a bad
    // command line.
    const Case cases[] = {
        {dir, "prusim: " + dir + ": not a regular file\n"},
        {"/dev/zero", "prusim: /dev/zero: not a regular file\n"},
        {dir + "/missing.bin",
         "prusim: " + dir + "/missing.bin: cannot open (No such file or directory)\n"},
        {write("big.bin", big),
         "prusim: " + dir + "/big.bin: image larger than the 8192 bytes of instruction memory\n"},
        {write("odd.bin", "12345"),
         "prusim: " + dir + "/odd.bin: size 5 is not a multiple of 4 bytes\n"},
        {write("empty.bin", ""), "prusim: " + dir + "/empty.bin: empty image\n"},
        {"--data " + write("d.bin", "1234") + "@8190 " + good,
         "prusim: " + dir + "/d.bin: 4 bytes at 0x1ffe run past the 8192-byte data RAM\n"},
        {"--data /dev/zero@0 " + good, "prusim: /dev/zero: not a regular file\n"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.error) << c.args;
    }
}

TEST_F(Prusim, BadCommandLinesExitWithStatusTwo) {
    const std::string good = image("good.bin", {kHalt});
    const std::pair<std::string, std::string> cases[] = {
        {"", "prusim: no image\n"},
        {"--frob " + good, "prusim: unknown option '--frob'\n"},
        {good + " " + good, "prusim: more than one image\n"},
        {"--max-cycles", "prusim: option '--max-cycles' needs a value\n"},
        {"--max-cycles 0 " + good, "prusim: --max-cycles needs a positive number, got '0'\n"},
        {"--max-cycles -5 " + good, "prusim: --max-cycles needs a positive number, got '-5'\n"},
        {"--max-cycles 99999999999999999999999 " + good,
         "prusim: --max-cycles needs a positive number, got '99999999999999999999999'\n"},
        {"--data x.bin " + good,
         "prusim: --data needs FILE@ADDR with ADDR below 0x2000, got 'x.bin'\n"},
        {"--data x.bin@0x2000 " + good,
         "prusim: --data needs FILE@ADDR with ADDR below 0x2000, got 'x.bin@0x2000'\n"},
    };
    for (const auto& [args, firstLine] : cases) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        // firstLine ends in a newline, so the usage has to follow the message directly.
        EXPECT_TRUE(startsWith(r.err, firstLine + "Usage: prusim ")) << args << ":\n" << r.err;
    }
    // Usage that was asked for goes to standard output with status 0.
    Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(startsWith(
        help.out, "Usage: prusim [--data FILE@ADDR]... [--max-cycles N] [--trace] IMAGE\n"));
}
