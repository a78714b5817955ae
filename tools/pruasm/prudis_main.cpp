// prudis: prints a raw PRU image as assembler source that pruasm turns back into the image.
#include "pruasm/Image.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = "Usage: prudis IMAGE\n"
                      "Prints the instructions of a raw PRU image (32-bit little-endian words\n"
                      "from address 0) as assembler source, with each word's address and value\n"
                      "in a comment. Branch targets are printed as instruction addresses.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    auto words = pru::readImage(argv[1], error);
    if (!words) {
        std::fprintf(stderr, "prudis: %s\n", error.c_str());
        return 1;
    }
    std::fputs(pru::disassembleImage(*words).c_str(), stdout);
    return 0;
}
