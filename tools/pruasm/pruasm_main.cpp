// pruasm: assembles a PRU source into a raw image and, on request, a C++ source embedding it.
#include "FileIo.h"
#include "pru_isa/Isa.h"
#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Also the status when padding, the output check or a write fails, not just for errors in the
// source.
constexpr int kExitAssemblyError = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: pruasm [options] SOURCE\n"
    "Assembles a PRU assembler source into a raw image of 32-bit little-endian\n"
    "instruction words, loaded at instruction address 0.\n"
    "\n"
    "  -o, --output FILE        image file to write (default: SOURCE with .bin)\n"
    "  -I, --include-dir DIR    also search DIR for included files (repeatable)\n"
    "      --embed FILE         also write a C++ source defining the image as an array\n"
    "      --embed-header FILE  also write the header declaring that array\n"
    "      --symbol NAME        name of the array (default: PRUcode)\n"
    "      --depfile FILE       write the files read as a make rule, for build systems\n"
    "      --pad-to BYTES       fill the image with HALT up to BYTES (at most 8192)\n"
    "      --size               print the number of instructions and bytes\n"
    "  -h, --help               show this help and exit\n"
    "\n"
    "Errors are printed as FILE:LINE: error: MESSAGE; the exit status is 1 when the\n"
    "source has errors and 2 for a bad command line.\n";

// An empty path means that output was not asked for, except that parseArguments derives a missing
// image path from the source; padTo 0 means no padding.
struct Options {
    std::string source;
    std::string output;
    std::string embed;
    std::string embedHeader;
    std::string symbol = "PRUcode";
    std::string depfile;
    bool printSize = false;
    size_t padTo = 0;
    pru::AssembleOptions assemble;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "pruasm: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// Accepts letters, digits and underscores with no leading digit. The casts matter because the
// <cctype> functions are undefined for negative char values.
bool isCIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

// Gives one line such as "out.bin: main.p defs.h". The image is the only target, even when
// embedded sources are written in the same run.
std::string depfileRule(const Options& options, const std::vector<std::string>& includes) {
    std::string rule = options.output + ":";
    rule += " " + options.source;
    for (const std::string& path : includes)
        rule += " " + path;
    return rule + "\n";
}

// Parses the command line; returns an exit status when the program should stop at once.
std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Holds i by reference, so taking a value also moves the loop past it. The next argument
        // is taken whatever it looks like, even with a leading dash; with none left, the target
        // keeps its old content.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string dir;
        // Stays true for options that take no value, so the one check after the chain serves every
        // branch.
        bool ok = true;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            ok = value(options.output);
        } else if (arg == "-I" || arg == "--include-dir") {
            ok = value(dir);
            // With the value missing this adds an empty string, but the check after the chain then
            // ends the run before the list is used.
            options.assemble.includeDirs.push_back(dir);
        } else if (arg.rfind("-I", 0) == 0 && arg.size() > 2) {
            // Joined form: "-Iinclude" adds "include". A bare "-I" was already taken by the branch
            // above.
            options.assemble.includeDirs.push_back(arg.substr(2));
        } else if (arg == "--embed") {
            ok = value(options.embed);
        } else if (arg == "--embed-header") {
            ok = value(options.embedHeader);
        } else if (arg == "--symbol") {
            ok = value(options.symbol);
            // The name becomes an identifier in the generated C++ source and header, so a bad one
            // is refused before anything is assembled.
            if (ok && !isCIdentifier(options.symbol))
                return usageError("--symbol needs a C identifier, got '" + options.symbol + "'");
        } else if (arg == "--depfile") {
            ok = value(options.depfile);
        } else if (arg == "--pad-to") {
            std::string bytes;
            ok = value(bytes);
            char* end = nullptr;
            // Base 0 takes 8192 and 0x2000 alike and reads a leading 0 as octal, so "010" is 8.
            // Without a value, end stays null, which is why the test below looks at ok before it
            // reads *end.
            unsigned long parsed = ok ? std::strtoul(bytes.c_str(), &end, 0) : 0;
            // The empty string needs its own test because strtoul leaves end at its terminator, as
            // after a good number. "-4" wraps to a huge multiple of 4 and is caught by the upper
            // limit.
            if (ok && (bytes.empty() || *end != '\0' || parsed == 0 || parsed % 4 != 0 ||
                       parsed > pru::kInstructionMemoryBytes))
                return usageError("--pad-to needs a multiple of 4 from 4 to 8192, got '" + bytes +
                                  "'");
            options.padTo = parsed;
        } else if (arg == "--size") {
            options.printSize = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // Comes after all known options; a lone "-" ends here too, so it does not stand for
            // standard input.
            return usageError("unknown option '" + arg + "'");
        } else if (options.source.empty()) {
            options.source = arg;
        } else {
            return usageError("more than one source file");
        }
        if (!ok)
            return usageError("option '" + arg + "' needs a value");
    }
    if (options.source.empty())
        return usageError("no source file");
    // Done after the loop because -o may follow the source. "dir/blink.p" gives "dir/blink.bin"; a
    // source already ending in .bin gives its own path, which checkOutputs then refuses.
    if (options.output.empty())
        options.output = std::filesystem::path(options.source).replace_extension(".bin").string();
    return std::nullopt;
}

