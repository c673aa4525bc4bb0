// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The TCP back-end against a listener on 127.0.0.1: the test is the peer.
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "common/platform.h"
#include "port/port_table.h"
#include "port_fixture.h"

namespace dirir::test {
namespace {

// ---------------------------------------------------------------- binding

TEST(TcpBinding, RefusedBindingsStoreNothingAndTheSerialDeviceStillOpens) {
    // The port gets a serial device first, so that a refused network address has something to
    // damage: the open further down succeeds on the pty only if none of the refused calls left a
    // binding behind.
    constexpr int32_t kPort = 12;
    sim::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
    // One argument is wrong per call: the address kind, then a port number just above 65535, one
    // just below 0, and a null name.
    EXPECT_EQ(ComSetAddress(kPort, 2, "127.0.0.1", 80), -17);
    EXPECT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", 65536), -17);
    EXPECT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", -1), -17);
    EXPECT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, nullptr, 80), -17);
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), 0);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 1);  // serial: TCP would say -17
    // The arguments are well formed this time, so -10 instead of -17 shows that the open port is
    // the reason for the refusal.
    EXPECT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", 80), -10);
    EXPECT_EQ(ComClose(kPort), 0);
    // A closed serial port still answers this query, with 0. A port bound to TCP gives -17 whether
    // it is open or closed.
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
    ComSetDevice(kPort, "");
}

TEST(TcpBinding, AddressIsCutTo100CharactersAndReplacedEntirely) {
    constexpr int32_t kPort = 13;
    const std::string longName(150, 'h');
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, longName.c_str(), 1), 0);
    EXPECT_EQ(std::string(PortAt(kPort).tcp.address), std::string(100, 'h'));
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "short", 1), 0);
    EXPECT_STREQ(PortAt(kPort).tcp.address, "short");
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), -17);
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0), 0);  // serial again
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
}

// The long name begins with the short one, so a copy that forgot the terminator would leave the
// long name as it was. A connection that reaches the listener proves that exactly "localhost" was
// looked up.
TEST(TcpBinding, LongNameThenShortNameConnectsToTheShortOne) {
    constexpr int32_t kPort = 14;
    sim::TcpListener listener;
    ASSERT_TRUE(listener.Ok());
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "localhost-with-a-much-longer-name", 1), 0);
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "localhost", listener.Port()), 0);
    // Rate, data bits and the other line settings are 0 here and the open still succeeds, so they
    // are not judged for a TCP port.
    ASSERT_EQ(ComOpen(kPort, 0, 0, 0, 0, 0, 0, 256, 256), 0);
    int peer = listener.Accept(2000);
    EXPECT_GE(peer, 0);
    EXPECT_EQ(ComClose(kPort), 0);
    // A failed accept does not end the test, because it is checked with EXPECT; -1 must then not
    // reach close.
    if (peer >= 0) close(peer);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

TEST(TcpBinding, UnresolvableNameGivesMinus23) {
    constexpr int32_t kPort = 15;
    // Not a valid host name, so the resolver refuses it without asking the network.
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "no host!", 1), 0);
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -23);
    EXPECT_EQ(ComGetnRx(kPort), -11);
    // The error can be read although the port is closed. Its sign alone is tested, not a
    // particular resolver code.
    EXPECT_GT(ComGetErrors(kPort), 0);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

TEST(TcpBinding, RefusedConnectionGivesMinus24AndKeepsEconnrefused) {
    constexpr int32_t kPort = 16;
    uint16_t closedPort;
    {
        sim::TcpListener listener;
        ASSERT_TRUE(listener.Ok());
        closedPort = listener.Port();
    }
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", closedPort), 0);
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -24);
    EXPECT_EQ(ComGetnRx(kPort), -11);              // left closed
    EXPECT_EQ(ComGetErrors(kPort), ECONNREFUSED);  // without the port being open
    EXPECT_EQ(ComLastOpenError(kPort, nullptr, 0), ECONNREFUSED);
    EXPECT_EQ(ComClearErrors(kPort), -11);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

