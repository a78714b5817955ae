/*
 * Turns PRU assembly source into instruction words in two passes over preprocessed lines. The
 * first pass gives each label and statement an address, evaluates constants and stores the
 * statements; the second evaluates operands and encodes, so an instruction may refer to a label
 * that comes later. Symbols and code addresses in the source count bytes, while address_, here_
 * and branch offsets count words. Operand parsers throw AsmError, which each pass catches per
 * statement, so one run can report errors from many lines. Any error leaves the result without
 * words.
 */
#include "pruasm/Assembler.h"

#include "Expression.h"
#include "FileIo.h"
#include "Preprocessor.h"
#include "Text.h"
#include "pru_isa/Isa.h"

#include <cctype>
#include <map>
#include <optional>

namespace pru {
namespace {

// The return-address register of CALL and RET, as the GNU tools' calling convention has it.
constexpr RegField kCallRegister{3, Sel::W2};
// NOP is encoded as an OR of this register with itself, which leaves its value as it was.
constexpr RegField kR0{0, Sel::Full};
constexpr size_t kMaxSourceBytes = 16u << 20;

// Thrown by the parsers, which do not know the source line; firstPass and secondPass catch it and
// add the file and line.
struct AsmError {
    std::string message;
};

// A register, bit or constant-table number: decimal digits only; values past 999 read as 1000,
// which no such number reaches.
std::optional<unsigned> smallDecimal(const std::string& s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Going by length keeps stoul from overflowing on long digit strings. Leading zeros count too,
    // so "0031" also reads as 1000.
    return s.size() > 3 ? 1000u : static_cast<unsigned>(std::stoul(s));
}

// "rN", "rN.bK", "rN.wK": nothing when the text is no register at all (a symbol, a number),
// an error when it looks like one but names none.
std::optional<RegField> parseRegister(const std::string& text) {
    std::string t = lower(trim(text));
    // The digit after the r is what separates a register from a symbol such as "ret".
    if (t.size() < 2 || t[0] != 'r' || !std::isdigit(static_cast<unsigned char>(t[1])))
        return std::nullopt;
    size_t dot = t.find('.');
    // For "r12.w1" the dot is at index 3, so two characters, "12", are taken.
    std::string number = t.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    std::optional<unsigned> reg = smallDecimal(number);
    // Text such as "r2_loop" begins like a register but is left to be looked up as a symbol.
    if (!reg)
        return std::nullopt;
    if (*reg >= kRegisterCount)
        throw AsmError{"bad register '" + trim(text) + "'"};
    if (dot == std::string::npos)
        return RegField{static_cast<uint8_t>(*reg), Sel::Full};
    std::string suffix = t.substr(dot + 1);
    // The casts here and below rely on Sel numbering the bytes b0 to b3 as 0 to 3 and the
    // halfwords w0 to w2 as 4 to 6.
    if (suffix.size() == 2 && suffix[0] == 'b' && suffix[1] >= '0' && suffix[1] <= '3')
        return RegField{static_cast<uint8_t>(*reg), static_cast<Sel>(suffix[1] - '0')};
    if (suffix.size() == 2 && suffix[0] == 'w' && suffix[1] >= '0' && suffix[1] <= '2')
        return RegField{static_cast<uint8_t>(*reg), static_cast<Sel>(4 + suffix[1] - '0')};
    throw AsmError{"bad register '" + trim(text) + "'"};
}

// "rN.tK": a register and one of its bits, as CLR, SET, QBBC and QBBS accept.
std::optional<std::pair<RegField, uint32_t>> parseRegisterBit(const std::string& text) {
    std::string t = lower(trim(text));
    // The last ".t" is the split, so "r5.w1.t3" gives the field r5.w1 and bit 3. The bit is
    // counted within that field, which makes "r5.w1.t16" an error.
    size_t dot = t.rfind(".t");
    std::optional<unsigned> bit =
        dot == std::string::npos ? std::nullopt : smallDecimal(t.substr(dot + 2));
    if (!bit)
        return std::nullopt;
    std::optional<RegField> reg = parseRegister(t.substr(0, dot));
    if (!reg || *bit >= selBits(reg->sel))
        throw AsmError{"bad register bit '" + trim(text) + "'"};
    return std::pair{*reg, uint32_t{*bit}};
}

// One instruction or data directive as pass 1 leaves it: the operands stay text until pass 2, when
// every label has its address.
struct Statement {
    SourceLine source;
    std::string mnemonic; // as written
    std::vector<std::string> operands;
    uint32_t address = 0;
    // Measured in words. It has to equal the number of words pass 2 emits, or the labels after it
    // would be wrong.
    unsigned size = 1;
    bool isData = false; // .word
    size_t lineIndex = 0;
};

class Assembler {
public:
    // Handles one source per object, since symbols, addresses and errors are never reset and the
    // result is moved out at the end.
    AssembleResult run(Preprocessed input) {
        result_.errors = std::move(input.errors);
        result_.includes = std::move(input.includes);
        for (lineIndex_ = 0; lineIndex_ < input.lines.size(); ++lineIndex_)
            firstPass(input.lines[lineIndex_]);
        for (const Statement& statement : statements_) {
            // error() files messages under lineIndex_, so it is set back to the line that the
            // statement came from.
            lineIndex_ = statement.lineIndex;
            here_ = statement.address;
            secondPass(statement);
        }
        // Both passes find errors; report them in the order of the lines they belong to.
        for (auto& [index, messages] : errors_)
            result_.errors.insert(result_.errors.end(), messages.begin(), messages.end());
        // A failed run must not pass on a partial image.
        if (!result_.ok())
            result_.words.clear();
        return std::move(result_);
    }

private:
    void error(const SourceLine& at, const std::string& message) {
        errors_[lineIndex_].push_back(formatError(at.file, at.line, message));
    }

