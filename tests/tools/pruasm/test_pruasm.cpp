// The assembler: instruction words for every instruction and operand form, the source syntax,
// exact error messages, and disassembly that assembles back to the same image.
#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

#include "RandomInstruction.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pru;

namespace {

using Words = std::vector<uint32_t>;

// Feeds short assembly sources to the assembler, from strings or scratch files, and compares the
// words or error messages that come back. Tests on strings go through assembleOk() or errorsOf(),
// while the include tests call assembleFile() because they need real paths. The kEncodings table
// is used in both directions: from source to words, and from words through the disassembler and
// back. Addresses start at 0 and lines at 1 under the name t.s, which the expected offsets and
// messages rely on. assembleOk() records a failed assembly without stopping the test, so a
// mismatch of words may follow it in the log.
Words assembleOk(const std::string& source) {
    AssembleResult result = assembleSource("t.s", source);
    EXPECT_TRUE(result.ok()) << source << "\n" << (result.errors.empty() ? "" : result.errors[0]);
    return result.words;
}

// Leaves success unchecked: a source that assembles gives an empty list, which then fails the
// comparison with the expected messages.
std::vector<std::string> errorsOf(const std::string& source) {
    return assembleSource("t.s", source).errors;
}

// One table entry. Most sources give one word, but ldi32 gives two, upper half first: 0x12345678
// loads 0x1234 into r1.w2 and then 0x5678 into r1.w0. Since each source sits at address 0, a
// branch target is also its offset, so "qbgt 12" ends in 12 / 4 = 3.
struct Encoding {
    const char* source; // assembled alone, at address 0
    Words words;
};

// Expected words worked out by hand from the instruction-set sheet's field rules (never
// produced by the encoder). Register bytes are sel << 5 | n: r1 = 0xe1, r1.w0 = 0x81,
// r1.w1 = 0xa1, r1.w2 = 0xc1, r1.b0 = 0x01, r1.b1 = 0x21, r1.b2 = 0x41, r1.b3 = 0x61.
// Code addresses in source are byte addresses; the words hold word addresses and offsets.
const Encoding kEncodings[] = {
    // ALU (000 op:4 io op2 rs1 rd): register, field and immediate operands
    {"add r1, r2, r3", {0x00e3e2e1}},
    {"add r1.b1, r2.w1, 255", {0x01ffa221}},
    {"adc r4.w2, r5.b3, r6.w0", {0x028665c4}},
    {"sub r7, r7, 1", {0x0501e7e7}},
    {"suc r8.b2, r9.b0, r10.b1", {0x062a0948}},
    {"lsl r1, r1, 4", {0x0904e1e1}},
    {"lsr r2, r3, r4.b0", {0x0a04e3e2}},
    {"rsb r5, r6, 100", {0x0d64e6e5}},
    {"rsc r5, r6, r7", {0x0ee7e6e5}},
    {"and r1.w0, r2.w0, 0xff", {0x11ff8281}},
    {"or r30, r30, r1.b0", {0x1201fefe}},
    {"xor r0.b3, r0.b3, 0x80", {0x15806060}},
    {"not r1, r2", {0x1700e2e1}}, // io = 1, op2 = 0
    {"min r1, r2, 7", {0x1907e2e1}},
    {"max r1.w2, r2.w2, r3.w2", {0x1ac3c2c1}},
    {"clr r30, r30, 7", {0x1d07fefe}},
    {"clr r1, r2, r3.b0", {0x1c03e2e1}},
    {"clr r30, 3", {0x1d03fefe}},
    {"clr r30.t2", {0x1d02fefe}},
    {"set r31.w0, r31.w0, 15", {0x1f0f9f9f}},
    {"set r1.t31", {0x1f1fe1e1}},
    {"set r2, r1.t4", {0x1f04e1e2}},
    {"lmbd r1, r2, 1", {0x2701e2e1}},
    {"lmbd r1.b0, r2.w1, r3.b3", {0x2663a201}},
    // LDI (bit 24 clear), jumps (word addresses in 23:8), HALT, SLP
    {"ldi r5, 0xbeef", {0x24beefe5}},
    {"ldi r5.b2, 200", {0x2400c845}},
    {"jmp r3.w2", {0x20c30000}},
    {"jmp 0x48d0", {0x21123400}},
    {"jmp 0x100", {0x21004000}},
    {"jmp 0x3fffc", {0x21ffff00}},
    {"jal r3.w2, 0x10", {0x230004c3}},
    {"jal r23.w1, 0x3fffc", {0x23ffffb7}},
    {"jal r29, r28", {0x22fc00fd}},
    {"halt", {0x2a000000}},
    {"slp 0", {0x3e000000}},
    {"slp 1", {0x3e800000}},
    // quick branches (01 gt eq lt off[9:8] io op2 rs1 off[7:0]), offsets to both limits
    {"qbgt 12, r1, r2", {0x60e2e103}},
    {"qbge 12, r1, 10", {0x710ae103}},
    {"qblt 2044, r1.b0, r2.w0", {0x4a8201ff}},
    {"qble 0, r3, 0", {0x5900e300}},
    {"qbeq 8, r4, 255", {0x51ffe402}},
    {"qbne -2048, r4, r5", {0x6ce5e400}},
    {"qba 400", {0x78000064}},
    {"qba -4", {0x7e0000ff}},
    {"qba .", {0x78000000}},
    // bit-test branches (110 bs bc ...) and the waits built on them
    {"qbbc 16, r31, 30", {0xc91eff04}},
    {"qbbs 16, r1, r2.b1", {0xd022e104}},
    {"qbbs 16, r31.t31", {0xd11fff04}},
    {"wbs r31, 30", {0xc91eff00}},
    {"wbc r1.t3", {0xd103e100}},
    // bursts: immediate and register offsets, lengths as numbers and from r0's bytes
    {"lbbo &r2, r1, 0, 4", {0xf1002182}},
    {"lbbo r2, r1, 0, 4", {0xf1002182}},
    {"sbbo &r0, r14, 8, 124", {0xef08ae80}},
    {"lbbo &r3.b2, r4, r5.w1, 1", {0xf0a50443}},
    {"sbbo &r1, r2, 0, b1", {0xef00c281}},
    {"lbbo &r1, r2, 0, r0.b2", {0xff00e201}},
    {"lbco &r0, c24, 0, 4", {0x91003880}},
    {"lbco &r0, 24, 0, 4", {0x91003880}},
    {"lbco &r10, 31, 5, 8", {0x91057f8a}},
    {"sbco &r6.b1, C28, r7.b0, 16", {0x8007fca6}},
    // register transfers; ZERO reads device 255, FILL device 254
    {"xin 10, &r2.b3, 20", {0x2e8509e2}},
    {"xout 20, &r1, 8", {0x2f0a0381}},
    {"xchg 0, &r29, r0.b0", {0x2f803e1d}},
    {"xin 253, r1, 1", {0x2efe8001}},
    {"zero &r1, 8", {0x2eff8381}},
    {"fill &r1.b1, 3", {0x2eff0121}},
    // LOOP: end address, immediate and register counts
    {"loop 20, 3", {0x31020005}},
    {"loop 4, 256", {0x31ff0001}},
    {"loop 1020, 1", {0x310000ff}},
    {"loop 40, r1.w0", {0x3081000a}},
    // pseudo-instructions
    {"nop", {0x12e0e0e0}},
    {"mov r4, r5", {0x1300e5e4}},
    {"mov r1.w0, r2.b1", {0x13002281}},
    {"mov r1, 0x1234", {0x241234e1}},
    {"mov r1.b0, 255", {0x2400ff01}},
    {"ldi32 r1, 0x12345678", {0x241234c1, 0x24567881}},
    {"ldi32 r1, -1", {0x24ffffc1, 0x24ffff81}},
    {"ldi32 r2, 5", {0x240000c2, 0x24000582}},
    {"call 0x20", {0x230008c3}},
    {"ret", {0x20c30000}},
    {".word 0xdeadbeef, 7", {0xdeadbeef, 7}},
};

} // namespace