// A signal during the connect (a host's timer, a child ending) does not fail
// the open: the connect goes on and its own outcome counts.
TEST(TcpBinding, SignalDuringTheConnectDoesNotFailTheOpen) {
    constexpr int32_t kPort = 17;
    // A listener whose accept queue is full drops a new connection's first
    // SYN, so the connect waits for the resend (about a second).
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port number stays 0, so bind picks a free one. getsockname writes it back into addr,
    // where the filler's connect and ComSetAddress find it.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog of 0 Linux still queues one finished connection. The filler takes that place,
    // and the queue is full when the port connects.
    ASSERT_EQ(listen(lfd, 0), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct sigaction quiet {
    }, old{};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no SA_RESTART: the connect sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);
    // The signal is aimed at the thread that calls ComOpen. Sent to the whole process it could be
    // delivered to the poking thread and interrupt nothing.
    const pthread_t opener = pthread_self();
    // The signal comes after about 200 ms, in the middle of the connect. About 100 ms later the
    // filler's connection is accepted and closed, so the queue has a free place before the SYN is
    // resent.
    std::thread poke([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(opener, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close(accept(lfd, nullptr, nullptr));  // room for the resent SYN
    });
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", ntohs(addr.sin_port)), 0);
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), 0);
    // Joined before the old handler is put back: a late SIGUSR1 could otherwise meet the default
    // action, which ends the process. The thread also uses lfd, which is closed further down.
    poke.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(ComGetErrors(kPort), 0);
    ComClose(kPort);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
    close(filler);
    close(lfd);
}

// ---------------------------------------------------------------- open port

TEST_F(TcpPortTest, QueueSizesAreNotRangeTestedAndConfigIsRefused) {
    // Sizes of 0 and 70000 are taken as they are and come back as the free space of the two empty
    // queues.
    Connect(0, 70000);
    for (int32_t item = 0; item <= 10; ++item) EXPECT_EQ(ComGetConfig(kPort, item), -17) << item;
    EXPECT_EQ(ComConfig(kPort, 9600, 8, 1, 0, 0, 0), -17);
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -10);
    EXPECT_EQ(ComGetfTx(kPort), 0);
    EXPECT_EQ(ComGetfRx(kPort), 70000);
    EXPECT_EQ(ComGetnTx(kPort), 0);
}

TEST_F(TcpPortTest, SuccessfulConnectClearsTheOldSocketError) {
    PortAt(kPort).tcp.socketError = ECONNREFUSED;
    Connect();
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

TEST_F(TcpPortTest, BytesMoveBothWays) {
    Connect(256, 1024);
    const std::vector<uint8_t> all = Bytes(256);
    ASSERT_TRUE(PeerSends(all, 256));
    std::vector<uint8_t> got(256);
    ASSERT_EQ(ComRxData(kPort, got.data(), 256), 0);
    EXPECT_EQ(got, all);
    EXPECT_EQ(ComGetnRx(kPort), 0);
    ASSERT_EQ(ComTxData(kPort, all.data(), 256), 0);
    // Only the low byte is sent: 0x141 & 0xFF = 0x41, which reaches the peer as byte 257.
    EXPECT_EQ(ComTxChar(kPort, 0x141), 0);
    std::vector<uint8_t> expected = all;
    expected.push_back(0x41);
    EXPECT_EQ(ReadFd(peer, 257), expected);
}

TEST_F(TcpPortTest, ShortRxDataTakesNothingUntilAllHaveArrived) {
    Connect();
    // Bytes(6, 1) and the later Bytes(4, 7) join to the values 1 to 10. The full read at the end
    // can match only if the short one took none of the first six.
    ASSERT_TRUE(PeerSends(Bytes(6, 1), 6));
    uint8_t buf[10] = {};
    EXPECT_EQ(ComRxData(kPort, buf, 10), -14);
    EXPECT_EQ(ComGetnRx(kPort), 6);
    ASSERT_TRUE(PeerSends(Bytes(4, 7), 10));
    EXPECT_EQ(ComRxData(kPort, buf, 10), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), Bytes(10, 1));
    EXPECT_EQ(ComRxChar(kPort), -14);
}

TEST_F(TcpPortTest, CountIsCappedAtTheReceiveQueueSize) {
    Connect(256, 256);
    ASSERT_TRUE(PeerSends(Bytes(1000), 256));
    // All 1000 are there once the peek is full and the rest has arrived too.
    ASSERT_TRUE(Eventually([&] {
        int arrived = 0;
        return ioctl(PortAt(kPort).tcp.socket, FIONREAD, &arrived) == 0 && arrived == 1000;
    }));
    EXPECT_EQ(ComGetnRx(kPort), 256);
    EXPECT_EQ(ComGetfRx(kPort), 0);
    std::vector<uint8_t> got(1000);
    EXPECT_EQ(ComRxData(kPort, got.data(), 1000), 0);  // reads are not capped
    EXPECT_EQ(got, Bytes(1000));
}

