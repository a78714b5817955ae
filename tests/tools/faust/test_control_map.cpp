// Which board channel each Faust control follows, and the layouts refused with a message.
#include "ControlMap.h"

#include <gtest/gtest.h>

namespace {

using tarn::faust::Control;
using tarn::faust::ControlMap;

// Builds control maps with the declare and add calls of a Faust user interface, then compares the
// channels that assign() gives out, or the message it returns. A declare comes before the add call
// for the same zone, and the zone's address ties the two together. The zones here exist only to
// give distinct addresses. assign() takes the analog counts and then the digital line count, and
// an empty string means the layout was accepted.
struct Zones {
    FAUSTFLOAT a = 0, b = 0, c = 0, d = 0;
};

// Keeps the order in which controls were added, so expected lists read like the calls above them.
std::vector<int> channels(const ControlMap& map) {
    std::vector<int> result;
    for (const Control& c : map.controls())
        result.push_back(c.channel);
    return result;
}

TEST(FaustControlMap, UnnamedSlidersTakeTheInputsNoControlNamesInOrder) {
    Zones z;
    ControlMap map;
    map.addHorizontalSlider("first", &z.a, 0, 0, 1, 0.1f);
    map.declare(&z.b, "analog", "0");
    map.addVerticalSlider("named", &z.b, 0, 0, 1, 0.1f);
    map.addNumEntry("second", &z.c, 0, 0, 1, 1);
    map.declare(&z.d, "analog", "2");
    map.addHorizontalSlider("named too", &z.d, 0, 0, 1, 0.1f);
    EXPECT_EQ(map.assign(8, 8, 16), "");
    // "first" gets 1 although it was added before the control that names 0: named inputs are set
    // aside first, then 1 and 3 go to the unnamed ones.
    EXPECT_EQ(channels(map), (std::vector<int>{1, 0, 3, 2}));
}

TEST(FaustControlMap, ButtonsAndBargraphsFollowOnlyWhatTheyName) {
    Zones z;
    ControlMap map;
    map.declare(&z.a, "digital", "15");
    map.addButton("named", &z.a);
    map.addCheckButton("unnamed", &z.b);
    map.declare(&z.c, "analog", "7");
    map.addVerticalBargraph("meter", &z.c, 0, 1);
    map.addHorizontalBargraph("unnamed meter", &z.d, 0, 1);
    EXPECT_EQ(map.assign(8, 8, 16), "");
    // A channel of -1 marks a control that follows nothing.
    EXPECT_EQ(channels(map), (std::vector<int>{15, -1, 7, -1}));
    EXPECT_EQ(map.controls()[0].kind, Control::kDigitalIn);
    EXPECT_EQ(map.controls()[2].kind, Control::kAnalogOut);
}

TEST(FaustControlMap, WhatTheEffectIsNotOfferedLeavesItsControlsAlone) {
    Zones z;
    ControlMap map;
    map.declare(&z.a, "analog", "6");
    map.addHorizontalSlider("named", &z.a, 0, 0, 1, 0.1f);
    map.addHorizontalSlider("unnamed", &z.b, 0, 0, 1, 0.1f);
    map.declare(&z.c, "digital", "3");
    map.addButton("press", &z.c);
    // With a count of 0 the named input 6 is dropped quietly, whereas a board that has some
    // inputs, but too few, is refused.
    EXPECT_EQ(map.assign(0, 0, 0), "");
    EXPECT_EQ(channels(map), (std::vector<int>{-1, -1, -1}));
}

TEST(FaustControlMap, LayoutsThatDoNotFitAreRefusedNamingTheControl) {
    struct Case {
        const char* key;
        const char* value;
        bool button;
        unsigned analog;
        const char* message;
    } cases[] = {
        {"analog", "4", false, 4,
         "Faust control 'x': [analog:4] is not one of the 4 analog inputs (0 to 3)"},
        {"analog", "one", false, 8,
         "Faust control 'x': [analog:one] is not one of the 8 analog inputs (0 to 7)"},
        {"digital", "16", true, 8,
         "Faust control 'x': [digital:16] is not one of the 16 digital lines (0 to 15)"},
        {"digital", "1", false, 8,
         "Faust control 'x': [digital:...] does not apply to this control; use [analog:N]"},
        {"analog", "1", true, 8,
         "Faust control 'x': [analog:...] does not apply to a button; use [digital:N]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Zones z;
        ControlMap map;
        map.declare(&z.a, c.key, c.value);
        if (c.button)
            map.addButton("x", &z.a);
        else
            map.addHorizontalSlider("x", &z.a, 0, 0, 1, 0.1f);
        EXPECT_EQ(map.assign(c.analog, c.analog, 16), c.message);
    }
    Zones z;
    ControlMap map;
    map.declare(&z.a, "analog", "0");
    map.addHorizontalSlider("named", &z.a, 0, 0, 1, 0.1f);
    map.addHorizontalSlider("one", &z.b, 0, 0, 1, 0.1f);
    map.addHorizontalSlider("two", &z.c, 0, 0, 1, 0.1f);
    // "named" holds 0 and "one" takes 1, so "two" is the first control left without an input.
    EXPECT_EQ(map.assign(2, 2, 16),
              "Faust control 'two': no analog input left for it (the board has 2); give it "
              "[analog:N]");
}

} // namespace
