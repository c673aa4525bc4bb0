// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Two threads on one port, as a network master uses it: a worker reads the
// line byte by byte while the host thread reads and clears line errors and
// asks for the stored rate. Nothing is lost or torn (ThreadSanitizer watches).
#include <atomic>
#include <functional>
#include <thread>

#include "port_fixture.h"

namespace dirir::test {
namespace {

constexpr size_t kBytes = 3000;

// Runs the worker until it has read all of sent; the host queries meanwhile.
void ReadBesideHostQueries(int32_t port, const std::vector<uint8_t>& sent,
                           const std::function<bool()>& peerSends) {
    std::atomic<bool> done{false};
    std::vector<uint8_t> got;
    std::thread worker([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
            int32_t n = ComGetnRx(port);
            if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int32_t i = 0; i < n; ++i) {
                int32_t c = ComRxChar(port);
                if (c < 0) break;
                got.push_back(static_cast<uint8_t>(c));
            }
        }
        done = true;
    });
    std::atomic<int> queries{0};
    std::thread host([&] {
        while (!done) {
            EXPECT_GE(ComGetErrors(port), 0);
            EXPECT_EQ(ComClearErrors(port), 0);
            ComGetConfig(port, COM_CFG_RATE);
            EXPECT_GE(ComGetfTx(port), 0);
            ++queries;
        }
    });
    while (queries == 0) std::this_thread::yield();  // the host is querying before bytes come
    const bool sentOk = peerSends();
    worker.join();
    host.join();
    EXPECT_TRUE(sentOk);
    EXPECT_EQ(got, sent);
    EXPECT_GT(queries, 0);
}

using SerialHostBesideWorker = PtyPortTest;

TEST_F(SerialHostBesideWorker, WorkerReadsEveryByteWhileTheHostQueries) {
    ASSERT_EQ(Open(4096, 4096), 0);
    const std::vector<uint8_t> sent = Bytes(kBytes, 3);
    ReadBesideHostQueries(kPort, sent, [&] { return WriteFd(pty.MasterFd(), sent); });
    EXPECT_EQ(ComGetConfig(kPort, COM_CFG_RATE), 9600);
}

using TcpHostBesideWorker = TcpPortTest;

TEST_F(TcpHostBesideWorker, WorkerReadsEveryByteWhileTheHostQueries) {
    Connect(4096, 4096);
    const std::vector<uint8_t> sent = Bytes(kBytes, 5);
    ReadBesideHostQueries(kPort, sent, [&] { return WriteFd(peer, sent); });
    EXPECT_EQ(ComGetErrors(kPort), 0);
}

}  // namespace
}  // namespace dirir::test
