// prusim: runs a raw PRU image on PRU 0 of the simulated PRU-ICSS until HALT and prints the
// core's end state, for testing PRU code without a board.
#include "FileIo.h"
#include "pru/PruSystem.h"
#include "pru_isa/Isa.h"
#include "pruasm/Image.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kExitHalted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr uint64_t kDefaultMaxCycles = 100'000'000;
// Bounds the address of a --data file, its size and, in loadData, the sum of both.
constexpr unsigned kDataRamBytes = 8192;
constexpr unsigned kCore = 0;

const char kUsage[] =
    "Usage: prusim [--data FILE@ADDR]... [--max-cycles N] [--trace] IMAGE\n"
    "Loads a raw PRU image (32-bit little-endian words, at most 8192 bytes) at\n"
    "instruction address 0 of PRU 0, runs it until HALT and prints the end state:\n"
    "r0 to r31, carry, pc (the word address of the HALT) and cycles.\n"
    "\n"
    "  --data FILE@ADDR   copy FILE into the core's data RAM at byte address ADDR\n"
    "                     (decimal or 0x hex; repeatable)\n"
    "  --max-cycles N     stop with an error after N cycles (default 100000000)\n"
    "  --trace            print every instruction executed (byte address, word,\n"
    "                     disassembly) on standard error\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Exit status: 0 after HALT, 1 on a fault, the cycle limit or an unreadable file\n"
    "(the message on standard error), 2 for a bad command line.\n";

struct DataFile {
    std::string path;
    // Byte offset into the data RAM; parseArguments keeps it below kDataRamBytes, so narrowing it
    // to 32 bits loses nothing.
    uint32_t address;
};

struct Options {
    std::string image;
    std::vector<DataFile> data;
    uint64_t maxCycles = kDefaultMaxCycles;
    bool trace = false;
};

// No codec is attached: the McASP sees a stopped frame clock.
class StoppedFrameClock : public sim::FrameClockSource {
public:
    bool running() const override { return false; }
    double framesPerSecond() const override { return 44100; }
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "prusim: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// A whole unsigned number (decimal or 0x hex) up to `max`.
bool parseNumber(const std::string& text, uint64_t max, uint64_t& value) {
    // strtoull would accept a sign or leading space and turn "-1" into its largest value, so these
    // are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    // Only a lowercase 0x selects base 16; all else is decimal, so "010" is ten, not eight. "0X10"
    // stops at the X and is refused by the end check.
    unsigned long long parsed =
        std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
    if (errno != 0 || *end != '\0' || parsed > max)
        return false;
    // Written only on success; after a failure the caller's variable keeps its old value.
    value = parsed;
    return true;
}

std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            // Help ends the run with status 0, the same value as a normal halt.
            return kExitHalted;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--max-cycles") {
            if (!value(text))
                return usageError("option '--max-cycles' needs a value");
            // Capping at half the range keeps the now + 1 in run far from wrapping. Zero passes
            // parseNumber but would stop the run before its first instruction, so it is refused
            // separately.
            if (!parseNumber(text, UINT64_MAX / 2, options.maxCycles) || options.maxCycles == 0)
                return usageError("--max-cycles needs a positive number, got '" + text + "'");
        } else if (arg == "--data") {
            if (!value(text))
                return usageError("option '--data' needs a value");
            size_t at = text.rfind('@');
            uint64_t address = 0;
            // An @ in first place means the file name is empty. The address is checked alone here;
            // whether the file fits behind it is known only once loadData has read it.
            if (at == std::string::npos || at == 0 ||
                !parseNumber(text.substr(at + 1), kDataRamBytes - 1, address))
                return usageError("--data needs FILE@ADDR with ADDR below 0x2000, got '" + text +
                                  "'");
            options.data.push_back({text.substr(0, at), static_cast<uint32_t>(address)});
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else if (!options.image.empty()) {
            return usageError("more than one image");
        } else {
            options.image = arg;
        }
    }
    if (options.image.empty())
        return usageError("no image");
    return std::nullopt;
}

bool loadData(sim::PruSystem& system, const DataFile& data) {
    std::string error;
    std::optional<std::string> bytes = tarn::readRegularFile(data.path, kDataRamBytes, error);
    if (!bytes) {
        std::fprintf(stderr, "prusim: %s: %s\n", data.path.c_str(), error.c_str());
        return false;
    }
    if (data.address + bytes->size() > kDataRamBytes) {
        std::fprintf(stderr, "prusim: %s: %zu bytes at 0x%x run past the 8192-byte data RAM\n",
                     data.path.c_str(), bytes->size(), data.address);
        return false;
    }
    std::memcpy(system.icss().dataRam(kCore) + data.address, bytes->data(), bytes->size());
    return true;
}

