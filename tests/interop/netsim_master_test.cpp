// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The network master of the library against the simulated terminals: two
// independent readings of the line protocol must agree, over a pty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "DIRir32.h"
#include "terminal_net.h"

namespace dirir::sim {
namespace {

constexpr int32_t kPort = 201;

class MasterOverSim : public ::testing::Test {
  protected:
    TerminalNetwork net_{4};

    // The order matters: the pty must exist before its slave path can be given to the port, and
    // the port needs its device before the master opens it.
    void SetUp() override {
        ASSERT_TRUE(net_.StartPty());
        ASSERT_EQ(ComSetDevice(kPort, net_.SlavePath().c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 9600, 4096, 4096, 1, 3), 0);
    }
    // Closes the master first, while the simulated terminals can still answer it.
    void TearDown() override {
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
        net_.Stop();
    }
};

TEST_F(MasterOverSim, MessagesCommandsAndPolls) {
    const char abc[] = "abc";
    // A message is followed by QVnetmWaitCom before the terminal is looked at; the remote, clock
    // and command calls further down are checked as soon as they return.
    ASSERT_EQ(QVnetmTxMsg(kPort, 3, abc, 3), 0);
    EXPECT_EQ(QVnetmWaitCom(kPort), 0);
    ASSERT_EQ(net_.Messages(3).size(), 1u);
    EXPECT_EQ(net_.Messages(3)[0], Bytes({'a', 'b', 'c'}));

    EXPECT_EQ(QVnetmRemote(nullptr, kPort, 2, 1), 0);
    EXPECT_TRUE(net_.State(2).remote);
    EXPECT_EQ(QVnetmRemote(nullptr, kPort, 2, 0), 0);
    EXPECT_FALSE(net_.State(2).remote);
    EXPECT_EQ(QVnetmTxClock(nullptr, kPort, 2), 0);
    EXPECT_EQ(net_.State(2).clock.size(), 17u);
    EXPECT_EQ(QVnetmTxCmd(nullptr, kPort, 2, "DISP \"hi\""), 0);
    EXPECT_EQ(net_.State(2).display, "hi");

    ASSERT_TRUE(net_.QueueAnswer(1, Bytes({'x', 'y'})));
    ASSERT_EQ(QVnetmTxMsgPoll(kPort, 1), 0);
    EXPECT_EQ(QVnetmWaitCom(kPort), 0);
    // Four bytes: the terminal's address as two digits, then the answer xy.
    ASSERT_EQ(QVnetmRxMsgBytes(kPort), 4);
    char buf[16] = {};
    EXPECT_GE(QVnetmRxMsg(kPort, buf), 0);
    EXPECT_EQ(std::string(buf, 4), "01xy");
    // The terminal may see the acknowledgement only after QVnetmWaitCom has returned, so the
    // counter is waited for.
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.Counters(1).acksReceived == 1; }, 2000));

    net_.SetPollValue(4, 0x1234);
    ASSERT_EQ(QVnetmTxMsgPoll(kPort, 4), 0);
    EXPECT_EQ(QVnetmWaitCom(kPort), 0);
    NetmTermInfo info{};
    ASSERT_EQ(QVnetmTermInfo(kPort, 4, &info), 0);
    // Terminal 4 had no answer queued, so its poll leaves nothing in the receive buffer.
    EXPECT_EQ(QVnetmRxBufCount(kPort), 0);
}

// Faults on the terminals' side: whatever happens, each answer reaches the
// receive buffer exactly once.
TEST_F(MasterOverSim, FaultyAnswersAreStoredOnce) {
    // polls is how many polls it takes until the terminal lets go of the answer: after a lost ACK
    // the first poll stores it, and the second brings the repeat and the ACK that counts.
    struct Case {
        const char* name;
        TerminalFaults faults;
        int polls;
    };
    TerminalFaults lostAck, badData, badHeader;
    lostAck.ignoreAcks = 1;      // answer repeated with its number: dropped as a repeat
    badData.corruptDataCrc = 1;  // retried within the same transaction
    badHeader.corruptHeaderCrc = 1;
    const Case cases[] = {
        {"lost ack", lostAck, 2}, {"bad data CRC", badData, 1}, {"bad header CRC", badHeader, 1}};
    ASSERT_EQ(QVnetmSetTimeout(kPort, 2, 100), 0);  // a short answer gap keeps it quick
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer of the case before is still unread and would be counted again.
        QVnetmRxBufClear(kPort);
        net_.SetFaults(2, c.faults);
        ASSERT_TRUE(net_.QueueAnswer(2, Bytes({'o', 'k'})));
        for (int i = 0; i < c.polls; ++i) {
            ASSERT_EQ(QVnetmTxMsgPoll(kPort, 2), 0);
            EXPECT_EQ(QVnetmWaitCom(kPort), 0);
        }
        EXPECT_EQ(QVnetmRxBufCount(kPort), 1);
        EXPECT_TRUE(net_.WaitUntil([&] { return net_.State(2).queued == 0; }, 2000));
    }
}

TEST_F(MasterOverSim, WeightedPollingOrderAsTheLineSeesIt) {
    // Sets every address from 1 to 32 so that no default weight takes part: 2 for address 1, 1 for
    // address 3, and 0 keeps the rest out. One cycle is then 1, 1, 3.
    for (int a = 1; a <= 32; ++a)
        ASSERT_EQ(QVnetmPollTerm(kPort, a, a == 1 ? 2 : a == 3 ? 1 : 0), 0);
    net_.TakeFrameLog();
    ASSERT_EQ(QVnetmPollStart(kPort, 2), 0);
    // Nine frames are three full cycles; the check also keeps log[i] below within range.
    ASSERT_TRUE(net_.WaitUntil([&] { return net_.FrameLog().size() >= 9; }, 5000));
    QVnetmPollStop(kPort);
    std::vector<LineFrame> log = net_.FrameLog();
    std::string order;
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(log[i].kind, 1);
        order += std::to_string(log[i].address);
    }
    EXPECT_EQ(order, "113113113");
}

// The process id keeps the files of runs at the same time apart.
std::string Temp(const char* name) {
    return std::string("/tmp/netsim_interop_") + std::to_string(getpid()) + "_" + name;
}

TEST_F(MasterOverSim, FilesBothWays) {
    for (size_t size : {0, 1, 128, 129}) {  // each block costs one wait of ~50 ms
        SCOPED_TRACE(size);
        Bytes file(size);
        // The size shifts the pattern, so content left from another round would not match.
        for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i * 7 + size);
        const std::string src = Temp("src"), dst = Temp("dst");
        std::ofstream(src, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(size));

        ASSERT_EQ(QVnetmTxFile(nullptr, kPort, 2, src.c_str(), 5), 0);
        // The terminal keeps whole blocks: the file, then the filler.
        auto got = net_.File(2, 5);
        ASSERT_TRUE(got.has_value());
        // Rounds up to whole blocks: 0 stays 0, 1 gives 128, 129 gives 256.
        ASSERT_EQ(got->size(), (size + 127) / 128 * 128);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), got->begin()));

        net_.SetFile(3, 6, file);
        ASSERT_EQ(QVnetmRxFile(nullptr, kPort, 3, dst.c_str(), 6), 0);
        std::ifstream in(dst, std::ios::binary);
        Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // On the way back the length is exact too: one byte comes back as one byte, without
        // filler.
        EXPECT_EQ(back, file);
        std::remove(src.c_str());
        std::remove(dst.c_str());
    }
}

}  // namespace
}  // namespace dirir::sim
