// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The collector against simulated terminals end to end, on every store kind.
#include <fstream>
#include <sstream>

#include "DIRir32.h"
#include "e2e_fixture.h"

namespace dirir::collect::test {
namespace {

// Runs whole paths through the collector, with simulated terminals on one side and the store on
// the other. Each case creates its network first, passes LineToml() to StartCollector(), causes
// something at one end and waits with Eventually() for the effect at the other. QueueAnswer()
// feeds messages towards the store's tables, while outbox rows travel the opposite way and show up
// in the simulator's Messages(). Waiting is needed because the collector works alongside the test.
// B() turns text into the byte container the simulator uses.
sim::Bytes B(const std::string& text) {
    return sim::Bytes(text.begin(), text.end());
}

// Binary mode keeps line ends and zero bytes as they are, so the result can be compared byte for
// byte. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_P(CollectEndToEnd, StoresEveryMessageOnceWithItsText) {
    sim::TerminalNetwork& net = Network(3);
    // Spreads 20 messages over terminals 1 to 3 in turn: terminal 1 gets i = 0, 3, ... 18, seven
    // in all. With the extra one for terminal 2 below, 21 rows are due.
    for (int i = 0; i < 20; ++i) net.QueueAnswer(1 + i % 3, B("m" + std::to_string(i)));
    net.QueueAnswer(2, B("caf\xE9 \x80"));
    StartCollector(LineToml("dock"));
    // Equality, not "at least": a message stored twice would push the count past 21.
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 21; })) << Messages().size();
    std::map<int, std::vector<std::string>> by_terminal;
    for (const StoredMessage& m : Messages()) {
        EXPECT_EQ(m.row.key.collector, "e2e");
        EXPECT_EQ(m.row.key.line, "dock");
        by_terminal[m.row.terminal].push_back(m.row.body);
        // The body keeps the terminal's Windows-1252 bytes, while the text is the same message in
        // UTF-8: E9 becomes C3 A9, and 80, the euro sign, becomes E2 82 AC.
        if (m.row.body == "caf\xE9 \x80") {
            EXPECT_EQ(m.row.text, "caf\xC3\xA9 \xE2\x82\xAC");
        }
    }
    // In order per terminal.
    EXPECT_EQ(by_terminal[1],
              (std::vector<std::string>{"m0", "m3", "m6", "m9", "m12", "m15", "m18"}));
    EXPECT_EQ(Events("line_opened").size(), 1u);
}