    // `.` is the byte address of the statement being assembled.
    std::optional<int64_t> lookup(const std::string& name) const {
        if (name == ".")
            return int64_t{here_} * kBytesPerInstruction;
        auto found = symbols_.find(name);
        if (found == symbols_.end())
            return std::nullopt;
        return found->second;
    }

    // The expression evaluator returns either a number or a message; the message becomes an
    // AsmError so that callers deal only with values.
    int64_t evaluate(const std::string& text) const {
        auto value = evaluateExpression(text, [this](const std::string& n) { return lookup(n); });
        if (auto* message = std::get_if<std::string>(&value))
            throw AsmError{*message};
        return std::get<int64_t>(value);
    }

    void define(const SourceLine& at, const std::string& name, int64_t value) {
        if (name.empty() || !isIdentifierStart(name[0])) {
            error(at, "bad symbol name '" + name + "'");
            return;
        }
        // A name can be defined once, whether as label or constant; emplace keeps the first value
        // when a second definition arrives.
        if (!symbols_.emplace(name, value).second)
            error(at, "symbol '" + name + "' already defined");
    }

    // Pass 1: labels get addresses, constants their values, statements their sizes.
    void firstPass(const SourceLine& line) {
        std::string rest = line.text;
        // Takes off one label per turn, so "a: b: nop" defines both a and b at the same address.
        // Blanks before the colon are allowed because the remainder is trimmed.
        for (;;) {
            size_t end = 0;
            while (end < rest.size() && isIdentifierChar(rest[end]))
                ++end;
            std::string after = trim(rest.substr(end));
            if (end == 0 || after.empty() || after[0] != ':' || !isIdentifierStart(rest[0]))
                break;
            // Labels are stored in bytes: one at word 5 has the value 20.
            define(line, rest.substr(0, end), int64_t{address_} * kBytesPerInstruction);
            rest = trim(after.substr(1));
        }
        if (rest.empty())
            return;
        size_t split = rest.find_first_of(" \t");
        std::string word = rest.substr(0, split);
        std::string operands = split == std::string::npos ? "" : trim(rest.substr(split));
        // Set before any directive is evaluated, so that `.` in a .set or .origin means the
        // current address.
        here_ = address_;
        // A leading dot marks a directive. Otherwise the operands tell a constant from an
        // instruction, since in "NAME .set 4" the name stands where a mnemonic would.
        try {
            if (word[0] == '.')
                directive(line, lower(word), operands);
            else if (startsWithSetDirective(operands))
                constant(line, word, operands);
            else
                instruction(line, word, splitTopLevelCommas(operands));
        } catch (const AsmError& e) {
            error(line, e.message);
        }
    }

