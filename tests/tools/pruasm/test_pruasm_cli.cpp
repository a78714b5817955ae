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

// Runs the real pruasm and prudis programs through the shell and checks exit status, both output
// streams and the files left behind. The fixture's run() sends the streams to files in the scratch
// directory and returns their contents as an Outcome, while write() and dir_ from ScratchDir
// supply the inputs. Status 1 stands for a job that failed and 2 for a command line that makes no
// sense. The build's own blink image and array are compared with a fresh assembly of the same
// source.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Programs : public pru::test_support::ScratchDir {
protected:
    // The command goes through the shell, so quotes in it work. The stream files are overwritten
    // by the next run, but the Outcome holds copies. A command with a redirection of its own needs
    // braces around it, because run() adds its redirections at the end.
    Outcome run(const std::string& command) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        int raw = std::system((command + " >" + out + " 2>" + err).c_str());
        // A status of -1 means that the shell did not exit normally or could not be started.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }
};

bool startsWith(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of a long text
    // is not scanned.
    return text.rfind(prefix, 0) == 0;
}

std::vector<uint32_t> imageWords(const std::string& path) {
    std::string error;
    auto words = pru::readImage(path, error);
    EXPECT_TRUE(words) << error;
    // A failed read has been recorded by now; the empty result lets the caller go on to its own
    // comparison.
    return words.value_or(std::vector<uint32_t>{});
}

} // namespace

TEST_F(Programs, HelpAndBadCommandLines) {
    struct Case {
        std::string args;
        int status;
        bool onStdout;
        const char* firstLine;
    };
    const std::string pruasm = PRUASM_PROGRAM, prudis = PRUDIS_PROGRAM;
    // The shell strips the quotes from 'a-b', so the program sees the bare name. Help goes to
    // standard output with status 0, and complaints go to standard error with status 2.
    const Case cases[] = {
        {pruasm + " --help", 0, true, "Usage: pruasm [options] SOURCE\n"},
        {prudis + " --help", 0, true, "Usage: prudis [--labels] IMAGE\n"},
        {pruasm, 2, false, "pruasm: no source file\n"},
        {pruasm + " --frob x.s", 2, false, "pruasm: unknown option '--frob'\n"},
        {pruasm + " -o", 2, false, "pruasm: option '-o' needs a value\n"},
        {pruasm + " --symbol 9lives x.s", 2, false,
         "pruasm: --symbol needs a C identifier, got '9lives'\n"},
        {pruasm + " --symbol 'a-b' x.s", 2, false,
         "pruasm: --symbol needs a C identifier, got 'a-b'\n"},
        {prudis, 2, false, "prudis: no image\n"},
        {prudis + " --lables x.bin", 2, false, "prudis: unknown option '--lables'\n"},
        {prudis + " a.bin b.bin", 2, false, "prudis: more than one image\n"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        const std::string& text = c.onStdout ? r.out : r.err;
        // Only the beginning is compared, as more text may follow the first line.
        EXPECT_TRUE(startsWith(text, c.firstLine)) << c.args << ":\n" << text;
    }
}

TEST_F(Programs, SourceErrorsGoToStderrWithStatus1AndNoImage) {
    std::string source = write("bad.s", "halt\n  frob r1\n  qba missing\n");
    Outcome r = run(std::string(PRUASM_PROGRAM) + " " + source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, source + ":2: error: unknown mnemonic 'frob'\n" + source +
                         ":3: error: undefined symbol 'missing'\n");
    // bad.bin is the name the image would get by default, the source's name with .bin.
    EXPECT_FALSE(fs::exists(dir_ / "bad.bin"));
}

TEST_F(Programs, AssemblesToImageAndReportsSize) {
    std::string source = write("two.s", "ldi r0, 1\nhalt\n");
    std::string image = (dir_ / "out.bin").string();
    Outcome r = run(std::string(PRUASM_PROGRAM) + " --size -o " + image + " " + source);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, source + ": 2 instructions, 8 bytes\n");
    // Words are stored low byte first, so 0x240001e0 becomes e0 01 00 24. The length 8 is needed
    // because the string contains zero bytes and would otherwise end at the third.
    EXPECT_EQ(slurp(image), std::string("\xe0\x01\x00\x24\x00\x00\x00\x2a", 8));
}

