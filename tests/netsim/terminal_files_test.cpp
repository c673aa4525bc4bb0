// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Terminals' files: receiving blocks after RXFILE/RXPROG, serving them after
// TXFILE/TXPROG, as a transfer from the master drives it over the pty.
#include "line_fixture.h"

namespace dirir::sim::testing {
namespace {

Bytes Pattern(size_t n, int salt = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(salt)) & 0xFF);
    return b;
}

// A block message as the master sends it: marker and 128 bytes (filled up).
Bytes Block(int marker, const Bytes& data, uint8_t fill = 0x1A) {
    Bytes b{static_cast<uint8_t>(marker)};
    b.insert(b.end(), data.begin(), data.end());
    b.resize(1 + kFileBlockSize, fill);
    return b;
}

struct Answer {
    int kind = -1;
    int seq = -1;
    Bytes data;
    bool crcOk = false;
};

class Files : public LineTest {
  protected:
    int seq_ = 0;

    // Sends one message with the next sequence number; true when acknowledged.
    bool Message(int address, const Bytes& data) {
        Send(MasterFrame(address, 2, seq_, data));
        seq_ = seq_ >= 255 ? 1 : seq_ + 1;
        return Hex(Read(1)) == "06 ";
    }
    bool Command(int address, const std::string& text) { return Message(address, Text(text)); }

    // One poll; the answer as it came (kind -1 when none came).
    Answer Poll(int address) {
        Send(MasterFrame(address, 1, 0));
        Answer a;
        Bytes h = Read(8);
        if (h.size() != 8) return a;
        a.kind = h[2];
        a.seq = h[3];
        size_t n = h[4] | (h[5] << 8);
        if (a.kind == 3) n = 2;
        if (n == 0) {
            a.crcOk = true;
            return a;
        }
        Bytes rest = Read(n + 2);
        if (rest.size() != n + 2) return a;
        a.data.assign(rest.begin(), rest.begin() + static_cast<long>(n));
        a.crcOk = TermCrc16(a.data.data(), n) == (rest[n] | (rest[n + 1] << 8));
        return a;
    }

    // Polls until the end block, acknowledging every data answer; the blocks.
    std::vector<Bytes> Fetch(int address) {
        std::vector<Bytes> blocks;
        const uint32_t acks = net_.Counters(address).acksReceived;
        for (int i = 0; i < 1000; ++i) {
            Answer a = Poll(address);
            EXPECT_EQ(a.kind, 4);
            EXPECT_TRUE(a.crcOk);
            if (a.kind != 4 || a.data.empty()) break;
            Send(B({0x06}));
            blocks.push_back(a.data);
            if (a.data[0] == 2) break;
        }
        EXPECT_TRUE(net_.WaitUntil(
            [&] { return net_.Counters(address).acksReceived == acks + blocks.size(); }, 2000));
        return blocks;
    }
};

TEST_F(Files, ReceivesAFileAsTheTransmissionSendsIt) {
    net_.SetFile(2, 5, Text("old contents"));
    const Bytes file = Pattern(300);
    ASSERT_TRUE(Command(2, "CLOSE 5\rKILL 5\rRXFILE 5\r"));
    EXPECT_FALSE(net_.File(2, 5).has_value());  // killed
    EXPECT_EQ(net_.State(2).receivingFile, 5);
    ASSERT_TRUE(Message(2, Block(0, Bytes(file.begin(), file.begin() + 128))));
    ASSERT_TRUE(Message(2, Block(1, Bytes(file.begin() + 128, file.begin() + 256))));
    ASSERT_TRUE(Message(2, Block(1, Bytes(file.begin() + 256, file.end()))));
    EXPECT_FALSE(net_.File(2, 5).has_value());  // kept only once the end block came
    ASSERT_TRUE(Message(2, B({2})));

    Bytes expected = file;
    expected.resize(384, 0x1A);  // stored whole, filler included
    EXPECT_EQ(net_.File(2, 5), expected);
    EXPECT_EQ(net_.State(2).receivingFile, -1);
    EXPECT_EQ(net_.Counters(2).blocksStored, 3u);
    EXPECT_EQ(net_.FileNumbers(2), std::vector<int>{5});
}

TEST_F(Files, StartedOpeningCommandsWithBlanksAndDisplay) {
    // The 41-byte opening of a started file transmission.
    const std::string opening = "CLOSE 5\r KILL 5\r CLD\rDISP \"ABC\"\rRXFILE 5\r";
    ASSERT_EQ(opening.size(), 41u);
    ASSERT_TRUE(Command(3, opening));
    TerminalState s = net_.State(3);
    EXPECT_EQ(s.display, "ABC");
    EXPECT_EQ(s.receivingFile, 5);
    ASSERT_TRUE(Message(3, B({2})));  // an empty file: the end block only
    EXPECT_EQ(net_.File(3, 5), Bytes{});

    ASSERT_TRUE(Command(3, "CLD\rRXPROG\r"));
    EXPECT_EQ(net_.State(3).display, "");
    const Bytes block = Block(0, Text("program"));
    ASSERT_TRUE(Message(3, block));
    ASSERT_TRUE(Message(3, B({2})));
    EXPECT_EQ(net_.Program(3), Bytes(block.begin() + 1, block.end()));
    EXPECT_EQ(net_.File(3, 0), net_.Program(3));  // the program is file number 0
}