    static bool startsWithSetDirective(const std::string& operands) {
        std::string first = lower(operands.substr(0, operands.find_first_of(" \t")));
        return first == ".set" || first == ".equ";
    }

    // "NAME .set value", the TI spelling of ".set NAME, value".
    void constant(const SourceLine& line, const std::string& name, const std::string& operands) {
        size_t split = operands.find_first_of(" \t");
        if (split == std::string::npos)
            throw AsmError{"missing value for '" + name + "'"};
        define(line, name, evaluate(trim(operands.substr(split))));
    }

    void directive(const SourceLine& line, const std::string& name, const std::string& operands) {
        // .end never arrives here: the preprocessor stops at it.
        static const char* const kIgnored[] = {".text", ".section", ".global", ".globl",
                                               ".entrypoint"};
        // Accepted so that sources written for other tools assemble; their operands are dropped
        // unread.
        for (const char* ignored : kIgnored) {
            if (name == ignored)
                return;
        }
        if (name == ".origin") {
            // The image always starts at instruction address 0.
            int64_t here = int64_t{address_} * kBytesPerInstruction;
            // This only checks the address and never moves it, so no gap can appear in the image.
            if (evaluate(operands) != here)
                throw AsmError{".origin must be the current address " + std::to_string(here)};
        } else if (name == ".set" || name == ".equ") {
            std::vector<std::string> parts = splitTopLevelCommas(operands);
            if (parts.size() != 2)
                throw AsmError{name + " takes a name and a value"};
            // Evaluated at once, in pass 1, so the expression can use only symbols defined above
            // it.
            define(line, parts[0], evaluate(parts[1]));
        } else if (name == ".word" || name == ".long") {
            std::vector<std::string> values = splitTopLevelCommas(operands);
            if (values.empty())
                throw AsmError{name + " needs a value"};
            // Each value takes one word. The values are evaluated in pass 2 and may therefore name
            // labels further down.
            add({line, name, values, address_, static_cast<unsigned>(values.size()), true,
                 lineIndex_});
        } else {
            throw AsmError{"unknown directive '" + name + "'"};
        }
    }

    void instruction(const SourceLine& line, const std::string& mnemonic,
                     std::vector<std::string> operands) {
        // LDI32 is the one mnemonic that expands to two words, and its size must be known here for
        // the labels that follow.
        unsigned size = lower(mnemonic) == "ldi32" ? 2 : 1;
        add({line, mnemonic, std::move(operands), address_, size, false, lineIndex_});
    }

    void add(Statement statement) {
        address_ = statement.address + statement.size;
        // The flag limits this to one message, since every later statement would be over the limit
        // too.
        if (address_ > kMaxInstructions && !overflowReported_) {
            error(statement.source,
                  "image over 8 KB (" + std::to_string(kMaxInstructions) + " instructions)");
            overflowReported_ = true;
        }
        statements_.push_back(std::move(statement));
    }

    // Pass 2: every operand is known; encode.
    void secondPass(const Statement& statement) {
        try {
            std::vector<uint32_t> words =
                statement.isData ? data(statement) : encodeStatement(statement);
            result_.words.insert(result_.words.end(), words.begin(), words.end());
        } catch (const AsmError& e) {
            error(statement.source, e.message);
            // Fills the place of the failed statement, so that the words of later statements keep
            // their index equal to their address.
            result_.words.resize(statement.address + statement.size);
        }
    }