TEST(PruAsm, EveryInstructionAndOperandForm) {
    // A mismatch does not end the loop, so one run lists all the entries that fail, each with its
    // source.
    for (const Encoding& e : kEncodings)
        EXPECT_EQ(assembleOk(e.source), e.words) << e.source;
}

TEST(PruAsm, MnemonicsAndRegistersIgnoreCase) {
    // The qba is the second word, at byte 4, so a target of 0 is an offset of -1 word. In ten bits
    // that is 0x3ff: the upper two bits turn 0x78 into 0x7e and the rest is 0xff.
    EXPECT_EQ(assembleOk("ADD R1, R2.W0, R3.B1\n  Qba 0"), (Words{0x002382e1, 0x7e0000ff}));
}

TEST(PruAsm, LabelsResolveForwardAndBackward) {
    Words words = assembleOk("start: ldi r0, 3\n"
                             "again:\n"
                             "    sub r0, r0, 1\n"
                             "    qbne again, r0, 0\n"
                             "    qba done\n"
                             "    halt\n"
                             "done: jmp start\n");
    // A label takes the address of the next instruction, here again = 4 and done = 20. The qbne at
    // 8 goes back 4 bytes, or -1 word, and the qba at 12 goes forward 8 bytes, or 2 words. The jmp
    // holds the absolute word address of start, which is 0.
    EXPECT_EQ(words,
              (Words{0x240003e0, 0x0501e0e0, 0x6f00e0ff, 0x78000002, 0x2a000000, 0x21000000}));
}