TEST_F(TcpPortTest, RxCharTakesOneByteAtATime) {
    Connect();
    // 0x00 must not pass for "no data", which is -14, and 0xFF must come back as 255, not as a
    // sign-extended -1.
    ASSERT_TRUE(PeerSends({0x00, 0xFF, 0x80}, 3));
    EXPECT_EQ(ComRxChar(kPort), 0x00);
    EXPECT_EQ(ComRxChar(kPort), 0xFF);
    EXPECT_EQ(ComRxChar(kPort), 0x80);
    EXPECT_EQ(ComRxChar(kPort), -14);
}

TEST_F(TcpPortTest, LengthCountsModulo65536) {
    Connect();
    ASSERT_TRUE(PeerSends(Bytes(3), 3));
    // Four bytes are enough because the length is reduced before use: 65539 becomes 3 and 65538
    // becomes 2. Without the reduction these calls would run far past the buffer.
    uint8_t buf[4];
    EXPECT_EQ(ComRxData(kPort, buf, 65536), 0);  // 0 bytes asked, 0 taken
    EXPECT_EQ(ComGetnRx(kPort), 3);
    EXPECT_EQ(ComRxData(kPort, buf, 65536 + 3), 0);
    EXPECT_EQ(ComTxData(kPort, buf, 65536), 0);
    EXPECT_EQ(ComTxData(kPort, buf, 65536 + 2), 0);
    EXPECT_EQ(ReadFd(peer, 2), Bytes(2));
}

TEST_F(TcpPortTest, LineControlsDoNothingButStillTestTheState) {
    Connect();
    for (auto get : {ComGetCTS, ComGetDSR, ComGetRI, ComGetDCD}) EXPECT_EQ(get(kPort), 0);
    for (auto set : {ComSetDTR, ComSetRTS, ComSetBREAK}) {
        EXPECT_EQ(set(kPort, 1), 0);
        EXPECT_EQ(set(kPort, 0), 0);
        // The value is judged although nothing is switched: 2 is neither on nor off.
        EXPECT_EQ(set(kPort, 2), -15);
    }
    EXPECT_EQ(ComClearTxBuffer(kPort), 0);
    EXPECT_EQ(ComClearErrors(kPort), 0);
}

TEST_F(TcpPortTest, NullBuffersGiveMinus17) {
    Connect();
    EXPECT_EQ(ComRxData(kPort, nullptr, 1), -17);
    EXPECT_EQ(ComTxData(kPort, nullptr, 1), -17);
}

// Drops what has arrived and returns at once, though the peer stays connected.
TEST_F(TcpPortTest, ClearRxBufferDropsOnlyWhatHasArrived) {
    Connect();
    for (auto clear : {ComClearRxBuffer, ComClearTxRx}) {
        ASSERT_TRUE(PeerSends(Bytes(50), 50));
        EXPECT_EQ(clear(kPort), 0);
        EXPECT_EQ(ComGetnRx(kPort), 0);
        EXPECT_EQ(clear(kPort), 0);  // nothing there: not ready, 0
    }
    // A byte sent after the clearing still arrives, so the connection itself was not touched.
    ASSERT_TRUE(PeerSends({0x42}, 1));
    EXPECT_EQ(ComRxChar(kPort), 0x42);
}

TEST_F(TcpPortTest, ClosedPeerReadsAsNoDataAndWritesFailWithMinus24) {
    Connect();
    ASSERT_TRUE(PeerSends({1, 2}, 2));
    ClosePeer();
    // Bytes sent before the close are still delivered.
    EXPECT_EQ(ComRxChar(kPort), 1);
    EXPECT_EQ(ComRxChar(kPort), 2);
    // An orderly close looks like silence to a reader. The rounds show that asking again at the
    // end of the stream does not change the answer.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ComRxChar(kPort), -14);
        EXPECT_EQ(ComGetnRx(kPort), 0);
        uint8_t buf[2];
        EXPECT_EQ(ComRxData(kPort, buf, 2), -14);
    }
    EXPECT_EQ(ComClearRxBuffer(kPort), 0);
    // The system refuses data once the peer's reset has come back; no SIGPIPE.
    int32_t rc = 0;
    // The first send after the close may still succeed: the kernel takes the byte, and the peer's
    // side answers it with a reset. A later send then fails, so the test loops instead of judging
    // the first result.
    ASSERT_TRUE(Eventually([&] {
        rc = ComTxChar(kPort, 'x');
        return rc != 0;
    }));
    EXPECT_EQ(rc, -24);
    EXPECT_EQ(ComGetErrors(kPort), EPIPE);
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(ComTxData(kPort, data, 3), -24);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), -17);
    // A failed write does not close the port. That is left to the caller, and the close still
    // returns 0.
    EXPECT_EQ(ComClose(kPort), 0);
}

