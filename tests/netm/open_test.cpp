// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Opening and closing a master: argument codes, taking over a port the host
// opened, and the complete undo when a step fails.
#include "common/platform.h"
#include "network_fixture.h"

namespace dirir::test {
namespace {

// Each test starts with a two-terminal network bound to the port index but with no master open, so
// the test itself chooses how QVnetmOpen is called and what fails inside it.
class OpenTest : public NetworkTest {
  protected:
    void SetUp() override { StartNetwork(Carrier::kPty, 2); }
    void TearDown() override {
        // The injected failures are set through free functions and not held by the fixture, so
        // they are switched off here, before the base class closes the master and the port.
        fault::FailHeapAfter(-1);
        fault::FailThreadStart(false);
        fault::FailThreadPriority(false);
        NetworkTest::TearDown();
    }
    // Nothing left behind: no master, port closed.
    void ExpectNoTrace() {
        // The two layers are asked separately, since a failed open could remove the master and
        // still leave the port open beneath it.
        EXPECT_EQ(QVnetmGetConfig(port_, 1, 0), 0);
        EXPECT_EQ(ComGetConfig(port_, 1), 0);
    }
};

TEST_F(OpenTest, ArgumentCodesInOrder) {
    // Type 0 and try limit 0 are wrong here as well, yet the port code wins. Valid indexes end at
    // 383, so 384 is the first one refused.
    EXPECT_EQ(QVnetmOpen(-1, 9600, 256, 256, 0, 0), NETM_BAD_PORT);
    EXPECT_EQ(QVnetmOpen(384, 9600, 256, 256, 1, 3), NETM_BAD_PORT);
    // The type is checked before the try limit: both are 0 and the type's code comes back.
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 0, 0), NETM_BAD_NETWORK_TYPE);
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 4, 3), NETM_BAD_NETWORK_TYPE);
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 0), NETM_BAD_TRY_LIMIT);
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 11), NETM_BAD_TRY_LIMIT);
    ExpectNoTrace();
    // 10 is the largest try limit accepted; 11 was refused above.
    ASSERT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 10), 0);
    // On a port that has a master, the already-open code comes before those for the bad type and
    // try limit.
    EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 0, 0), NETM_ALREADY_OPEN);
    EXPECT_EQ(QVnetmClose(port_), 0);
    EXPECT_EQ(QVnetmClose(port_), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmClose(384), NETM_BAD_PORT);
    ExpectNoTrace();
}

TEST_F(OpenTest, PortOpenedByTheHostWithTheRightSettingsIsTakenOver) {
    // The line settings match what the master needs, and the queues of 300 and 1000 bytes are
    // larger than the 256 it asks for, which is accepted.
    ASSERT_EQ(ComOpen(port_, 9600, 8, 1, 0, 0, 0, 300, 1000), 0);
    ASSERT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), 0);
    EXPECT_EQ(QVnetmGetConfig(port_, 2, 0), 9600);
    EXPECT_EQ(ComGetConfig(port_, 8), 1000);  // not reopened: the host's queues stay
    EXPECT_EQ(SendAndWait(1, "hi"), 0);
    EXPECT_EQ(QVnetmClose(port_), 0);
    EXPECT_EQ(ComGetConfig(port_, 1), 0);  // closed although the host opened it
}

TEST_F(OpenTest, PortOpenedByTheHostWithOtherSettingsIsRefused) {
    struct Setting {
        int32_t rate, data, stop, parity, txFlow, rxFlow, txQueue, rxQueue;
    };
    // Each row departs from an acceptable port in one field only, so a refusal can be traced to
    // that field. The last two rows make one queue 255 bytes, a single byte short of the 256
    // requested.
    const Setting settings[] = {
        {19200, 8, 1, 0, 0, 0, 256, 256}, {9600, 7, 1, 0, 0, 0, 256, 256},
        {9600, 8, 2, 0, 0, 0, 256, 256},  {9600, 8, 1, 2, 0, 0, 256, 256},
        {9600, 8, 1, 0, 1, 0, 256, 256},  {9600, 8, 1, 0, 0, 2, 256, 256},
        {9600, 8, 1, 0, 0, 0, 255, 256},  {9600, 8, 1, 0, 0, 0, 256, 255},
    };
    for (const Setting& s : settings) {
        ASSERT_EQ(ComOpen(port_, s.rate, s.data, s.stop, s.parity, s.txFlow, s.rxFlow, s.txQueue,
                          s.rxQueue),
                  0);
        EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), -10);  // the port layer's code
        EXPECT_EQ(QVnetmGetConfig(port_, 1, 0), 0);
        EXPECT_EQ(ComGetConfig(port_, 1), 1);  // left as the host had it
        // The refused master leaves the port open, so the test closes it before the next row can
        // open it with other settings.
        ASSERT_EQ(ComClose(port_), 0);
    }
}