TEST(PruAsm, ConstantsDefinesExpressionsAndComments) {
    Words words = assembleOk("; full-line comment\n"
                             "# also a comment\n"
                             ".set BASE, 0x10\n"
                             ".equ STEP, BASE / 4 + 1   // trailing comment\n"
                             "OFFSET .set (STEP << 2) | 1\n"
                             "#define COUNTER r5.w0\n"
                             "/* a block\n"
                             "   comment */ add COUNTER, COUNTER, STEP\n"
                             "    lbbo &r1, r2, OFFSET, BASE - 8 ; 8 bytes\n"
                             "    jmp BASE\n"
                             "    ldi r1, %pmem(BASE)\n"
                             "    ldi r2, 010 + 0b11\n");
    // STEP is 16 / 4 + 1 = 5 and OFFSET is (5 << 2) | 1 = 21, the 0x15 in the second word. Both
    // jmp and %pmem turn byte address 16 into word address 4. A leading 0 means octal, so 010 +
    // 0b11 is 8 + 3 = 0x0b.
    EXPECT_EQ(words, (Words{0x01058585, 0xf1156281, 0x21000400, 0x240004e1, 0x24000be2}));
}

TEST(PruAsm, ConditionalsFollowDefines) {
    Words words = assembleOk("#define FAST\n"
                             "#ifdef FAST\n"
                             "    halt\n"
                             "#else\n"
                             "    nop\n"
                             "#endif\n"
                             "#ifndef FAST\n"
                             "    nop\n"
                             "#endif\n");
    // A name defined without a value still counts as defined. Taking a wrong branch would add the
    // word of a nop, so the single halt proves that both conditionals were decided correctly.
    EXPECT_EQ(words, (Words{0x2a000000}));
}

TEST(PruAsm, MacrosExpandWithArgumentsDefaultsAndLocalLabels) {
    Words words = assembleOk(".macro wait_bit reg, bit=5\n"
                             "wait\\@:\n"
                             "    qbbc wait\\@, \\reg, \\bit\n"
                             ".endm\n"
                             "    wait_bit r31\n"
                             "top: wait_bit r1, 2\n"
                             "    qba top\n");
    // The \@ suffix differs between expansions; without it the second wait label would be a
    // duplicate symbol. The first call leaves out bit and gets the default 5. Each qbbc branches
    // to itself with offset 0, and the final qba goes from byte 8 back to top at byte 4, or -1
    // word.
    EXPECT_EQ(words, (Words{0xc905ff00, 0xc902e100, 0x7e0000ff}));
}

TEST(PruAsm, MacroParameterEndsBeforeASeparatorInsideAWord) {
    // The \() separator ends the parameter name, so R\n\()_BIT becomes R2_BIT, which is 7. Without
    // it the text after the backslash would read as one longer name, n_BIT.
    EXPECT_EQ(assembleOk(".set R2_BIT, 7\n.macro setbit n\n    set r1, r1, R\\n\\()_BIT\n.endm\n"
                         "    setbit 2\n"),
              (Words{0x1f07e1e1}));
}

using SourceFiles = test_support::ScratchDir;

