/*
 * Stateless string helpers that return new strings; the comma splitter leans on the trimmer both
 * to spot blank input and to clean each part.
 */
#include "Text.h"

#include <cctype>

namespace pru {

std::string trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> splitTopLevelCommas(const std::string& s) {
    std::vector<std::string> out;
    if (trim(s).empty())
        return out;
    std::string current;
    int depth = 0;
    for (char c : s) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0) {
            out.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part has no comma after it, so "a, f(b,c)," gives "a", "f(b,c)" and an empty third
    // part.
    out.push_back(trim(current));
    return out;
}

} // namespace pru
