// Small text helpers shared by the assembler's stages.
#ifndef QUELL_TOOLS_PRUASM_TEXT_H
#define QUELL_TOOLS_PRUASM_TEXT_H

#include <string>
#include <vector>

namespace pru {

std::string trim(const std::string& s);
std::string lower(std::string s);
// Splits at commas outside parentheses, trimming each part; empty text gives no parts.
std::vector<std::string> splitTopLevelCommas(const std::string& s);

} // namespace pru

#endif
