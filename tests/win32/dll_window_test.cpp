// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The remote commands disable the host's window while they run and enable
// it again on every way out, with the real EnableWindow; a null window is
// left alone. No master is open on the port, so each command fails at once.
#include "win32/dll_fixture.h"

namespace dirir::test {
namespace {

constexpr int32_t kNoMaster = 30;

class WindowCalls : public ::testing::Test {
  protected:
    void SetUp() override { DIRIR_NEED_DESKTOP(); }
};

TEST_F(WindowCalls, RemoteCommandsDisableTheHostWindowAndEnableItAgain) {
    HostWindow host;
    ASSERT_NE(host.Handle(), nullptr);
    EXPECT_EQ(QVnetmTxCmd(host.Handle(), kNoMaster, 1, "DISP \"X\""), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmTxClock(host.Handle(), kNoMaster, 1), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmRemote(host.Handle(), kNoMaster, 1, 1), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmRemote(host.Handle(), kNoMaster, 1, 0), NETM_NOT_OPEN);
    EXPECT_EQ(host.Enables(), (std::vector<int>{-1, 1, -1, 1, -1, 1, -1, 1}));
    EXPECT_TRUE(IsWindowEnabled(host.Handle()));
}

TEST_F(WindowCalls, ANullWindowChangesNothing) {
    HostWindow other;
    EXPECT_EQ(QVnetmTxCmd(nullptr, kNoMaster, 1, "CLD"), NETM_NOT_OPEN);
    EXPECT_EQ(QVnetmRxFile(nullptr, kNoMaster, 1, "Z:\\nonexistent\\dir\\x.bin", 1),
              NETM_TRANSFER_FILE);
    EXPECT_TRUE(other.Enables().empty());
    EXPECT_TRUE(IsWindowEnabled(other.Handle()));
}

}  // namespace
}  // namespace dirir::test
