// Splitting a float format into one-conversion tokens; refusing other conversions.

#include "FloatFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks splitFloatFormat from both sides: accepted formats must come back as an exact list of
// tokens, refused ones must leave the output empty. Both tests hand in a vector that already holds
// an entry, so that leftovers from an earlier call would show.
struct FormatCase {
    const char* format;
    std::vector<std::string> tokens;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.format << '"';
}

class AcceptedFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(AcceptedFormat, SplitsBeforeEveryConversionButTheFirst) {
    std::vector<std::string> tokens{"stale"};
    EXPECT_TRUE(splitFloatFormat(GetParam().format, tokens));
    EXPECT_EQ(tokens, GetParam().tokens);
}

// Text before the first conversion stays with it, and later text belongs to the conversion before
// it: "t=%f, v=%f\n" is cut just once, in front of the second %f. A doubled %% is plain text, so
// "%%%f" is one percent sign and one conversion. A format without any conversion is accepted and
// gives no tokens.
INSTANTIATE_TEST_SUITE_P(FloatFormat, AcceptedFormat,
                         testing::Values(FormatCase{"%f %f\n", {"%f ", "%f\n"}},
                                         FormatCase{"t=%f, v=%f\n", {"t=%f, v=", "%f\n"}},
                                         FormatCase{"value: %%%f\n", {"value: %%%f\n"}},
                                         FormatCase{"%f%%", {"%f%%"}},
                                         FormatCase{"%-+8.3e|%#G|% 010a|%.2F|%E|%g|%A|%5.f",
                                                    {"%-+8.3e|", "%#G|", "% 010a|", "%.2F|", "%E|",
                                                     "%g|", "%A|", "%5.f"}},
                                         FormatCase{"no conversion at all", {}},
                                         FormatCase{"100%%\n", {}}, FormatCase{"", {}}));

class RefusedFormat : public testing::TestWithParam<const char*> {};

TEST_P(RefusedFormat, LeavesNoToken) {
    std::vector<std::string> tokens{"stale"};
    EXPECT_FALSE(splitFloatFormat(GetParam(), tokens));
    EXPECT_TRUE(tokens.empty());
}

// One bad conversion refuses the whole string, even after a good one: "%f %n" must not leave a
// token for its %f.
INSTANTIATE_TEST_SUITE_P(FloatFormat, RefusedFormat,
                         testing::Values("%d\n", "%s", "%f %n", "%f %s\n", "%lf", "%Lf", "%hf",
                                         "%*f", "%.*f", "%f %", "x%5%", "%c", "%p", "%x %f", "%1$f",
                                         "%'f"));

} // namespace
