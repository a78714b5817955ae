// Programs with end states worked out by hand from the instruction-set sheet's semantics,
// assembled and run through prusim; and images written word by word from the sheet's bases.
#include "PrusimRun.h"

using namespace prusim_test;

TEST_F(Prusim, CarryChainsMixAdditionAndSubtraction) {
    // The ldi lines that stand between a subtraction and the ADC or RSC using its carry must leave
    // the carry alone, or r3 and r23 come out wrong.
    Outcome r = runSource(R"(
    ; 32 bits: 10 - 5 leaves carry 1 (no borrow), which the ADC adds
    ldi r1, 10
    sub r2, r1, 5
    ldi r3, 100
    adc r3, r3, 50
    ; 64 bits: 0xffffffff_ffffffff + 1
    fill &r4, 8
    add r6, r4, 1
    adc r7, r5, 0
    ; 64 bits: 0x1_00000000 - 1, the SUC subtracting the borrow
    ldi r8, 0
    ldi r9, 1
    sub r10, r8, 1
    suc r11, r9, 0
    ; 8 bits: 0xf0 + 0x20 carries at bit 8 into the next byte
    ldi r12, 0xf0
    add r13.b0, r12.b0, 0x20
    adc r13.b1, r12.b1, 0
    ; 16 bits: 0 - 1 across two half-words
    ldi r14, 0
    sub r15.w0, r14.w0, 1
    suc r15.w2, r14.w2, 0
    ; reverse subtraction: 0 - 1 over 64 bits, then 7 - 7 with carry set
    ldi r16, 1
    ldi r17, 0
    rsb r18, r16, 0
    rsc r19, r17, 0
    ldi r20, 3
    rsb r21, r20, 5
    ldi r22, 7
    rsc r23, r22, 7
    halt
)");
    // After a subtraction, carry 1 means no borrow. So r3 is 100 + 50 + 1 = 151, and r11 is 1 - 0
    // - 1 = 0 because 0 - 1 borrowed. For r13, 0xf0 + 0x20 = 0x110 leaves 0x10 in b0 and carries 1
    // into b1. The last pair, 5 - 3 and 7 - 7, borrows nothing, hence the final carry.
    expectState(r, {{"r2", 5},
                    {"r3", 151},
                    {"r6", 0},
                    {"r7", 0},
                    {"r10", 0xffffffff},
                    {"r11", 0},
                    {"r13", 0x110},
                    {"r15", 0xffffffff},
                    {"r18", 0xffffffff},
                    {"r19", 0xffffffff},
                    {"r21", 2},
                    {"r23", 0},
                    {"carry", 1}});
}

TEST_F(Prusim, MultiplierPlainPipelinedAccumulatingAnd64Bit) {
    // The 64-bit product of r28 and r29 is read into r26 and r27. A factor written by the
    // instruction just before the read is missed, so each nop gives the last one written a cycle
    // to arrive.
    Outcome r = runSource(R"(
    ldi r28, 1000
    ldi r29, 3000
    nop
    xin 0, &r26, 8        ; 1000 x 3000
    mov r10, r26
    ldi r29, 5            ; written just before the read: not seen yet
    xin 0, &r26, 8
    mov r11, r26
    xin 0, &r26, 8        ; one cycle later: 1000 x 5
    mov r12, r26
    ldi32 r28, 0xffffffff
    ldi32 r29, 0xffffffff
    nop
    xin 0, &r26, 8
    mov r13, r26
    mov r14, r27
    ; a load of both operands just before the read is not seen yet either
    ldi r28, 6
    ldi r29, 7
    sbbo &r28, r0, 0x40, 8
    ldi r28, 2
    ldi r29, 3
    nop
    lbbo &r28, r0, 0x40, 8
    xin 0, &r26, 8
    mov r15, r26
    xin 0, &r26, 8
    mov r16, r26
    ; multiply and accumulate: 3 selects the mode and clears, 1 adds r28 x r29
    ldi r25, 3
    xout 0, &r25, 1
    ldi r25, 1
    ldi r28, 2
    ldi r29, 3
    nop
    xout 0, &r25, 1
    ldi r28, 4
    ldi r29, 5
    nop
    xout 0, &r25, 1
    ldi32 r28, 0x80000000
    ldi r29, 4
    nop
    xout 0, &r25, 1
    xin 0, &r26, 8
    halt
)");
    // 0xffffffff squared is 0xfffffffe00000001, split over r14 and r13. r15 is 2 x 3 from before
    // the load, r16 is 6 x 7 from after it. The accumulator adds 6, 20 and 0x80000000 x 4 =
    // 0x200000000, which leaves 26 in r26 and 2 in r27.
    expectState(r, {{"r10", 3000000},
                    {"r11", 3000000},
                    {"r12", 5000},
                    {"r13", 1},
                    {"r14", 0xfffffffe},
                    {"r15", 6},
                    {"r16", 42},
                    {"r26", 26},
                    {"r27", 2}});
}

