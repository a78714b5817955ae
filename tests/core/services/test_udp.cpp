// UDP endpoints on loopback: when they are enabled, what send and read deliver, and what
// a closed or unbound endpoint refuses.

#include "UdpClient.h"
#include "UdpServer.h"

#include "LoopbackPeer.h"
#include "UdpTimeout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Port and address may arrive in either order. After the first of them the client must still
// refuse with -1, even though `setServer` has already reported 1 for an address that parses.
TEST(UdpClient, SendsOnlyOnceBothPortAndAddressAreSet) {
    for (bool portFirst : {true, false}) {
        SCOPED_TRACE(portFirst ? "port first" : "address first");
        LoopbackPeer peer;
        UdpClient client;
        char byte = 'x';
        EXPECT_EQ(client.send(&byte, 1), -1);
        // A timeout of 0 asks for the state at this moment, so the refusal costs no waiting.
        EXPECT_EQ(client.waitUntilReady(true, 0), -1);
        if (portFirst)
            client.setPort(peer.port());
        else
            EXPECT_EQ(client.setServer("127.0.0.1"), 1);
        EXPECT_EQ(client.send(&byte, 1), -1);
        EXPECT_EQ(client.waitUntilReady(false, 0), -1);
        if (portFirst)
            EXPECT_EQ(client.setServer("127.0.0.1"), 1);
        else
            client.setPort(peer.port());
        EXPECT_EQ(client.waitUntilReady(true, 0), 1);
        EXPECT_EQ(client.send(&byte, 1), 1);
        EXPECT_EQ(peer.receive(), "x");
    }
}

