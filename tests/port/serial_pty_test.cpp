// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The serial back-end over a pty pair: the library opens the slave, the test
// is the far end on the master.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "port/port_table.h"
#include "port/serial_device.h"
#include "port_fixture.h"

namespace dirir::test {
namespace {

termios SlaveTermios(const sim::PtyPair& pty) {
    termios t{};
    EXPECT_EQ(tcgetattr(pty.SlaveFd(), &t), 0);
    return t;
}

// Whether the line can take output now (a pty stopped by XOFF cannot).
bool SlaveWritable(const sim::PtyPair& pty) {
    pollfd p{pty.SlaveFd(), POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

using SerialOpenTest = PtyPortTest;

struct QueueCase {
    int32_t tx, rx, result;
};

TEST_F(SerialOpenTest, QueueSizesOutsideTheRangeOpenNothing) {
    const QueueCase cases[] = {{15, 256, -8}, {256, 15, -8}, {65501, 256, -8},  {256, 65501, -8},
                               {0, 0, -8},    {16, 16, 0},   {65500, 65500, 0}, {16, 65500, 0}};
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tx " << c.tx << " rx " << c.rx);
        EXPECT_EQ(Open(c.tx, c.rx), c.result);
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(ComClose(kPort), 0);
        }
    }
}

TEST_F(SerialOpenTest, SecondOpenIsRefusedAndLeavesThePortOpen) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComOpen(kPort, 19200, 7, 2, 2, 0, 0, 100, 100), -10);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_RATE), 9600);
    EXPECT_EQ(pty.SlaveRate(), 9600);
}

TEST_F(SerialOpenTest, ConfigItemsReportWhatWasStored) {
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_RATE), -11);
    EXPECT_EQ(ComConfig(kPort, 9600, 8, 1, 0, 0, 0), -11);
    ASSERT_EQ(ComOpen(kPort, 19200, 7, 5, 2, 1, 2, 256, 512), 0);
    const int32_t expected[][2] = {{1, 1}, {2, 19200}, {3, 7},   {4, 5},   {5, 2},   {6, 1},
                                   {7, 2}, {8, 512},   {9, 256}, {0, -17}, {10, -17}};
    for (const auto& e : expected) EXPECT_EQ(ComGetConfig(kPort, e[0]), e[1]) << "item " << e[0];
    EXPECT_EQ(ComClose(kPort), 0);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_RX_QUEUE), -11);
}

// Rates go to the driver unchanged, standard or not (termios2 BOTHER).
TEST_F(SerialOpenTest, AnyRateReachesTheDevice) {
    for (int32_t rate : {300, 9600, 115200, 12345, 250000, 1000000}) {
        ASSERT_EQ(ComOpen(kPort, rate, 8, 1, 0, 0, 0, 256, 256), 0) << rate;
        EXPECT_EQ(pty.SlaveRate(), rate);
        ASSERT_EQ(ComConfig(kPort, rate + 1, 8, 1, 0, 0, 0), 0);
        EXPECT_EQ(pty.SlaveRate(), rate + 1);
        ASSERT_EQ(ComClose(kPort), 0);
    }
}

struct FormatCase {
    int32_t dataBits, stopBits, parity;
    tcflag_t flags;  // expected CSTOPB | PARODD | CMSPAR
};

// A pty keeps stop bits and the parity kind (it forces CS8 without PARENB,
// having no line to put them on).
TEST_F(SerialOpenTest, CharacterFormatReachesTheDevice) {
    const FormatCase cases[] = {
        {8, 1, 0, 0},
        {7, 2, 1, CSTOPB | PARODD},
        {7, 5, 2, CSTOPB},  // any stop bits but 1 is two
        {8, 1, 3, PARODD | CMSPAR},
        {8, 1, 4, CMSPAR},
        {5, 0, 0, CSTOPB},
        {6, 1, 0, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataBits << " " << c.stopBits << " " << c.parity);
        ASSERT_EQ(ComOpen(kPort, 9600, c.dataBits, c.stopBits, c.parity, 0, 0, 256, 256), 0);
        termios t = SlaveTermios(pty);
        EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR), c.flags);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity != 0);
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_DATA_BITS), c.dataBits);
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_STOP_BITS), c.stopBits);
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_PARITY), c.parity);
        ASSERT_EQ(ComClose(kPort), 0);
    }
}

