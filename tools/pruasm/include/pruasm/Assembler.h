// The PRU assembler: two passes over a source and the files it includes, producing the raw
// instruction image that is loaded at instruction address 0. Used by the pruasm program and
// by tests that assemble small programs in memory.
#ifndef QUELL_TOOLS_PRUASM_INCLUDE_PRUASM_ASSEMBLER_H
#define QUELL_TOOLS_PRUASM_INCLUDE_PRUASM_ASSEMBLER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pru {

struct AssembleOptions {
    std::vector<std::string> includeDirs; // searched after the including file's own directory
};

struct AssembleResult {
    std::vector<uint32_t> words;
    std::vector<std::string> errors;   // "file:line: error: what is wrong", in source order
    std::vector<std::string> includes; // every file read through an include, for build depfiles
    bool ok() const { return errors.empty(); }
};

// Assembles `text` as if it were the file `name` (includes resolve relative to its directory).
AssembleResult assembleSource(const std::string& name, const std::string& text,
                              const AssembleOptions& options = {});
AssembleResult assembleFile(const std::string& path, const AssembleOptions& options = {});

} // namespace pru

#endif