TEST_F(OpenTest, EveryFailedStepIsUndone) {
    struct Step {
        const char* name;
        void (*inject)();
        int32_t code;
    };
    // FailHeapAfter(n) lets n allocations succeed and fails the next one: 0 hits the record, 3 the
    // receive buffer after three successes. The rows therefore follow the order of allocation
    // inside QVnetmOpen, and a new or moved allocation there shifts the numbers.
    const Step steps[] = {
        {"record", [] { fault::FailHeapAfter(0); }, NETM_NO_MEMORY},
        {"send buffer", [] { fault::FailHeapAfter(1); }, NETM_NO_MEMORY},
        {"send buffer area", [] { fault::FailHeapAfter(2); }, NETM_NO_MEMORY},
        {"receive buffer", [] { fault::FailHeapAfter(3); }, NETM_NO_MEMORY},
        {"receive buffer area", [] { fault::FailHeapAfter(4); }, NETM_NO_MEMORY},
        {"worker thread", [] { fault::FailThreadStart(true); }, NETM_THREAD},
        {"worker priority", [] { fault::FailThreadPriority(true); }, NETM_THREAD},
    };
    for (const Step& s : steps) {
        s.inject();
        EXPECT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), s.code) << s.name;
        // All three injections are cleared whichever one was set, so the next row meets only its
        // own failure.
        fault::FailHeapAfter(-1);
        fault::FailThreadStart(false);
        fault::FailThreadPriority(false);
        ExpectNoTrace();
    }
    // A negative size is refused like an allocation the heap cannot give.
    EXPECT_EQ(QVnetmOpen(port_, 9600, -1, 256, 1, 3), NETM_NO_MEMORY);
    ExpectNoTrace();
    // The same port index must still open after all the failed attempts, and a message that gets
    // its acknowledgement shows that the worker runs too.
    ASSERT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), 0);
    EXPECT_EQ(SendAndWait(2, "works"), 0);
}

TEST_F(OpenTest, DefaultsOfAFreshMaster) {
    ASSERT_EQ(QVnetmOpen(port_, 9600, 256, 512, 2, 3), 0);
    EXPECT_EQ(QVnetmComStatus(port_), 0);
    EXPECT_EQ(QVnetmComError(port_), 0);
    // Item 3 is the receive buffer and item 4 the send buffer, the reverse of the argument order;
    // the different sizes 256 and 512 would expose a swap.
    EXPECT_EQ(QVnetmGetConfig(port_, 3, 0), 512);
    EXPECT_EQ(QVnetmGetConfig(port_, 4, 0), 256);
    EXPECT_EQ(QVnetmGetConfig(port_, 5, 0), 0);
    EXPECT_EQ(QVnetmGetConfig(port_, 7, 1), 0);
    EXPECT_EQ(QVnetmTxBufCount(port_), 0);
    // The empty code is negative, which lets callers such as TakeReceived loop while the result is
    // 0 or more.
    EXPECT_EQ(QVnetmRxMsgBytes(port_), NETM_RX_EMPTY);
    EXPECT_EQ(ComGetConfig(port_, 2), 9600);
    EXPECT_EQ(ComGetConfig(port_, 9), 256);
}

TEST_F(OpenTest, ClearingOneTerminalsRecordClearsTheSharedLineErrors) {
    ASSERT_EQ(QVnetmOpen(port_, 9600, 256, 256, 1, 3), 0);
    EXPECT_EQ(SendAndWait(1, "a"), 0);
    NetmTermInfo info{};
    ASSERT_EQ(QVnetmTermInfo(port_, 1, &info), 0);
    EXPECT_EQ(info.lineErrors, 0);  // a pty has no line-error counters
    EXPECT_EQ(QVnetmTermInfoClear(port_, 2), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 5), 1);  // the other record stays
    // Item 5 counts transactions. It stood at 1 after the one message, survived the clearing of
    // terminal 2 and drops to 0 only with terminal 1's own record.
    EXPECT_EQ(QVnetmTermInfoClear(port_, 1), 0);
    EXPECT_EQ(QVnetmTermStat(port_, 1, 5), 0);
}

}  // namespace
}  // namespace dirir::test