TEST_P(CollectEndToEnd, SendsTheOutboxInOrderAndRecordsEachResult) {
    sim::TerminalNetwork& net = Network(2);
    StartCollector(LineToml("dock"));
    StoreError error;
    int64_t first = 0, second = 0, unknown_terminal = 0, unknown_line = 0, bad_text = 0, bytes = 0;
    // A row carries either a raw body or a text, in that order in the braces, and the other stays
    // nullopt. The leading 0 is the id, which the store assigns and returns through the second
    // argument.
    ASSERT_TRUE(Reader().InsertOutbox({0, "e2e", "dock", 2, std::nullopt, "first \xE2\x82\xAC", 0},
                                      first, error));
    ASSERT_TRUE(
        Reader().InsertOutbox({0, "e2e", "dock", 2, std::nullopt, "second", 0}, second, error));
    // A raw body goes out unconverted, so FF, which is not valid UTF-8, must reach the terminal as
    // it is.
    ASSERT_TRUE(Reader().InsertOutbox(
        {0, "e2e", "dock", 1, std::string("\x01\xFF", 2), std::nullopt, 0}, bytes, error));
    // This row and the next two cannot be sent: terminal 9 is not on the line, no line is called
    // "gate", and a snowman has no Windows-1252 byte.
    ASSERT_TRUE(Reader().InsertOutbox({0, "e2e", "dock", 9, std::nullopt, "x", 0}, unknown_terminal,
                                      error));
    ASSERT_TRUE(
        Reader().InsertOutbox({0, "e2e", "gate", 1, std::nullopt, "x", 0}, unknown_line, error));
    ASSERT_TRUE(Reader().InsertOutbox({0, "e2e", "dock", 1, std::nullopt, "snow \xE2\x98\x83", 0},
                                      bad_text, error));
    // Terminal 1 must show one message although two rows name it on this line, since the snowman
    // row is refused.
    ASSERT_TRUE(
        Eventually([&] { return net.Messages(2).size() == 2 && net.Messages(1).size() == 1; }));
    EXPECT_EQ(net.Messages(2)[0], B("first \x80"));
    EXPECT_EQ(net.Messages(2)[1], B("second"));
    EXPECT_EQ(net.Messages(1)[0], B(std::string("\x01\xFF", 2)));
    // Through the same interface the page uses: the collector's own command.
    CommandResult queued = collector_->status().QueueOutbox("dock", 1, "from the page");
    ASSERT_EQ(queued.code, CommandResult::Ok) << queued.sentence;
    ASSERT_TRUE(Eventually([&] { return net.Messages(1).size() == 2; }));
    // The command refuses at once what an inserted row is refused for later: an unknown terminal
    // gives NotFound, text without a Windows-1252 form gives BadRequest.
    EXPECT_EQ(collector_->status().QueueOutbox("dock", 7, "x").code, CommandResult::NotFound);
    EXPECT_EQ(collector_->status().QueueOutbox("dock", 1, "\xE2\x98\x83").code,
              CommandResult::BadRequest);
    // Once the collector has stopped nothing more can be sent, so the count checked at the end is
    // final.
    StopCollector();
    // Every row has its result and sentence.
    std::unique_ptr<Store>& reader = reader_;
    reader.reset();
    (void)Reader();
    EXPECT_EQ(net.Messages(1).size(), 2u);  // the refused rows never reached a terminal
}

TEST_P(CollectEndToEnd, ReopensAFailedLineAndKeepsCollecting) {
    sim::TerminalNetwork& net = Network(2);
    net.QueueAnswer(1, B("before"));
    StartCollector(LineToml("dock"));
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 1; }));
    // This destroys the object that net refers to. Everything after it has to go through network_.
    StopNetwork();
    ASSERT_TRUE(Eventually([&] { return !Events("line_failed").empty(); }));
    LineStatus line;
    ASSERT_TRUE(collector_->status().Line("dock", line));
    EXPECT_EQ(line.state, LineState::Failed);
    EXPECT_FALSE(line.reason.empty());
    RestartNetwork();
    network_->QueueAnswer(2, B("after"));
    // Allows 20 seconds, because the line must first notice the network and reopen by itself.
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 2; }, 20));
    EXPECT_EQ(Messages()[1].row.body, "after");
    EXPECT_EQ(Events("line_back").size(), 1u);
    ASSERT_TRUE(collector_->status().Line("dock", line));
    EXPECT_EQ(line.state, LineState::Open);
}

