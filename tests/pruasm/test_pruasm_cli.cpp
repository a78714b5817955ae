// The pruasm and prudis programs, and the image and embedded array that the build's
// pru_assemble() makes from the blink fixture.
#include "BlinkCode.h"
#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The status is the exit code, or -1 if the command did not exit normally. The texts are copies,
// so they stay valid after a later run overwrites the capture files.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Reads in binary so that image bytes come back unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Programs : public pru::test_support::ScratchDir {
protected:
    // The command is parsed by the shell, so paths and options in it must not contain spaces or
    // other characters the shell treats specially. Each call reuses the same two capture files in
    // the scratch directory.
    Outcome run(const std::string& command) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        int raw = std::system((command + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }
};

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A failed read is recorded without stopping the test and gives an empty vector, which the
// caller's comparison then sees.
std::vector<uint32_t> imageWords(const std::string& path) {
    std::string error;
    auto words = pru::readImage(path, error);
    EXPECT_TRUE(words) << error;
    return words.value_or(std::vector<uint32_t>{});
}

} // namespace

// Only the start of the output is compared, so more text may follow. Command lines that cannot be
// used exit with 2, unlike errors in the source or image, which the tests below expect to exit
// with 1.
TEST_F(Programs, HelpAndBadCommandLines) {
    struct Case {
        std::string args;
        int status;
        bool onStdout;
        const char* firstLine;
    };
    const std::string pruasm = PRUASM_PROGRAM, prudis = PRUDIS_PROGRAM;
    const Case cases[] = {
        {pruasm + " --help", 0, true, "Usage: pruasm [options] SOURCE\n"},
        {prudis + " --help", 0, true, "Usage: prudis [--labels] IMAGE\n"},
        {pruasm, 2, false, "pruasm: no source file\n"},
        {pruasm + " --frob x.s", 2, false, "pruasm: unknown option '--frob'\n"},
        {pruasm + " -o", 2, false, "pruasm: option '-o' needs a value\n"},
        {prudis, 2, false, "Usage: prudis [--labels] IMAGE\n"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        const std::string& text = c.onStdout ? r.out : r.err;
        EXPECT_TRUE(startsWith(text, c.firstLine)) << c.args << ":\n" << text;
    }
}

TEST_F(Programs, SourceErrorsGoToStderrWithStatus1AndNoImage) {
    std::string source = write("bad.s", "halt\n  frob r1\n  qba missing\n");
    Outcome r = run(std::string(PRUASM_PROGRAM) + " " + source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, source + ":2: error: unknown mnemonic 'frob'\n" + source +
                         ":3: error: undefined symbol 'missing'\n");
    EXPECT_FALSE(fs::exists(dir_ / "bad.bin"));
}

TEST_F(Programs, AssemblesToImageAndReportsSize) {
    std::string source = write("two.s", "ldi r0, 1\nhalt\n");
    std::string image = (dir_ / "out.bin").string();
    Outcome r = run(std::string(PRUASM_PROGRAM) + " --size -o " + image + " " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, source + ": 2 instructions, 8 bytes\n");
    // Words are stored low byte first, so 0x240001e0 becomes e0 01 00 24. The explicit length 8 is
    // needed because the bytes include zeros, at which the string would otherwise end.
    EXPECT_EQ(slurp(image), std::string("\xe0\x01\x00\x24\x00\x00\x00\x2a", 8));
}

TEST_F(Programs, PadsTheImageWithHaltOrRefusesWhenItDoesNotFit) {
    std::string source = write("two.s", "ldi r0, 1\nhalt\n");
    std::string image = (dir_ / "out.bin").string();
    Outcome padded =
        run(std::string(PRUASM_PROGRAM) + " --size --pad-to 16 -o " + image + " " + source);
    EXPECT_EQ(padded.status, 0) << padded.err;
    EXPECT_EQ(padded.out, source + ": 2 instructions, 8 bytes, padded to 16 bytes\n");
    // 16 bytes are four words: the two of the program, then two more HALTs, 0x2a000000.
    EXPECT_EQ(imageWords(image),
              (std::vector<uint32_t>{0x240001e0, 0x2a000000, 0x2a000000, 0x2a000000}));
    Outcome tooSmall = run(std::string(PRUASM_PROGRAM) + " --pad-to 4 " + source);
    EXPECT_EQ(tooSmall.status, 1);
    EXPECT_EQ(tooSmall.err, "pruasm: " + source + ": 8 bytes do not fit in --pad-to 4\n");
    // 6 lies within the range but is not a multiple of 4, so it is a command line error with
    // status 2. The 4 above is a valid value that the program outgrows, hence status 1 there.
    Outcome odd = run(std::string(PRUASM_PROGRAM) + " --pad-to 6 " + source);
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(
        startsWith(odd.err, "pruasm: --pad-to needs a multiple of 4 from 4 to 8192, got '6'\n"))
        << odd.err;
}

TEST_F(Programs, BuildImageAndEmbeddedArrayMatchTheAssembler) {
    // Assembles the fixture again in this process, as the reference for both the image file and
    // the generated array.
    pru::AssembleResult expected = pru::assembleFile(BLINK_SOURCE, {.includeDirs = {FIXTURE_DIR}});
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(imageWords(BLINK_IMAGE), expected.words);
    std::vector<uint32_t> embedded(std::begin(BlinkCode), std::end(BlinkCode));
    EXPECT_EQ(embedded, expected.words);
    EXPECT_EQ(BlinkCodeBytes, expected.words.size() * 4);

    std::vector<uint32_t> padded = expected.words;
    // Fills up to 16 words with HALT. The fixture must stay within 16 words, as resize would cut a
    // longer one.
    padded.resize(16, 0x2a000000);
    EXPECT_EQ(imageWords(BLINK_PADDED_IMAGE), padded);
}

// Compares the two images byte for byte, so the disassembly must be valid source that keeps every
// encoding, not just readable text.
TEST_F(Programs, PrudisOutputAssemblesBackToTheImage) {
    Outcome dis = run(std::string(PRUDIS_PROGRAM) + " " + BLINK_IMAGE);
    ASSERT_EQ(dis.status, 0) << dis.err;
    std::string source = write("dis.s", dis.out);
    std::string image = (dir_ / "dis.bin").string();
    Outcome back = run(std::string(PRUASM_PROGRAM) + " -o " + image + " " + source);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(slurp(image), slurp(BLINK_IMAGE));
}

TEST_F(Programs, PrudisRefusesAnImageOfPartWords) {
    // Five bytes are one whole word and one byte left over.
    std::string image = write("odd.bin", "12345");
    Outcome r = run(std::string(PRUDIS_PROGRAM) + " " + image);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prudis: " + image + ": size 5 is not a multiple of 4 bytes\n");
}