void traceInstruction(const std::vector<uint32_t>& image, uint32_t pc) {
    // pc counts words, not bytes, so it indexes the image directly, and pc 3 is printed as 000c.
    // Beyond the image a zero word is shown instead of reading past the vector.
    uint32_t word = pc < image.size() ? image[pc] : 0;
    std::optional<pru::Instruction> insn = pru::decode(word);
    std::string text = insn ? pru::formatInstruction(*insn, pc) : "(illegal)";
    std::fprintf(stderr, "%04x: %08x  %s\n", pc * pru::kBytesPerInstruction, word, text.c_str());
}

void printState(const sim::PruState& state) {
    for (unsigned n = 0; n < pru::kRegisterCount; ++n)
        std::printf("r%u = 0x%08x\n", n, state.regs[n]);
    std::printf("carry = %d\npc = 0x%04x\ncycles = %" PRIu64 "\n", state.carry ? 1 : 0, state.pc,
                state.cycles);
}

// Runs to HALT, a fault or the cycle limit; one instruction at a time when tracing.
sim::CoreStop run(sim::PruSystem& system, const std::vector<uint32_t>& image,
                  const Options& options) {
    sim::PruCore& core = system.core(kCore);
    for (;;) {
        uint64_t now = core.state().cycles;
        // Tested before each step, so when tracing no instruction is printed that the cycle limit
        // then keeps from running.
        if (now >= options.maxCycles)
            return sim::CoreStop::limit;
        if (options.trace)
            traceInstruction(image, core.state().pc);
        // Tracing asks for just one cycle beyond now, so control returns here to print the next
        // instruction; otherwise the whole budget is handed over at once.
        uint64_t until = options.trace ? now + 1 : options.maxCycles;
        sim::CoreStop stop = system.runUntil(kCore, until);
        // Any other result only means that this slice is used up. The loop then goes round, and
        // the test at its top decides whether the cycle limit is reached.
        if (stop == sim::CoreStop::halted || stop == sim::CoreStop::fault ||
            stop == sim::CoreStop::disabled || stop == sim::CoreStop::sleeping)
            return stop;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (std::optional<int> status = parseArguments(argc, argv, options))
        return *status;
    std::string error;
    std::optional<std::vector<uint32_t>> image = pru::readImage(options.image, error);
    if (!image) {
        std::fprintf(stderr, "prusim: %s\n", error.c_str());
        return kExitFailed;
    }
    if (image->empty()) {
        std::fprintf(stderr, "prusim: %s: empty image\n", options.image.c_str());
        return kExitFailed;
    }
    StoppedFrameClock frameClock;
    sim::PruSystem system(frameClock);
    for (const DataFile& data : options.data) {
        if (!loadData(system, data))
            return kExitFailed;
    }
    system.icss().loadProgram(kCore, image->data(), static_cast<unsigned>(image->size()));
    sim::PruCore& core = system.core(kCore);
    core.reset();
    core.start(0);
    sim::CoreStop stop = run(system, *image, options);
    printState(core.state());
    if (!tarn::flushStandardOutput(error)) {
        std::fprintf(stderr, "prusim: %s\n", error.c_str());
        return kExitFailed;
    }
    switch (stop) {
    case sim::CoreStop::halted:
        return kExitHalted;
    case sim::CoreStop::fault:
        std::fprintf(stderr, "prusim: %s\n", core.faultMessage());
        break;
    case sim::CoreStop::sleeping:
        std::fprintf(stderr, "prusim: the core went to sleep (SLP) at pc 0x%04x\n",
                     core.state().pc);
        break;
    case sim::CoreStop::disabled:
        std::fprintf(stderr, "prusim: the core disabled itself at pc 0x%04x\n", core.state().pc);
        break;
    default: {
        uint32_t control = 0;
        core.read32(sim::pructrl::kControl, control);
        if (control & sim::pructrl::kSleeping)
            std::fprintf(stderr, "prusim: the core went to sleep (SLP) at pc 0x%04x\n",
                         core.state().pc);
        else
            std::fprintf(stderr, "prusim: no HALT within %" PRIu64 " cycles\n", options.maxCycles);
        break;
    }
    }
    return kExitFailed;
}
