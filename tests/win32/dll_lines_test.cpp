// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The DLL on real lines under Wine: pty pairs made by socat, the simulated
// terminal network and base station of the plain build, lrzsz. A Unix device
// is bound to a port as \\?\unix\<path> (ComSetDevice), never through a COM
// name: Wine maps those to /dev/ttyS*, which is not ours to open.
#include <string>

#include "win32/dll_fixture.h"
#include "win32/socat_pair.h"

namespace dirir::test {
namespace {

constexpr int32_t kA = 40, kB = 41;

// Exactly n bytes once they have all arrived; empty after ms without them.
std::vector<uint8_t> ReadAll(int32_t port, size_t n, int ms) {
    const DWORD start = GetTickCount();
    while (ComGetnRx(port) < int32_t(n)) {
        if (int32_t(GetTickCount() - start) >= ms) return {};
        Sleep(5);
    }
    std::vector<uint8_t> got(n);
    if (ComRxData(port, got.data(), int32_t(n)) != 0) return {};
    return got;
}

using PtyPair = SocatPair<kA, kB>;

TEST_F(PtyPair, BytesGoBothWays) {
    const std::vector<uint8_t> there = Pattern(3000, 1), back = Pattern(700, 2);
    ASSERT_EQ(ComTxData(kA, there.data(), int32_t(there.size())), 0);
    EXPECT_EQ(ReadAll(kB, there.size(), 10000), there);
    ASSERT_EQ(ComTxData(kB, back.data(), int32_t(back.size())), 0);
    EXPECT_EQ(ReadAll(kA, back.size(), 10000), back);
    EXPECT_EQ(ComGetnRx(kA), 0);
}

// The system's reason for a failed open, with the system's text. (A second
// unshared open of a device is refused by Windows, which a host reports as
// busy; Wine lets it through on a Unix device, so only a missing device can
// be shown here.)
TEST_F(PtyPair, LastOpenErrorGivesTheSystemsReason) {
    constexpr int32_t kOther = 45;
    char text[256] = "untouched";
    EXPECT_EQ(ComLastOpenError(kA, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(ComSetDevice(kOther, "\\\\?\\unix\\nonexistent\\tty"), 0);
    EXPECT_EQ(ComOpen(kOther, 19200, 8, 1, 0, 0, 0, 4096, 4096), COM_ERR_DEVICE);
    const int32_t missing = ComLastOpenError(kOther, text, sizeof text);
    EXPECT_TRUE(missing == int32_t(ERROR_FILE_NOT_FOUND) ||
                missing == int32_t(ERROR_PATH_NOT_FOUND))
        << missing << " " << text;
    EXPECT_STRNE(text, "");
    EXPECT_EQ(ComLastOpenError(-1, text, sizeof text), COM_ERR_DEVICE);
    ComSetDevice(kOther, "");
}

// Wine differs from Windows here: on a pty GetCommModemStatus and
// EscapeCommFunction fail (a UART answers them), so the modem-line queries
// give -2 and DTR/RTS -21. What Wine can show: they fail cleanly with those
// codes, and the line still carries bytes after them.
TEST_F(PtyPair, ModemLinesFailCleanlyUnderWine) {
    EXPECT_EQ(ComGetCTS(kA), COM_ERR_DEVICE);
    EXPECT_EQ(ComGetDCD(kA), COM_ERR_DEVICE);
    EXPECT_EQ(ComSetDTR(kA, 1), COM_ERR_LINE_CONTROL);
    EXPECT_EQ(ComSetRTS(kA, 0), COM_ERR_LINE_CONTROL);
    // A break is a tty request a pty takes, under Wine as on Linux.
    EXPECT_EQ(ComSetBREAK(kA, 1), 0);
    EXPECT_EQ(ComSetBREAK(kA, 0), 0);
    const uint8_t byte = 0x5A;
    ASSERT_EQ(ComTxData(kA, &byte, 1), 0);
    EXPECT_EQ(ReadAll(kB, 1, 10000), std::vector<uint8_t>{byte});
}

// A network master on a pty to the simulated terminals: a file sent to a
// terminal comes back unchanged, and a file the terminal keeps is received.
class MasterOnPty : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 42;
    void SetUp() override {
        const std::string tool = LinuxTool();
        ASSERT_FALSE(tool.empty()) << "the plain build (DIRIR_LINUX_BUILD) is needed for its peers";
        WriteBytes(dir.Windows("kept.bin"), Pattern(1000, 3));
        peer = std::make_unique<LinuxPeer>(
            dir, "terminals",
            "exec " + tool + " sim terminals --pty --count 2 --file 2:3:kept.bin");
        ASSERT_TRUE(peer->Started());
        const std::string slave = peer->FirstLine(20000);
        ASSERT_EQ(slave.rfind("/dev/", 0), 0u) << slave;
        ASSERT_EQ(ComSetDevice(kPort, WineDevice(slave).c_str()), 0);
        ASSERT_EQ(QVnetmOpen(kPort, 115200, 4096, 4096, 1, 3), 0);
    }
    void TearDown() override {
        QVnetmClose(kPort);
        ComSetDevice(kPort, "");
        peer.reset();
    }
    PeerDir dir;
    std::unique_ptr<LinuxPeer> peer;
};

TEST_F(MasterOnPty, FilesGoToATerminalAndComeBack) {
    const std::vector<uint8_t> sent = Pattern(128 * 3, 4);
    WriteBytes(dir.Windows("sent.bin"), sent);
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, 1, dir.Windows("sent.bin").c_str(), 7), 0);
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, 1, dir.Windows("back.bin").c_str(), 7), 0);
    EXPECT_EQ(ReadBytes(dir.Windows("back.bin")), sent);
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, 2, dir.Windows("kept_back.bin").c_str(), 3), 0);
    std::vector<uint8_t> kept = ReadBytes(dir.Windows("kept_back.bin"));
    EXPECT_EQ(kept, Pattern(1000, 3));
}