// What the device cannot do it refuses: -2, and the port stays closed.
TEST_F(SerialOpenTest, SettingsTheDeviceRefusesGiveMinus2) {
    const int32_t cases[][3] = {{9600, 9, 0},  {9600, 4, 0}, {9600, 8, 5},
                                {9600, 8, -1}, {0, 8, 0},    {-9600, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        EXPECT_EQ(ComOpen(kPort, c[0], c[1], 1, c[2], 0, 0, 256, 256), -2);
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
    }
    // The device was released: a good open works at once.
    EXPECT_EQ(Open(), 0);
}

TEST_F(SerialOpenTest, RefusedConfigStillReportsTheRequestedValues) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComConfig(kPort, 4800, 9, 2, 1, 0, 0), -2);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_RATE), 4800);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_DATA_BITS), 9);
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 1);
}

TEST_F(SerialOpenTest, OpenSetsRawModeWithoutTimeOuts) {
    ASSERT_EQ(Open(), 0);
    termios t = SlaveTermios(pty);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_cc[VSTART], 17);
    EXPECT_EQ(t.c_cc[VSTOP], 19);
}

struct FlowCase {
    int32_t tx, rx;
    bool ixon, ixoff, crtscts;
};

TEST_F(SerialOpenTest, FlowControlDirections) {
    const FlowCase cases[] = {{0, 0, false, false, false}, {2, 0, true, false, false},
                              {0, 2, false, true, false},  {2, 2, true, true, false},
                              {1, 0, false, false, true},  {0, 1, false, false, true}};
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "tx " << c.tx << " rx " << c.rx);
        ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, c.tx, c.rx, 256, 256), 0);
        termios t = SlaveTermios(pty);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.ixoff);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
        ASSERT_EQ(ComClose(kPort), 0);
    }
}

TEST_F(SerialOpenTest, OtherFlowValuesLeaveThatDirectionAsItWas) {
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 2, 2, 256, 256), 0);
    ASSERT_EQ(ComConfig(kPort, 9600, 8, 1, 0, 3, 0), 0);  // transmit kept, receive off
    termios t = SlaveTermios(pty);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
    ASSERT_EQ(ComConfig(kPort, 9600, 8, 1, 0, 0, -1), 0);  // transmit off, receive kept
    t = SlaveTermios(pty);
    EXPECT_EQ(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
}

TEST_F(SerialOpenTest, CloseThenOpenAgain) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(ComClose(kPort), 0);
    }
    EXPECT_EQ(ComClose(kPort), -11);
}

// Unshared: a second port index bound to the same device cannot open it.
TEST_F(SerialOpenTest, DeviceIsExclusive) {
    constexpr int32_t kOther = 8;
    ASSERT_EQ(ComSetDevice(kOther, pty.SlavePath().c_str()), 0);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComOpen(kOther, 9600, 8, 1, 0, 0, 0, 256, 256), -2);
    EXPECT_EQ(ComGetConfig(kOther, COM_CFG_OPEN), 0);
    EXPECT_EQ(ComLastOpenError(kOther, nullptr, 0), EBUSY);  // the host can say "busy"
    EXPECT_EQ(ComLastOpenError(kPort, nullptr, 0), 0);
    ASSERT_EQ(ComClose(kPort), 0);
    EXPECT_EQ(ComOpen(kOther, 9600, 8, 1, 0, 0, 0, 256, 256), 0);
    EXPECT_EQ(ComLastOpenError(kOther, nullptr, 0), 0);  // a success forgets the failure
    EXPECT_EQ(ComClose(kOther), 0);
    ComSetDevice(kOther, "");
}

TEST(SerialDevice, PathsThatAreNoSerialDeviceGiveMinus2) {
    constexpr int32_t kPort = 9;
    char file[] = "/tmp/dirir_not_a_tty_XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    // Each with the system's reason, which ComLastOpenError keeps.
    const struct {
        const char* path;
        int error;
    } kCases[] = {{"/nonexistent/ttyS0", ENOENT}, {file, ENOTTY}, {"/tmp", EISDIR}};
    for (const auto& c : kCases) {
        ASSERT_EQ(ComSetDevice(kPort, c.path), 0);
        EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -2) << c.path;
        EXPECT_EQ(ComGetConfig(kPort, COM_CFG_OPEN), 0);
        char text[128] = "untouched";
        EXPECT_EQ(ComLastOpenError(kPort, text, sizeof text), c.error) << c.path;
        EXPECT_STREQ(text, std::strerror(c.error)) << c.path;
    }
    unlink(file);
    ComSetDevice(kPort, "");
}

