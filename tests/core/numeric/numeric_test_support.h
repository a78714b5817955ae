// Shared by the numeric tests: bit patterns of floats, and a fixture parameter that runs a
// case with RunFast off and on (the results must not depend on it).
#ifndef QUELL_TESTS_CORE_NUMERIC_NUMERIC_TEST_SUPPORT_H
#define QUELL_TESTS_CORE_NUMERIC_NUMERIC_TEST_SUPPORT_H

#include "math_runfast.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

inline uint32_t bitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}
inline float floatOf(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

class RunFastModes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            enable_runfast();
    }
    void TearDown() override { disable_runfast(); }
};

inline std::string runFastName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "RunFastOn" : "RunFastOff";
}

#define QUELL_IN_BOTH_RUNFAST_MODES(fixture)                                                       \
    INSTANTIATE_TEST_SUITE_P(Modes, fixture, ::testing::Bool(), runFastName)

#endif