// local.h lies beside main.s, while shared.h can only be found through the include directory.
// nested.h is both beside the file that includes it and in the include directory, so this test
// does not tell those two lookups apart.
TEST_F(SourceFiles, IncludesResolveBesideTheSourceThenInIncludeDirs) {
    write("local.h", ".set LOCAL, 1\n");
    write("inc/shared.h", "#define SHARED 2\n.include \"nested.h\"\n");
    write("inc/nested.h", ".set NESTED, 3\n");
    std::string main = write("main.s", "#include \"local.h\"\n"
                                       ".include \"shared.h\"\n"
                                       "    add r1, r1, LOCAL + SHARED + NESTED\n");
    AssembleResult result = assembleFile(main, {.includeDirs = {(dir_ / "inc").string()}});
    ASSERT_TRUE(result.ok()) << result.errors[0];
    // The operand is 1 + 2 + 3 = 6, so a symbol from each of the three headers has to reach
    // main.s.
    EXPECT_EQ(result.words, (Words{0x0106e1e1}));
    // Counts the headers, nested one included, but not main.s itself.
    EXPECT_EQ(result.includes.size(), 3u);
}

TEST_F(SourceFiles, ErrorsInAnIncludedFileNameThatFile) {
    std::string header = write("bad.h", ".set A, 1\n    frob r1\n");
    std::string main = write("main.s", "#include \"bad.h\"\n    halt\n");
    AssembleResult result = assembleFile(main);
    // The line number is the header's own, 2, and not the line of the #include in main.s.
    EXPECT_EQ(result.errors,
              std::vector<std::string>{header + ":2: error: unknown mnemonic 'frob'"});
}

TEST(PruAsm, ErrorsNameFileLineAndWhatIsWrong) {
    struct Case {
        const char* source;
        const char* error;
    };
    // Many cases sit one step past a limit. A branch offset has ten signed bits, so 2048 / 4 = 512
    // words is just too far forward and -2052 / 4 = -513 just too far back. The two huge targets
    // check the arithmetic: 1 << 63 is the lowest signed 64-bit value, and a quarter of it, less 1
    // because the qba is the second word, gives the long negative offset in the message.
    const Case cases[] = {
        {"halt\n  frob r1, r2", "t.s:2: error: unknown mnemonic 'frob'"},
        {"add r1, r2, 256", "t.s:1: error: value 256 out of range 0..255"},
        {"ldi r1, 0x10000", "t.s:1: error: value 65536 out of range 0..65535"},
        {"ldi r1.b0, 256", "t.s:1: error: value 256 out of range 0..255"},
        {"lbbo &r1, r2, 0, 125", "t.s:1: error: value 125 out of range 1..124"},
        {"loop 4, 257", "t.s:1: error: value 257 out of range 1..256"},
        {"set r1, r1, 32", "t.s:1: error: value 32 out of range 0..31"},
        {"xin 254, &r1, 4", "t.s:1: error: value 254 out of range 0..253"},
        {"qba nowhere", "t.s:1: error: undefined symbol 'nowhere'"},
        {"qba 2048", "t.s:1: error: branch to '2048' out of reach (offset 512 words, -512..511)"},
        {"qba -2052", "t.s:1: error: branch to '-2052' out of reach (offset -513 words, "
                      "-512..511)"},
        {"qba 0xfffffffffffc",
         "t.s:1: error: branch to '0xfffffffffffc' out of reach (offset 70368744177663 words, "
         "-512..511)"},
        {"halt\nqba 1 << 63", "t.s:2: error: branch to '1 << 63' out of reach (offset "
                              "-2305843009213693953 words, -512..511)"},
        {"loop 1200, 2", "t.s:1: error: loop end '1200' out of reach (offset 300 words, 1..255)"},
        {"loop 0, 2", "t.s:1: error: loop end '0' out of reach (offset 0 words, 1..255)"},
        {"qba 6", "t.s:1: error: code address '6' is not a multiple of 4"},
        {"jmp 0x40000", "t.s:1: error: jump target '0x40000' out of range 0..0x3fffc"},
        {"call -4", "t.s:1: error: jump target '-4' out of range 0..0x3fffc"},
        {"xin 10, &r1.w0, 4",
         "t.s:1: error: a transfer starts at a register or one of its bytes, got '&r1.w0'"},
        {"lbco &r1, 32, 0, 4", "t.s:1: error: bad constant-table entry '32'"},
        {"wbs r1", "t.s:1: error: 'wbs' takes 2 operands, got 1"},
        {"ldi r1, 08", "t.s:1: error: bad number '08'"},
        {"add r32, r1, 1", "t.s:1: error: bad register 'r32'"},
        {"add r1.b4, r1, 1", "t.s:1: error: bad register 'r1.b4'"},
        {"add r99999999999, r1, 1", "t.s:1: error: bad register 'r99999999999'"},
        {"clr r1.w0.t16", "t.s:1: error: bad register bit 'r1.w0.t16'"},
        {".origin 4", "t.s:1: error: .origin must be the current address 0"},
        {"add r1, r2", "t.s:1: error: 'add' takes 3 operands, got 2"},
        {"lbbo &r1, r2.w0, 0, 4", "t.s:1: error: base register must be a whole register, got "
                                  "'r2.w0'"},
        {"lbco &r1, c32, 0, 4", "t.s:1: error: bad constant-table entry 'c32'"},
        {"lbco &r1, c99999999999, 0, 4", "t.s:1: error: bad constant-table entry 'c99999999999'"},
        {"mov r1, 0x10000", "t.s:1: error: value 65536 out of range 0..65535 (use ldi32 for 32 "
                            "bits)"},
        {"mov r1.b0, 0x100", "t.s:1: error: value 256 out of range 0..255"},
        {"ldi32 r1.w0, 5", "t.s:1: error: a 32-bit value needs a whole register, got 'r1.w0'"},
        {"a: halt\na: halt", "t.s:2: error: symbol 'a' already defined"},
        {".frob 1", "t.s:1: error: unknown directive '.frob'"},
        {"#include \"missing.h\"", "t.s:1: error: cannot open include file 'missing.h'"},
        {"add r1, r1, (2", "t.s:1: error: bad expression '(2'"},
        {"#ifdef X\nhalt", "t.s:2: error: missing #endif"},
        {"halt\n#endif", "t.s:2: error: #endif without #ifdef"},
        {".endm", "t.s:1: error: .endm without .macro"},
        {".macro m a\nhalt", "t.s:2: error: missing .endm"},
        {".macro m a\nhalt\n.endm\nm 1, 2", "t.s:4: error: too many arguments to macro 'm'"},
    };
    // Compares whole lists, so a case also fails if its one mistake sets off a second message.
    for (const Case& c : cases)
        EXPECT_EQ(errorsOf(c.source), std::vector<std::string>{c.error}) << c.source;
}