TEST_F(Programs, PadsTheImageWithHaltOrRefusesWhenItDoesNotFit) {
    std::string source = write("two.s", "ldi r0, 1\nhalt\n");
    std::string image = (dir_ / "out.bin").string();
    Outcome padded =
        run(std::string(PRUASM_PROGRAM) + " --size --pad-to 16 -o " + image + " " + source);
    EXPECT_EQ(padded.status, 0) << padded.err;
    EXPECT_EQ(padded.out, source + ": 2 instructions, 8 bytes, padded to 16 bytes\n");
    // 16 bytes are 4 words: the two assembled ones, then two halts as filling.
    EXPECT_EQ(imageWords(image),
              (std::vector<uint32_t>{0x240001e0, 0x2a000000, 0x2a000000, 0x2a000000}));
    Outcome tooSmall = run(std::string(PRUASM_PROGRAM) + " --pad-to 4 " + source);
    EXPECT_EQ(tooSmall.status, 1);
    EXPECT_EQ(tooSmall.err, "pruasm: " + source + ": 8 bytes do not fit in --pad-to 4\n");
    // 6 can never be a valid size, so this is a usage error with status 2. The 4 above is a valid
    // size that this program happens to exceed, hence status 1.
    Outcome odd = run(std::string(PRUASM_PROGRAM) + " --pad-to 6 " + source);
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(
        startsWith(odd.err, "pruasm: --pad-to needs a multiple of 4 from 4 to 8192, got '6'\n"))
        << odd.err;
}

TEST_F(Programs, BuildImageAndEmbeddedArrayMatchTheAssembler) {
    pru::AssembleResult expected = pru::assembleFile(BLINK_SOURCE, {.includeDirs = {FIXTURE_DIR}});
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(imageWords(BLINK_IMAGE), expected.words);
    std::vector<uint32_t> embedded(std::begin(BlinkCode), std::end(BlinkCode));
    EXPECT_EQ(embedded, expected.words);
    EXPECT_EQ(BlinkCodeBytes, expected.words.size() * 4);

    std::vector<uint32_t> padded = expected.words;
    // 16 counts words here, so the padded image is 64 bytes. The comparison needs a blink program
    // of at most 16 words, since resize() would cut a longer one.
    padded.resize(16, 0x2a000000);
    EXPECT_EQ(imageWords(BLINK_PADDED_IMAGE), padded);
}

TEST_F(Programs, PrudisOutputAssemblesBackToTheImage) {
    Outcome dis = run(std::string(PRUDIS_PROGRAM) + " " + BLINK_IMAGE);
    ASSERT_EQ(dis.status, 0) << dis.err;
    std::string source = write("dis.s", dis.out);
    std::string image = (dir_ / "dis.bin").string();
    Outcome back = run(std::string(PRUASM_PROGRAM) + " -o " + image + " " + source);
    ASSERT_EQ(back.status, 0) << back.err;
    // Compares raw bytes, so the length and byte order of the file are checked along with the
    // words.
    EXPECT_EQ(slurp(image), slurp(BLINK_IMAGE));
}

// What prudis and pruasm --size print is their product: a standard output that cannot take
// it (a full disk) fails the run.
TEST_F(Programs, PrintingToAFullStandardOutputFails) {
    std::string source = write("two.s", "ldi r0, 1\nhalt\n");
    std::string image = (dir_ / "out.bin").string();
    // Inside the braces standard output already goes to /dev/full, which on Linux refuses each
    // write as if the disk were full. The redirection added by run() applies to the group, so
    // standard error is still captured.
    Outcome size = run("{ " + std::string(PRUASM_PROGRAM) + " --size -o " + image + " " + source +
                       " >/dev/full; }");
    EXPECT_EQ(size.status, 1);
    EXPECT_EQ(size.err, "pruasm: cannot write standard output (No space left on device)\n");
    // Reads the image from the run above, which therefore has to exist even though that run ended
    // with status 1.
    Outcome dis = run("{ " + std::string(PRUDIS_PROGRAM) + " " + image + " >/dev/full; }");
    EXPECT_EQ(dis.status, 1);
    EXPECT_EQ(dis.err, "prudis: cannot write standard output (No space left on device)\n");
}

TEST_F(Programs, PrudisRefusesAnImageOfPartWords) {
    std::string image = write("odd.bin", "12345");
    Outcome r = run(std::string(PRUDIS_PROGRAM) + " " + image);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prudis: " + image + ": size 5 is not a multiple of 4 bytes\n");
}

TEST_F(Programs, PrudisRefusesImagesOver8KBAndFilesThatAreNotRegular) {
    // 8196 bytes are one word too many but still a multiple of 4, so the size limit is what
    // refuses the file and not the check for part words.
    std::string big = write("big.bin", std::string(8196, '\0'));
    Outcome r = run(std::string(PRUDIS_PROGRAM) + " " + big);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "prudis: " + big + ": image larger than the 8192 bytes of instruction memory\n");
    r = run(std::string(PRUDIS_PROGRAM) + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prudis: " + dir_.string() + ": not a regular file\n");
    r = run(std::string(PRUDIS_PROGRAM) + " /dev/zero");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prudis: /dev/zero: not a regular file\n");
}

