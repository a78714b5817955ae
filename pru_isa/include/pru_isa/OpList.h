// Every PRU operation, once: the source of the Op enumeration, of the instruction table (whose
// order is also the decoder's order of preference, most specific entries first: ZERO and FILL
// before XIN) and of the simulator's dispatch table.
//
// X(Name, mnemonic, match, mask, Form, operands, Exec)
//   match/mask: the bits that identify the word (helpers in Isa.cpp);
//   Form:       the field layout (pru::Form);
//   operands:   the source operands in order (pru::Operand, through ops());
//   Exec:       the simulator's handler for the operation (shared by operations that differ
//               only in their fields, such as the transfers and the bursts).
// clang-format off
#ifndef QUELL_PRU_ISA_INCLUDE_PRU_ISA_OP_LIST_H
#define QUELL_PRU_ISA_INCLUDE_PRU_ISA_OP_LIST_H

// Expands to one X(...) call per operation, so a user defines X with these seven parameters, keeps
// the arguments it needs and gets a list in this order. The commas inside ops(...) do not split
// it, because its parentheses make it one macro argument. ZERO and FILL have the device fixed in
// their match bits, so Device is not among their operands. Branch conditions are or-ed bits: QBNE
// is kGt | kLt, while QBA sets all three, compares nothing and lists only its target. The
// backslashes join the entries into one line, so a // comment between two of them would swallow
// the rest.
#define PRU_OPERATIONS(X)                                                                                          \
    X(Add,  "add",  alu(0),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Add)          \
    X(Adc,  "adc",  alu(1),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Adc)          \
    X(Sub,  "sub",  alu(2),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Sub)          \
    X(Suc,  "suc",  alu(3),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Suc)          \
    X(Lsl,  "lsl",  alu(4),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Lsl)          \
    X(Lsr,  "lsr",  alu(5),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Lsr)          \
    X(Rsb,  "rsb",  alu(6),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Rsb)          \
    X(Rsc,  "rsc",  alu(7),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Rsc)          \
    X(And,  "and",  alu(8),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        And)          \
    X(Or,   "or",   alu(9),  kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Or)           \
    X(Xor,  "xor",  alu(10), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Xor)          \
    X(Not,  "not",  alu(11), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1),                                Not)          \
    X(Min,  "min",  alu(12), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Min)          \
    X(Max,  "max",  alu(13), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::Op2),                        Max)          \
    X(Clr,  "clr",  alu(14), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::BitNumber),                  Clr)          \
    X(Set,  "set",  alu(15), kOpcodeMask, Alu,      ops(O::Rd, O::Rs1, O::BitNumber),                  Set)          \
    X(Jmp,  "jmp",  format2(0x0), kOpcodeMask, Jump, ops(O::Op2Wide),                                  Jmp)          \
    X(Jal,  "jal",  format2(0x1), kOpcodeMask, Jump, ops(O::Rd, O::Op2Wide),                           Jal)          \
    X(Ldi,  "ldi",  format2(0x2), kByteMask,   Ldi,  ops(O::Rd, O::Imm16),                             Ldi)          \
    X(Lmbd, "lmbd", format2(0x3), kOpcodeMask, Alu,  ops(O::Rd, O::Rs1, O::Op2),                       Lmbd)         \
    X(Halt, "halt", format2(0x5), kByteMask,   Halt, ops(),                                            Halt)         \
    X(Zero, "zero", transfer(1) | device(kDeviceZero), kTransferDeviceMask, Transfer,                                \
      ops(O::Start, O::Length),                                                                        Xfer)         \
    X(Fill, "fill", transfer(1) | device(kDeviceFill), kTransferDeviceMask, Transfer,                                \
      ops(O::Start, O::Length),                                                                        Xfer)         \
    X(Xin,  "xin",  transfer(1), kTransferMask, Transfer, ops(O::Device, O::Start, O::Length),         Xfer)         \
    X(Xout, "xout", transfer(2), kTransferMask, Transfer, ops(O::Device, O::Start, O::Length),         Xfer)         \
    X(Xchg, "xchg", transfer(3), kTransferMask, Transfer, ops(O::Device, O::Start, O::Length),         Xfer)         \
    X(Slp,  "slp",  format2(0xf), kByteMask,   Sleep, ops(O::Wake),                                    Slp)          \
    X(Loop, "loop", format2(0x8), kOpcodeMask, Loop,  ops(O::LoopEnd, O::LoopCount),                   Loop)         \
    X(Qbgt, "qbgt", quickBranch(kGt),             kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qbgt)         \
    X(Qbge, "qbge", quickBranch(kGt | kEq),       kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qbge)         \
    X(Qblt, "qblt", quickBranch(kLt),             kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qblt)         \
    X(Qble, "qble", quickBranch(kLt | kEq),       kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qble)         \
    X(Qbeq, "qbeq", quickBranch(kEq),             kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qbeq)         \
    X(Qbne, "qbne", quickBranch(kGt | kLt),       kBranchMask, Branch, ops(O::Target, O::Rs1, O::Op2), Qbne)         \
    X(Qba,  "qba",  quickBranch(kGt | kEq | kLt), kBranchMask, Branch, ops(O::Target),                 Qba)          \
    X(Qbbc, "qbbc", bitBranch(kBc), kBranchMask, Branch, ops(O::Target, O::Rs1, O::BitNumber),         Qbbc)         \
    X(Qbbs, "qbbs", bitBranch(kBs), kBranchMask, Branch, ops(O::Target, O::Rs1, O::BitNumber),         Qbbs)         \
    X(Sbco, "sbco", burst(kConstEntry, kStore), kBurstMask, Burst,                                                   \
      ops(O::Start, O::ConstEntry, O::Op2, O::Length),                                                 Burst)        \
    X(Lbco, "lbco", burst(kConstEntry, kLoad),  kBurstMask, Burst,                                                   \
      ops(O::Start, O::ConstEntry, O::Op2, O::Length),                                                 Burst)        \
    X(Sbbo, "sbbo", burst(kBaseRegister, kStore), kBurstMask, Burst,                                                 \
      ops(O::Start, O::BaseReg, O::Op2, O::Length),                                                    Burst)        \
    X(Lbbo, "lbbo", burst(kBaseRegister, kLoad),  kBurstMask, Burst,                                                 \
      ops(O::Start, O::BaseReg, O::Op2, O::Length),                                                    Burst)
// clang-format on

#endif
