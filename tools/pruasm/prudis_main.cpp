// prudis: prints a raw PRU image as assembler source that pruasm turns back into the image.
#include "pruasm/Image.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = "Usage: prudis [--labels] IMAGE\n"
                      "Prints the instructions of a raw PRU image (32-bit little-endian words\n"
                      "from address 0) as assembler source, with each word's address and value\n"
                      "in a comment. Branch targets are printed as instruction addresses, or\n"
                      "with --labels as labels L_xxxx (the address in hex).\n";

} // namespace

int main(int argc, char** argv) {
    bool labels = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--labels" && !labels) {
            labels = true;
        } else if (arg.empty() || arg[0] == '-' || path) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    auto words = pru::readImage(path, error);
    if (!words) {
        std::fprintf(stderr, "prudis: %s\n", error.c_str());
        return 1;
    }
    std::fputs(pru::disassembleImage(*words, labels).c_str(), stdout);
    return 0;
}