TEST(SerialDevice, LastOpenErrorTextIsCutToFitAndNeedsAValidIndex) {
    constexpr int32_t kPort = 10;
    char text[8] = "xxxxxxx";
    EXPECT_EQ(ComLastOpenError(kPort, text, sizeof text), 0);  // no open tried yet
    EXPECT_STREQ(text, "");
    ASSERT_EQ(ComSetDevice(kPort, "/nonexistent/ttyS0"), 0);
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 256, 256), -2);
    EXPECT_EQ(ComLastOpenError(kPort, text, sizeof text), ENOENT);
    EXPECT_EQ(std::string(text), std::string(std::strerror(ENOENT)).substr(0, 7));
    char untouched[4] = "abc";
    EXPECT_EQ(ComLastOpenError(kPort, untouched, 0), ENOENT);  // no room: nothing written
    EXPECT_STREQ(untouched, "abc");
    // A queue size out of range fails before any system call: no system reason.
    EXPECT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 0, 0, 15, 256), -8);
    EXPECT_EQ(ComLastOpenError(kPort, nullptr, 0), 0);
    for (int32_t port : {-1, 384}) EXPECT_EQ(ComLastOpenError(port, text, sizeof text), -2);
    ComSetDevice(kPort, "");
}

TEST(SerialDevice, SetDeviceChecksAndStores) {
    constexpr int32_t kPort = 3;
    char path[64];
    SerialDevicePath(PortAt(kPort), kPort, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS3");  // COM4
    SerialDevicePath(PortAt(0), 0, path, sizeof path);
    EXPECT_STREQ(path, "/dev/ttyS0");  // COM1

    EXPECT_EQ(ComSetDevice(kPort, nullptr), -17);
    const std::string longest(255, 'x'), tooLong(256, 'x');
    EXPECT_EQ(ComSetDevice(kPort, tooLong.c_str()), -17);
    EXPECT_STREQ(PortAt(kPort).serial.path, "");  // nothing stored
    EXPECT_EQ(ComSetDevice(kPort, longest.c_str()), 0);
    EXPECT_EQ(std::string(PortAt(kPort).serial.path), longest);
    EXPECT_EQ(ComSetDevice(kPort, "/dev/ttyUSB0"), 0);
    char bound[300];
    SerialDevicePath(PortAt(kPort), kPort, bound, sizeof bound);
    EXPECT_STREQ(bound, "/dev/ttyUSB0");
    EXPECT_EQ(ComSetDevice(kPort, ""), 0);  // back to the default
    SerialDevicePath(PortAt(kPort), kPort, bound, sizeof bound);
    EXPECT_STREQ(bound, "/dev/ttyS3");
}

TEST_F(SerialOpenTest, SetDeviceOnAnOpenPortIsRefused) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComSetDevice(kPort, "/dev/ttyS0"), -10);
    EXPECT_EQ(std::string(PortAt(kPort).serial.path), pty.SlavePath());
}

// ---------------------------------------------------------------- data

using SerialDataTest = PtyPortTest;

TEST_F(SerialDataTest, EveryByteValuePassesBothWaysUnchanged) {
    ASSERT_EQ(Open(1024, 1024), 0);
    const std::vector<uint8_t> all = Bytes(256);
    ASSERT_TRUE(PeerSends(all));
    std::vector<uint8_t> got(256);
    ASSERT_EQ(ComRxData(kPort, got.data(), 256), 0);
    EXPECT_EQ(got, all);
    ASSERT_EQ(ComTxData(kPort, all.data(), 256), 0);
    EXPECT_EQ(PeerReceives(256), all);
}

TEST_F(SerialDataTest, RxCharWithNothingReceived) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComRxChar(kPort), -14);
    EXPECT_EQ(ComGetnRx(kPort), 0);
}

TEST_F(SerialDataTest, ShortRxDataConsumesNothing) {
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(PeerSends(Bytes(9, 0x30)));
    uint8_t buf[10] = {};
    EXPECT_EQ(ComRxData(kPort, buf, 10), -14);
    EXPECT_EQ(ComGetnRx(kPort), 9);
    EXPECT_EQ(ComRxChar(kPort), 0x30);
    EXPECT_EQ(ComRxData(kPort, buf, 8), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), Bytes(8, 0x31));
    EXPECT_EQ(ComRxChar(kPort), -14);
}

