// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Several host threads submitting and reading while a worker runs the engine
// (a line that answers at once stands in for the terminals). Run under
// ThreadSanitizer too.
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "engine_fixture.h"

namespace dirir::test {
namespace {

// Acknowledges every message and attention, and answers every poll of
// terminal t with a kind-4 answer "t:<n>".
class AnsweringLine final : public FakeLine {
  public:
    AnsweringLine() {
        SetKeepWrites(false);
        SetResponder([this](FakeLine& line, const std::string& written) { Answer(line, written); });
    }
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> g(answering_);
        return messages_;
    }
    int Answers() { return answers_.load(); }

  private:
    void Answer(FakeLine& line, const std::string& written) {
        const auto* f = reinterpret_cast<const uint8_t*>(written.data());
        const size_t length = written.size();
        if (length < 8) return;  // our acknowledgement of an answer
        std::lock_guard<std::mutex> g(answering_);
        if (f[2] == kKindMessage || f[2] == kKindAttention) {
            messages_.emplace_back(f + 8, f + length - (length > 8 ? 2 : 0));
            line.Feed(Bytes{0x06});
        } else if (f[2] == kKindPoll) {
            uint8_t& seq = answerSeq_[f[1]];
            seq = seq == 255 ? 1 : static_cast<uint8_t>(seq + 1);
            std::string text = std::to_string(f[1]) + ":" + std::to_string(answers_++);
            line.Feed(DataAnswer(f[1], kKindData, seq, Text(text)));
        }
    }

    std::mutex answering_;
    std::vector<Bytes> messages_;
    std::map<int, uint8_t> answerSeq_;
    std::atomic<int> answers_{0};
};

TEST(NetmThreads, SubmissionsFromSeveralThreadsEachGoOutOnce) {
    constexpr int32_t kPort = 351;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 150;
    AnsweringLine line;
    // The receive buffer holds every answer of the run (about 1,000 of 13
    // bytes), so a reader starved of CPU cannot make the master refuse one.
    NetmState* m = NetmCreate(kPort, 9600, 512, 65536, 1, 3, &line);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(NetmInstall(kPort, m));
    ASSERT_EQ(QVnetmPollTerm(kPort, 20, 1), 0);
    ASSERT_EQ(QVnetmPollStart(kPort, 1), 0);

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            NetmWorkerPass(*m, kNetmCycleMs);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::string> received;
    std::atomic<bool> submittersDone{false};
    std::thread reader([&] {
        char buffer[64];
        while (!submittersDone || QVnetmRxBufCount(kPort) > 0) {
            if (QVnetmRxMsgBytes(kPort) > 0 && QVnetmRxMsg(kPort, buffer) == 0)
                received.emplace_back(buffer);
            QVnetmComStatus(kPort);
            QVnetmTermStat(kPort, 20, 4);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> submitters;
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([t, kPort] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
                int32_t rc;
                while ((rc = QVnetmTxMsg(kPort, 1 + t, text.data(),
                                         static_cast<int32_t>(text.size()))) == NETM_TX_FULL)
                    std::this_thread::yield();
                ASSERT_EQ(rc, 0);
                QVnetmTxBufBytes(kPort);
            }
        });
    }
    for (std::thread& s : submitters) s.join();
    while (line.Answers() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(QVnetmPollStop(kPort), 0);
    // A poll already queued still finishes.
    while (QVnetmTxBufCount(kPort) > 0 || QVnetmComStatus(kPort) == kLinkBusy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    submittersDone = true;
    reader.join();
    stop = true;
    worker.join();

    // Every message went out exactly once, in each thread's order.
    std::map<int, int> next;
    std::set<std::string> seen;
    for (const Bytes& b : line.Messages()) {
        std::string text(b.begin(), b.end());
        EXPECT_TRUE(seen.insert(text).second) << text;
        int t = text[1] - '0';
        EXPECT_EQ(text, "t" + std::to_string(t) + "-" + std::to_string(next[t]++));
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kPerThread);
        EXPECT_EQ(m->terms[1 + t].transactions, kPerThread);
        EXPECT_EQ(m->sequenceOut[1 + t], kPerThread % 255);  // 0,1..150
    }
    // Every poll answer was stored once, under terminal 20.
    EXPECT_EQ(static_cast<int>(received.size()), line.Answers());
    EXPECT_GT(line.Answers(), 0);
    std::set<std::string> unique(received.begin(), received.end());
    EXPECT_EQ(unique.size(), received.size());
    for (const std::string& r : received) EXPECT_EQ(r.substr(0, 5), "2020:");
    NetmDestroy(NetmUninstall(kPort));
}

}  // namespace
}  // namespace dirir::test
