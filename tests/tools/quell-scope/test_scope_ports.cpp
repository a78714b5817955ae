// Two scope programs on one machine: quell-scope-demo twice on the simulated board, each on
// scope ports of its own from --sim-scope-ports, each with its own viewer in batch mode on the
// same ports. Both viewers get a frame of the width they asked for, which only their own
// program could have sent them.

#include "ChildProcess.h"
#include "LoopbackPeer.h"
#include "OscTools.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Three loopback ports in a row that nothing holds just now.
int freeBase() {
    for (int base = 20000 + int(getpid() % 20000); base < 65533; base += 3) {
        if (!udpPortTaken(base) && !udpPortTaken(base + 1) && !udpPortTaken(base + 2))
            return base;
    }
    return 0;
}

struct Instance {
    std::string portsOption; // as --sim-scope-ports takes them
    int control, client, frames;
    int width;
    std::unique_ptr<ChildProcess> viewer;
    std::unique_ptr<ChildProcess> program;
};

TEST(ScopePorts, TwoScopeProgramsOnPortsOfTheirOwnRunSideBySide) {
    int base = freeBase();
    ASSERT_NE(base, 0);
    std::vector<int> own;
    while (own.size() < 3) {
        int port = LoopbackPeer::freePort();
        if (port < base || port > base + 2)
            own.push_back(port);
    }
    ASSERT_EQ(std::set<int>(own.begin(), own.end()).size(), 3u);
    Instance instances[] = {
        {std::to_string(base), base, base + 1, base + 2, 300, nullptr, nullptr},
        {std::to_string(own[0]) + "," + std::to_string(own[1]) + "," + std::to_string(own[2]),
         own[0], own[1], own[2], 500, nullptr, nullptr},
    };
    for (Instance& i : instances) {
        i.viewer = std::make_unique<ChildProcess>(std::vector<std::string>{
            "timeout", "300", QUELL_SCOPE, "--control-port", std::to_string(i.control),
            "--client-port", std::to_string(i.client), "--frame-port", std::to_string(i.frames),
            "--frame-width", std::to_string(i.width), "--text", "--frames", "1", "--timeout",
            "120"});
        ASSERT_TRUE(waitForUdpPorts({i.client, i.frames}));
    }
    for (Instance& i : instances) {
        i.program = std::make_unique<ChildProcess>(
            std::vector<std::string>{"timeout", "300", SCOPE_DEMO, "--sim-scope-ports",
                                     i.portsOption, "--sim-realtime", "--sim-seconds", "200"});
    }
    for (Instance& i : instances) {
        SCOPED_TRACE(i.portsOption);
        std::vector<std::string> lines;
        std::string line;
        while (i.viewer->readLine(line, 150000))
            lines.push_back(line);
        EXPECT_EQ(i.viewer->wait(), 0);
        ASSERT_EQ(lines.size(), size_t(i.width) + 2);
        EXPECT_EQ(lines[0], "# frame 1 channels 2 points " + std::to_string(i.width));
    }
    for (Instance& i : instances)
        i.program->stop();
}

} // namespace
