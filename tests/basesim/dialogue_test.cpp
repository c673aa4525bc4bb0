// The plain-text dialogue and the line rate, seen from the host's end of a pty.
#include <gtest/gtest.h>

#include "base_station.h"
#include "basesim/host_line.h"
#include "pty_pair.h"

namespace {

using basesim_test::HostLine;
using dirir::sim::BaseStation;
using dirir::sim::BaseStationMode;
using dirir::sim::PtyPair;

const std::string kEsc = "\x1b";

class Dialogue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(host.Ok());
        ASSERT_TRUE(station.Start(pty));
    }
    std::string Ask(const std::string& text, std::size_t answer) {
        host.Write(text);
        return host.Read(answer, 2000);
    }
    PtyPair pty;
    HostLine host{pty.SlavePath(), 9600};
    BaseStation station{9600};
};

TEST_F(Dialogue, FullDialogueSwitchesToTheAnnouncedRate) {
    EXPECT_EQ(Ask(kEsc + "DM\r", 3), "DM\r");
    EXPECT_EQ(station.Mode(), BaseStationMode::Command);
    EXPECT_EQ(Ask("CP HostRate=19200\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostProt 1\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostMode 1\r", 3), "CP\r");
    EXPECT_EQ(Ask("CP HostEcho 0\r", 3), "CP\r");
    EXPECT_EQ(Ask(kEsc + "OM\r", 3), "OM\r");
    EXPECT_TRUE(station.WaitFor([&] { return station.Rate() == 19200; }, 2000));
    EXPECT_EQ(station.Mode(), BaseStationMode::Framed);
    EXPECT_EQ(station.Param(9), 1u);
    EXPECT_EQ(station.Param(7), 1u);
    EXPECT_EQ(station.Param(8), 0u);
    EXPECT_EQ(station.DialogueReceived(),
              (std::vector<std::string>{"DM", "CP HostRate=19200", "CP HostProt 1",
                                        "CP HostMode 1", "CP HostEcho 0", "OM"}));
}

}  // namespace