// Only the low 16 bits of a length count.
TEST_F(SerialDataTest, LengthCountsModulo65536) {
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(PeerSends(Bytes(5)));
    std::vector<uint8_t> buf(8);
    EXPECT_EQ(ComRxData(kPort, buf.data(), 65536), -18);
    EXPECT_EQ(ComGetnRx(kPort), 5);  // nothing moved
    EXPECT_EQ(ComRxData(kPort, buf.data(), 65536 + 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 5), Bytes(5));

    EXPECT_EQ(ComTxData(kPort, buf.data(), 65536), -20);
    EXPECT_EQ(ComTxData(kPort, buf.data(), 0), -20);
    EXPECT_TRUE(DrainFd(pty.MasterFd()).empty());
    EXPECT_EQ(ComTxData(kPort, buf.data(), 65536 * 3 + 2), 0);
    EXPECT_EQ(PeerReceives(2), Bytes(2));
}

TEST_F(SerialDataTest, TxCharSendsTheLowEightBits) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComTxChar(kPort, 0x141), 0);
    EXPECT_EQ(ComTxChar(kPort, -1), 0);
    EXPECT_EQ(PeerReceives(2), (std::vector<uint8_t>{0x41, 0xFF}));
}

TEST_F(SerialDataTest, NullBuffersGiveMinus17) {
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(PeerSends(Bytes(3)));
    EXPECT_EQ(ComRxData(kPort, nullptr, 3), -17);
    EXPECT_EQ(ComTxData(kPort, nullptr, 3), -17);
    EXPECT_EQ(ComGetnRx(kPort), 3);
}

// A write larger than the pty's buffer waits for room until every byte is
// taken, while the far end reads.
TEST_F(SerialDataTest, LargeWriteRunsUntilAllBytesAreTaken) {
    ASSERT_EQ(Open(65500, 65500), 0);
    const std::vector<uint8_t> block = Bytes(65535, 7);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = ReadFd(pty.MasterFd(), block.size(), 10000); });
    EXPECT_EQ(ComTxData(kPort, block.data(), 65535), 0);
    reader.join();
    EXPECT_EQ(got, block);
}

// A peer that holds the line with XOFF for good: the write gives up with -20
// instead of hanging its caller; once output is restarted the line works.
TEST_F(SerialDataTest, WriteToALineHeldForGoodGivesMinus20) {
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 2, 0, 256, 256), 0);
    ASSERT_TRUE(WriteFd(pty.MasterFd(), {19}));
    ASSERT_TRUE(Eventually([&] { return !SlaveWritable(pty); }));
    EXPECT_EQ(ComTxChar(kPort, 'A'), -20);
    EXPECT_TRUE(DrainFd(pty.MasterFd()).empty());
    EXPECT_EQ(ComClearTxBuffer(kPort), 0);
    EXPECT_EQ(ComTxChar(kPort, 'B'), 0);
    EXPECT_EQ(PeerReceives(1), std::vector<uint8_t>{'B'});
}

// Closing drops output still queued for the line rather than waiting for it.
TEST_F(SerialDataTest, CloseDropsPendingOutput) {
    ASSERT_EQ(Open(), 0);
    const std::vector<uint8_t> block = Bytes(8000);      // more than the far end buffers
    ASSERT_EQ(ComTxData(kPort, block.data(), 8000), 0);  // the far end reads nothing yet
    ASSERT_EQ(ComClose(kPort), 0);
    EXPECT_LT(DrainFd(pty.MasterFd()).size(), block.size());
}

TEST_F(SerialDataTest, Counters) {
    ASSERT_EQ(Open(100, 256), 0);
    EXPECT_EQ(ComGetnTx(kPort), 0);
    EXPECT_EQ(ComGetfTx(kPort), 100);
    EXPECT_EQ(ComGetfRx(kPort), 256);
    ASSERT_TRUE(PeerSends(Bytes(100)));
    EXPECT_EQ(ComGetnRx(kPort), 100);
    EXPECT_EQ(ComGetfRx(kPort), 156);
    // The kernel queue holds more than the size given; free room stops at 0.
    ASSERT_TRUE(PeerSends(Bytes(200)));
    EXPECT_EQ(ComGetnRx(kPort), 300);
    EXPECT_EQ(ComGetfRx(kPort), 0);
}

TEST_F(SerialDataTest, PurgesDropWhatHasArrived) {
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(PeerSends(Bytes(50)));
    EXPECT_EQ(ComClearRxBuffer(kPort), 0);
    EXPECT_EQ(ComGetnRx(kPort), 0);
    ASSERT_TRUE(PeerSends(Bytes(50)));
    EXPECT_EQ(ComClearTxRx(kPort), 0);
    EXPECT_EQ(ComGetnRx(kPort), 0);
    EXPECT_EQ(ComClearTxBuffer(kPort), 0);
    // The line still works after the purges.
    ASSERT_TRUE(PeerSends(Bytes(1, 0x55)));
    EXPECT_EQ(ComRxChar(kPort), 0x55);
}

