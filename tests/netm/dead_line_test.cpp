// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A dead line (a pty whose far end has closed, as an unplugged adapter looks;
// a TCP peer that resets) ends the transaction in progress and every later
// one with -119, never with the -112/-120 of a silent terminal, until the
// line works again.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "pty_pair.h"
#include "tcp_listener.h"

namespace dirir::test {
namespace {

using NetmDeadLine = EngineTest;

TEST_F(NetmDeadLine, EndsTheTransactionAtOnceAndEveryLaterOne) {
    ASSERT_EQ(Submit(3, kKindMessage, Text("abc")), 0);
    ASSERT_EQ(Submit(4, kKindPoll), 0);
    line_.SetFailed(true);
    Pass();  // long before the ack wait: the read fails
    EXPECT_EQ(Result(), NETM_LINE_FAILED);
    EXPECT_EQ(Term(3).lastResult, NETM_LINE_FAILED);
    EXPECT_EQ(Term(3).lastAttempt, NETM_LINE_FAILED);
    EXPECT_EQ(Term(3).failures, 1);
    EXPECT_EQ(Term(3).retries, 0);  // not sent again into a dead line
    Cycles(1);
    EXPECT_EQ(Term(4).lastResult, NETM_LINE_FAILED);
    EXPECT_EQ(Status(), kLinkFailed);
    EXPECT_EQ(QVnetmTxBufCount(kPort), 0);

    // The line works again: the next message goes out and is acknowledged.
    line_.SetFailed(false);
    line_.TakeFrames();
    ASSERT_EQ(Submit(3, kKindMessage, Text("abc")), 0);
    EXPECT_EQ(line_.TakeFrames().size(), 1u);
    Feed({kAck});
    EXPECT_EQ(Result(), NETM_OK);
}

// Sends one message through a master on port and waits for its outcome.
int32_t MessageOutcome(int32_t port) {
    int32_t rc = QVnetmTxMsg(port, 2, "hello", 5);
    return rc != 0 ? rc : QVnetmWaitCom(port);
}

// A master on a port index bound to a pty; the test plays the far end.
class NetmDeadPty : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 78;
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(ComSetDevice(kPort, pty.SlavePath().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 9600, 1024, 1024, 1, 3), 0);
    }
    void TearDown() override {
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
    }
    sim::PtyPair pty;
};

TEST_F(NetmDeadPty, AHungUpPtyIsReportedAsADeadLine) {
    ASSERT_EQ(QVnetmTxMsg(kPort, 2, "hello", 5), 0);  // waiting for its acknowledgement
    pty.HangUp();
    EXPECT_EQ(QVnetmWaitCom(kPort), NETM_LINE_FAILED);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageOutcome(kPort), NETM_LINE_FAILED);
    EXPECT_EQ(QVnetmClose(kPort), 0);
}

// The host closes the master's port under it: the worker, asleep on the line
// with nothing armed, is woken by the close rather than holding it up, and
// the master's transactions end as on a dead line.
TEST_F(NetmDeadPty, APortClosedUnderTheMasterIsADeadLine) {
    SleepMs(50);  // the worker is asleep: nothing is armed
    EXPECT_EQ(ComClose(kPort), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(MessageOutcome(kPort), NETM_LINE_FAILED);
    EXPECT_EQ(QVnetmClose(kPort), COM_ERR_NOT_OPEN);  // the port was closed already
}

TEST(NetmDeadPort, APeerThatResetsIsReportedAsADeadLine) {
    constexpr int32_t kPort = 79;
    sim::TcpListener listener;
    ASSERT_TRUE(listener.Ok());
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", listener.Port()), 0);
    ASSERT_EQ(QVnetmOpen(kPort, 9600, 1024, 1024, 1, 3), 0);
    int peer = listener.Accept(2000);
    ASSERT_GE(peer, 0);
    linger hard{1, 0};  // close with a reset
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    close(peer);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageOutcome(kPort), NETM_LINE_FAILED);
    EXPECT_EQ(QVnetmClose(kPort), 0);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

}  // namespace
}  // namespace dirir::test
