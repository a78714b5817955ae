// prudis: prints a raw PRU image as assembler source that pruasm turns back into the image.
#include "FileIo.h"
#include "pruasm/Image.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kExitBadImage = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "Usage: prudis [--labels] IMAGE\n"
                      "Prints the instructions of a raw PRU image (32-bit little-endian words\n"
                      "from address 0, at most 8192 bytes) as assembler source, with each\n"
                      "word's byte address and value in a comment. Branch targets are printed\n"
                      "as byte addresses, or with --labels as labels L_xxxx (the byte address\n"
                      "in hex).\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "prudis: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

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
        if (arg == "--labels")
            labels = true;
        else if (!arg.empty() && arg[0] == '-')
            return usageError("unknown option '" + arg + "'");
        else if (path)
            return usageError("more than one image");
        else
            path = argv[i];
    }
    if (!path)
        return usageError("no image");
    std::string error;
    auto words = pru::readImage(path, error);
    if (!words) {
        std::fprintf(stderr, "prudis: %s\n", error.c_str());
        return kExitBadImage;
    }
    std::fputs(pru::disassembleImage(*words, labels).c_str(), stdout);
    if (!tarn::flushStandardOutput(error)) {
        std::fprintf(stderr, "prudis: %s\n", error.c_str());
        return kExitBadImage;
    }
    return 0;
}