TEST_F(Prusim, LoopCountsImmediateRegisterAndZero) {
    Outcome r = runSource(R"(
    loop end1, 5
    add r1, r1, 3
end1:
    ldi r2, 4
    loop end2, r2
    add r3, r3, 2
    add r4, r4, 1
end2:
    ldi r5, 0
    loop end3, r5.b0
    add r6, r6, 1
end3:
    loop end4, 256
    add r7, r7, 1
end4:
    halt
)");
    // A count of 0 in a register skips the body, so r6 stays 0. The immediate 256, one more than a
    // byte can hold, still runs the body 256 times.
    expectState(r, {{"r1", 15}, {"r3", 8}, {"r4", 4}, {"r6", 0}, {"r7", 256}});
}

TEST_F(Prusim, LmbdScansTheFieldFromItsTopBit) {
    Outcome r = runSource(R"(
    ldi32 r1, 0x00f00000
    lmbd r2, r1, 1
    lmbd r3, r1, 0
    ldi r4, 0
    lmbd r5, r4, 1
    lmbd r6, r1.w1, 1
    lmbd r7, r1.b0, 0
    ldi r8, 3
    lmbd r9, r1, r8
    fill &r10, 4
    lmbd r11, r10, 0
    halt
)");
    // The result is a bit number within the field: the top 1 of 0x00f00000 is bit 23, but bit 15
    // of w1, which covers bits 8 to 23. A search that finds nothing gives 32. Of r8 = 3 only bit 0
    // counts, so it searches for a 1.
    expectState(
        r, {{"r2", 23}, {"r3", 31}, {"r5", 32}, {"r6", 15}, {"r7", 7}, {"r9", 23}, {"r11", 32}});
}

TEST_F(Prusim, BurstsWithByteOffsetsAndPartialRegisters) {
    std::string bytes;
    // Each byte holds its own offset, so a loaded register shows which addresses it came from.
    for (int i = 0; i < 16; ++i)
        bytes += static_cast<char>(i);
    std::string data = write("data.bin", bytes);
    Outcome r = runSource(R"(
    ldi r1, 0x100
    lbbo &r2, r1, 0, 4
    lbbo &r3.b1, r1, 5, 2
    lbbo &r4, r1, 1, 6
    ldi r0, 3
    lbbo &r6, r1, 8, b0
    ldi r7, 12
    lbbo &r8.b2, r1, r7, 2
    ldi32 r9, 0xaabbccdd
    sbbo &r9.b1, r1, 0x20, 3
    lbbo &r10, r1, 0x20, 4
    ldi r12, 0x104
    lbco &r11, 24, r12, 4
    halt
)",
                          "--data " + data + "@0x100");
    // Six bytes from offset 1 fill r4 and run on into the low half of r5. Bytes outside a load
    // keep their value, hence the zeros in r3 and r8. The length b0 is the low byte of r0, 3.
    // Storing from r9.b1 writes cc, bb, aa, and the untouched fourth byte reads back as 0 in r10.
    expectState(r, {{"r2", 0x03020100},
                    {"r3", 0x00060500},
                    {"r4", 0x04030201},
                    {"r5", 0x00000605},
                    {"r6", 0x000a0908},
                    {"r8", 0x0d0c0000},
                    {"r10", 0x00aabbcc},
                    {"r11", 0x07060504}});
}