    std::vector<uint32_t> data(const Statement& statement) const {
        std::vector<uint32_t> words;
        // The range takes in signed and unsigned spellings: -1 and 0xffffffff both give the word
        // 0xffffffff.
        for (const std::string& text : statement.operands)
            words.push_back(static_cast<uint32_t>(ranged(text, INT32_MIN, UINT32_MAX)));
        return words;
    }

    int64_t ranged(const std::string& text, int64_t low, int64_t high) const {
        int64_t value = evaluate(text);
        if (value < low || value > high)
            throw AsmError{"value " + std::to_string(value) + " out of range " +
                           std::to_string(low) + ".." + std::to_string(high)};
        return value;
    }

    RegField requireRegister(const std::string& text) const {
        std::optional<RegField> reg = parseRegister(text);
        if (!reg)
            throw AsmError{"expected a register, got '" + text + "'"};
        return *reg;
    }

    static void expectCount(const Statement& s, size_t count) {
        if (s.operands.size() != count)
            throw AsmError{"'" + lower(s.mnemonic) + "' takes " + std::to_string(count) +
                           " operand" + (count == 1 ? "" : "s") + ", got " +
                           std::to_string(s.operands.size())};
    }

    std::vector<uint32_t> encodeStatement(const Statement& s) const {
        std::string mnemonic = lower(s.mnemonic);
        // Pseudo-instructions are tried first; an empty result means the mnemonic has to be in the
        // instruction table.
        if (std::optional<std::vector<uint32_t>> words = pseudo(s, mnemonic))
            return *words;
        const OpInfo* info = findMnemonic(mnemonic);
        if (!info)
            throw AsmError{"unknown mnemonic '" + s.mnemonic + "'"};
        std::vector<std::string> operands = expandShortForms(*info, s.operands);
        size_t count = 0;
        // The table's operand list ends at the first None, which gives the number of operands
        // expected.
        while (count < info->operands.size() && info->operands[count] != Operand::None)
            ++count;
        Statement expanded = s;
        expanded.operands = operands;
        // Counted after expansion, so a short form is held to the same count as the full one.
        expectCount(expanded, count);
        Instruction insn{.op = info->op};
        for (size_t i = 0; i < count; ++i)
            parseOperand(info->operands[i], operands[i], s.address, insn);
        return {encode(insn)};
    }

    // CLR/SET with the destination doubling as source, and rN.tK bit operands.
    static std::vector<std::string> expandShortForms(const OpInfo& info,
                                                     std::vector<std::string> operands) {
        bool bitOp = info.op == Op::Clr || info.op == Op::Set;
        bool bitBranch = info.op == Op::Qbbc || info.op == Op::Qbbs;
        if (!bitOp && !bitBranch)
            return operands;
        // Where the bit operand stands in the shortest form: first in "clr r1.t3", second in "qbbs
        // loop, r1.t3".
        size_t bitAt = bitOp ? 0 : 1;
        if (operands.size() == bitAt + 1) {
            if (auto regBit = parseRegisterBit(operands[bitAt])) {
                std::string reg = formatRegField(regBit->first);
                // Keeps only what precedes the bit operand, such as the branch target. "clr r1.t3"
                // becomes r1, r1, 3 and "qbbs loop, r1.t3" becomes loop, r1, 3.
                operands.resize(bitAt);
                if (bitOp)
                    operands.push_back(reg);
                operands.push_back(reg);
                operands.push_back(std::to_string(regBit->second));
                return operands;
            }
        }
        // Two operands leave either the bit or the source to be filled in: "set r2, r1.t5" becomes
        // r2, r1, 5, and "set r2, 5" becomes r2, r2, 5.
        if (bitOp && operands.size() == 2) {
            if (auto regBit = parseRegisterBit(operands[1])) {
                operands[1] = formatRegField(regBit->first);
                operands.push_back(std::to_string(regBit->second));
            } else {
                operands.insert(operands.begin() + 1, operands[0]);
            }
        }
        return operands;
    }

