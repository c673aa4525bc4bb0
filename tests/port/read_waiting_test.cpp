// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The batch read the engines take their bytes with: every byte waiting, up to
// the buffer's size, without blocking. Nothing waiting and a TCP peer that
// has gone read as 0, a hung-up serial line fails; a bad index or a closed
// port gets the usual code.
#include <vector>

#include "port/line.h"
#include "port/port_fixture.h"

namespace dirir::test {
namespace {

std::vector<uint8_t> Take(int32_t port, uint32_t n) {
    std::vector<uint8_t> buffer(n);
    const int32_t got = PortReadWaiting(port, buffer.data(), n);
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
}

TEST(ReadWaitingTest, BadIndexAndClosedPort) {
    uint8_t b[4];
    EXPECT_EQ(PortReadWaiting(-1, b, 4), COM_ERR_DEVICE);
    EXPECT_EQ(PortReadWaiting(COM_PORT_COUNT, b, 4), COM_ERR_DEVICE);
    EXPECT_EQ(PortReadWaiting(3, b, 4), COM_ERR_NOT_OPEN);
    EXPECT_EQ(PortLayerLine().ReadWaiting(3, b, 4), COM_ERR_NOT_OPEN);
}

TEST_F(PtyPortTest, ReadWaitingTakesWhatHasArrived) {
    ASSERT_EQ(Open(), 0);
    uint8_t b[4];
    EXPECT_EQ(PortReadWaiting(kPort, b, 4), 0);  // nothing yet: no wait
    EXPECT_EQ(PortReadWaiting(kPort, nullptr, 4), COM_ERR_ARGUMENT);
    ASSERT_TRUE(PeerSends(Bytes(100, 1)));
    EXPECT_EQ(Take(kPort, 60), Bytes(60, 1));  // at most n
    EXPECT_EQ(Take(kPort, 600), Bytes(40, 61));
    EXPECT_EQ(ComGetnRx(kPort), 0);
    // A hung-up line fails as the count does.
    pty.HangUp();
    EXPECT_EQ(PortReadWaiting(kPort, b, 4), COM_ERR_DEVICE);
    EXPECT_EQ(ComGetnRx(kPort), COM_ERR_DEVICE);
}

TEST_F(TcpPortTest, ReadWaitingTakesWhatHasArrived) {
    Connect();
    uint8_t b[4];
    EXPECT_EQ(PortReadWaiting(kPort, b, 4), 0);
    ASSERT_TRUE(PeerSends(Bytes(100, 7), 100));
    EXPECT_EQ(Take(kPort, 30), Bytes(30, 7));
    EXPECT_EQ(PortLayerLine().ReadWaiting(kPort, b, 4), 4);
    EXPECT_EQ(Take(kPort, 1000), Bytes(66, 41));
    ClosePeer();
    EXPECT_EQ(PortReadWaiting(kPort, b, 4), 0);
}

}  // namespace
}  // namespace dirir::test
