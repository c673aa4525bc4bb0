// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The web listener's rules that need no server: listen addresses, who is on
// loopback, the token file and its comparison, the metrics text format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "web/access.h"
#include "web/exposition.h"
#include "web/http_reply.h"
#include "web/json_rows.h"

namespace dirir::collect::web {
namespace {

// Tables of inputs and expected answers drive the parsers, the access check and the text writers
// directly, with no socket opened. The token cases go through a fixture that puts the token in a
// file, because Access takes a file name and reads the token in Setup; Authorized is asked only
// after a Setup that succeeded. The metrics cases compare the whole text of an Exposition, which
// pins order, escaping and line ends together. The row cases probe names, ids and encodings at the
// edges of what is accepted.
TEST(WebListen, AddressesAndTheirFaults) {
    // The host and port columns count only where ok is true. An IPv6 host needs its brackets,
    // since the colons in "::1:80" leave no clear start for the port, and they are stripped from
    // the parsed host: "[::1]:0" gives "::1" and 0.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:0", true, "::1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"localhost:65535", true, "localhost", 65535},
        {"127.0.0.1", false, "", 0},
        {":8080", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"::1:80", false, "", 0},
        {"[::1]80", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
    };
    for (const Case& c : cases) {
        ListenAddress address;
        std::string error;
        EXPECT_EQ(ParseListen(c.text, address, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        } else {
            // The error has to quote the address as it was given, so that whoever reads it can
            // tell which one was refused.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(WebListen, LoopbackHostsAndHostHeaders) {
    for (const char* host : {"127.0.0.1", "127.255.0.9", "::1", "localhost"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "10.0.0.1", "::", "128.0.0.1", "localhost.evil", ""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    for (const char* header : {"127.0.0.1:8080", "localhost", "[::1]:80", "127.0.0.1"})
        EXPECT_TRUE(IsLoopbackHostHeader(header)) << header;
    // A name that a hostile site resolves to 127.0.0.1 is not this machine's name.
    for (const char* header : {"evil.example:8080", "127.0.0.1.evil:80", "[::1", "[::1]x", ""})
        EXPECT_FALSE(IsLoopbackHostHeader(header)) << header;
}

// The process id in the path keeps test processes running side by side off each other's token
// file. TearDown ignores the result of the removal, so a test that wrote no file passes too.
class WebToken : public ::testing::Test {
  protected:
    std::string Write(const std::string& contents) {
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // in the file before the path is returned. Opening truncates, so each table case replaces
        // the token of the one before.
        std::ofstream(path_, std::ios::binary) << contents;
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_ = ::testing::TempDir() + "web_token_" + std::to_string(getpid());
};

TEST_F(WebToken, WhatMayStart) {
    ListenAddress loopback{"127.0.0.1", 0}, network{"0.0.0.0", 0};
    struct Case {
        ListenAddress address;
        const char* token;  // nullptr: no token file
        bool starts;
        // Follows the address alone: it is expected to be true for the network address even in the
        // cases where Setup refuses to start.
        bool reads_need_token;
    } cases[] = {
        {loopback, nullptr, true, false},
        {network, nullptr, false, true},
        {loopback, "0123456789abcdef\n", true, false},
        {network, "0123456789abcdef\r\n", true, true},
        {network, "short\n", false, true},
        {network, "0123456789 abcdef", false, true},
        {network, "", false, true},
    };
    for (const Case& c : cases) {
        Access access;
        std::string error;
        // A null token and an empty one differ. Null passes an empty file name, meaning no token
        // file, and loopback may start that way; "" writes an empty file, which the network
        // address must refuse.
        const std::string file = c.token ? Write(c.token) : "";
        EXPECT_EQ(access.Setup(c.address, file, error), c.starts) << (c.token ? c.token : "none");
        EXPECT_EQ(access.reads_need_token(), c.reads_need_token);
        if (!c.starts) {
            EXPECT_FALSE(error.empty());
        }
    }
    Access access;
    std::string error;
    EXPECT_FALSE(access.Setup(network, path_ + ".missing", error));
    EXPECT_NE(error.find(".missing"), std::string::npos) << error;
}

TEST_F(WebToken, AuthorizationHeaders) {
    Access access;
    std::string error;
    // The file ends in a newline that no header below carries, so the matches also prove that the
    // line end is not part of the token.
    ASSERT_TRUE(access.Setup({"127.0.0.1", 0}, Write("0123456789abcdef\n"), error)) << error;
    // The scheme is matched without regard to case and spaces around the token are dropped, but
    // the token itself must agree in case and in full length: one character less or more fails.
    struct Case {
        const char* header;
        bool ok;
    } cases[] = {
        {"Bearer 0123456789abcdef", true},
        {"bearer 0123456789abcdef", true},
        {"Bearer  0123456789abcdef ", true},
        {"Bearer 0123456789abcdeF", false},
        {"Bearer 0123456789abcde", false},
        {"Bearer 0123456789abcdefg", false},
        {"Basic 0123456789abcdef", false},
        {"0123456789abcdef", false},
        {"Bearer ", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(access.Authorized(c.header), c.ok) << c.header;
    Access none;
    ASSERT_TRUE(none.Setup({"127.0.0.1", 0}, "", error));
    // Two empty strings compare equal, so an Access without a token has to refuse on its own
    // account; otherwise an empty credential would match the empty token.
    EXPECT_FALSE(none.Authorized("Bearer "));
}

TEST(WebTokenCompare, ConstantTimeEqual) {
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEqual("ab", "abc"));
    EXPECT_FALSE(ConstantTimeEqual("abcd", "abc"));
    // The explicit length keeps the NUL inside the string, giving three bytes against two. A
    // comparison that stopped at the NUL would call them equal.
    EXPECT_FALSE(ConstantTimeEqual(std::string("ab\0", 3), "ab"));
}

TEST(WebMetrics, SamplesAndEscapes) {
    Exposition out;
    out.Family("dirir_x_total", Exposition::Type::Counter, "Line\none \\ two");
    // The value is 2^53 + 1, which a double cannot hold: passed through one it would print as
    // 9007199254740992. Whole therefore has to keep integers as integers.
    out.Whole("dirir_x_total", {{"line", "a\"b\\c\nd"}, {"terminal", "3"}}, 9007199254740993);
    // Without a Family call there are no HELP and TYPE lines, and an empty label list leaves out
    // the braces.
    out.Sample("dirir_y", {}, 0.1);
    EXPECT_EQ(out.Text(),
              "# HELP dirir_x_total Line\\none \\\\ two\n"
              "# TYPE dirir_x_total counter\n"
              "dirir_x_total{line=\"a\\\"b\\\\c\\nd\",terminal=\"3\"} 9007199254740993\n"
              "dirir_y 0.1\n");
    EXPECT_EQ(FormatSampleValue(1.0 / 0.0), "+Inf");
    EXPECT_EQ(FormatSampleValue(-1.0 / 0.0), "-Inf");
    EXPECT_EQ(FormatSampleValue(0.0 / 0.0), "NaN");
    EXPECT_EQ(FormatSampleValue(0.0025), "0.0025");
}

TEST(WebMetrics, HistogramBucketsEndWithInf) {
    Exposition out;
    const double bounds[] = {0.01, 0.1};
    // Bucket counts are cumulative: the 5 at 0.1 includes the 2 at 0.01. The total of 7 becomes
    // the +Inf bucket, so two observations lie above 0.1.
    const int64_t cumulative[] = {2, 5};
    WriteHistogram(out, "h_seconds", {{"a", "b"}}, bounds, cumulative, 2, 7, 1.5);
    EXPECT_EQ(out.Text(),
              "h_seconds_bucket{a=\"b\",le=\"0.01\"} 2\n"
              "h_seconds_bucket{a=\"b\",le=\"0.1\"} 5\n"
              "h_seconds_bucket{a=\"b\",le=\"+Inf\"} 7\n"
              "h_seconds_sum{a=\"b\"} 1.5\n"
              "h_seconds_count{a=\"b\"} 7\n");
}

TEST(WebRows, NamesIdsAndBase64) {
    for (const std::string& name : std::vector<std::string>{"dock", "a-b_9", std::string(64, 'x')})
        EXPECT_TRUE(ValidLineName(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"", "Dock", "a/b", "a b", "<x>", std::string(65, 'x')})
        EXPECT_FALSE(ValidLineName(name)) << name;
    int64_t id = 0;
    EXPECT_TRUE(ParseId("17", id));
    EXPECT_EQ(id, 17);
    // An id is a positive decimal number and nothing else, so a trailing space is refused. The
    // twenty-digit value is above the int64_t maximum of 9223372036854775807 and must fail rather
    // than wrap.
    for (const char* text : {"0", "-1", "1e3", "", "12345678901234567890", "7 "})
        EXPECT_FALSE(ParseId(text, id)) << text;
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    // Bytes above 0x7F must be taken as unsigned and the NUL must not end the input. The bits
    // regroup as 63, 48, 2 and 0, which are '/', 'w', 'C' and 'A'.
    EXPECT_EQ(Base64(std::string("\xff\x00\x80", 3)), "/wCA");
    EXPECT_EQ(BaseName("/a/b/c.dat"), "c.dat");
}

}  // namespace
}  // namespace dirir::collect::web
