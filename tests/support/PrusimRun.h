// Runs the prusim program on an image or an assembled source and reads back its end state.
#ifndef QUELL_TESTS_SUPPORT_PRUSIM_RUN_H
#define QUELL_TESTS_SUPPORT_PRUSIM_RUN_H

#include "pruasm/Assembler.h"
#include "pruasm/Image.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace prusim_test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    // "r0" .. "r31", "carry", "pc", "cycles" from the end state on standard output.
    std::map<std::string, uint64_t> state;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Prusim : public pru::test_support::ScratchDir {
protected:
    Outcome run(const std::string& arguments) {
        std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
        std::string command =
            std::string(PRUSIM_PROGRAM) + " " + arguments + " >" + out + " 2>" + err;
        int raw = std::system(command.c_str());
        Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err), {}};
        std::istringstream lines(outcome.out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t equals = line.find(" = ");
            if (equals != std::string::npos)
                outcome.state[line.substr(0, equals)] =
                    std::strtoull(line.c_str() + equals + 3, nullptr, 0);
        }
        return outcome;
    }

    // Writes an image file of `words` and returns its path.
    std::string image(const std::string& name, const std::vector<uint32_t>& words) {
        return write(name, pru::imageBytes(words));
    }

    // Assembles `source`, runs it and expects a HALT.
    Outcome runSource(const std::string& source, const std::string& options = "") {
        pru::AssembleResult assembled = pru::assembleSource("program.s", source);
        EXPECT_TRUE(assembled.ok()) << (assembled.errors.empty() ? "" : assembled.errors[0]);
        Outcome outcome = run(options + " " + image("program.bin", assembled.words));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome;
    }
};

// Expected register values by name.
using Expected = std::map<std::string, uint64_t>;

inline void expectState(const Outcome& outcome, const Expected& expected) {
    for (const auto& [name, value] : expected) {
        auto found = outcome.state.find(name);
        ASSERT_NE(found, outcome.state.end()) << name << " missing from:\n" << outcome.out;
        EXPECT_EQ(found->second, value) << name << " = 0x" << std::hex << found->second;
    }
}

} // namespace prusim_test

#endif
