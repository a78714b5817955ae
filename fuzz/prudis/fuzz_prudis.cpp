// The disassembler on any image: the first byte chooses labels, the rest are the image's
// little-endian words (at most 8 KB). Every word must print as source that assembles back to
// exactly that word, with labels or without.
#include "FuzzSupport.h"
#include "pru_isa/Isa.h"
#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool labels = data[0] & 1;
    ++data;
    --size;
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= size && words.size() < pru::kMaxInstructions; i += 4)
        words.push_back(uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 |
                        uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24);
    std::string source = pru::disassembleImage(words, labels);
    pru::AssembleResult back = pru::assembleSource("dis.s", source);
    fuzz::require(back.ok(), "the disassembly assembles");
    fuzz::require(back.words == words, "the disassembly assembles to the same words");
    return 0;
}