TEST_F(Programs, NoOutputMayReplaceAnInput) {
    const std::string source = "#include \"inc.h\"\nhalt\n";
    std::string prog = write("prog.s", source);
    std::string include = write("inc.h", ".set X, 1\n");
    std::string binSource = write("prog.bin", source); // the default output of prog.bin is itself
    // Comparing path names would miss both of these. Resolving links uncovers the symbolic one,
    // but a hard link is a second name for the same file and shows only when the files themselves
    // are compared.
    fs::create_hard_link(prog, dir_ / "hard.s");
    fs::create_symlink(prog, dir_ / "soft.s");
    const std::string pruasm = PRUASM_PROGRAM;
    struct Case {
        std::string args;
        std::string error;
    };
    // Each message names both paths as they were given. The header case can be found only once the
    // source has been read, because inc.h becomes an input through the #include.
    const Case cases[] = {
        {"-o " + prog + " " + prog,
         "pruasm: output " + prog + " is the same file as input " + prog + "\n"},
        {binSource,
         "pruasm: output " + binSource + " is the same file as input " + binSource + "\n"},
        {"--embed " + prog + " -o " + (dir_ / "x.bin").string() + " " + prog,
         "pruasm: output " + prog + " is the same file as input " + prog + "\n"},
        {"--embed-header " + include + " -o " + (dir_ / "x.bin").string() + " " + prog,
         "pruasm: output " + include + " is the same file as input " + include + "\n"},
        {"--depfile " + (dir_ / "hard.s").string() + " -o " + (dir_ / "x.bin").string() + " " +
             prog,
         "pruasm: output " + (dir_ / "hard.s").string() + " is the same file as input " + prog +
             "\n"},
        {"-o " + (dir_ / "soft.s").string() + " " + prog,
         "pruasm: output " + (dir_ / "soft.s").string() + " is the same file as input " + prog +
             "\n"},
        {"-o " + (dir_ / "y.bin").string() + " --embed " + (dir_ / "y.bin").string() + " " + prog,
         "pruasm: output " + (dir_ / "y.bin").string() + " is named twice\n"},
    };
    for (const Case& c : cases) {
        Outcome r = run(pruasm + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.error) << c.args;
    }
    EXPECT_EQ(slurp(prog), source);
    EXPECT_EQ(slurp(binSource), source);
    EXPECT_EQ(slurp(include), ".set X, 1\n");
    // Even the harmless output of a refused command must be missing, so the check has to come
    // before anything is written.
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "y.bin"));
}

TEST_F(Programs, OutputsAreRenamedIntoPlaceOnlyWhenWholeAndSourcesMustBeRegularFiles) {
    std::string prog = write("prog.s", "halt\n");
    std::string image = write("prog.bin", "old image");
    // The embedded source cannot be written: the image is still written whole or not at all,
    // and no temporary file is left behind.
    Outcome r = run(std::string(PRUASM_PROGRAM) + " --embed " +
                    (dir_ / "no/such/dir.cpp").string() + " " + prog);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pruasm: cannot write " + (dir_ / "no/such/dir.cpp").string() +
                         " (No such file or directory)\n");
    // A leftover temporary file would show up here as a name starting with a dot.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    // The old contents are gone and the one halt word is there, low byte first, although the other
    // output failed.
    EXPECT_EQ(slurp(image), std::string("\0\0\0\x2a", 4));

    // A device is written in place and stays a device; a name of 250 characters is written
    // through a temporary name within the limit.
    r = run(std::string(PRUASM_PROGRAM) + " -o /dev/null " + prog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // File names on Linux are commonly limited to 255 bytes, so a temporary name made by adding
    // more than 5 characters to this one would fail.
    const fs::path longName = dir_ / std::string(250, 'i');
    r = run(std::string(PRUASM_PROGRAM) + " -o " + longName.string() + " " + prog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(longName), std::string("\0\0\0\x2a", 4));

    r = run(std::string(PRUASM_PROGRAM) + " -o " + (dir_ / "z.bin").string() + " /dev/zero");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "/dev/zero: error: not a regular file\n");
    r = run(std::string(PRUASM_PROGRAM) + " -o " + (dir_ / "z.bin").string() + " " + dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir_.string() + ": error: not a regular file\n");
}