TEST_F(Files, BlockRepeatedForALostAcknowledgementIsStoredOnce) {
    ASSERT_TRUE(Command(1, "RXFILE 2\r"));
    TerminalFaults f;
    f.dropAcks = 1;
    net_.SetFaults(1, f);
    const Bytes block = Block(0, Pattern(128));
    Send(MasterFrame(1, 2, seq_, block));
    EXPECT_EQ(Hex(Quiet()), "");
    EXPECT_EQ(Hex(Exchange(MasterFrame(1, 2, seq_, block), 1)), "06 ");  // same sequence again
    seq_++;
    ASSERT_TRUE(Message(1, B({2})));
    EXPECT_EQ(net_.File(1, 2), Pattern(128));
    EXPECT_EQ(net_.Counters(1).blocksStored, 1u);
}

TEST_F(Files, BlocksOutsideAReceptionAreOnlyRecorded) {
    ASSERT_TRUE(Message(4, Block(0, Pattern(10))));
    ASSERT_TRUE(Message(4, B({2})));
    EXPECT_TRUE(net_.FileNumbers(4).empty());
    EXPECT_EQ(net_.Messages(4).size(), 2u);
    // CLOSE abandons a reception: nothing is kept.
    ASSERT_TRUE(Command(4, "RXFILE 7\r"));
    ASSERT_TRUE(Message(4, Block(0, Pattern(10))));
    ASSERT_TRUE(Command(4, "CLOSE 7\r"));
    ASSERT_TRUE(Message(4, B({2})));
    EXPECT_TRUE(net_.FileNumbers(4).empty());
}

// Served files: marker 0, then 1..., the last block short, then the end block.
TEST_F(Files, ServesFilesAsPollAnswers) {
    for (size_t size : {0, 1, 127, 128, 129, 300, 20000}) {
        SCOPED_TRACE(size);
        const Bytes file = Pattern(size, static_cast<int>(size));
        net_.SetFile(5, 9, file);
        ASSERT_TRUE(Command(5, "CLOSE 9\rTXFILE 9\r"));
        EXPECT_EQ(net_.State(5).servingFile, 9);
        std::vector<Bytes> blocks = Fetch(5);
        ASSERT_EQ(blocks.size(), (size + 127) / 128 + 1);
        Bytes got;
        for (size_t i = 0; i + 1 < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i][0], i == 0 ? 0 : 1);
            EXPECT_EQ(blocks[i].size() - 1, std::min<size_t>(128, size - i * 128));
            got.insert(got.end(), blocks[i].begin() + 1, blocks[i].end());
        }
        EXPECT_EQ(blocks.back(), B({2}));
        EXPECT_EQ(got, file);
        EXPECT_EQ(net_.State(5).servingFile, -1);
        EXPECT_EQ(Poll(5).kind, 3);  // nothing more to send
    }
}

TEST_F(Files, ServingProgramMissingFileAndSequence) {
    net_.SetProgram(6, Pattern(200));
    ASSERT_TRUE(Command(6, "CLD\rDISP \"sending\"\rTXPROG\r"));
    std::vector<Bytes> blocks = Fetch(6);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].size(), 1u + 72u);

    ASSERT_TRUE(Command(6, "TXFILE 42\r"));  // no such file: served empty
    EXPECT_EQ(Fetch(6), std::vector<Bytes>{B({2})});
    EXPECT_EQ(net_.Counters(6).blocksServed, 4u);
}

TEST_F(Files, ServedBlockIsRepeatedUntilAcknowledgedAndCloseStopsServing) {
    net_.SetFile(7, 1, Pattern(300));
    ASSERT_TRUE(Command(7, "TXFILE 1\r"));
    Answer first = Poll(7);
    Answer again = Poll(7);  // our 06 never came
    EXPECT_EQ(first.seq, again.seq);
    EXPECT_EQ(first.data, again.data);
    Send(B({0x06}));
    Answer second = Poll(7);
    EXPECT_EQ(second.seq, first.seq + 1);
    EXPECT_EQ(second.data[0], 1);

    ASSERT_TRUE(Command(7, "CLOSE 1\r"));
    EXPECT_EQ(net_.State(7).queued, 0u);
    EXPECT_EQ(Poll(7).kind, 3);
    EXPECT_TRUE(net_.File(7, 1).has_value());  // CLOSE does not delete
    ASSERT_TRUE(Command(7, "KILL 1\r"));
    EXPECT_FALSE(net_.File(7, 1).has_value());
}

TEST_F(Files, FileNumbersMustBePlainDecimal) {
    for (const char* bad :
         {"RXFILE\r", "RXFILE -1\r", "RXFILE 5x\r", "RXFILE 99999999999\r", "RXFILE 1,2\r"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(Command(8, bad));
        EXPECT_EQ(net_.State(8).receivingFile, -1);
    }
    EXPECT_EQ(net_.Commands(8).size(), 5u);  // recorded all the same
}

}  // namespace
}  // namespace dirir::sim::testing