TEST(PruAsm, ImageOver8KBIsRefusedAtTheFirstWordThatDoesNotFit) {
    std::string source;
    // Fills instruction memory exactly: 2048 words of 4 bytes are 8192 bytes, which must still be
    // accepted.
    for (unsigned i = 0; i < kMaxInstructions; ++i)
        source += "halt\n";
    EXPECT_EQ(assembleOk(source).size(), kMaxInstructions);
    AssembleResult result = assembleSource("big.s", source + "halt\nhalt\n");
    EXPECT_EQ(result.errors,
              std::vector<std::string>{"big.s:2049: error: image over 8 KB (2048 instructions)"});
    // A failed assembly returns no words, so a caller cannot take a cut-off image for a good one.
    EXPECT_TRUE(result.words.empty());
}

TEST(PruAsm, EveryErrorIsReportedInSourceOrder) {
    // Line 3's error is found in the first pass, lines 1 and 4 in the second.
    EXPECT_EQ(errorsOf("frob\nx: halt\nx: halt\nadd r1, r1, 999\n"),
              (std::vector<std::string>{"t.s:1: error: unknown mnemonic 'frob'",
                                        "t.s:3: error: symbol 'x' already defined",
                                        "t.s:4: error: value 999 out of range 0..255"}));
}

TEST(PruAsm, DisassemblyAssemblesBackToTheSameImage) {
    // Every table case in one image, then one random instruction of every opcode many times.
    Words image;
    // The words now sit at other addresses than when they were assembled alone. That does no harm
    // to branches, because their words hold offsets, and the disassembler works out targets from
    // each word's place in the image.
    for (const Encoding& e : kEncodings)
        image.insert(image.end(), e.words.begin(), e.words.end());
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 rng(44);
    for (int round = 0; round < 20; ++round) {
        for (const OpInfo& info : opTable())
            image.push_back(encode(test_support::randomInstruction(info, rng)));
    }
    // Both output styles must survive the trip: plain numeric targets, and L_ labels for targets
    // inside the image.
    for (bool labels : {false, true}) {
        AssembleResult back = assembleSource("dis.s", disassembleImage(image, labels));
        ASSERT_TRUE(back.ok()) << back.errors[0];
        EXPECT_EQ(back.words, image) << "labels " << labels;
    }
}

