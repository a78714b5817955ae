// The assembler on source text with includes and macros. The input is split at NUL bytes:
// the first part is the source, the next ones the files a.inc, b.inc and c.inc beside it.
// Whatever assembles must fit the instruction memory, and its disassembly must assemble back
// to the same words.
#include "FuzzSupport.h"
#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const char* const kIncludeNames[] = {"a.inc", "b.inc", "c.inc"};

const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-pruasm-XXXXXX").string();
        fuzz::require(::mkdtemp(name.data()) != nullptr, "a scratch directory");
        return std::filesystem::path(name);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0' && parts.size() <= std::size(kIncludeNames))
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    const std::filesystem::path& dir = scratchDir();
    for (size_t i = 0; i < std::size(kIncludeNames); ++i) {
        std::ofstream(dir / kIncludeNames[i], std::ios::binary | std::ios::trunc)
            << (i + 1 < parts.size() ? parts[i + 1] : std::string());
    }
    pru::AssembleResult result = pru::assembleSource((dir / "main.s").string(), parts[0]);
    if (!result.ok())
        return 0;
    fuzz::require(result.words.size() <= 2048, "an image within the instruction memory");
    for (bool labels : {false, true}) {
        pru::AssembleResult back =
            pru::assembleSource("dis.s", pru::disassembleImage(result.words, labels));
        fuzz::require(back.ok() && back.words == result.words,
                      "the disassembly assembles back to the same words");
    }
    return 0;
}