TEST_F(TcpPortTest, PeerResetGivesMinus24WithEconnreset) {
    Connect();
    // Linger switched on with a time of 0 makes close reset the connection instead of ending it in
    // order, so the reader meets an error where an orderly close gives -14.
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    ClosePeer();  // sends RST
    int32_t rc = 0;
    ASSERT_TRUE(Eventually([&] {
        rc = ComRxChar(kPort);
        return rc != -14;
    }));
    EXPECT_EQ(rc, -24);
    EXPECT_EQ(ComGetErrors(kPort), ECONNRESET);
    EXPECT_EQ(ComClearErrors(kPort), 0);
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

// A peer that reads nothing: the write gives -20 once the socket takes no
// more, instead of waiting.
TEST_F(TcpPortTest, FullSocketGivesMinus20WithoutWaiting) {
    Connect();
    const std::vector<uint8_t> block(65535, 0x5A);
    int32_t rc = 0;
    // 65535 is the largest length that the reduction modulo 65536 leaves whole. The loop offers at
    // most 2000 blocks, about 131 MB, and ends at the first result other than 0.
    for (int i = 0; i < 2000 && rc == 0; ++i) rc = ComTxData(kPort, block.data(), 65535);
    EXPECT_EQ(rc, -20);
    EXPECT_EQ(ComTxChar(kPort, 1), -20);
    // A full socket is a passing state and not a failure of the connection, so no error is stored.
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

// A write that fills the socket with its last byte is still a success: 0
// exactly when the byte went out, so a caller never sends one twice.
TEST_F(TcpPortTest, ResultTellsWhetherTheBytesWentOut) {
    Connect();
    int small = 4096;
    ASSERT_EQ(setsockopt(PortAt(kPort).tcp.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    size_t sent = 0;
    int32_t rc = 0;
    for (int i = 0; i < 200000 && rc == 0; ++i) {
        const uint8_t byte = static_cast<uint8_t>(sent);
        rc = ComTxData(kPort, &byte, 1);
        if (rc == 0) ++sent;
    }
    ASSERT_EQ(rc, -20);
    ASSERT_EQ(ComClose(kPort), 0);  // the peer then reads up to the end
    std::vector<uint8_t> got;
    while (true) {
        std::vector<uint8_t> more = ReadFd(peer, 65536, 200);
        if (more.empty()) break;
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got.size(), sent);
}

TEST_F(TcpPortTest, CloseAndOpenAgainKeepsTheBinding) {
    Connect();
    ASSERT_EQ(ComClose(kPort), 0);
    EXPECT_EQ(ComClose(kPort), -11);
    // The far end of the first connection is put away before the second is made, so the 9 read at
    // the end can only come by the new one.
    ClosePeer();
    Connect();
    ASSERT_TRUE(PeerSends({9}, 1));
    EXPECT_EQ(ComRxChar(kPort), 9);
}

TEST_F(TcpPortTest, NoPeekBufferGivesMinus12AndLeavesThePortClosed) {
    // Heap failures are switched on just around the open and off again right after it, before the
    // rest of the test needs memory.
    fault::FailHeapAfter(0);
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -12);
    fault::FailHeapAfter(-1);
    EXPECT_EQ(ComGetnRx(kPort), -11);
    // The connection was made and dropped again.
    peer = listener.Accept(2000);
    ASSERT_GE(peer, 0);
    // A read of 0 is the end of the stream: the failed open closed its socket instead of leaving
    // the peer connected to a port that counts as closed.
    EXPECT_TRUE(Eventually([&] {
        uint8_t b;
        return read(peer, &b, 1) == 0;
    }));
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, -1), -12);  // no such buffer size
    EXPECT_EQ(ComGetnRx(kPort), -11);
}

}  // namespace
}  // namespace dirir::test