// QBGT is taken when the last operand is greater than the middle one, the reverse of reading
// order. The assembler replaces \@ by its count of macro expansions, which keeps the labels of
// each CHECK unique.
TEST_F(Prusim, QuickAndBitBranchesCompareOp2AgainstRs1Unsigned) {
    // Each CHECK sets bit \bit of r20 when its branch is taken.
    Outcome r = runSource(R"(
.macro CHECK op, a, b, bit
    \op taken\@, \a, \b
    qba done\@
taken\@:
    set r20, r20, \bit
done\@:
.endm
    fill &r1, 4
    ldi r2, 0
    ldi r3, 0x8000
    ldi r4, 0x7fff
    ldi r5, 33
    CHECK qbgt, r2, r1, 0       ; 0xffffffff > 0: taken
    CHECK qblt, r2, r1, 1       ; 0xffffffff < 0: not taken
    CHECK qbge, r1, r1, 2       ; equal: taken
    CHECK qble, r1, r2, 3       ; 0 <= 0xffffffff: taken
    CHECK qbgt, r1, 255, 4      ; 255 > 0xffffffff: not taken
    CHECK qblt, r1, 255, 5      ; 255 < 0xffffffff: taken
    CHECK qbeq, r2, 0, 6        ; taken
    CHECK qbne, r2, 0, 7        ; not taken
    CHECK qbne, r1.b0, 255, 8   ; 0xff == 255: not taken
    CHECK qbgt, r3.w0, r4.w0, 9 ; 0x7fff > 0x8000: not taken (signed would be)
    CHECK qblt, r3.w0, r4.w0, 10; taken
    CHECK qbbs, r1, 31, 11      ; taken
    CHECK qbbc, r1, 31, 12      ; not taken
    CHECK qbbc, r2, r5, 13      ; bit 33 & 31 = 1 of 0 is clear: taken
    qbbs t14, r1.t0
    qba d14
t14: set r20, r20, 14
d14:
    ; backwards: loop while 5 > r6, and while 3 < r7
    ldi r6, 0
back1:
    add r6, r6, 1
    qbgt back1, r6, 5
    ldi r7, 10
back2:
    sub r7, r7, 1
    qblt back2, r7, 3
    halt
)");
    // 0x6c6d has bits 0, 2, 3, 5, 6, 10, 11, 13 and 14 set, one for each branch taken. The loops
    // end at the first value that fails the test, as 5 > 5 and 3 < 3 are false.
    expectState(r, {{"r20", 0x6c6d}, {"r6", 5}, {"r7", 3}});
}

TEST_F(Prusim, JalAndJmpThroughARegisterHoldingPmem) {
    Outcome r = runSource(R"(
    ldi r10, %pmem(sub1)
    jal r11.w0, r10
    add r12, r12, 1
    ldi r13, %pmem(skip)
    jmp r13
    ldi r14, 99
skip:
    call sub2
    halt
sub1:
    ldi r15, 7
    jmp r11.w0
sub2:
    ldi r16, 8
    ret
)");
    // Addresses count words: skip is word 6 and sub1 word 8. The jal at word 1 leaves 2 in r11,
    // and the call at word 6 leaves 7 in the upper half of r3, where ret picks it up. r14 stays 0
    // because the jump passes over its ldi.
    expectState(r, {{"r10", 8},
                    {"r11", 2},
                    {"r12", 1},
                    {"r13", 6},
                    {"r14", 0},
                    {"r15", 7},
                    {"r16", 8},
                    {"r3", 0x00070000},
                    {"pc", 7}});
}

TEST_F(Prusim, WordsWrittenFromTheSheetsBasesRunAsTheSheetSays) {
    // An offset of +2 counts from the branch and so skips one word. Each skipped ldi would leave a
    // 1 in a register of its own, which tells the failing branch.
    Outcome r = run(image("sheet.bin", {
                                           0x240005e1, // ldi r1, 5
                                           0x1300e1e2, // or r2, r1, 0 (mov)
                                           0x1700e1e3, // not r3, r1 (io = 1, op2 = 0)
                                           0x2eff0384, // xin 254, &r4, 8 (fill)
                                           0x2eff8085, // xin 255, &r5, 2 (zero)
                                           0x6105e102, // qbgt +2, r1, 5: 5 > 5 is false
                                           0x6106e102, // qbgt +2, r1, 6: taken
                                           0x240001e6, // ldi r6, 1 (skipped)
                                           0x79000002, // qba +2 with io = 1
                                           0x240001e7, // ldi r7, 1 (skipped)
                                           0x78000002, // qba +2 as GNU writes it
                                           0x240001e8, // ldi r8, 1 (skipped)
                                           0xc91fe102, // qbbc +2, r1, 31: taken
                                           0x240001e9, // ldi r9, 1 (skipped)
                                           0x0505e1ea, // sub r10, r1, 5: no borrow
                                           0x2a000000, // halt
                                       }));
    EXPECT_EQ(r.status, 0) << r.err;
    // Four of the 16 words are skipped, which leaves 12 cycles, and the halt is word 15. The
    // 8-byte fill sets r4 and r5 to ones before the zeroing clears the low two bytes of r5.
    expectState(r, {{"r1", 5},
                    {"r2", 5},
                    {"r3", 0xfffffffa},
                    {"r4", 0xffffffff},
                    {"r5", 0xffff0000},
                    {"r6", 0},
                    {"r7", 0},
                    {"r8", 0},
                    {"r9", 0},
                    {"r10", 0},
                    {"carry", 1},
                    {"pc", 15},
                    {"cycles", 12}});
}