    // Returns nothing for a mnemonic it does not handle, and throws when it handles the mnemonic
    // but the operands are wrong.
    std::optional<std::vector<uint32_t>> pseudo(const Statement& s,
                                                const std::string& mnemonic) const {
        if (mnemonic == "nop") {
            expectCount(s, 0);
            return std::vector{encode({.op = Op::Or, .rd = kR0, .rs1 = kR0, .rs2 = kR0})};
        }
        if (mnemonic == "mov") {
            expectCount(s, 2);
            RegField rd = requireRegister(s.operands[0]);
            // A register source is copied by an OR with 0. Anything else is taken as a constant
            // and loaded with LDI.
            if (std::optional<RegField> rs = parseRegister(s.operands[1]))
                return std::vector{
                    encode({.op = Op::Or, .rd = rd, .rs1 = *rs, .immediate = true, .imm = 0})};
            return std::vector{ldi(rd, fieldImmediate(rd, s.operands[1], "ldi32"))};
        }
        if (mnemonic == "ldi32") {
            expectCount(s, 2);
            return loadImmediate32(requireRegister(s.operands[0]), s.operands[1]);
        }
        if (mnemonic == "ldi") {
            expectCount(s, 2);
            RegField rd = requireRegister(s.operands[0]);
            return std::vector{ldi(rd, fieldImmediate(rd, s.operands[1], nullptr))};
        }
        // The branch is taken while still waiting, so the test is the opposite of the name: WBS
        // loops on a clear bit (Qbbc), WBC on a set one (Qbbs).
        if (mnemonic == "wbs" || mnemonic == "wbc")
            return std::vector{waitForBit(s, mnemonic == "wbs" ? Op::Qbbc : Op::Qbbs)};
        if (mnemonic == "call") {
            expectCount(s, 1);
            // Every CALL writes the same return register, so a routine that makes calls of its own
            // must save it before them and restore it before RET.
            Instruction insn{.op = Op::Jal, .rd = kCallRegister};
            parseOperand(Operand::Op2Wide, s.operands[0], s.address, insn);
            return std::vector{encode(insn)};
        }
        if (mnemonic == "ret") {
            expectCount(s, 0);
            return std::vector{encode({.op = Op::Jmp, .rs2 = kCallRegister})};
        }
        return std::nullopt;
    }

    static uint32_t ldi(RegField rd, uint32_t value) {
        return encode({.op = Op::Ldi, .rd = rd, .imm = value});
    }

    // An LDI value: 16 bits at most, and no wider than the destination field.
    uint32_t fieldImmediate(RegField rd, const std::string& text, const char* wider) const {
        // The limit is 255 for r1.b0 and 65535 for r1.w0. A whole register also stops at 65535,
        // since LDI carries 16 bits.
        int64_t limit = std::min<int64_t>(0xffff, selMask(rd.sel));
        int64_t value = evaluate(text);
        if (value < 0 || value > limit)
            throw AsmError{"value " + std::to_string(value) + " out of range 0.." +
                           std::to_string(limit) +
                           (wider && value > limit && limit == 0xffff
                                ? std::string(" (use ") + wider + " for 32 bits)"
                                : std::string())};
        return static_cast<uint32_t>(value);
    }

    // A 32-bit constant into a whole register: two LDIs, the high half first.
    std::vector<uint32_t> loadImmediate32(RegField rd, const std::string& text) const {
        if (rd.sel != Sel::Full)
            throw AsmError{"a 32-bit value needs a whole register, got '" + formatRegField(rd) +
                           "'"};
        uint32_t value = static_cast<uint32_t>(ranged(text, INT32_MIN, UINT32_MAX));
        // 0x12345678 puts 0x1234 in w2 and 0x5678 in w0. Together the two halves overwrite the
        // whole register.
        return {ldi({rd.reg, Sel::W2}, value >> 16), ldi({rd.reg, Sel::W0}, value & 0xffff)};
    }

