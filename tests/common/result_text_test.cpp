// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Every documented result code reads as its own sentence, in its family and
// without one; the buffer's limits give their codes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DIRir32.h"

namespace {

// Asks DIRirResultText for the wording of codes and checks the text, the return value and the
// handling of the buffer. This helper supplies a buffer of 256 bytes and hands back the string,
// plus the return value where the caller wants it: the text's length, or one of the DIRIR_TEXT_ERR
// codes. The table of families drives the sweep over the documented codes, and the later tests
// pick out shared codes, unknown ones and success. Only the buffer test calls the function
// directly, since it needs sizes of its own.
std::string Text(int32_t family, int32_t code, int32_t* rc = nullptr) {
    char buffer[256];
    const int32_t r = DIRirResultText(family, code, buffer, sizeof buffer);
    if (rc) *rc = r;
    return buffer;
}

// Used twice: as the port layer's own list and as the codes other families pass through.
const std::vector<int32_t> kComCodes = {-2,  -8,  -10, -11, -12, -14, -15, -17,
                                        -18, -19, -20, -21, -22, -23, -24};

struct Family {
    int32_t family;
    std::vector<int32_t> codes;  // its own codes
};

// The sweep below sees only what is listed here, so a new result code is tested once it is added
// to its family.
const std::vector<Family> kFamilies = {
    {DIRIR_FAMILY_COM, kComCodes},
    {DIRIR_FAMILY_NETM,
     {NETM_BAD_PORT, -100, -101, -102, -103, -104, -105, -106, -107, -108, -109,
      -110,          -111, -112, -113, -114, -115, -116, -117, -118, -119, -120,
      -121,          -122, -123, -124, -201, -202, -203, -204, -205, -206, -208}},
    {DIRIR_FAMILY_RFNET,
     {RFNET_NO_REPLY, RFNET_BAD_TEXT, -500, -501, -502, -503, -504, -505, -506, -507, -508, -509,
      -510, -511, -517, -518, -519}},
    {DIRIR_FAMILY_XMODEM,
     {XMODEM_ERR_PORT, XMODEM_ERR_ARGUMENT, -400, -401, -402, -403, -404, -405, -406, -407, -408,
      -409, -410, -411, -412}},
    {DIRIR_FAMILY_CONV, {-300, -301, -302, -303, -304}},
};

// Each family's codes, plus the port layer's it passes through, read as
// sentences of their own: none generic, none shared inside the family.
TEST(ResultText, EveryDocumentedCodeHasItsOwnSentence) {
    for (const Family& f : kFamilies) {
        std::vector<int32_t> codes = f.codes;
        // The conversion family passes no port codes through, and the port family already has them
        // as its own.
        if (f.family != DIRIR_FAMILY_CONV && f.family != DIRIR_FAMILY_COM)
            for (int32_t c : kComCodes)
                if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
        std::set<std::string> seen;
        for (int32_t code : codes) {
            int32_t rc = 0;
            const std::string text = Text(f.family, code, &rc);
            SCOPED_TRACE("family " + std::to_string(f.family) + " code " + std::to_string(code));
            // The return value is the length of the text without its terminator.
            EXPECT_EQ(rc, static_cast<int32_t>(text.size()));
            EXPECT_GT(text.size(), 15u);
            EXPECT_EQ(text.back(), '.');
            EXPECT_EQ(text.find("not a documented"), std::string::npos);
            // The insert fails when an earlier code of this family gave the same sentence. The set
            // starts empty for each family, so two families may share wording.
            EXPECT_TRUE(seen.insert(text).second) << text;
            // Without the family the code still reads as a documented one.
            EXPECT_GT(Text(DIRIR_FAMILY_ANY, code, &rc).size(), 15u);
            EXPECT_GT(rc, 0);
        }
    }
}

// -2 and -17 mean different things per family; the family-free wording
// names every range.
TEST(ResultText, SharedCodesFollowTheFamily) {
    EXPECT_NE(Text(DIRIR_FAMILY_XMODEM, -2), Text(DIRIR_FAMILY_COM, -2));
    // The range in the wording shows which meaning was chosen: 0..127 in the XMODEM text, and both
    // 0..127 and 0..383 when no family is given.
    EXPECT_NE(Text(DIRIR_FAMILY_XMODEM, -2).find("0..127"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_ANY, -2).find("0..127"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_ANY, -2).find("0..383"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_XMODEM, -11), Text(DIRIR_FAMILY_XMODEM, -17));
    EXPECT_NE(Text(DIRIR_FAMILY_RFNET, -1).find("No reply"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_RFNET, -4).find("malformed"), std::string::npos);
}

TEST(ResultText, SuccessAndRepliesReadByName) {
    EXPECT_EQ(Text(DIRIR_FAMILY_COM, 0), "Success.");
    EXPECT_EQ(Text(DIRIR_FAMILY_ANY, 1), "Success (1).");
    EXPECT_NE(Text(DIRIR_FAMILY_XMODEM, 1).find("running"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_RFNET, RFNET_KIND_VP).find("VP"), std::string::npos);
    EXPECT_NE(Text(DIRIR_FAMILY_RFNET, RFNET_KIND_EV).find("EV"), std::string::npos);
}

TEST(ResultText, UnknownCodesAndFamiliesAreSaid) {
    int32_t rc = 0;
    // An unknown code still produces text that names the number, while the return value tells the
    // caller it was not recognised.
    EXPECT_NE(Text(DIRIR_FAMILY_CONV, -305, &rc).find("-305"), std::string::npos);
    EXPECT_EQ(rc, DIRIR_TEXT_ERR_UNKNOWN);
    Text(DIRIR_FAMILY_COM, -100, &rc);  // the master's code is not the port layer's
    EXPECT_EQ(rc, DIRIR_TEXT_ERR_UNKNOWN);
    // The helper's buffer starts uninitialised, so the empty string here shows that the call
    // writes a terminator even when it refuses the family.
    EXPECT_EQ(Text(6, -2, &rc), "");
    EXPECT_EQ(rc, DIRIR_TEXT_ERR_FAMILY);
    EXPECT_EQ(Text(-1, -2, &rc), "");
    EXPECT_EQ(rc, DIRIR_TEXT_ERR_FAMILY);
    // The function's own error codes have wording too.
    EXPECT_GT(Text(DIRIR_FAMILY_ANY, DIRIR_TEXT_ERR_SMALL).size(), 15u);
}

TEST(ResultText, BufferLimits) {
    // Seven letters and the terminator fill the buffer, so any write by the refused calls would
    // show.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, nullptr, 100), DIRIR_TEXT_ERR_BUFFER);
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, buffer, 0), DIRIR_TEXT_ERR_BUFFER);
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, buffer, -5), DIRIR_TEXT_ERR_BUFFER);
    EXPECT_STREQ(buffer, "xxxxxxx");  // nothing written
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, buffer, sizeof buffer), DIRIR_TEXT_ERR_SMALL);
    // Text that does not fit is cut, not withheld: eight bytes hold seven characters and the
    // terminator. With a size of 1 only the terminator is left.
    EXPECT_STREQ(buffer, "The por");
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, buffer, 1), DIRIR_TEXT_ERR_SMALL);
    EXPECT_STREQ(buffer, "");
    const std::string full = Text(DIRIR_FAMILY_COM, -11);
    // One byte more than the text is the smallest size that must succeed, so this catches a limit
    // that is off by one.
    std::vector<char> exact(full.size() + 1);
    EXPECT_EQ(DIRirResultText(DIRIR_FAMILY_COM, -11, exact.data(), int32_t(exact.size())),
              int32_t(full.size()));
    EXPECT_EQ(std::string(exact.data()), full);
}

}  // namespace
