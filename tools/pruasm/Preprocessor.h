// The assembler's first stage: reads a source and its includes, drops comments, applies
// #define names and #ifdef/#ifndef/#else/#endif, and expands .macro definitions, giving the
// logical lines that the passes parse, each with the file and line it came from.
#ifndef QUELL_TOOLS_PRUASM_PREPROCESSOR_H
#define QUELL_TOOLS_PRUASM_PREPROCESSOR_H

#include <string>
#include <vector>

namespace pru {

struct SourceLine {
    std::string file;
    int line = 0;
    std::string text;
};

struct Preprocessed {
    std::vector<SourceLine> lines;
    std::vector<std::string> errors;
    std::vector<std::string> includes;
};

Preprocessed preprocess(const std::string& name, const std::string& text,
                        const std::vector<std::string>& includeDirs);

// "file:line: error: message", the one shape of every assembler diagnostic.
std::string formatError(const std::string& file, int line, const std::string& message);

} // namespace pru

#endif