    // WBS/WBC: a bit-test branch to itself, waiting while the bit is not yet set (or clear).
    uint32_t waitForBit(const Statement& s, Op op) const {
        std::vector<std::string> operands = s.operands;
        // Accepts "wbs r31.t30" as well as "wbs r31, 30"; the first is rewritten as the second
        // before the operands are counted.
        if (operands.size() == 1) {
            if (auto regBit = parseRegisterBit(operands[0]))
                operands = {formatRegField(regBit->first), std::to_string(regBit->second)};
        }
        Statement expanded = s;
        expanded.operands = operands;
        expectCount(expanded, 2);
        Instruction insn{.op = op, .rs1 = requireRegister(operands[0])};
        parseOperand(Operand::BitNumber, operands[1], s.address, insn);
        return encode(insn);
    }

    void registerOrImmediate(const std::string& text, int64_t low, int64_t high,
                             Instruction& insn) const {
        // For a register insn.immediate is left alone, and that flag is how the encoder tells the
        // two forms apart.
        if (std::optional<RegField> reg = parseRegister(text)) {
            insn.rs2 = *reg;
            return;
        }
        insn.immediate = true;
        insn.imm = static_cast<uint32_t>(ranged(text, low, high));
    }

    // The word address of a code address written in bytes.
    int64_t codeAddress(const std::string& text) const {
        int64_t bytes = evaluate(text);
        // Instructions lie on word boundaries, so a byte address such as 6 cannot be a target.
        if (bytes % kBytesPerInstruction != 0)
            throw AsmError{"code address '" + text + "' is not a multiple of 4"};
        return bytes / kBytesPerInstruction;
    }

    // The word offset from `address` to a target; the word address is at most 2^61 away from
    // zero, so the difference cannot overflow.
    int32_t offsetTo(const std::string& text, uint32_t address, int32_t low, int32_t high,
                     const char* what) const {
        // A branch at word 10 to byte address 48 aims at word 12, an offset of 2; targets further
        // back give negative offsets.
        int64_t offset = codeAddress(text) - int64_t{address};
        if (offset < low || offset > high)
            throw AsmError{std::string(what) + " '" + text + "' out of reach (offset " +
                           std::to_string(offset) + " words, " + std::to_string(low) + ".." +
                           std::to_string(high) + ")"};
        return static_cast<int32_t>(offset);
    }

    // A constant-table entry: a number 0..31 (GNU syntax) or cN.
    uint8_t constantEntry(const std::string& text) const {
        std::string t = lower(trim(text));
        // Text beginning with c is read only as cN, so a symbol used for an entry needs a name
        // that begins with another letter.
        if (!t.empty() && t[0] == 'c') {
            std::optional<unsigned> entry = smallDecimal(t.substr(1));
            if (entry && *entry < 32)
                return static_cast<uint8_t>(*entry);
            throw AsmError{"bad constant-table entry '" + text + "'"};
        }
        int64_t entry = evaluate(text);
        if (entry < 0 || entry > 31)
            throw AsmError{"bad constant-table entry '" + text + "'"};
        return static_cast<uint8_t>(entry);
    }

    // JMP/JAL immediate: a byte address whose word address fits 16 bits.
    uint32_t jumpTarget(const std::string& text) const {
        int64_t word = codeAddress(text);
        // The highest word address, 0xffff, is byte address 0x3fffc, the limit shown in the
        // message.
        if (word < 0 || word > 0xffff)
            throw AsmError{"jump target '" + text + "' out of range 0..0x3fffc"};
        return static_cast<uint32_t>(word);
    }

    uint8_t lengthCode(const std::string& text) const {
        std::string t = lower(trim(text));
        // "r0.b2" and plain "b2" mean the same: the length is read from that byte of r0 when the
        // program runs.
        if (t.rfind("r0.", 0) == 0)
            t = t.substr(3);
        if (t.size() == 2 && t[0] == 'b' && t[1] >= '0' && t[1] <= '3')
            return static_cast<uint8_t>(kLengthFromR0 + (t[1] - '0'));
        // A fixed length is stored less one, so 4 bytes become code 3.
        return static_cast<uint8_t>(ranged(text, 1, kMaxBurstBytes) - 1);
    }

