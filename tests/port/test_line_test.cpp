// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The test line carries bytes between the library and a peer and shapes them
// as asked; these tests drive a library port through it.
#include "test_line.h"

#include <chrono>

#include "port_fixture.h"

namespace dirir::test {
namespace {

using sim::kToLibrary;
using sim::kToPeer;

// Puts a library port on one pty and plays the peer on another, with a relay between them that can
// drop, change, add or delay bytes. A test shapes one direction, sends through LibraryToPeer or
// PeerToLibrary, and compares the bytes that came out and often the relay's counters as well. The
// line has to be up before SetUp opens the port on its slave path, and it outlives TearDown, so
// the port is closed while its pty still exists. The tests without this fixture build the relay
// from plain descriptors and start it themselves.
class TestLineTest : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 20;

    void SetUp() override {
        ASSERT_TRUE(line.Ok());
        ASSERT_EQ(ComSetDevice(kPort, line.LibrarySide().SlavePath().c_str()), 0);
        ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 4096, 4096), 0);
    }
    void TearDown() override {
        ComClose(kPort);
        ComSetDevice(kPort, "");
    }
    int PeerFd() { return line.PeerSide().MasterFd(); }
    // The library sends; the peer gets what arrives within the wait.
    std::vector<uint8_t> LibraryToPeer(const std::vector<uint8_t>& bytes, size_t expect) {
        EXPECT_EQ(ComTxData(kPort, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        std::vector<uint8_t> got = ReadFd(PeerFd(), expect);
        EXPECT_TRUE(line.Line().WaitIdle(2000));
        // Draining once more after the relay has gone idle also finds surplus bytes. One that
        // should have been dropped then spoils the comparison instead of staying unread.
        std::vector<uint8_t> more = DrainFd(PeerFd(), 20);
        got.insert(got.end(), more.begin(), more.end());
        return got;
    }
    // The peer sends; the library gets what arrives within the wait.
    std::vector<uint8_t> PeerToLibrary(const std::vector<uint8_t>& bytes, size_t expect) {
        EXPECT_TRUE(WriteFd(PeerFd(), bytes));
        // Running out of time is no failure here; the missing bytes show up when the caller
        // compares the result.
        Eventually([&] { return ComGetnRx(kPort) >= static_cast<int32_t>(expect); });
        EXPECT_TRUE(line.Line().WaitIdle(2000));
        // The condition is never true, so this waits out its whole limit. An idle relay has passed
        // its bytes on, but the port may not count them yet.
        Eventually([&] { return false; }, 20);  // let the last bytes reach the port
        std::vector<uint8_t> got(static_cast<size_t>(ComGetnRx(kPort)));
        // An empty vector may have a null data pointer, so nothing is read when nothing is
        // waiting.
        if (!got.empty()) {
            EXPECT_EQ(ComRxData(kPort, got.data(), static_cast<int32_t>(got.size())), 0);
        }
        return got;
    }

    sim::PtyLine line;
};

TEST_F(TestLineTest, CarriesBytesBothWaysUnchanged) {
    EXPECT_EQ(LibraryToPeer(Bytes(256), 256), Bytes(256));
    EXPECT_EQ(PeerToLibrary(Bytes(256, 3), 256), Bytes(256, 3));
    EXPECT_EQ(line.Line().Counters(kToPeer).delivered, 256u);
    EXPECT_EQ(line.Line().Counters(kToLibrary).read, 256u);
}

TEST_F(TestLineTest, DropsAndCorruptsChosenBytes) {
    line.Line().DropAt(kToPeer, 3);
    line.Line().CorruptAt(kToPeer, 5, 0x0F);
    // Indexes start at 0 and count the bytes that enter the relay: the drop at 3 does not shift
    // the change at 5, and 5 ^ 0x0F gives 10.
    std::vector<uint8_t> expected = {0, 1, 2, 4, 5 ^ 0x0F, 6, 7};
    EXPECT_EQ(LibraryToPeer(Bytes(8), 7), expected);
    // Indexes count on from the first byte of the direction.
    line.Line().DropAt(kToLibrary, 0);
    // Without a mask the byte is inverted: 9 ^ 0xFF = 246. The first send takes indexes 0 to 4 and
    // the second 5 to 9, so its last byte is hit.
    line.Line().CorruptAt(kToLibrary, 9);
    EXPECT_EQ(PeerToLibrary(Bytes(5), 4), Bytes(4, 1));
    EXPECT_EQ(PeerToLibrary(Bytes(5, 5), 5), (std::vector<uint8_t>{5, 6, 7, 8, 9 ^ 0xFF}));
    const sim::RelayCounters c = line.Line().Counters(kToLibrary);
    EXPECT_EQ(c.read, 10u);
    EXPECT_EQ(c.dropped, 1u);
    EXPECT_EQ(c.corrupted, 1u);
}

// The same seed loses and changes the same bytes.
TEST(TestLineSeed, ProbabilitiesAreReproducible) {
    auto run = [](uint32_t seed) {
        // Declared before the relay and so destroyed after it, while the relay works on their
        // descriptors.
        sim::PtyPair a, b;
        sim::TestLine line(a.MasterFd(), b.SlaveFd(), seed);
        line.SetProfile(sim::kAToB, {.dropRate = 0.1, .corruptRate = 0.1, .noiseRate = 0.05});
        EXPECT_TRUE(line.Start());
        EXPECT_TRUE(WriteFd(a.SlaveFd(), Bytes(2000)));
        EXPECT_TRUE(Eventually([&] { return line.Counters(sim::kAToB).read == 2000; }));
        EXPECT_TRUE(line.WaitIdle(2000));
        std::vector<uint8_t> got = DrainFd(b.MasterFd());
        const sim::RelayCounters c = line.Counters(sim::kAToB);
        EXPECT_EQ(got.size(), c.delivered);
        // The balance of the line: with 200 bytes dropped and 100 added, 2000 - 200 + 100 = 1900
        // arrive. A changed byte still counts as delivered.
        EXPECT_EQ(c.delivered, 2000 - c.dropped + c.injected);
        EXPECT_GT(c.dropped, 100u);  // about 200
        EXPECT_LT(c.dropped, 300u);
        EXPECT_GT(c.corrupted, 100u);
        // Noise at 0.05 gives about 100 bytes in 2000, so the limit leaves wide room for chance.
        EXPECT_GT(c.injected, 40u);
        return got;
    };
    const std::vector<uint8_t> first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
}

TEST_F(TestLineTest, InjectsNoiseAndCutsTheLine) {
    line.Line().Inject(kToLibrary, {0x55, 0xAA});
    // The peer sends nothing, so these two bytes can only come from the injection.
    EXPECT_EQ(PeerToLibrary({}, 2), (std::vector<uint8_t>{0x55, 0xAA}));
    line.Line().Cut(kToPeer, true);
    EXPECT_TRUE(LibraryToPeer(Bytes(10), 0).empty());
    // A cut line does not hold bytes back: they are read and counted as dropped, and after the cut
    // is lifted just the three new ones arrive.
    EXPECT_EQ(line.Line().Counters(kToPeer).dropped, 10u);
    line.Line().Cut(kToPeer, false);
    EXPECT_EQ(LibraryToPeer(Bytes(3), 3), Bytes(3));
}

// Pacing and delay can only make bytes later, so lower bounds are safe.
TEST_F(TestLineTest, PacesToTheRateAndDelays) {
    line.Line().SetProfile(kToLibrary, {.baud = 9600, .delayMs = 30});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WriteFd(PeerFd(), Bytes(96)));  // 96 bytes of 10 bits: 100 ms at 9600
    ASSERT_TRUE(Eventually([&] { return ComGetnRx(kPort) >= 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    ASSERT_TRUE(Eventually([&] { return ComGetnRx(kPort) == 96; }));
    // The last byte is due after 100 ms of pacing and 30 ms of delay, about 130 ms; the bound
    // stays 5 ms below that.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(125));
    std::vector<uint8_t> got(96);
    EXPECT_EQ(ComRxData(kPort, got.data(), 96), 0);
    EXPECT_EQ(got, Bytes(96));
}

// A TCP connection of the library joined to a pty of the peer.
TEST(TestLineTcp, JoinsATcpPortAndAPty) {
    constexpr int32_t kPort = 21;
    sim::TcpListener listener;
    sim::PtyPair peerPty;
    ASSERT_TRUE(listener.Ok() && peerPty.Ok());
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", listener.Port()), 0);
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), 0);
    int conn = listener.Accept(2000);
    ASSERT_GE(conn, 0);
    {
        // The relay ends with this block, before the port and conn are closed, so it does not work
        // on a descriptor that is already gone.
        sim::TestLine line(conn, peerPty.SlaveFd());
        line.CorruptAt(sim::kAToB, 1, 0x80);
        ASSERT_TRUE(line.Start());
        const uint8_t out[3] = {1, 2, 3};
        ASSERT_EQ(ComTxData(kPort, out, 3), 0);
        // The library's connection was given first and is therefore side A. Index 1 holds 2, and 2
        // ^ 0x80 = 0x82.
        EXPECT_EQ(ReadFd(peerPty.MasterFd(), 3), (std::vector<uint8_t>{1, 0x82, 3}));
        ASSERT_TRUE(WriteFd(peerPty.MasterFd(), {9, 8}));
        ASSERT_TRUE(Eventually([&] { return ComGetnRx(kPort) == 2; }));
        EXPECT_EQ(ComRxChar(kPort), 9);
        EXPECT_EQ(ComRxChar(kPort), 8);
    }
    EXPECT_EQ(ComClose(kPort), 0);
    close(conn);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

}  // namespace
}  // namespace dirir::test
