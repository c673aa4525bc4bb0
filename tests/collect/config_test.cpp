// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The configuration: defaults, and every bad file refused with its place.
#include "config.h"

#include <gtest/gtest.h>

namespace dirir::collect {
namespace {

// Feeds TOML text straight to ParseConfig and compares either the resulting Config or the first
// ConfigError with what is expected. One good text covers defaults, rounding and path resolution,
// ParseDuration is tried alone, and a table of bad texts runs one test per row through
// CollectBadConfig. The path handed to ParseConfig matters even though the text comes from memory:
// relative paths resolve against its folder, and error texts start with it. Each parse gets a
// fresh Config and error list, so no state passes between cases.
TEST(CollectConfig, FillsDefaultsAndResolvesPaths) {
    Config config;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(ParseConfig(R"(
collector = "dock-pc"
[[line]]
name = "dock"
device = "/dev/ttyUSB0"
terminals = { 1 = { name = "gate", weight = 2 }, 5 = {} }
poll_interval_ms = 15
[[line.job]]
fetch_file = 5
every = "15m"
convert = ["csv", "dbf"]
[[line.job]]
set_clock = true
at = ["14:00", "02:00"]
terminals = [5]
[[radio]]
tcp = "127.0.0.1:4001"
)",
                            "/site/collect.toml", config, errors))
        << (errors.empty() ? "" : errors[0].Text());
    EXPECT_EQ(config.collector, "dock-pc");
    // The text has no [store], so the default database lands beside the configuration file:
    // /site/collect.toml gives /site/dirir-collect.db, whatever the working directory is.
    EXPECT_EQ(config.store.url, "sqlite:/site/dirir-collect.db");
    EXPECT_EQ(config.web.listen, "127.0.0.1:8080");
    ASSERT_EQ(config.lines.size(), 1u);
    const LineConfig& line = config.lines[0];
    EXPECT_EQ(line.rate, 9600);
    EXPECT_EQ(line.network, 3);
    EXPECT_EQ(line.poll_interval_ms, 20);  // whole 10 ms cycles
    // Keys of the inline table are terminal addresses. The empty table in "5 = {}" still puts
    // terminal 5 on the line, with defaults.
    ASSERT_EQ(line.terminals.size(), 2u);
    EXPECT_EQ(line.terminals[0].name, "gate");
    EXPECT_EQ(line.terminals[0].weight, 2);
    EXPECT_EQ(line.terminals[1].address, 5);
    ASSERT_EQ(line.jobs.size(), 2u);
    // Job ids count from 1 in the order the jobs are written, so reordering jobs in a file changes
    // them.
    EXPECT_EQ(line.jobs[0].id, 1);
    EXPECT_EQ(line.jobs[0].every_ms, 15 * 60 * 1000);
    // The job names no save path. The default is made absolute here, but its placeholders stay
    // unexpanded because terminal, file and time differ per transfer.
    EXPECT_EQ(line.jobs[0].save, "/site/files/{line}/{terminal}/{file}-{time}.dat");
    EXPECT_EQ(line.jobs[1].kind, JobKind::SetClock);
    // Times become minutes after midnight in ascending order: "02:00" is 2 * 60 = 120 and "14:00"
    // is 14 * 60 = 840, though the file lists 14:00 first.
    EXPECT_EQ(line.jobs[1].at_minutes, (std::vector<int>{120, 840}));
    EXPECT_EQ(line.jobs[1].terminals, (std::vector<int>{5}));
    ASSERT_EQ(config.radios.size(), 1u);
    // A radio without a name gets one from its position, starting at 1.
    EXPECT_EQ(config.radios[0].name, "radio1");
}

TEST(CollectConfig, Durations) {
    // A whole number and one unit letter, given back in milliseconds: 2d is 2 * 24 * 3600 * 1000 =
    // 172800000.
    const std::pair<const char*, int64_t> good[] = {
        {"1s", 1000}, {"90s", 90000}, {"15m", 900000}, {"1h", 3600000}, {"2d", 172800000}};
    for (const auto& [text, ms] : good) {
        int64_t value = 0;
        EXPECT_TRUE(ParseDuration(text, value)) << text;
        EXPECT_EQ(value, ms) << text;
    }
    // Refused are zero, a number or unit standing alone, fractions, signs, inner spaces and
    // unknown units. The last one is 99999999999000 ms, which would fit int64_t, so the refusal
    // comes from a lower limit than the type's own.
    for (const char* text : {"", "0s", "s", "10", "1.5m", "1w", "-1s", "1 s", "99999999999s"}) {
        int64_t value = 0;
        EXPECT_FALSE(ParseDuration(text, value)) << text;
    }
}

// Line and column count from 1 and describe the first error reported; a text may give further
// errors, which are not compared. The last field is a fragment of the message, not its full
// wording.
struct BadConfig {
    const char* name;
    const char* text;
    int line;
    int column;
    const char* says;
};

class CollectBadConfig : public testing::TestWithParam<BadConfig> {};

TEST_P(CollectBadConfig, IsRefusedWithItsPlace) {
    const BadConfig& bad = GetParam();
    Config config;
    std::vector<ConfigError> errors;
    EXPECT_FALSE(ParseConfig(bad.text, "site.toml", config, errors));
    // Must stop the test here: front() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    const ConfigError& first = errors.front();
    EXPECT_EQ(first.place.line, bad.line) << first.Text();
    EXPECT_EQ(first.place.column, bad.column) << first.Text();
    EXPECT_NE(first.message.find(bad.says), std::string::npos) << first.Text();
    // rfind with position 0 can match at the start alone, so this checks a prefix.
    EXPECT_EQ(first.Text().rfind("site.toml:", 0), 0u);
}

const BadConfig kBadConfigs[] = {
    {"malformed", "[[line]\n", 1, 8, "expected ']'"},
    {"no_lines", "collector = \"x\"\n", 1, 1, "no [[line]]"},
    {"line_twice", "[[line]]\nname=\"a\"\ndevice=\"/d\"\n[[line]]\nname=\"a\"\ndevice=\"/e\"\n", 4,
     1, "used by two lines"},
    {"terminal_outside", "[[line]]\ndevice=\"/d\"\nterminals = [1, 33]\n", 3, 17, "outside 1..32"},
    {"terminal_zero_table", "[[line]]\ndevice=\"/d\"\nterminals = { 0 = {} }\n", 3, 19,
     "outside 1..32"},
    {"unknown_key", "[[line]]\ndevice=\"/d\"\nspeed = 9600\n", 3, 1, "unknown key \"speed\""},
    {"unknown_top_key", "colector = \"x\"\n", 1, 1, "unknown key \"colector\""},
    {"unknown_job_key",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nevery=\"1h\"\nwhen=1\n", 6, 1,
     "unknown key \"when\""},
    {"no_device", "[[line]]\nname=\"a\"\n", 1, 1, "exactly one of \"device\""},
    {"device_and_tcp", "[[line]]\ndevice=\"/d\"\ntcp=\"h:1\"\n", 1, 1, "exactly one of \"device\""},
    {"bad_tcp_port", "[[line]]\ntcp=\"host:99999\"\n", 2, 5, "port 1..65535"},
    {"bad_name", "[[line]]\nname=\"Dock 1\"\ndevice=\"/d\"\n", 2, 6, "a-z, 0-9"},
    {"rate_type", "[[line]]\ndevice=\"/d\"\nrate=\"fast\"\n", 3, 6, "whole number"},
    {"network_range", "[[line]]\ndevice=\"/d\"\nnetwork=4\n", 3, 9, "1..3"},
    {"tries_range", "[[line]]\ndevice=\"/d\"\ntries=0\n", 3, 7, "1..10"},
    {"impossible_time", "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nat=[\"24:00\"]\n",
     5, 5, "impossible time"},
    {"impossible_minute", "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nat=[\"12:60\"]\n",
     5, 5, "impossible time"},
    {"short_every", "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nevery=\"500ms\"\n", 5,
     7, "at least 1s"},
    {"every_and_at",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nevery=\"1h\"\nat=[\"01:00\"]\n", 3, 1,
     "exactly one of \"every\""},
    {"two_kinds",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nset_clock=true\nfetch_file=1\nevery=\"1h\"\n", 3, 1,
     "exactly one of fetch_file"},
    {"save_outside",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nfetch_file=1\nevery=\"1h\"\nsave=\"../x/{file}\"\n", 6,
     6, "inside its folder"},
    {"save_unknown_placeholder",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nfetch_file=1\nevery=\"1h\"\nsave=\"{name}.dat\"\n", 6,
     6, "unknown placeholder {name}"},
    {"save_folder",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nfetch_file=1\nevery=\"1h\"\nsave=\"files/\"\n", 6, 6,
     "not a folder"},
    {"unknown_conversion",
     "[[line]]\ndevice=\"/d\"\n[[line.job]]\nfetch_file=1\nevery=\"1h\"\nconvert=[\"xls\"]\n", 6,
     10, "unknown conversion"},
    {"conversion_over_the_file",
     "[[line]]\ndevice=\"/"
     "d\"\n[[line.job]]\nfetch_file=1\nevery=\"1h\"\nsave=\"{file}.csv\"\nconvert=[\"csv\"]\n",
     7, 10, "replace the saved file"},
    {"job_terminal_not_on_line",
     "[[line]]\ndevice=\"/"
     "d\"\nterminals=[1]\n[[line.job]]\nset_clock=true\nevery=\"1h\"\nterminals=[2]\n",
     7, 12, "one of line"},
    {"fetch_file_range", "[[line]]\ndevice=\"/d\"\n[[line.job]]\nfetch_file=0\nevery=\"1h\"\n", 4,
     12, "1..255"},
    {"store_scheme", "[store]\nurl=\"mysql://x\"\n[[line]]\ndevice=\"/d\"\n", 2, 5,
     "sqlite: or postgresql:"},
    {"store_not_table", "store = \"x.db\"\n[[line]]\ndevice=\"/d\"\n", 1, 9, "section [store]"},
    {"line_not_array", "[line]\ndevice=\"/d\"\n", 1, 1, "[[line]]"},
};

INSTANTIATE_TEST_SUITE_P(Table, CollectBadConfig, testing::ValuesIn(kBadConfigs),
                         [](const testing::TestParamInfo<BadConfig>& info) {
                             // Row names become test names, so they must be unique and hold just
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dirir::collect
