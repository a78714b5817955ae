// A test fixture owning a fresh temporary directory, removed when the test ends.
#ifndef QUELL_TESTS_SUPPORT_SCRATCH_DIR_H
#define QUELL_TESTS_SUPPORT_SCRATCH_DIR_H

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pru::test_support {

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.made()); }

    // Writes `text` to `name` inside the directory and returns the file's path.
    std::string write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

private:
    quelltest::TempDir scratch_{"pruasm"};

protected:
    const std::filesystem::path dir_ = scratch_.dir();
};

} // namespace pru::test_support

#endif
