// Address patterns, as the scope uses them: a received address matched against a whole
// address of ours and against a prefix.

#include "OSCPattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarn::osc::patternMatches;
using tarn::osc::patternMatchesPrefix;

TEST(OSCPattern, MatchesWholeAddressesAndPrefixes) {
    struct Case {
        const char* pattern;
        const char* address;
        bool whole;  // the pattern matches the whole address
        bool prefix; // a leading part of the pattern matches the whole address
    } cases[] = {
        {"/scope-settings/frameWidth", "/scope-settings/frameWidth", true, true},
        {"/scope-settings/frameWidth", "/scope-settings/", false, true},
        {"/scope-settings", "/scope-settings/", false, false},
        {"/scope-settings/frameWidthX", "/scope-settings/frameWidth", false, true},
        {"/scope-settings/frameWidt", "/scope-settings/frameWidth", false, false},
        {"", "", true, true},
        {"/a", "", false, true},
        // '?' is one character other than '/'.
        {"/scope-settings/frameWidt?", "/scope-settings/frameWidth", true, true},
        {"/a?b", "/a/b", false, false},
        {"/?", "/", false, true},
        // '*' is any run within one part, the empty run too, never across '/'.
        {"/scope-settings/*", "/scope-settings/holdOff", true, true},
        {"/scope-*/holdOff", "/scope-settings/holdOff", true, true},
        {"/scope-*/holdOff", "/scope-settings/", false, true},
        {"/*", "/scope-settings/holdOff", false, false},
        {"/*/*", "/scope-settings/holdOff", true, true},
        {"/*/*", "/scope-sliders/", true, true},
        {"/scope-settings/*Offset", "/scope-settings/xOffset", true, true},
        {"/scope-settings/x*", "/scope-settings/x", true, true},
        {"/scope-settings/**Axis", "/scope-settings/FFTXAxis", true, true},
        {"/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false,
         true},
        {"/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true,
         true},
        // '[...]': one character of a set, ranges either way round, '!' inverts, '-' last is
        // a character.
        {"/scope-settings/FFT[XY]Axis", "/scope-settings/FFTYAxis", true, true},
        {"/scope-settings/FFT[A-X]Axis", "/scope-settings/FFTXAxis", true, true},
        {"/scope-settings/FFT[X-A]Axis", "/scope-settings/FFTXAxis", true, true},
        {"/scope-settings/FFT[A-W]Axis", "/scope-settings/FFTXAxis", false, false},
        {"/scope-settings/FFT[!X]Axis", "/scope-settings/FFTXAxis", false, false},
        {"/scope-settings/FFT[!X]Axis", "/scope-settings/FFTYAxis", true, true},
        {"/a[b-]c", "/a-c", true, true},
        {"/a[/]b", "/a/b", false, false},
        {"/a[bc", "/ab", false, false},
        {"/scope-[s]ettings/", "/scope-settings/", true, true},
        // '{a,b}': one of the strings.
        {"/scope-settings/{frameWidth,plotMode}", "/scope-settings/plotMode", true, true},
        {"/scope-settings/{frameWidth,plotMode}", "/scope-settings/frameWidth", true, true},
        {"/scope-settings/{frameWidth,plotMode}", "/scope-settings/holdOff", false, false},
        {"/scope-{settings,sliders}/value", "/scope-sliders/", false, true},
        {"/scope-{settings,sliders}/value", "/scope-sliders/value", true, true},
        {"/scope-{set,sliders}/value", "/scope-settings/", false, false},
        {"/a{,b}", "/a", true, true},
        {"/a{b,c", "/ab", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.address);
        EXPECT_EQ(patternMatches(c.pattern, c.address), c.whole);
        EXPECT_EQ(patternMatchesPrefix(c.pattern, c.address), c.prefix);
    }
}

TEST(OSCPattern, RefusesAddressesBeyondTheLimit) {
    std::string longAddress = "/" + std::string(tarn::osc::kMaxAddressLength, 'a');
    EXPECT_FALSE(patternMatches(longAddress.c_str(), longAddress.c_str()));
    EXPECT_FALSE(patternMatches(nullptr, "/a"));
    std::string longPattern(tarn::osc::kMaxPatternLength + 1, '*');
    EXPECT_FALSE(patternMatches(longPattern.c_str(), "/a"));
}

} // namespace
