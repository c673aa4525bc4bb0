// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The DLL's extension exports of the receive side and the clean CSV, through
// its export table under Wine: the waits end on a terminal's answer from a
// Linux peer and on close; the CSV comes out as UTF-8 and a missing source
// leaves nothing behind.
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "win32/dll_fixture.h"

namespace dirir::test {
namespace {

class WaitOnTcp : public SimulatedNetwork {};

TEST_F(WaitOnTcp, ATerminalsAnswerEndsTheWaitAndCloseEndsTheNext) {
    Serve("--queue 1:hello");
    EXPECT_EQ(QVnetmWaitRx(kPort, 0), 0);
    EXPECT_EQ(QVnetmWaitRx(kPort, -2), NETM_BAD_TIME_LIMIT);
    auto waiter = std::async(std::launch::async, [] { return QVnetmWaitRx(kPort, -1); });
    ASSERT_EQ(QVnetmTxMsgPoll(kPort, kTerminal), 0);
    EXPECT_EQ(waiter.get(), 1);
    char buffer[64] = {};
    ASSERT_EQ(QVnetmRxMsgBytes(kPort), 7);
    ASSERT_EQ(QVnetmRxMsg(kPort, buffer), 0);
    EXPECT_STREQ(buffer, "01hello");
    EXPECT_EQ(QVnetmWaitRx(kPort, 50), 0);

    auto closed = std::async(std::launch::async, [] { return QVnetmWaitRx(kPort, 60000); });
    Sleep(100);  // whether it is asleep by now or not, the close ends it
    EXPECT_EQ(QVnetmClose(kPort), 0);
    EXPECT_EQ(closed.get(), NETM_NOT_OPEN);
}

TEST(RadioWaitOnTcp, AnEchoedMessageEndsTheWaitAndCloseEndsTheNext) {
    constexpr int32_t kPort = 45;
    const std::string tool = LinuxTool();
    ASSERT_FALSE(tool.empty());
    PeerDir dir;
    LinuxPeer base(dir, "base", "exec " + tool + " sim base --tcp 0 --echo");
    ASSERT_TRUE(base.Started());
    unsigned tcpPort = 0;
    const std::string line = base.FirstLine(20000);
    ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1:%u", &tcpPort), 1) << line;
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", int32_t(tcpPort)), 0);
    ASSERT_EQ(RFnetOpen(kPort, 19200, 4096, 4096, 3), 0);
    EXPECT_EQ(RFnetWaitRx(kPort, 0), 0);
    EXPECT_EQ(RFnetWaitRx(kPort, -2), RFNET_ERR_TIME_LIMIT);
    ASSERT_EQ(RFnetTxMsg(kPort, 2, "ping", 4), 0);
    // The echo comes as "RM" beside the delivery report "MT"; take texts
    // as they come until the echo is there.
    bool echoed = false;
    for (int i = 0; i < 4 && !echoed; ++i) {
        ASSERT_EQ(RFnetWaitRx(kPort, 10000), 1);
        RFnetRxMsgRec message{};
        const int32_t kind = RFnetRxMsg(kPort, &message);
        echoed = kind == RFNET_KIND_RM &&
                 std::string(reinterpret_cast<const char*>(message.data)) == "ping";
    }
    EXPECT_TRUE(echoed);
    auto closed = std::async(std::launch::async, [] { return RFnetWaitRx(kPort, -1); });
    Sleep(100);
    EXPECT_EQ(RFnetClose(kPort), 0);
    EXPECT_EQ(closed.get(), RFNET_ERR_NOT_OPEN);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

TEST(CsvThroughTheDll, TextBecomesUtf8AndAMissingSourceLeavesNothing) {
    PeerDir dir;
    const uint8_t text[] = {'c', 'a', 'f', 0xE9, ',', ' '};
    std::vector<uint8_t> data(128 + sizeof text, 0);
    data[0] = 'Q', data[1] = 'V', data[2] = 2, data[7] = 1;
    data[8] = 6;                              // record length
    data[10] = 1;                             // one record
    data[12] = 1;                             // one field
    data[15] = FQV_FIELD_TEXT, data[16] = 6;  // text of 6 bytes
    std::copy(std::begin(text), std::end(text), data.begin() + 128);
    WriteBytes(dir.Windows("in.dat"), data);
    const std::string csv = dir.Windows("out.csv");
    ASSERT_EQ(FQVBasicConvToCsv(dir.Windows("in.dat").c_str(), csv.c_str(), nullptr), 0);
    const std::vector<uint8_t> out = ReadBytes(csv);
    EXPECT_EQ(std::string(out.begin(), out.end()), "field_1\r\n\"caf\xC3\xA9,\"\r\n");

    const std::string missing = dir.Windows("none.csv");
    EXPECT_EQ(FQVBasicConvToCsv(dir.Windows("absent.dat").c_str(), missing.c_str(), nullptr),
              FQV_CONV_ERR_FILE);
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace dirir::test