// The same master over TCP to 127.0.0.1.
class MasterOnTcp : public SimulatedNetwork {};

TEST_F(MasterOnTcp, AFileSentComesBack) {
    Serve("");
    const std::vector<uint8_t> sent = Pattern(128 * 4, 6);
    WriteBytes(dir.Windows("sent.bin"), sent);
    EXPECT_EQ(QVnetmTxFile(nullptr, kPort, kTerminal, dir.Windows("sent.bin").c_str(), 2), 0);
    EXPECT_EQ(QVnetmRxFile(nullptr, kPort, kTerminal, dir.Windows("back.bin").c_str(), 2), 0);
    EXPECT_EQ(ReadBytes(dir.Windows("back.bin")), sent);
}

// XMODEM against lrzsz, which socat attaches to a pty it makes and starts
// once the DLL has opened the other side.
class XModemLrzsz : public ::testing::Test {
  protected:
    static constexpr int32_t kPort = 43;
    static constexpr int kPatientMs = 30000;
    void Attach(const std::string& program) {
        peer = std::make_unique<LinuxPeer>(dir, "lrzsz",
                                           "socat pty,raw,echo=0,wait-slave,link=line SYSTEM:'" +
                                               program + "' &\npublished line; wait $!");
        ASSERT_TRUE(peer->Started());
        const std::string line = peer->Device("line", 10000);
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(ComSetDevice(kPort, line.c_str()), 0);
        ASSERT_EQ(ComOpen(kPort, 19200, 8, 1, 0, 0, 0, 4096, 4096), 0);
    }
    void TearDown() override {
        XModemRxAbort(kPort);
        XModemTxAbort(kPort);
        ComClose(kPort);
        ComSetDevice(kPort, "");
        peer.reset();
    }
    template <typename Status>
    XModemProgress WaitDone(Status status) {
        XModemProgress p{};
        const DWORD start = GetTickCount();
        do {
            status(kPort, &p);
            if (p.status != 1) break;
            Sleep(10);
        } while (int32_t(GetTickCount() - start) < 2 * kPatientMs);
        return p;
    }
    static std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
        while (data.size() % 128) data.push_back(0x1A);
        return data;
    }
    PeerDir dir;
    std::unique_ptr<LinuxPeer> peer;
};

