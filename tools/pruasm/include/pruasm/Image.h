// Raw PRU images (32-bit little-endian instruction words from address 0), their disassembly,
// and the C++ source that embeds an image in a program.
#ifndef QUELL_TOOLS_PRUASM_INCLUDE_PRUASM_IMAGE_H
#define QUELL_TOOLS_PRUASM_INCLUDE_PRUASM_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pru {

// The bytes of an image file holding `words`.
std::string imageBytes(const std::vector<uint32_t>& words);
// The words of an image file (a regular file of at most 8 KB), or nothing with `error` set
// ("PATH: cannot open (...)", "PATH: not a regular file", "PATH: image larger than the 8192
// bytes of instruction memory", "PATH: size N is not a multiple of 4 bytes").
std::optional<std::vector<uint32_t>> readImage(const std::string& path, std::string& error);

// Assembler source for the image, one instruction per line with its byte address and word in
// a comment; words that hold no instruction (or not in the form the assembler writes it)
// become .word lines. With `labels`, every target inside the image gets a label "L_" plus its
// byte address in hex, and branches name it. Assembling the text gives the image back.
std::string disassembleImage(const std::vector<uint32_t>& words, bool labels = false);

// Fills the image up to `bytes` with HALT, for loaders that always copy a fixed size; false
// when the program is already larger or `bytes` is no whole number of words.
bool padImage(std::vector<uint32_t>& words, size_t bytes);

// A C++ source defining `const uint32_t SYMBOL[]` and `const size_t SYMBOLBytes`, and the
// header that declares them.
std::string embedSource(const std::vector<uint32_t>& words, const std::string& symbol,
                        const std::string& headerName, const std::string& sourceName);
std::string embedHeader(const std::string& symbol, size_t wordCount);

} // namespace pru

#endif