    // Checks one operand against its kind and stores it in the field of insn that the encoder
    // reads for that kind. Fields without an operand keep their defaults.
    void parseOperand(Operand kind, const std::string& text, uint32_t address,
                      Instruction& insn) const {
        switch (kind) {
        case Operand::None:
            break;
        case Operand::Rd:
            insn.rd = requireRegister(text);
            break;
        case Operand::Rs1:
            insn.rs1 = requireRegister(text);
            break;
        case Operand::Op2:
            registerOrImmediate(text, 0, 255, insn);
            break;
        case Operand::Op2Wide:
            if (std::optional<RegField> reg = parseRegister(text)) {
                insn.rs2 = *reg;
                break;
            }
            insn.immediate = true;
            insn.imm = jumpTarget(text);
            break;
        case Operand::BitNumber:
            registerOrImmediate(text, 0, 31, insn);
            break;
        case Operand::LoopCount:
            registerOrImmediate(text, 1, 256, insn);
            // Only a constant count is stored less one, so 256 becomes 255. A count held in a
            // register is used as it stands.
            if (insn.immediate)
                insn.imm -= 1;
            break;
        case Operand::Imm16:
            insn.imm = static_cast<uint32_t>(ranged(text, 0, 0xffff));
            break;
        case Operand::Target:
            insn.offset = offsetTo(text, address, kBranchMin, kBranchMax, "branch to");
            break;
        case Operand::LoopEnd:
            // The end has to be at least one word past the loop instruction, so backward and empty
            // loops are refused.
            insn.offset = offsetTo(text, address, 1, kLoopEndMax, "loop end");
            break;
        case Operand::Start: {
            std::string t = trim(text);
            // The & in front of the register is optional.
            RegField reg = requireRegister(!t.empty() && t[0] == '&' ? t.substr(1) : t);
            if (selBits(reg.sel) == 16)
                throw AsmError{"a transfer starts at a register or one of its bytes, got '" + t +
                               "'"};
            insn.startReg = reg.reg;
            // Turns the field's bit position into a byte number: b2 begins at bit 16 and gives 2.
            insn.startByte = static_cast<uint8_t>(reg.sel == Sel::Full ? 0 : selShift(reg.sel) / 8);
            break;
        }
        case Operand::BaseReg: {
            RegField reg = requireRegister(text);
            if (reg.sel != Sel::Full)
                throw AsmError{"base register must be a whole register, got '" + text + "'"};
            insn.base = reg.reg;
            break;
        }
        case Operand::ConstEntry:
            insn.base = constantEntry(text);
            break;
        case Operand::Length:
            insn.length = lengthCode(text);
            break;
        case Operand::Device: // the ids above belong to ZERO and FILL
            insn.imm = static_cast<uint32_t>(ranged(text, 0, kLastDevice));
            break;
        case Operand::Wake:
            insn.imm = static_cast<uint32_t>(ranged(text, 0, 1));
            break;
        }
    }

    AssembleResult result_;
    std::map<size_t, std::vector<std::string>> errors_; // by preprocessed line index
    size_t lineIndex_ = 0;
    // Labels, in bytes, and constants share this one table.
    std::map<std::string, int64_t> symbols_;
    // Held in address order, each starting where the one before ends, which lets pass 2 simply
    // append its words.
    std::vector<Statement> statements_;
    uint32_t address_ = 0; // in words
    uint32_t here_ = 0;    // word address of the statement being assembled
    bool overflowReported_ = false;
};

} // namespace

AssembleResult assembleSource(const std::string& name, const std::string& text,
                              const AssembleOptions& options) {
    // A new Assembler for every call keeps symbols and addresses of one source out of the next.
    return Assembler().run(preprocess(name, text, options.includeDirs));
}

AssembleResult assembleFile(const std::string& path, const AssembleOptions& options) {
    std::string reason;
    std::optional<std::string> text = tarn::readRegularFile(path, kMaxSourceBytes, reason);
    // An unreadable file is reported in the result's errors like a fault in the source, so callers
    // have one place to look.
    if (!text) {
        AssembleResult result;
        result.errors.push_back(path + ": error: " + reason);
        return result;
    }
    return assembleSource(path, *text, options);
}

} // namespace pru
