// Integer expressions in assembler operands: numbers (decimal, 0x, 0b, octal after a leading
// 0), symbols, `.` (the current byte address, looked up as the symbol "."), C operators with C
// precedence, parentheses, and %pmem(x) = x / 4 (a byte address as a word address). Nesting
// is bounded, so no input can exhaust the stack.
#ifndef QUELL_TOOLS_PRUASM_EXPRESSION_H
#define QUELL_TOOLS_PRUASM_EXPRESSION_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace pru {

using SymbolLookup = std::function<std::optional<int64_t>(const std::string& name)>;

// The value, or the error text ("undefined symbol 'x'", "bad expression 'x'").
std::variant<int64_t, std::string> evaluateExpression(const std::string& text,
                                                      const SymbolLookup& lookup);

bool isIdentifierStart(char c);
bool isIdentifierChar(char c);

} // namespace pru

#endif