TEST(PruAsm, DisassemblyOfAnyWordsAssemblesBack) {
    // Unused bits set, out-of-range operands, undefined encodings: such words stay .word.
    std::mt19937 rng(45);
    Words image(2000);
    for (uint32_t& word : image)
        word = static_cast<uint32_t>(rng());
    // Random words seldom come this close to a valid instruction, so these two are added by hand.
    // Written as ldi, the first would be refused, since a byte takes 0..255. Written as halt, the
    // second would come back as 0x2a000000 without its extra bit.
    image.push_back(0x2401ff01); // ldi r1.b0, 0x1ff
    image.push_back(0x2a000001); // halt with a stray bit
    for (bool labels : {false, true}) {
        AssembleResult back = assembleSource("dis.s", disassembleImage(image, labels));
        // Comparing the list itself, instead of calling ok(), prints all the messages on failure.
        ASSERT_EQ(back.errors, std::vector<std::string>{});
        EXPECT_EQ(back.words, image) << "labels " << labels;
    }
}

TEST(PruAsm, DisassemblyShowsAddressesWordsAndUnknownWords) {
    // QBA with the io bit set still runs as QBA, but the assembler never writes it so.
    EXPECT_EQ(disassembleImage({0x78000000, 0x40000000, 0x79000000}),
              "    qba 0                               ; 0000: 78000000\n"
              "    .word 0x40000000                    ; 0004: 40000000\n"
              "    .word 0x79000000                    ; 0008: 79000000\n");
}

TEST(PruAsm, DisassemblyLabelsTargetsInsideTheImage) {
    // The image is 16 bytes long. The jmp at 8 holds word address 0x20, which is byte 0x80 and
    // outside the image, so it stays a number. The qba at 0x0c goes back one word and makes the
    // label at 8. Labels carry the byte address in four hex digits.
    EXPECT_EQ(disassembleImage({0x78000000, 0x21000000, 0x21002000, 0x7e0000ff}, true),
              "L_0000:\n"
              "    qba L_0000                          ; 0000: 78000000\n"
              "    jmp L_0000                          ; 0004: 21000000\n"
              "L_0008:\n"
              "    jmp 0x80                            ; 0008: 21002000\n"
              "    qba L_0008                          ; 000c: 7e0000ff\n");
}

