// The four block conversions: values (with golden bit patterns, identical on x86-64 and
// ARM), saturation, NaN, and the groups-of-four rule, with RunFast off and on.

#include "FormatConvert.h"
#include "numeric_test_support.h"

#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Lies below 1.18e-38, the smallest normal float, so RunFast flushes it. The expected integer is 0
// in both modes, because 1e-40 scaled by 32768 or 65536 still truncates to 0.
constexpr float kSubnormal = 1e-40f;

template <typename Int> struct FromFloatCase {
    float in;
    Int out;
};

// Converts every case's input in one call and checks each output.
template <typename Int, size_t N>
void expectFromFloat(void (*convert)(int, const float*, Int*),
                     const std::array<FromFloatCase<Int>, N>& cases) {
    std::array<float, N> in{};
    // N has to be a multiple of four, as 20 and 16 are here. The routines leave a partial last
    // group unwritten, so a trailing output would keep this initial 0, and a case expecting 0
    // would pass without being converted.
    std::array<Int, N> out{};
    for (size_t i = 0; i < N; ++i)
        in[i] = cases[i].in;
    convert(static_cast<int>(N), in.data(), out.data());
    for (size_t i = 0; i < N; ++i)
        EXPECT_EQ(out[i], cases[i].out) << "input " << cases[i].in;
}

class FormatConvert : public RunFastModes {};
QUELL_IN_BOTH_RUNFAST_MODES(FormatConvert);

TEST_P(FormatConvert, AudioInIsExactlyOver32768) {
    const std::array<int16_t, 8> in{0, 1, -1, 16384, -32768, 32767, -7, 12345};
    // Nothing is rounded, so the bits can be compared: 16 bits fit in a float's 24-bit
    // significand, and dividing by 32768 changes just the exponent. Input 1 gives 2^-15, which is
    // 0x38000000, and 16384 gives 0.5, which is 0x3f000000.
    const std::array<uint32_t, 8> golden{0x00000000, 0x38000000, 0xb8000000, 0x3f000000,
                                         0xbf800000, 0x3f7ffe00, 0xb9600000, 0x3ec0e400};
    std::array<float, 8> out{};
    int16_to_float_audio(8, in.data(), out.data());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(bitsOf(out[i]), golden[i]) << "sample " << in[i];
}

TEST_P(FormatConvert, AnalogInIsExactlyOver65536) {
    const std::array<uint16_t, 8> in{0, 1, 32768, 65535, 40000, 255, 1000, 2};
    // The samples are unsigned: 32768 must give 0.5 (0x3f000000), where a signed reading would
    // give -0.5. The largest, 65535, gives 0x3f7fff00, just below 1.0.
    const std::array<uint32_t, 8> golden{0x00000000, 0x37800000, 0x3f000000, 0x3f7fff00,
                                         0x3f1c4000, 0x3b7f0000, 0x3c7a0000, 0x38000000};
    std::array<float, 8> out{};
    int16_to_float_analog(8, in.data(), out.data());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(bitsOf(out[i]), golden[i]) << "sample " << in[i];
}

TEST_P(FormatConvert, AudioOutTruncatesAndSaturates) {
    // The product with 32768 is cut toward zero: 0.9999 gives 32764.7 and then 32764, and -1.5 /
    // 32768 gives -1, where rounding down would give -2. Overflow must clamp rather than wrap:
    // 70000 fits in 32 bits but not in 16, while 1e30 and infinity exceed 32 bits too. NaN gives 0
    // with either sign.
    expectFromFloat<int16_t, 20>(float_to_int16_audio, {{
                                                           {1.0f, 32767},
                                                           {-1.0f, -32768},
                                                           {2.0f, 32767},
                                                           {-0.00001f, 0},
                                                           {0.5f, 16384},
                                                           {-0.5f, -16384},
                                                           {0.99999f, 32767},
                                                           {0.9999f, 32764},
                                                           {-1.5f / 32768, -1},
                                                           {1.99f / 32768, 1},
                                                           {kNaN, 0},
                                                           {-kNaN, 0},
                                                           {kInf, 32767},
                                                           {-kInf, -32768},
                                                           {1e30f, 32767},
                                                           {-1e30f, -32768},
                                                           {kSubnormal, 0},
                                                           {-kSubnormal, 0},
                                                           {70000.0f / 32768, 32767},
                                                           {-70000.0f / 32768, -32768},
                                                       }});
}

