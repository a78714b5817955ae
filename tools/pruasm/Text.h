#pragma once
// Small text helpers shared by the assembler's stages.

#include <string>
#include <vector>

namespace pru {

std::string trim(const std::string& s);
std::string lower(std::string s);
// Splits at commas outside parentheses, trimming each part; empty text gives no parts.
std::vector<std::string> splitTopLevelCommas(const std::string& s);

} // namespace pru