// The purges that empty the transmit queue restart output held by XOFF; the
// receive purge leaves it held.
TEST_F(SerialDataTest, TransmitPurgeRestartsOutputHeldByXoff) {
    ASSERT_EQ(ComOpen(kPort, 9600, 8, 1, 0, 2, 0, 256, 256), 0);
    for (auto purge : {ComClearTxBuffer, ComClearTxRx}) {
        ASSERT_TRUE(WriteFd(pty.MasterFd(), {19}));
        ASSERT_TRUE(Eventually([&] { return !SlaveWritable(pty); }));
        EXPECT_EQ(ComClearRxBuffer(kPort), 0);
        EXPECT_FALSE(SlaveWritable(pty));
        EXPECT_EQ(purge(kPort), 0);
        EXPECT_TRUE(Eventually([&] { return SlaveWritable(pty); }));
        EXPECT_EQ(ComTxChar(kPort, 'A'), 0);
        EXPECT_EQ(PeerReceives(1), std::vector<uint8_t>{'A'});
    }
}

// ---------------------------------------------------------------- line controls

using SerialLineTest = PtyPortTest;

TEST_F(SerialLineTest, StatesOtherThan0Or1GiveMinus15) {
    ASSERT_EQ(Open(), 0);
    for (auto set : {ComSetDTR, ComSetRTS, ComSetBREAK}) {
        for (int32_t state : {2, -1, 256}) EXPECT_EQ(set(kPort, state), -15);
        EXPECT_EQ(set(kPort, 1), 0);
        EXPECT_EQ(set(kPort, 0), 0);
    }
}

// A pty has no modem lines: they read as off, DTR/RTS changes are no failure.
TEST_F(SerialLineTest, PtyHasNoModemLines) {
    ASSERT_EQ(Open(), 0);
    for (auto get : {ComGetCTS, ComGetDSR, ComGetRI, ComGetDCD}) EXPECT_EQ(get(kPort), 0);
}

// A pty has no error counters: no flags, and that is no failure.
TEST_F(SerialLineTest, PtyReportsNoLineErrors) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComGetErrors(kPort), 0);
    EXPECT_EQ(ComClearErrors(kPort), 0);
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

TEST_F(SerialLineTest, ClosedPortCallsGiveMinus11) {
    EXPECT_EQ(ComGetErrors(kPort), -11);
    EXPECT_EQ(ComSetDTR(kPort, 2), -11);  // open is checked before the state
    EXPECT_EQ(ComRxChar(kPort), -11);
}

// Line errors collect until ComClearErrors: the driver's counters are fed in
// directly, since a pty has none.
TEST_F(SerialLineTest, LineErrorsCollectUntilCleared) {
    ASSERT_EQ(Open(), 0);
    ComPort& p = PortAt(kPort);
    uint32_t counts[kDriverCounters] = {0, 1, 0, 0, 0};  // one overrun
    AddDriverCounts(p, counts);
    EXPECT_EQ(ComGetnRx(kPort), 0);
    EXPECT_EQ(ComGetErrors(kPort), COM_LINE_OVERRUN);
    AddDriverCounts(p, counts);  // no growth, nothing new
    counts[kCountFrame] = 3;
    AddDriverCounts(p, counts);
    EXPECT_EQ(ComGetErrors(kPort), COM_LINE_OVERRUN | COM_LINE_FRAME);
    EXPECT_EQ(ComClearErrors(kPort), 0);
    EXPECT_EQ(ComGetErrors(kPort), 0);
    AddDriverCounts(p, counts);  // the same counts again are old news
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

// Two status queries at once (a worker reading, the host checking errors)
// never lose a flag.
TEST_F(SerialLineTest, ConcurrentQueriesLoseNoFlags) {
    ASSERT_EQ(Open(), 0);
    ComPort& p = PortAt(kPort);
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(ComClearErrors(kPort), 0);
        std::atomic<bool> go{false};
        auto query = [&](int counter) {
            while (!go) {
            }
            uint32_t counts[kDriverCounters];
            for (int i = 0; i < kDriverCounters; ++i) counts[i] = p.serial.driverCounts[i].load();
            counts[counter] += 1;
            AddDriverCounts(p, counts);
            ComGetnRx(kPort);
        };
        std::thread a(query, kCountParity), b(query, kCountBreak);
        go = true;
        a.join();
        b.join();
        ASSERT_EQ(ComGetErrors(kPort), COM_LINE_PARITY | COM_LINE_BREAK) << "round " << round;
    }
}

}  // namespace
}  // namespace dirir::test