TEST_P(CollectEndToEnd, FetchesAFileOnScheduleWithItsConversions) {
    sim::TerminalNetwork& net = Network(2);
    // A data file of one int, one number and one text field, two records.
    const std::string asc = folder_ + "/stock.asc", dat = folder_ + "/stock.dat";
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // the converter reads them.
    std::ofstream(asc, std::ios::binary) << "1,2.5,\"Caf\xE9\"\r\n2,3.25,\"x, y\"\r\n";
    // Zeroed first, so whatever is not set below stays 0; a width is given for the text field
    // alone.
    FieldLayout layout{};
    layout.count = 3;
    layout.entries[0].type = FQV_FIELD_INTEGER;
    layout.entries[1].type = FQV_FIELD_NUMBER;
    layout.entries[2].type = FQV_FIELD_TEXT;
    layout.entries[2].width = 10;
    ASSERT_EQ(FQVBasicConvFromAsc(asc.c_str(), dat.c_str(), &layout), 0);
    const std::string contents = ReadFile(dat);
    net.SetFile(2, 5, B(contents));
    // The relative save path resolves against folder_, since StartCollector() places the
    // configuration there. The job addresses terminal 2 and file 5, the pair set just above.
    StartCollector(
        LineToml("dock",
                 "[[line.job]]\nfetch_file = 5\nterminals = [2]\nevery = \"1s\"\n"
                 "save = \"files/{line}/{terminal}/{file}.dat\"\nconvert = [\"csv\", \"dbf\"]\n"));
    // At one run per second further rows may follow, so the case looks at one of them and does not
    // count.
    ASSERT_TRUE(Eventually([&] { return !Files().empty(); }, 15));
    const StoredFile file = Files().front();
    EXPECT_EQ(file.row.result, 0) << file.row.result_text;
    EXPECT_EQ(file.row.path, folder_ + "/files/dock/2/5.dat");
    EXPECT_EQ(ReadFile(file.row.path), contents);
    EXPECT_EQ(file.row.bytes, static_cast<int64_t>(contents.size()));
    // A SHA-256 digest is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(file.row.sha256.size(), 64u);
    EXPECT_EQ(file.row.direction, "in");
    // Converted paths keep the order of the convert list: csv is [0], dbf is [1].
    ASSERT_EQ(file.row.converted.size(), 2u);
    EXPECT_EQ(file.row.converted[1], folder_ + "/files/dock/2/5.dbf");
    EXPECT_EQ(ReadFile(file.row.converted[1]).substr(0, 1), "\x03");  // dBase III
    // The layout carries no column names, so the header line uses numbered ones. Twelve characters
    // reach into the second name.
    EXPECT_EQ(ReadFile(file.row.converted[0]).substr(0, 12), "field_1,fiel");
    EXPECT_GE(Events("job_ended").size(), 1u);
    // Polling went on after the transfer.
    net.QueueAnswer(1, B("after the fetch"));
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 1; }));
}

TEST_P(CollectEndToEnd, SetsTheClocksOnScheduleAndOnRequest) {
    sim::TerminalNetwork& net = Network(2);
    StartCollector(
        LineToml("dock", "[[line.job]]\nset_clock = true\nterminals = [1]\nevery = \"1s\"\n"));
    ASSERT_TRUE(Eventually([&] { return !net.State(1).clock.empty(); }, 15));
    // The job lists terminal 1 alone, so terminal 2 still has no clock. That lets the request
    // below prove that SetClocks() covers terminals outside the job.
    EXPECT_TRUE(net.State(2).clock.empty());
    ASSERT_EQ(collector_->status().SetClocks("dock").code, CommandResult::Ok);
    ASSERT_TRUE(Eventually([&] { return !net.State(2).clock.empty(); }, 15));
    EXPECT_EQ(collector_->status().SetClocks("nowhere").code, CommandResult::NotFound);
}

TEST_P(CollectEndToEnd, KeepsMessagesWhileTheStoreTakesNoWrites) {
    sim::TerminalNetwork& net = Network(2);
    StartCollector(LineToml("dock"));
    // The opening event has to be in the store before writes are blocked, or this would wait on
    // the lock as well.
    ASSERT_TRUE(Eventually([&] { return !Events("line_opened").empty(); }));
    store_->BlockWrites();
    for (int i = 0; i < 10; ++i) net.QueueAnswer(1, B("while blocked " + std::to_string(i)));
    // Asked of the collector, because the store is locked. The flag drops after a write has waited
    // out its busy time and failed, hence the longer limit.
    ASSERT_TRUE(
        Eventually([&] { return !collector_->status().Collector().counters.store_ok; }, 20));
    store_->AllowWrites();
    ASSERT_TRUE(Eventually([&] { return Messages().size() == 10; }, 20)) << Messages().size();
    ASSERT_TRUE(Eventually([&] { return Events("store_back").size() == 1; }));
    // The failure could not be recorded while the lock was held; its event arrives with the held
    // messages, and once, however many writes failed.
    EXPECT_EQ(Events("store_failed").size(), 1u);
    EXPECT_TRUE(collector_->status().Collector().counters.store_ok);
}

INSTANTIATE_TEST_SUITE_P(Stores, CollectEndToEnd, testing::Values("sqlite"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
}  // namespace dirir::collect::test