TEST_P(FormatConvert, AnalogOutTruncatesSaturatesAndDropsNegatives) {
    // 0.999 becomes 65470.46 and is cut to 65470. 2.0 scales to 131072, whose low 16 bits are 0,
    // so a wrap would show against the expected 65535; 3e9 scales beyond 32 bits as well. Negative
    // inputs end at 0, the bottom of the unsigned range.
    expectFromFloat<uint16_t, 16>(float_to_int16_analog, {{
                                                             {-0.5f, 0},
                                                             {1.0f, 65535},
                                                             {0.5f, 32768},
                                                             {0.999f, 65470},
                                                             {0.99999f, 65535},
                                                             {1.9f / 65536, 1},
                                                             {-1.0f / 65536, 0},
                                                             {kNaN, 0},
                                                             {-kNaN, 0},
                                                             {kInf, 65535},
                                                             {-kInf, 0},
                                                             {3e9f, 65535},
                                                             {kSubnormal, 0},
                                                             {2.0f, 65535},
                                                             {32767.5f / 65536, 32767},
                                                             {0.0f, 0},
                                                         }});
}

// Each routine converts whole groups of four and leaves the rest of the buffer alone.
TEST(FormatConvertCount, OnlyWholeGroupsOfFourAreConverted) {
    struct Case {
        int count;
        // How many leading elements must change: the count rounded down to a multiple of four, and
        // 0 for a negative count. The case -4 is itself a multiple of four, so it checks the sign
        // apart from the rounding.
        size_t converted;
    };
    const std::array<Case, 7> cases{{{8, 8}, {7, 4}, {4, 4}, {3, 0}, {0, 0}, {-1, 0}, {-4, 0}}};
    // One group more than the largest count, 8, so a routine that writes a group too many hits a
    // checked fill value.
    constexpr size_t kSize = 12;

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        const std::array<int16_t, kSize> audio{100, 200, 300, 400, 500, 600, 700, 800};
        const std::array<uint16_t, kSize> analog{100, 200, 300, 400, 500, 600, 700, 800};
        std::array<float, kSize> floats;
        floats.fill(0.25f);

        std::array<float, kSize> fromAudio;
        // The fill values -9.0, -9 and 9 differ from what these inputs convert to, so an untouched
        // element can be told from a converted one.
        fromAudio.fill(-9.0f);
        int16_to_float_audio(c.count, audio.data(), fromAudio.data());
        std::array<float, kSize> fromAnalog;
        fromAnalog.fill(-9.0f);
        int16_to_float_analog(c.count, analog.data(), fromAnalog.data());
        std::array<int16_t, kSize> toAudio;
        toAudio.fill(-9);
        float_to_int16_audio(c.count, floats.data(), toAudio.data());
        std::array<uint16_t, kSize> toAnalog;
        toAnalog.fill(9);
        float_to_int16_analog(c.count, floats.data(), toAnalog.data());

        for (size_t i = 0; i < kSize; ++i) {
            bool converted = i < c.converted;
            // Both divisors are powers of two, so the expected quotients are exact. The 0.25
            // inputs give 0.25 * 32768 = 8192 and 0.25 * 65536 = 16384.
            EXPECT_EQ(fromAudio[i], converted ? audio[i] / 32768.0f : -9.0f) << i;
            EXPECT_EQ(fromAnalog[i], converted ? analog[i] / 65536.0f : -9.0f) << i;
            EXPECT_EQ(toAudio[i], converted ? 8192 : -9) << i;
            EXPECT_EQ(toAnalog[i], converted ? 16384 : 9) << i;
        }
    }
}
} // namespace
