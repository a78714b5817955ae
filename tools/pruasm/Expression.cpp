/*
 * Evaluates an integer expression straight from its text, with no tree built: the parser moves one
 * position forward through the string, and each parse method returns the 64-bit value of what it
 * consumed. Binary levels call the next tighter level until they reach unary operators and
 * operands, and parentheses lead back to the loosest level. Names and the current address come
 * from the caller's lookup. Errors are thrown inside the parser and become the returned text in
 * evaluateExpression.
 */
#include "Expression.h"

#include <cctype>

namespace pru {

bool isIdentifierStart(char c) {
    // The cast matters because the ctype functions are undefined for negative char values.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

namespace {

struct Failure {
    std::string message;
};

// Parentheses, unary operators and %pmem() nest at most this deep, which bounds the parser's
// recursion.
constexpr int kMaxNesting = 256;

// Recursive descent over C's binary operator levels, loosest first.
class ExpressionParser {
public:
    ExpressionParser(const std::string& text, const SymbolLookup& lookup)
        : text_(text), lookup_(lookup) {}

    int64_t parseAll() {
        int64_t value = parseLevel(0);
        skipSpace();
        // Text left over after a complete expression is an error, as in "1 2", where parsing stops
        // before the 2.
        if (pos_ != text_.size())
            throw Failure{"bad expression '" + text_ + "'"};
        return value;
    }

private:
    struct Operator {
        const char* symbol;
        int level;
    };
    // Within one level no symbol is a prefix of another, so the order of the entries does not
    // affect matching.
    static constexpr Operator kOperators[] = {
        {"|", 0}, {"^", 1}, {"&", 2}, {"<<", 3}, {">>", 3},
        {"+", 4}, {"-", 4}, {"*", 5}, {"/", 5},  {"%", 5},
    };
    // One past the tightest level in the table; parseLevel hands over to parseUnary there.
    static constexpr int kLevels = 6;

    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    const Operator* peekOperator(int level) {
        skipSpace();
        for (const Operator& op : kOperators) {
            if (op.level == level &&
                text_.compare(pos_, std::char_traits<char>::length(op.symbol), op.symbol) == 0) {
                return &op;
            }
        }
        return nullptr;
    }

    int64_t parseLevel(int level) {
        if (level == kLevels)
            return parseUnary();
        // Operands come from the next tighter level and the loop folds them from the left: 10 - 3
        // - 2 becomes 7 - 2 = 5, and in 2 + 3 * 4 the right operand is already 12.
        int64_t left = parseLevel(level + 1);
        while (const Operator* op = peekOperator(level)) {
            pos_ += std::char_traits<char>::length(op->symbol);
            int64_t right = parseLevel(level + 1);
            left = apply(op->symbol, left, right);
        }
        return left;
    }

    int64_t apply(const std::string& op, int64_t a, int64_t b) {
        if (op == "|")
            return a | b;
        if (op == "^")
            return a ^ b;
        if (op == "&")
            return a & b;
        // A count outside 0 to 63 is undefined in C++, so it gives 0 here: 1 << 64 is 0.
        if (op == "<<")
            return b >= 0 && b < 64 ? static_cast<int64_t>(static_cast<uint64_t>(a) << b) : 0;
        if (op == ">>")
            return b >= 0 && b < 64 ? a >> b : 0;
        // Wrapping arithmetic: an overflowing constant is a wrong value, never undefined.
        uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
        if (op == "+")
            return static_cast<int64_t>(ua + ub);
        if (op == "-")
            return static_cast<int64_t>(ua - ub);
        if (op == "*")
            return static_cast<int64_t>(ua * ub);
        // Only / and % get this far, and a zero divisor must be ruled out before either.
        if (b == 0)
            throw Failure{"division by zero in '" + text_ + "'"};
        if (b == -1) // INT64_MIN / -1 overflows
            return op == "/" ? static_cast<int64_t>(0 - ua) : 0;
        return op == "/" ? a / b : a % b;
    }

    // One level of nesting for as long as the guard lives.
    struct Nesting {
        // When this throws, the destructor does not run and the count stays raised, which does not
        // matter because the failure ends the whole parse.
        explicit Nesting(ExpressionParser& parser) : parser_(parser) {
            if (++parser_.nesting_ > kMaxNesting)
                throw Failure{"expression nested more than " + std::to_string(kMaxNesting) +
                              " deep"};
        }
        ~Nesting() { --parser_.nesting_; }
        ExpressionParser& parser_;
    };

    int64_t parseUnary() {
        skipSpace();
        if (pos_ >= text_.size())
            throw Failure{"bad expression '" + text_ + "'"};
        // The parser's recursion passes through here, so this one guard counts signs, parentheses
        // and %pmem alike.
        Nesting nesting(*this);
        char c = text_[pos_];
        if (c == '-' || c == '~' || c == '+') {
            ++pos_;
            int64_t value = parseUnary();
            if (c == '-')
                return static_cast<int64_t>(0 - static_cast<uint64_t>(value));
            return c == '~' ? ~value : value;
        }
        if (c == '(') {
            ++pos_;
            int64_t value = parseLevel(0);
            expect(')');
            return value;
        }
        // In operand position % can only begin %pmem, since parseLevel consumes the remainder
        // operator: 7 % %pmem(8) is 7 % 2 = 1.
        if (c == '%')
            return parsePmem();
        // A dot followed by an identifier character, as in .text, is not the address and ends as a
        // bad expression.
        if (c == '.' && (pos_ + 1 == text_.size() || !isIdentifierChar(text_[pos_ + 1]))) {
            ++pos_;
            std::optional<int64_t> here = lookup_(".");
            if (!here)
                throw Failure{"'.' has no address here"};
            return *here;
        }
        if (std::isdigit(static_cast<unsigned char>(c)))
            return parseNumber();
        if (isIdentifierStart(c))
            return parseSymbol();
        throw Failure{"bad expression '" + text_ + "'"};
    }

    void expect(char c) {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c)
            throw Failure{"bad expression '" + text_ + "'"};
        ++pos_;
    }

    // %pmem(x): the word address of the byte address x.
    int64_t parsePmem() {
        static const std::string kPmem = "%pmem";
        if (text_.compare(pos_, kPmem.size(), kPmem) != 0)
            throw Failure{"bad expression '" + text_ + "'"};
        pos_ += kPmem.size();
        expect('(');
        int64_t value = parseLevel(0);
        expect(')');
        return value / 4;
    }

    // Decimal, 0x hexadecimal, 0b binary, and octal after a leading 0 (as in C).
    int64_t parseNumber() {
        size_t start = pos_;
        int base = 10;
        if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
            (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X' || text_[pos_ + 1] == 'b' ||
             text_[pos_ + 1] == 'B')) {
            base = std::tolower(text_[pos_ + 1]) == 'x' ? 16 : 2;
            pos_ += 2;
        } else if (text_[pos_] == '0') {
            // The 0 is not skipped, so a lone "0" still counts as one digit; "010" is 8 and "08"
            // is refused.
            base = 8;
        }
        uint64_t value = 0;
        size_t digits = 0;
        // Takes the whole run of identifier characters, so "12ab" is one bad number, not 12
        // followed by a name.
        while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) {
            int digit = digitValue(text_[pos_]);
            if (digit < 0 || digit >= base)
                throw Failure{"bad number '" + numberText(start) + "'"};
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            // Checked after each digit, so the next multiplication by at most 16 cannot wrap past
            // 64 bits.
            if (value > 0xffffffffffffull)
                throw Failure{"bad number '" + numberText(start) + "'"};
            ++pos_;
            ++digits;
        }
        // Reached by a bare prefix such as "0x".
        if (digits == 0)
            throw Failure{"bad number '" + numberText(start) + "'"};
        return static_cast<int64_t>(value);
    }

    std::string numberText(size_t start) {
        size_t end = start;
        while (end < text_.size() && isIdentifierChar(text_[end]))
            ++end;
        return text_.substr(start, end - start);
    }

    static int digitValue(char c) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    }

    int64_t parseSymbol() {
        size_t start = pos_;
        while (pos_ < text_.size() && isIdentifierChar(text_[pos_]))
            ++pos_;
        std::string name = text_.substr(start, pos_ - start);
        std::optional<int64_t> value = lookup_(name);
        if (!value)
            throw Failure{"undefined symbol '" + name + "'"};
        return *value;
    }

    // Held by reference, so the text and the lookup must outlive the parser.
    const std::string& text_;
    const SymbolLookup& lookup_;
    size_t pos_ = 0;
    int nesting_ = 0;
};

} // namespace

std::variant<int64_t, std::string> evaluateExpression(const std::string& text,
                                                      const SymbolLookup& lookup) {
    try {
        return ExpressionParser(text, lookup).parseAll();
    } catch (const Failure& failure) {
        return failure.message;
    }
}

} // namespace pru