// Every output with its content, in the order written.
struct Output {
    std::string path;
    std::string bytes;
};

// No output may replace an input (the source or an included file) or another output.
bool checkOutputs(const std::vector<Output>& outputs, const Options& options,
                  const std::vector<std::string>& includes) {
    std::vector<std::string> inputs = {options.source};
    inputs.insert(inputs.end(), includes.begin(), includes.end());
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& input : inputs) {
            if (tarn::sameFile(outputs[i].path, input)) {
                std::fprintf(stderr, "pruasm: output %s is the same file as input %s\n",
                             outputs[i].path.c_str(), input.c_str());
                return false;
            }
        }
        for (size_t j = 0; j < i; ++j) {
            std::error_code ec;
            if (std::filesystem::weakly_canonical(outputs[i].path, ec) ==
                std::filesystem::weakly_canonical(outputs[j].path, ec)) {
                std::fprintf(stderr, "pruasm: output %s is named twice\n", outputs[i].path.c_str());
                return false;
            }
        }
    }
    return true;
}

int writeOutputs(const Options& options, pru::AssembleResult& result) {
    size_t programWords = result.words.size();
    if (options.padTo != 0 && !pru::padImage(result.words, options.padTo)) {
        std::fprintf(stderr, "pruasm: %s: %zu bytes do not fit in --pad-to %zu\n",
                     options.source.c_str(), programWords * 4, options.padTo);
        return kExitAssemblyError;
    }
    std::vector<Output> outputs = {{options.output, pru::imageBytes(result.words)}};
    if (!options.embed.empty()) {
        std::string header = options.embedHeader.empty()
                                 ? options.symbol + ".h"
                                 : std::filesystem::path(options.embedHeader).filename().string();
        outputs.push_back({options.embed,
                           pru::embedSource(result.words, options.symbol, header, options.source)});
    }
    if (!options.embedHeader.empty())
        outputs.push_back(
            {options.embedHeader, pru::embedHeader(options.symbol, result.words.size())});
    if (!options.depfile.empty())
        outputs.push_back({options.depfile, depfileRule(options, result.includes)});
    if (!checkOutputs(outputs, options, result.includes))
        return kExitAssemblyError;
    for (const Output& output : outputs) {
        std::string error;
        if (!tarn::writeFileReplacing(output.path, output.bytes, error)) {
            std::fprintf(stderr, "pruasm: %s\n", error.c_str());
            return kExitAssemblyError;
        }
    }
    if (options.printSize && options.padTo != 0)
        std::printf("%s: %zu instructions, %zu bytes, padded to %zu bytes\n",
                    options.source.c_str(), programWords, programWords * 4, options.padTo);
    else if (options.printSize)
        std::printf("%s: %zu instructions, %zu bytes\n", options.source.c_str(), programWords,
                    programWords * 4);
    if (std::string error; !tarn::flushStandardOutput(error)) {
        std::fprintf(stderr, "pruasm: %s\n", error.c_str());
        return kExitAssemblyError;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // The optional tells "stop with status 0", as after --help, from "carry on".
    if (std::optional<int> status = parseArguments(argc, argv, options))
        return *status;
    pru::AssembleResult result = pru::assembleFile(options.source, options.assemble);
    // A source without errors can still yield no words. Adding an error here makes ok() false
    // below, so no empty image is written.
    if (result.ok() && result.words.empty())
        result.errors.push_back(options.source + ": error: no instructions");
    for (const std::string& error : result.errors)
        std::fprintf(stderr, "%s\n", error.c_str());
    if (!result.ok())
        return kExitAssemblyError;
    return writeOutputs(options, result);
}