TEST_F(XModemLrzsz, SxSendsToOurReceiver) {
    const std::vector<uint8_t> data = Pattern(2000, 8);
    WriteBytes(dir.Windows("in.bin"), data);
    Attach("sx -X -b -q in.bin");
    ASSERT_EQ(XModemRxConfig(kPort, XMODEM_RX_START_NAK_INTERVAL, 1000), 0);
    ASSERT_EQ(XModemRxConfig(kPort, XMODEM_RX_ERROR_LIMIT, kPatientMs / 1000), 0);
    ASSERT_EQ(XModemRxFileStart(kPort, dir.Windows("out.bin").c_str()), 0);
    const XModemProgress p = WaitDone(XModemRxStatus);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksReceived, 16);
    EXPECT_EQ(ReadBytes(dir.Windows("out.bin")), Padded(data));
    XModemRxConfig(kPort, XMODEM_RX_START_NAK_INTERVAL, 10000);
    XModemRxConfig(kPort, XMODEM_RX_ERROR_LIMIT, 10);
}

TEST_F(XModemLrzsz, OurSenderToRx) {
    const std::vector<uint8_t> data = Pattern(2000, 9);
    WriteBytes(dir.Windows("in.bin"), data);
    Attach("rx -X -b -q out.bin; sleep 0.5");
    // rx answers EOT only after about a second of silence.
    ASSERT_EQ(XModemTxConfig(kPort, XMODEM_TX_EOT_ACK_WAIT, 10000), 0);
    ASSERT_EQ(XModemTxConfig(kPort, XMODEM_TX_ACK_WAIT, 5000), 0);
    ASSERT_EQ(XModemTxFileStart(kPort, dir.Windows("in.bin").c_str()), 0);
    const XModemProgress p = WaitDone(XModemTxStatus);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.blocksSent, 16);
    EXPECT_EQ(peer->Wait(kPatientMs), 0);
    EXPECT_EQ(ReadBytes(dir.Windows("out.bin")), Padded(data));
    XModemTxConfig(kPort, XMODEM_TX_EOT_ACK_WAIT, 1000);
    XModemTxConfig(kPort, XMODEM_TX_ACK_WAIT, 1000);
}

// The radio link over TCP to the simulated base station: the opening
// dialogue and the version query.
TEST(RadioOnTcp, OpensAndAsksTheBaseStation) {
    constexpr int32_t kPort = 44;
    const std::string tool = LinuxTool();
    ASSERT_FALSE(tool.empty());
    PeerDir dir;
    LinuxPeer base(dir, "base", "exec " + tool + " sim base --tcp 0");
    ASSERT_TRUE(base.Started());
    unsigned tcpPort = 0;
    const std::string line = base.FirstLine(20000);
    ASSERT_EQ(std::sscanf(line.c_str(), "tcp 127.0.0.1:%u", &tcpPort), 1) << line;
    ASSERT_EQ(ComSetAddress(kPort, COM_ADDRESS_TCP, "127.0.0.1", int32_t(tcpPort)), 0);
    ASSERT_EQ(RFnetOpen(kPort, 19200, 1024, 1024, 3), 0);
    EXPECT_EQ(RFnetGetBaseVersion(kPort), 0);
    EXPECT_GE(RFnetWaitResult(kPort), 0);
    EXPECT_EQ(RFnetClose(kPort), 0);
    ComSetAddress(kPort, COM_ADDRESS_TCP, "", 0);
}

}  // namespace
}  // namespace dirir::test