// A failed `setServer` also drops the address that worked before, so nothing goes to the old
// destination by mistake. The port survives: setting a good address again is enough to send.
TEST(UdpClient, AnAddressThatDoesNotParseLeavesNoDestination) {
    LoopbackPeer peer;
    UdpClient client(peer.port(), "127.0.0.1");
    char byte = 'a';
    ASSERT_EQ(client.send(&byte, 1), 1);
    EXPECT_EQ(peer.receive(), "a");

    // Only full dotted addresses count. Names are not looked up, 256 is out of range for a byte,
    // and the three-part form, which `inet_aton` would accept, is refused as well.
    for (const char* bad : {"localhost", "127.0.0.256", "", "1.2.3"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(client.setServer(bad), 0);
        EXPECT_EQ(client.send(&byte, 1), -1);
        EXPECT_EQ(client.waitUntilReady(true, 0), -1);
        EXPECT_EQ(client.setServer("127.0.0.1"), 1);
        EXPECT_EQ(client.send(&byte, 1), 1);
        EXPECT_EQ(peer.receive(), "a");
    }
    // The constructor has no return value to report the bad address with, so the refusal shows
    // only at `send`.
    UdpClient unparsed(peer.port(), "not an address");
    EXPECT_EQ(unparsed.send(&byte, 1), -1);
}

TEST(UdpClient, SendsAnEmptyDatagramAndWritesToANewDestination) {
    LoopbackPeer first, second;
    UdpClient client(first.port(), "127.0.0.1");
    // An empty datagram reads as "", so the text alone could not prove that anything arrived; the
    // flag does.
    bool received = false;
    // UDP allows datagrams without payload. The result is 1 here and also for the 13 bytes written
    // below, so it signals success and is not a byte count.
    EXPECT_EQ(client.send(nullptr, 0), 1);
    EXPECT_EQ(first.receive(&received), "");
    EXPECT_TRUE(received);

    std::string payload = "to the second";
    EXPECT_EQ(client.write("127.0.0.1", second.port(), payload.data(), int(payload.size())), 1);
    EXPECT_EQ(second.receive(), payload);
    EXPECT_EQ(client.write("nowhere", second.port(), payload.data(), int(payload.size())), -1);
}

// The refused port is stored all the same, whichever way it was given. `getPort` therefore says
// nothing about being bound; `isEnabled` does.
TEST(UdpServer, PortsBelowOneLeaveItUnboundWithThePortStored) {
    UdpServer constructed(0);
    EXPECT_FALSE(constructed.isEnabled());
    EXPECT_EQ(constructed.getPort(), 0);

    UdpServer server;
    EXPECT_EQ(server.init(0), 0);
    EXPECT_EQ(server.getPort(), 0);
    EXPECT_EQ(server.bindToPort(-5), 0);
    EXPECT_EQ(server.getPort(), -5);
    char buffer[4];
    // -1 means there is no socket to read from, as opposed to 0, which a bound server returns when
    // no datagram is waiting.
    EXPECT_EQ(server.read(buffer, 4, false), -1);
    EXPECT_EQ(server.waitUntilReady(true, 0), -1);
}

TEST(UdpServer, ABoundPortCannotBeBoundTwice) {
    int port = LoopbackPeer::freePort();
    UdpServer first(port);
    ASSERT_TRUE(first.isEnabled());
    UdpServer second;
    // Both ways of binding must report the conflict: `init` on a fresh server, then `bindToPort`
    // on the one whose `init` has just failed.
    EXPECT_EQ(second.init(port), 0);
    EXPECT_EQ(second.bindToPort(port), 0);
}

TEST(UdpServer, ReadsWithoutWaitingAndCutsLongDatagrams) {
    int port = LoopbackPeer::freePort();
    UdpServer server(port);
    ASSERT_TRUE(server.isEnabled());
    char buffer[256];
    // Even with `true` as the last argument, a read with nothing queued returns 0 at once and does
    // not block.
    EXPECT_EQ(server.read(buffer, sizeof(buffer), true), 0);
    EXPECT_EQ(server.waitUntilReady(true, 0), 0);
    EXPECT_EQ(server.waitUntilReady(true, 20), 0);

    LoopbackPeer peer;
    // The bytes run from 0 to 99, so each position is recognisable and the first byte is a NUL.
    // The comparison below has to build its string with an explicit length.
    std::string hundred(100, '\0');
    for (int i = 0; i < 100; ++i)
        hundred[i] = char(i);
    peer.sendTo(port, hundred);
    peer.sendTo(port, "next");
    EXPECT_EQ(server.waitUntilReady(false, -1), 1);
    // One read consumes one whole datagram: the 84 bytes that do not fit are lost, and the next
    // read returns "next" and not the remainder.
    ASSERT_EQ(server.read(buffer, 16, false), 16);
    EXPECT_EQ(std::string(buffer, 16), hundred.substr(0, 16));
    ASSERT_EQ(server.read(buffer, sizeof(buffer), false), 4);
    EXPECT_EQ(std::string(buffer, 4), "next");
    EXPECT_EQ(server.read(buffer, sizeof(buffer), false), 0);
}

TEST(UdpServer, BindsToTheLoopbackAddressWhenAsked) {
    int port = LoopbackPeer::freePort();
    UdpServer server;
    EXPECT_EQ(server.init(port, "127.0.0.1"), 1);
    LoopbackPeer peer;
    peer.sendTo(port, "hello");
    // The 2000 ms are only an upper limit; the wait returns as soon as the datagram is there.
    EXPECT_EQ(server.waitUntilReady(true, 2000), 1);
    char buffer[16];
    EXPECT_EQ(server.read(buffer, sizeof(buffer), false), 5);
    // A failed `init` on a bound server does not fall back to the earlier binding but leaves the
    // server disabled.
    EXPECT_EQ(server.init(port, "not an address"), 0);
    EXPECT_FALSE(server.isEnabled());
}

TEST(UdpServer, AfterCloseItRefusesAndTheDestructorClosesNothingElse) {
    // Allocated on the heap so that the test can choose when the destructor runs, after another
    // socket has been opened.
    auto* server = new UdpServer(LoopbackPeer::freePort());
    ASSERT_TRUE(server->isEnabled());
    testing::internal::CaptureStdout();
    // Both closes return 0, so only the printed message tells a real close from one without a
    // socket.
    EXPECT_EQ(server->close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A second close has no socket to close: the failure is reported, nothing else closed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(server->close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error while closing socket, errno: " + std::to_string(EBADF) + "\n");
    char buffer[4];
    EXPECT_EQ(server->read(buffer, 4, false), -1);
    EXPECT_EQ(server->waitUntilReady(true, 0), -1);

    // The freed descriptor number goes to the next socket, which must survive the delete.
    int other = ::socket(AF_INET, SOCK_DGRAM, 0);
    delete server;
    // `F_GETFD` fails with -1 on a closed descriptor, which makes it a cheap check that `other` is
    // still open.
    EXPECT_NE(fcntl(other, F_GETFD), -1);
    ::close(other);
}

TEST(UdpServer, EmptyingADisabledEndpointReportsOneRead) {
    // The read that fails and ends the loop is counted too, hence 1 and not 0.
    UdpServer server;
    testing::internal::CaptureStdout();
    EXPECT_EQ(server.empty(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "socket emptied with 1 reads\n");
}

// Whole seconds must leave the microsecond part, which has to stay below a million: 1500 ms
// becomes 1 s and 500 * 1000 = 500000 us.
TEST(UdpTimeout, ConvertsMillisecondsToSecondsAndMicroseconds) {
    struct Case {
        int ms;
        long seconds, micros;
    } cases[] = {{0, 0, 0}, {20, 0, 20000}, {1000, 1, 0}, {1500, 1, 500000}, {999, 0, 999000}};
    for (const Case& c : cases) {
        timeval tv = tarn::udp::timeoutFromMs(c.ms);
        EXPECT_EQ(tv.tv_sec, c.seconds) << c.ms;
        EXPECT_EQ(tv.tv_usec, c.micros) << c.ms;
    }
}

} // namespace