TEST(PruAsm, NestingAndExpansionAreBounded) {
    struct Case {
        std::string source;
        const char* error;
    };
    std::string deepDefines = "#define A0 x x\n";
    for (int i = 1; i <= 40; ++i)
        deepDefines += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                       std::to_string(i - 1) + "\n";
    std::string chainDefines;
    for (int i = 0; i < 100; ++i)
        chainDefines += "#define B" + std::to_string(i) + " B" + std::to_string(i + 1) + "\n";
    std::string doublingMacros = ".macro m0\nnop\nnop\n.endm\n";
    for (int i = 1; i <= 40; ++i)
        doublingMacros += ".macro m" + std::to_string(i) + "\nm" + std::to_string(i - 1) + "\nm" +
                          std::to_string(i - 1) + "\n.endm\n";
    // The long runs of brackets and signs go far past the depth of 256 allowed for an expression.
    // Signs count towards that depth as brackets do, since each one applies to the whole
    // expression after it.
    const Case cases[] = {
        {"ldi r1, " + std::string(10000, '(') + "1" + std::string(10000, ')'),
         "t.s:1: error: expression nested more than 256 deep"},
        {"ldi r1, " + std::string(100000, '-') + "1",
         "t.s:1: error: expression nested more than 256 deep"},
        {"ldi r1, " + std::string(100000, '~') + "1",
         "t.s:1: error: expression nested more than 256 deep"},
        {deepDefines + "ldi r1, A40", "t.s:42: error: #define expansion longer than 1048576 bytes"},
        {chainDefines + "ldi r1, B0", "t.s:101: error: #define names nested more than 64 deep"},
        {doublingMacros + "m40",
         "t.s:165: error: more than 200000 lines after includes and macro expansion"},
        {".macro m\nm\n.endm\nm", "t.s:4: error: macros nested too deeply"},
        // The expansion redefines the macro it expands.
        {".macro m\n.macro m\n.endm\nm", "t.s:4: error: missing .endm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorsOf(c.source), std::vector<std::string>{c.error}) << c.source.substr(0, 60);
}

TEST(PruAsm, DefinesThatReferToThemselvesAreNotExpandedAgain) {
    // As in the C preprocessor: r1 stays r1, and X expands once to "X + 1", leaving X.
    EXPECT_EQ(assembleOk("#define r1 r1\n#define STEP (STEP2 + 1)\n#define STEP2 STEP\n"
                         "add r1, r1, 1\n"),
              (Words{0x0101e1e1}));
    // The X left over after one expansion is looked up as an ordinary symbol, and none was
    // defined.
    EXPECT_EQ(errorsOf("#define X X + 1\nldi r1, X"),
              std::vector<std::string>{"t.s:2: error: undefined symbol 'X'"});
}

TEST(PruAsm, PreprocessorDirectivesItCannotHonourAreErrors) {
    struct Case {
        const char* source;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"halt\n/* never closed\nnop\nnop", {"t.s:2: error: unterminated /* comment"}},
        {"#error not for this board\nhalt", {"t.s:1: error: #error not for this board"}},
        {"#if 1\nhalt\n#endif", {"t.s:1: error: #if is not supported (use #ifdef or #ifndef)"}},
        {"#ifdef X\n#elif Y\n#endif",
         {"t.s:2: error: #elif is not supported (use #ifdef or #ifndef)"}},
        {"#ifdef\nhalt\n#endif", {"t.s:1: error: #ifdef needs a name"}},
        {"#ifndef 1x\n#endif", {"t.s:1: error: #ifndef needs a name"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorsOf(c.source), c.errors) << c.source;
    // #error in a branch not taken is no error.
    EXPECT_EQ(assembleOk("#ifdef NOT_DEFINED\n#error no\n#endif\nhalt"), (Words{0x2a000000}));
}

TEST(PruAsm, NothingAfterEndIsAssembled) {
    // Each line after .end would be an error by itself, the unclosed comment included, so none of
    // them may even be scanned.
    EXPECT_EQ(assembleOk("halt\n.end\nfrob r1\n#error after the end\n/* open"),
              (Words{0x2a000000}));
}

TEST_F(SourceFiles, IncludesThatMultiplyAreCapped) {
    // Including itself twice would read 2^32 files before the nesting limit stops it.
    std::string twice = write("twice.h", "#include \"twice.h\"\n#include \"twice.h\"\n");
    std::string main = write("main.s", "#include \"twice.h\"\nhalt\n");
    AssembleResult result = assembleFile(main);
    ASSERT_FALSE(result.errors.empty());
    // Only the last message is pinned down; whatever the nesting limit may have reported before it
    // is left open.
    EXPECT_EQ(result.errors.back(), twice + ":1: error: more than 1000 includes");
    EXPECT_LE(result.includes.size(), 1000u);
}

TEST_F(SourceFiles, OnlyRegularFilesAreRead) {
    // /dev/zero opens without trouble but never ends, so the check has to come before reading.
    std::string main = write("main.s", "#include \"/dev/zero\"\n.include \"sub\"\nhalt\n");
    std::filesystem::create_directory(dir_ / "sub");
    // A bad include is reported at the line that asks for it. The main source has no such line, so
    // the messages below give only its path and the reason.
    EXPECT_EQ(assembleFile(main).errors,
              (std::vector<std::string>{main + ":1: error: cannot open include file '/dev/zero'",
                                        main + ":2: error: cannot open include file 'sub'"}));
    EXPECT_EQ(assembleFile(dir_.string()).errors,
              std::vector<std::string>{dir_.string() + ": error: not a regular file"});
    EXPECT_EQ(assembleFile("/dev/zero").errors,
              std::vector<std::string>{"/dev/zero: error: not a regular file"});
}
